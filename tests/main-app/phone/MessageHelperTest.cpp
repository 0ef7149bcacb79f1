/*
 * Tests the message layer: each message type's raw value and prompt texts, the exact plaintext of
 * an unlock request, decoding of the key reply, and MessageHelper's prepare and open. Each is
 * checked against a test phone that opens requests and builds replies from the same keys. prepare
 * seals a request for a session and leaves its fresh ECDH key in KeyManager's shared instance.
 * open checks and decrypts a reply with that key and, when given a transaction, refuses replies to
 * any other. The last test sends through MessageService and a fake relay, covering approval, relay
 * refusals, transport errors, a reply to another transaction and a missing session.
 */
#include <gtest/gtest.h>

#include "common/phone/JsonDecoding.h"
#include "main-app/phone/MessageHelper.h"
#include "main-app/phone/MessageService.h"
#include "platform/crypto/Base64.h"
#include "platform/log/SystemLog.h"
#include "tests/main-app/phone/TestPhone.h"
#include "tests/support/TestSupport.h"

namespace message_helper_test {  // this file's own names, apart from its unity batch's

namespace {

using namespace cindral;
namespace crypto = platform::crypto;

// The exact bytes expected for an unlock request, with fixed key order and no spaces. The relay
// test also compares against them.
const QByteArray unlockPlaintext =
    R"({"data":{"getCindralKey":{"data":{"acceptTitle":"Unlock","confirmationRequired":false,"declineTitle":"Cancel",)"
    R"("deviceName":"Cindral on Linux","message":"is requesting permission to unlock your files.","title":"Unlock Cindral"}}},)"
    R"("type":"CindralMessageRequest"})";

TEST(CindralMessageType, RawValuesAndPrompts) {
    // Each type round-trips through its raw value. All prompts share the decline title and device
    // name, and only replaceSafe requires confirmation.
    for (auto type : allCindralMessageTypes) {
        EXPECT_EQ(cindralMessageTypeFromRaw(rawValue(type)), type);
        auto prompt = keyData(type);
        EXPECT_EQ(prompt.declineTitle, "Cancel");
        EXPECT_EQ(prompt.deviceName, "Cindral on Linux");
        EXPECT_TRUE(prompt.message.startsWith("is requesting permission to")) << rawValue(type).toStdString();
        EXPECT_EQ(prompt.confirmationRequired, type == CindralMessageType::replaceSafe);
    }
    // Parsing is exact: wrong case, extra whitespace and the empty string are all refused.
    for (const char* raw : {"Unlock", "", "unlock ", "UNLOCK"}) EXPECT_FALSE(cindralMessageTypeFromRaw(raw)) << raw;
    EXPECT_EQ(keyData(CindralMessageType::connectCindral).acceptTitle, "Approve");
    for (auto type : {CindralMessageType::deleteFile, CindralMessageType::deleteFolder, CindralMessageType::deleteItems})
        EXPECT_EQ(keyData(type).acceptTitle, "Delete");
    for (auto type : {CindralMessageType::downloadFile, CindralMessageType::downloadItems, CindralMessageType::downloadFolder})
        EXPECT_EQ(keyData(type).acceptTitle, "Download");
}

TEST(CindralMessageRequest, UnlockPlaintextIsExactlyTheseBytes) {
    EXPECT_EQ(CindralMessageRequest::forType(CindralMessageType::unlock).plaintext(), unlockPlaintext);
}

TEST(RPCMessageResponse, NeedsTypeAndAStringKey) {
    struct Case {
        const char* json;
        bool decodes;
    };
    // Extra fields are allowed, but "type" must be present and "data" must be an object holding a
    // string "key".
    const Case cases[] = {
        {R"({"type":"anything","data":{"key":"QUJD","extra":1},"more":true})", true},
        {R"({"type":"x","data":{}})", false},
        {R"({"type":"x","data":{"key":5}})", false},
        {R"({"data":{"key":"QUJD"}})", false},
        {R"({"type":"x"})", false},
        {R"({"type":"x","data":"key"})", false},
        {R"(not json)", false},
    };
    for (const auto& c : cases) EXPECT_EQ(bool(RPCMessageResponse::decode(QByteArray(c.json))), c.decodes) << c.json;
}

class MessageHelperTest : public ::testing::Test {
protected:
    phonetest::Keys keys;
    phonetest::Phone phone{keys};
    std::optional<Session> session = keys.session();
    QByteArray safeKey = QByteArray(32, '\x5a');

