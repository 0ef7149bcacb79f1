/*
 * Tests the phone message records: the PhoneMessage sent to a phone, the PhoneResponse that comes
 * back and the LocalNetworkMessage envelope. It checks exact encoded JSON text, round trips, and
 * decode errors with their kind, coding path and description. Two encodings of the same
 * PhoneMessage fields are pinned. toSortedJson sorts keys and leaves slashes plain, while inside a
 * LocalNetworkMessage the fields keep their declared order and slashes are escaped as \/. A
 * LocalNetworkMessage object must carry exactly one known case key at each enum level, and other
 * keys are ignored.
 */
#include <gtest/gtest.h>

#include "common/phone/LocalNetworkMessage.h"
#include "common/phone/PhoneMessage.h"
#include "common/phone/PhoneScheme.h"

namespace phone_records_test {  // this file's own names, apart from its unity batch's

namespace {

using common::JsonDecodingError;
using common::LocalNetworkEventType;
using common::LocalNetworkMessage;
using common::PhoneMessage;
using common::PhoneResponse;

// Fields in order: version, transaction, deviceId, ble, publicKey, signature, payload. publicKey
// and payload contain '/', so they reveal how each encoding treats slashes.
PhoneMessage sampleMessage() {
    return PhoneMessage{"1.1", "0F8FAD5B-D9CB-469F-A165-70867728950E", "MAC-1", false, "BPub/+", "c2ln", "cGF5/w=="};
}

// Each byte must be printable ASCII other than space, 0x21 through 0x7e.
TEST(PhoneScheme, LabelIsTwentyNineAsciiCharacters) {
    ASSERT_EQ(common::phoneSchemeLabel.size(), 29u);
    for (char c : common::phoneSchemeLabel) EXPECT_TRUE(c > 0x20 && c < 0x7f);
}

// Keys come out in alphabetical order, from ble to version, and '/' is not escaped.
TEST(PhoneMessage, SortedFormHasSortedKeysAndPlainSlashes) {
    EXPECT_EQ(sampleMessage().toSortedJson(),
              R"({"ble":false,"deviceId":"MAC-1","payload":"cGF5/w==","publicKey":"BPub/+","signature":"c2ln",)"
              R"("transaction":"0F8FAD5B-D9CB-469F-A165-70867728950E","version":"1.1"})");
}

// After one round trip, each required key is removed in turn, and every removal gives keyNotFound.
// A string "false" for ble gives typeMismatch instead of being coerced to a bool.
TEST(PhoneMessage, RoundTripsAndRequiresEveryKey) {
    auto decoded = PhoneMessage::decode(sampleMessage().toSortedJson());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, sampleMessage());
    for (const char* key : {"version", "transaction", "deviceId", "ble", "publicKey", "signature", "payload"}) {
        auto object = nlohmann::json(sampleMessage().toJson());
        object.erase(key);
        auto result = PhoneMessage::fromJson(object);
        ASSERT_FALSE(result) << key;
        EXPECT_EQ(result.error().kind, JsonDecodingError::Kind::keyNotFound) << key;
    }
    auto object = nlohmann::json(sampleMessage().toJson());
    object["ble"] = "false";
    ASSERT_FALSE(PhoneMessage::fromJson(object));
    EXPECT_EQ(PhoneMessage::fromJson(object).error().kind, JsonDecodingError::Kind::typeMismatch);
}

// A missing or null dataVersionId decodes to nullopt and a string is kept. Unknown keys such as
// "x" are ignored. A non-string payload or dataVersionId, a JSON array or truncated text all fail.
TEST(PhoneResponse, DecodesWithOrWithoutDataVersionIdAndNeedsTheOthers) {
    struct Case {
        const char* json;
        bool decodes;
        std::optional<QString> dataVersionId;
    };
    const Case cases[] = {
        {R"({"version":"1","transaction":"T","signature":"s","payload":"p"})", true, std::nullopt},
        {R"({"version":"1","transaction":"T","signature":"s","payload":"p","dataVersionId":null})", true, std::nullopt},
        {R"({"version":"1","transaction":"T","signature":"s","payload":"p","dataVersionId":"D","x":1})", true, QString("D")},
        {R"({"transaction":"T","signature":"s","payload":"p"})", false, std::nullopt},
        {R"({"version":"1","signature":"s","payload":"p"})", false, std::nullopt},
        {R"({"version":"1","transaction":"T","payload":"p"})", false, std::nullopt},
        {R"({"version":"1","transaction":"T","signature":"s"})", false, std::nullopt},
        {R"({"version":"1","transaction":"T","signature":"s","payload":7})", false, std::nullopt},
        {R"({"version":"1","transaction":"T","signature":"s","payload":"p","dataVersionId":3})", false, std::nullopt},
        {R"([1,2])", false, std::nullopt},
        {R"({"version":"1",)", false, std::nullopt},
    };
    for (const auto& c : cases) {
        auto result = PhoneResponse::decode(QByteArray(c.json));
        EXPECT_EQ(bool(result), c.decodes) << c.json;
        // dataVersionId is compared only for inputs that decode.
        if (result && c.decodes) {
            EXPECT_EQ(result->dataVersionId, c.dataVersionId) << c.json;
        }
    }
}

// encode keeps declared field order, not sorted order, and leaves out dataVersionId when it is
// nullopt instead of writing null.
TEST(PhoneResponse, WritesDataVersionIdOnlyWhenPresent) {
    PhoneResponse response{"1", "T", "s", "p", std::nullopt};
    EXPECT_EQ(response.encode(), R"({"version":"1","transaction":"T","signature":"s","payload":"p"})");
    response.dataVersionId = "D";
    EXPECT_EQ(response.encode(), R"({"version":"1","transaction":"T","signature":"s","payload":"p","dataVersionId":"D"})");
}

TEST(LocalNetworkMessage, EncodesInTheOneKeyFormWithEscapedSlashes) {
    // The slash in the client id is written as \/.
    EXPECT_EQ(LocalNetworkMessage::initialize("MAC/1").encode(), R"({"initialize":{"clientId":"MAC\/1"}})");
    auto event = LocalNetworkMessage::event(LocalNetworkEventType::clientMessage("M-1", sampleMessage()));
    EXPECT_EQ(event.encode(),
              R"({"event":{"type":{"clientMessage":{"messageId":"M-1","messageData":{"version":"1.1",)"
              R"("transaction":"0F8FAD5B-D9CB-469F-A165-70867728950E","deviceId":"MAC-1","ble":false,)"
              R"("publicKey":"BPub\/+","signature":"c2ln","payload":"cGF5\/w=="}}}}})");
    // An unknown event carries raw JSON text as a string, so its quotes are escaped within it.
    EXPECT_EQ(LocalNetworkMessage::event(LocalNetworkEventType::unknown(R"({"a":1})")).encode(),
              R"({"event":{"type":{"unknown":{"json":"{\"a\":1}"}}}})");
}