    PreparedMessage prepareUnlock() {
        // Uses the fixture's session, which was built from the same keys as the phone.
        auto prepared = MessageHelper::prepare(CindralMessageRequest::forType(CindralMessageType::unlock), session);
        EXPECT_TRUE(prepared);
        return *prepared;
    }
};

TEST_F(MessageHelperTest, PreparedMessageIsWhatThePhoneOpens) {
    auto prepared = prepareUnlock();
    const auto& message = prepared.phoneMessage;
    EXPECT_EQ(message.version, "1.1");
    EXPECT_FALSE(message.ble);
    EXPECT_EQ(message.deviceId, "MAC-DEVICE-1");
    EXPECT_EQ(message.transaction.size(), 36);
    EXPECT_EQ(message.transaction, message.transaction.toUpper());
    auto publicKey = crypto::base64Decode(message.publicKey.toLatin1());
    ASSERT_TRUE(publicKey);
    // 65 bytes starting with 0x04 is the uncompressed form of an elliptic-curve public point.
    EXPECT_EQ(publicKey->size(), 65);
    EXPECT_EQ(publicKey->at(0), '\x04');
    EXPECT_EQ(crypto::base64Decode(message.signature.toLatin1())->size(), 64);
    // The payload is a fixed 28 bytes longer than the plaintext.
    EXPECT_EQ(crypto::base64Decode(message.payload.toLatin1())->size(), 28 + unlockPlaintext.size());
    EXPECT_EQ(phone.openRequest(message), unlockPlaintext);
    ASSERT_TRUE(KeyManager::shared().ecdhKey());
    // prepare leaves the message's ECDH key held by the shared KeyManager.
    EXPECT_EQ(KeyManager::shared().ecdhKey()->publicKey(), prepared.ecdhKey.publicKey());
}

TEST_F(MessageHelperTest, EachPrepareIsFreshAndReplacesTheHeldKey) {
    auto first = prepareUnlock();
    auto second = prepareUnlock();
    // Each prepare gets a new transaction, a new ECDH key and a different payload start. The held
    // key is then the second one's.
    EXPECT_NE(first.phoneMessage.transaction, second.phoneMessage.transaction);
    EXPECT_NE(first.phoneMessage.publicKey, second.phoneMessage.publicKey);
    EXPECT_NE(first.phoneMessage.payload.left(16), second.phoneMessage.payload.left(16));
    EXPECT_EQ(KeyManager::shared().ecdhKey()->publicKey(), second.ecdhKey.publicKey());
}

TEST_F(MessageHelperTest, ApprovingReplyOpensToTheKey) {
    auto prepared = prepareUnlock();
    // Passing the request's own transaction makes open accept only a reply to it.
    auto opened = MessageHelper::open(phone.approve(prepared.phoneMessage, safeKey), prepared.ecdhKey, session,
                                      prepared.phoneMessage.transaction);
    ASSERT_TRUE(opened);
    EXPECT_EQ(crypto::base64Decode(opened->data.key.toLatin1()).value(), safeKey);
}

TEST_F(MessageHelperTest, NoSessionIsUnableToGetSession) {
    auto prepared = MessageHelper::prepare(CindralMessageRequest::forType(CindralMessageType::unlock), std::nullopt);
    ASSERT_FALSE(prepared);
    // Without a session, prepare fails before sealing anything, with this error and description.
    EXPECT_EQ(prepared.error().error, MessageError::unableToGetSession);
    EXPECT_EQ(prepared.error().description, "Unable to get session data");

    auto good = prepareUnlock();
    platform::log::ScopedLogCapture capture;
    // open also refuses without a session, logging exactly one MessageHelper line.
    auto opened = MessageHelper::open(phone.approve(good.phoneMessage, safeKey), good.ecdhKey, std::nullopt);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), MessageError::unableToGetSession);
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].category, "MessageHelper");
    EXPECT_TRUE(capture.records()[0].message.startsWith("Session is missing"));
}

TEST_F(MessageHelperTest, BadRepliesGiveTheirErrorAndLogLine) {
    // earlier's ECDH key is no longer held, and its messages give the stale signature and the
    // stale reply below.
    auto earlier = prepareUnlock();
    auto prepared = prepareUnlock();
    const auto& message = prepared.phoneMessage;
    const QByteArray goodJson = phonetest::keyReplyJson(safeKey);
    // A valid Base64 signature that is one byte short of the 64 required.
    auto sig63 = QString::fromLatin1(crypto::base64Encode(QByteArray(63, '\x01')));
    struct Case {
        const char* name;
        common::PhoneResponse response;
        MessageError error;
        const char* logStart;
    };
    const Case cases[] = {
        {"63-byte signature", phone.reply(message, {{}, goodJson, false, sig63}), MessageError::unableToParsePhoneSignature,
         "Failed to parse signature: "},
        {"signature not Base64", phone.reply(message, {{}, goodJson, false, QString("AAA*")}),
         MessageError::unableToParsePhoneSignature, "Failed to parse signature: failedToDecodeFromBase64"},
        {"payload not Base64", phone.reply(message, {{}, goodJson, false, std::nullopt, QString("cGF5 bG9hZA==")}),
         MessageError::invalidSignatureReceived, "Failed to decode payload: failedToDecodeFromBase64"},
        {"signature by another key",
         phone.reply(message, {{}, goodJson, false, phone.reply(earlier.phoneMessage, {{}, goodJson}).signature}),
         MessageError::invalidSignatureReceived, "Invalid signature"},
        {"wrong additional data", phone.reply(message, {{}, goodJson, true}), MessageError::invalidSignatureReceived,
         "Decryption or decoding failed: "},
        {"reply to an earlier request", phone.approve(earlier.phoneMessage, safeKey), MessageError::invalidSignatureReceived,
         "Decryption or decoding failed: "},
        {"broken JSON", phone.reply(message, {{}, R"({"type":"x","data":{"key":)"}), MessageError::invalidSignatureReceived,
         "Decryption or decoding failed: "},
        {"no key in the reply", phone.reply(message, {{}, R"({"type":"x","data":{}})"}),
         MessageError::invalidSignatureReceived, "Decryption or decoding failed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture in each case makes the one-record check apply to that case alone.
        platform::log::ScopedLogCapture capture;
        auto opened = MessageHelper::open(c.response, prepared.ecdhKey, session);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), c.error);
        auto records = capture.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].category, "MessageHelper");
        EXPECT_EQ(records[0].level, platform::log::LogLevel::error);
        EXPECT_TRUE(records[0].message.startsWith(QString::fromUtf8(c.logStart))) << records[0].message.toStdString();
        // No key material reaches the log.
        EXPECT_FALSE(records[0].message.contains(QString::fromLatin1(crypto::base64Encode(safeKey))));
    }
}

TEST_F(MessageHelperTest, ReplyWithAnotherTransactionIsRefusedWhenOneIsExpected) {
    auto prepared = prepareUnlock();
    auto stale = phone.reply(prepared.phoneMessage, {QStringLiteral("11111111-2222-4333-8444-555555555555"),
                                                     phonetest::keyReplyJson(safeKey)});
    // Without an expected transaction, a reply naming another transaction still opens.
    EXPECT_TRUE(MessageHelper::open(stale, prepared.ecdhKey, session));
    platform::log::ScopedLogCapture capture;
    auto refused = MessageHelper::open(stale, prepared.ecdhKey, session, prepared.phoneMessage.transaction);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), MessageError::invalidSignatureReceived);
}