TEST(LocalNetworkMessage, DecodingFollowsTheOneCaseKeyRule) {
    const QString invalid = QString::fromLatin1(common::invalidNumberOfKeysText);
    struct Case {
        const char* json;
        std::optional<LocalNetworkMessage> expected;
        JsonDecodingError::Kind kind;
        const char* path;
        QString description;
    };
    // Shorthand for the most common kind; cases that decode never read kind, path or description.
    const auto K = JsonDecodingError::Kind::typeMismatch;
    // The third-from-last through last cases fail for other reasons. Two known case keys, or none,
    // give typeMismatch with the invalidNumberOfKeysText description, at the root or at
    // event.type. A missing field gives keyNotFound at the containing object's path. A wrong type
    // points at the field itself, and a bare string fails at the root.
    const Case cases[] = {
        {R"({"initialize":{"clientId":"C"}})", LocalNetworkMessage::initialize("C"), K, "", {}},
        {R"({"initialize":{"clientId":"C\/D","x":1},"other":2})", LocalNetworkMessage::initialize("C/D"), K, "", {}},
        {R"({"event":{"type":{"unknown":{"json":"[]"}}}})",
         LocalNetworkMessage::event(LocalNetworkEventType::unknown("[]")), K, "", {}},
        {R"({"initialize":{"clientId":"C"},"event":{"type":{}}})", std::nullopt, K, "", invalid},
        {R"({})", std::nullopt, K, "", invalid},
        {R"({"event":{"type":{}}})", std::nullopt, K, "event.type", invalid},
        {R"({"event":{"type":{"clientMessage":{},"unknown":{}}}})", std::nullopt, K, "event.type", invalid},
        {R"({"initialize":{}})", std::nullopt, JsonDecodingError::Kind::keyNotFound, "initialize", {}},
        {R"({"initialize":{"clientId":5}})", std::nullopt, K, "initialize.clientId", {}},
        {R"({"initialize":"C"})", std::nullopt, K, "initialize", {}},
        {R"({"event":{}})", std::nullopt, JsonDecodingError::Kind::keyNotFound, "event", {}},
        {R"({"event":{"type":{"clientMessage":{"messageId":"M"}}}})", std::nullopt, JsonDecodingError::Kind::keyNotFound,
         "event.type.clientMessage", {}},
        {R"("initialize")", std::nullopt, K, "", {}},
    };
    for (const auto& c : cases) {
        auto result = LocalNetworkMessage::decode(QByteArray(c.json));
        if (c.expected) {
            ASSERT_TRUE(result) << c.json << " " << common::toString(result.error()).toStdString();
            EXPECT_EQ(*result, *c.expected) << c.json;
            continue;
        }
        ASSERT_FALSE(result) << c.json;
        EXPECT_EQ(result.error().kind, c.kind) << c.json;
        // codingPath is the dot-joined key path from the root, and is empty for the top level.
        EXPECT_EQ(result.error().codingPath, QString::fromLatin1(c.path)) << c.json;
        // The description is checked only where a case names one.
        if (!c.description.isEmpty()) {
            EXPECT_EQ(result.error().description, c.description) << c.json;
        }
    }
}

// A full clientMessage event decodes back to an equal value, despite the escaped slashes in its
// encoding.
TEST(LocalNetworkMessage, ClientMessageRoundTripsThroughItsEncoding) {
    auto message = LocalNetworkMessage::event(LocalNetworkEventType::clientMessage("M-1", sampleMessage()));
    auto decoded = LocalNetworkMessage::decode(message.encode());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, message);
}

}  // namespace

}  // namespace phone_records_test