// ---- the relay road

template <class T>
std::optional<T> run(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    // The result is shared with the callback, so a completion after the wait still writes to live
    // storage. A timeout returns nullopt.
    auto result = std::make_shared<std::optional<T>>();
    common::startTask(std::move(task), [result](T value) { *result = std::move(value); });
    testsupport::waitUntil([&] { return result->has_value(); }, timeout);
    return *result;
}

TEST(MessageService, SendsThroughTheRelayAndOpensTheAnswer) {
    phonetest::Keys keys;
    phonetest::Phone phone(keys);
    const QByteArray safeKey(32, '\x11');
    struct Case {
        const char* name;
        bool session;
        std::function<platform::Expected<RelayAnswer, QString>(const common::PhoneMessage&)> answer;
        std::optional<MessageError> error;
        QString description;
    };
    // A case with no error and no description must yield the key. A transport failure has no
    // MessageError, and only its description carries the relay's text.
    const Case cases[] = {
        {"phone approves", true,
         [&](const common::PhoneMessage& m) { return RelayAnswer{true, phone.approve(m, safeKey)}; }, std::nullopt, {}},
        {"not ok", true, [&](const common::PhoneMessage& m) { return RelayAnswer{false, phone.approve(m, safeKey)}; },
         MessageError::unexpectedWebResponse, "Unexpected web response"},
        {"no body", true, [](const common::PhoneMessage&) { return RelayAnswer{true, std::nullopt}; },
         MessageError::unexpectedWebResponse, "Unexpected web response"},
        {"transport failure", true,
         [](const common::PhoneMessage&) -> platform::Expected<RelayAnswer, QString> {
             return platform::unexpected(QStringLiteral("Connection refused"));
         },
         std::nullopt, "Connection refused"},
        {"answer to another transaction", true,
         [&](const common::PhoneMessage& m) {
             // "0-0" is not the request's transaction, so MessageService refuses the reply.
             return RelayAnswer{true, phone.reply(m, {QStringLiteral("0-0"), phonetest::keyReplyJson(safeKey)})};
         },
         MessageError::invalidSignatureReceived, "Invalid signature received"},
        {"no session", false, nullptr, MessageError::unableToGetSession, "Unable to get session data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto access = std::make_shared<phonetest::FakeAccess>();
        if (c.session) access->currentSession = keys.session();
        auto answer = c.answer;
        // Each case's answer is returned at once, with no delay and no use of the cancellation
        // token.
        access->relayHandler = [answer](common::PhoneMessage m, common::CancellationToken)
            -> QCoro::Task<platform::Expected<RelayAnswer, QString>> { co_return answer(m); };
        MessageService service(access);
        auto result = run(service.send(CindralMessageRequest::forType(CindralMessageType::unlock)));
        ASSERT_TRUE(result);
        if (!c.error && c.description.isEmpty()) {
            ASSERT_TRUE(*result);
            EXPECT_EQ(crypto::base64Decode((*result)->data.key.toLatin1()).value(), safeKey);
            ASSERT_EQ(access->relayed.size(), 1u);
            // The relayed request is the one the phone opens to the exact unlock plaintext.
            EXPECT_EQ(phone.openRequest(access->relayed[0]), unlockPlaintext);
            continue;
        }
        ASSERT_FALSE(*result);
        EXPECT_EQ(result->error().error, c.error);
        EXPECT_EQ(result->error().description, c.description);
        // The relay is asked once when a session exists and never without one.
        EXPECT_EQ(access->relayCalls, c.session ? 1 : 0);
    }
}

}  // namespace

}  // namespace message_helper_test
