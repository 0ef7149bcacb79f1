// The simulated phone's own protocol code. Its crypto is checked against an independent
// implementation (Python's cryptography package) playing the client, so that the end-to-end
// tests rest on a phone that is right on its own.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "platform/crypto/AesGcm.h"
#include "platform/crypto/Base64.h"
#include "tests/support/TestSupport.h"
#include "tools/phone-sim/ClientMessage.h"
#include "tools/phone-sim/Envelope.h"
#include "tools/phone-sim/PairClientLink.h"
#include "tools/phone-sim/Simulator.h"
#include "tools/phone-sim/Wire.h"

namespace phone_sim_protocol_test {  // this file's own names, apart from its unity batch's

namespace {

using namespace phonesim;
using namespace platform::crypto;
using Json = nlohmann::json;

// The client's side, written with Python's cryptography package.
//   seal: stdin {"phoneAgreement", "plaintext"} -> the request envelope plus "ephemeral" and "clientSigning"
//   open: stdin {"reply", "ephemeral", "phoneSigning", "phoneAgreement"} -> {"plaintext"} or {"error"}
constexpr const char* clientScript = R"PY(
import base64, json, os, sys, uuid
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.utils import encode_dss_signature, decode_dss_signature
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
LABEL = b"Dravik-HKDF-SHA256-AES256-GCM"
b64, unb64 = lambda b: base64.b64encode(b).decode(), base64.b64decode
X963 = (serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint)
def key(private, public):
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=None, info=LABEL).derive(private.exchange(ec.ECDH(), public))
def point(text):
    return ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), unb64(text))
args = json.load(sys.stdin)
if sys.argv[1] == "seal":
    signing, ephemeral = ec.generate_private_key(ec.SECP256R1()), ec.generate_private_key(ec.SECP256R1())
    aad = signing.public_key().public_bytes(*X963)
    nonce = os.urandom(12)
    box = nonce + AESGCM(key(ephemeral, point(args["phoneAgreement"]))).encrypt(nonce, args["plaintext"].encode(), aad)
    r, s = decode_dss_signature(signing.sign(box, ec.ECDSA(hashes.SHA256())))
    print(json.dumps({"version": "1.1", "transaction": str(uuid.uuid4()).upper(), "deviceId": "MAC-1", "ble": False,
                      "publicKey": b64(ephemeral.public_key().public_bytes(*X963)),
                      "signature": b64(r.to_bytes(32, "big") + s.to_bytes(32, "big")), "payload": b64(box),
                      "ephemeral": b64(ephemeral.private_numbers().private_value.to_bytes(32, "big")),
                      "clientSigning": b64(aad)}))
else:
    reply = args["reply"]
    box, signature = unb64(reply["payload"]), unb64(reply["signature"])
    ephemeral = ec.derive_private_key(int.from_bytes(unb64(args["ephemeral"]), "big"), ec.SECP256R1())
    try:
        point(args["phoneSigning"]).verify(
            encode_dss_signature(int.from_bytes(signature[:32], "big"), int.from_bytes(signature[32:], "big")),
            box, ec.ECDSA(hashes.SHA256()))
        plain = AESGCM(key(ephemeral, point(args["phoneAgreement"]))).decrypt(box[:12], box[12:], unb64(args["phoneSigning"]))
        print(json.dumps({"plaintext": plain.decode(), "transaction": reply["transaction"]}))
    except Exception as error:
        print(json.dumps({"error": type(error).__name__}))
)PY";

Json runClient(const char* mode, const Json& input) {
    static QTemporaryDir folder;
    const QString script = folder.filePath(QStringLiteral("client.py"));
    if (!QFile::exists(script)) {
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(clientScript);
    }
    QProcess python;
    python.start(testsupport::systemPython(), {script, QString::fromLatin1(mode)});
    python.write(QByteArray::fromStdString(input.dump()));
    python.closeWriteChannel();
    EXPECT_TRUE(python.waitForFinished(testsupport::scaledMs(20000)));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return Json::parse(python.readAllStandardOutput().toStdString(), nullptr, false);
}

PhoneIdentity newPhone() {
    PhoneIdentity phone;
    phone.signingKey = P256PrivateKey::generate();
    phone.agreementKey = P256PrivateKey::generate();
    phone.safeKey = SecretBytes(QByteArray(32, '\x33'));
    return phone;
}

std::string b64(QByteArrayView bytes) { return base64Encode(bytes).toStdString(); }

TEST(PhoneSimEnvelope, OpensAnIndependentClientsRequestAndSealsAReplyItCanOpen) {
    PhoneIdentity phone = newPhone();
    const std::string plaintext = R"({"data":{"x":"a/b"},"type":"CindralMessageRequest"})";
    Json request = runClient("seal", {{"phoneAgreement", b64(phone.agreementKey.publicKey().x963())}, {"plaintext", plaintext}});
    ASSERT_TRUE(request.is_object());
    ASSERT_TRUE(phone.addClient(QStringLiteral("MAC-1"), QString::fromStdString(request["clientSigning"].get<std::string>())));

    auto opened = openRequest(phone, request);
    ASSERT_TRUE(opened) << opened.error().toStdString();
    EXPECT_EQ(opened->plaintext.toStdString(), plaintext);
    EXPECT_EQ(opened->transaction.toStdString(), request["transaction"].get<std::string>());

    auto reply = sealReply(phone, opened->replyKey, opened->transaction, keyAnswer(phone.safeKey.view()));
    ASSERT_TRUE(reply);
    Json answer = runClient("open", {{"reply", *reply},
                                     {"ephemeral", request["ephemeral"]},
                                     {"phoneSigning", b64(phone.signingKey.publicKey().x963())},
                                     {"phoneAgreement", b64(phone.agreementKey.publicKey().x963())}});
    ASSERT_FALSE(answer.contains("error")) << answer.dump();
    EXPECT_EQ(answer["transaction"], request["transaction"]);
    Json key = Json::parse(answer["plaintext"].get<std::string>());
    EXPECT_EQ(key["data"]["key"], b64(QByteArray(32, '\x33')));
}

TEST(PhoneSimEnvelope, RefusesRequestsItCannotTrust) {
    PhoneIdentity phone = newPhone();
    Json request = runClient("seal", {{"phoneAgreement", b64(phone.agreementKey.publicKey().x963())}, {"plaintext", "{}"}});
    ASSERT_TRUE(request.is_object());
    const std::string clientKey = request["clientSigning"].get<std::string>();
    struct Case {
        const char* name;
        std::function<void(Json&, PhoneIdentity&)> change;
        const char* error;
    };
    const Case cases[] = {
        {"unknown device", [](Json&, PhoneIdentity&) {}, "has not paired"},
        {"another client's key", [](Json&, PhoneIdentity& p) { p.clients[QStringLiteral("MAC-1")] = P256PrivateKey::generate().publicKey(); },
         "signature does not verify"},
        {"payload changed", [&](Json& r, PhoneIdentity&) {
             auto box = *base64Decode(QByteArray::fromStdString(r["payload"].get<std::string>()));
             box[20] = char(box[20] ^ 1);
             r["payload"] = b64(box);
         }, "signature does not verify"},
        {"signature not Base64", [](Json& r, PhoneIdentity&) { r["signature"] = "%%"; }, "\"signature\" is not Base64"},
        {"ble missing", [](Json& r, PhoneIdentity&) { r.erase("ble"); }, "\"ble\""},
        {"ephemeral key off the curve", [](Json& r, PhoneIdentity&) { r["publicKey"] = b64(QByteArray(65, '\x04')); },
         "not a P-256 point"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneIdentity trusting = phone;
        if (std::string(c.name) != "unknown device") {
            ASSERT_TRUE(trusting.addClient(QStringLiteral("MAC-1"), QString::fromStdString(clientKey)));
        }
        Json changed = request;
        c.change(changed, trusting);
        auto opened = openRequest(trusting, changed);
        ASSERT_FALSE(opened);
        EXPECT_TRUE(opened.error().contains(QLatin1String(c.error))) << opened.error().toStdString();
    }
}

TEST(PhoneSimWire, CollectsFramesAcrossAnyReadBoundaries) {
    const QByteArray stream = framed("{\"a\":1}") + framed("") + framed(QByteArray(300000, 'x'));
    for (int chunk : {1, 3, 5, 4096, int(stream.size())}) {
        SCOPED_TRACE(chunk);
        FrameCollector collector;
        QList<QByteArray> bodies;
        for (qsizetype at = 0; at < stream.size(); at += chunk) {
            ASSERT_EQ(collector.add(stream.mid(at, chunk)), FrameCollector::Status::collecting);
            bodies += collector.take();
        }
        ASSERT_EQ(bodies.size(), 3);
        EXPECT_EQ(bodies[0], "{\"a\":1}");
        EXPECT_TRUE(bodies[1].isEmpty());
        EXPECT_EQ(bodies[2].size(), 300000);
        EXPECT_FALSE(collector.midFrame());
    }
    EXPECT_EQ(framed("12345").left(4), QByteArray::fromHex("05000000"));
}

TEST(PhoneSimWire, RefusesALengthAboveTheLimit) {
    FrameCollector collector;
    EXPECT_EQ(collector.add(lengthPrefix(largestFrameBody)), FrameCollector::Status::collecting);
    FrameCollector tooLarge;
    EXPECT_EQ(tooLarge.add(lengthPrefix(largestFrameBody + 1) + "xx"), FrameCollector::Status::tooLarge);
    EXPECT_EQ(tooLarge.add(framed("{}")), FrameCollector::Status::tooLarge) << "the stream cannot be read further";
}

TEST(PhoneSimClientMessage, ReadsTheClientsMessagesByTheOneKeyRule) {
    struct Case {
        const char* body;
        const char* error;  // empty: reads
    };
    const Case cases[] = {
        {R"({"initialize":{"clientId":"C"},"extra":1})", ""},
        {R"({"event":{"type":{"clientMessage":{"messageId":"M","messageData":{"v":1}}}}})", ""},
        {R"({"event":{"type":{"unknown":{"json":"{}"}}}})", ""},
        {R"({"initialize":{"clientId":"C"},"event":{"type":{}}})", "Invalid number of keys found, expected one."},
        {R"({})", "Invalid number of keys found, expected one."},
        {R"({"event":{"type":{}}})", "Invalid number of keys found, expected one."},
        {R"({"initialize":{}})", "no \"clientId\""},
        {R"({"initialize":{"clientId":5}})", "not a string"},
        {R"({"event":{"type":{"clientMessage":{"messageId":"M"}}}})", "messageData"},
        {"not json", "not JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        auto message = readClientMessage(c.body);
        if (!*c.error) {
            EXPECT_TRUE(message) << message.error().toStdString();
        } else {
            ASSERT_FALSE(message);
            EXPECT_TRUE(message.error().contains(QLatin1String(c.error))) << message.error().toStdString();
        }
    }
    auto request = readClientMessage(R"({"event":{"type":{"clientMessage":{"messageId":"M","messageData":{"v":1}}}}})");
    ASSERT_TRUE(request);
    EXPECT_EQ(std::get<ClientRequest>(*request).envelope, (Json{{"v", 1}}));
}

TEST(PhoneSimPairing, ReadsThePairClientLinkAndSealsItsAnswerWithTheSessionKey) {
    PhoneIdentity phone = newPhone();
    const auto client = P256PrivateKey::generate();
    // Session key bytes whose Base64 holds "+" and "/", which the link carries unescaped.
    const QByteArray session = QByteArray::fromHex("fbff" + QByteArray(60, 'f'));
    const QString link = QStringLiteral("korvi://pair-client?nonce=0A1B2C3D&deviceId=DEV-1&deviceName=Cindral%20on%20macOS"
                                        "&ecdsaPublicKey=%1&sessionKey=%2")
                             .arg(QString::fromLatin1(base64Encode(client.publicKey().x963())),
                                  QString::fromLatin1(base64Encode(session)));
    ASSERT_TRUE(link.contains(QLatin1Char('+')) || link.contains(QLatin1Char('/')));
    auto read = readPairClientLink(link);
    ASSERT_TRUE(read) << read.error().toStdString();
    EXPECT_EQ(read->nonce, QStringLiteral("0A1B2C3D"));
    EXPECT_EQ(read->deviceId, QStringLiteral("DEV-1"));
    EXPECT_EQ(read->deviceName, QStringLiteral("Cindral on macOS"));
    EXPECT_EQ(read->signingKey, client.publicKey());

    auto sealed = sealedPairingPayload(phone, *read, ServiceAnnouncement{QStringLiteral("Lena's phone"), QStringLiteral("9911")});
    ASSERT_TRUE(sealed);
    auto opened = aesgcm::openCombined(*SymmetricKey::fromBytes(session), *base64Decode(sealed->toLatin1()));
    ASSERT_TRUE(opened);
    Json payload = Json::parse(opened->toStdString());
    EXPECT_EQ(payload["ecdsaPublicKey"], b64(phone.signingKey.publicKey().x963()));
    EXPECT_EQ(payload["ecdhPublicKey"], b64(phone.agreementKey.publicKey().x963()));
    EXPECT_EQ(payload["localNetworkConfig"], (Json{{"name", "Lena's phone"}, {"passcode", "9911"}}));
    auto withoutService = sealedPairingPayload(phone, *read, std::nullopt);
    ASSERT_TRUE(withoutService);
    EXPECT_FALSE(Json::parse(aesgcm::openCombined(*SymmetricKey::fromBytes(session), *base64Decode(withoutService->toLatin1()))
                                 ->toStdString())
                     .contains("localNetworkConfig"));

    for (const QString& broken : {QString(link).replace(QStringLiteral("pair-client"), QStringLiteral("pair-installer")),
                                  QString(link).replace(QStringLiteral("&sessionKey="), QStringLiteral("&other=")),
                                  QString(link).replace(QStringLiteral("ecdsaPublicKey=B"), QStringLiteral("ecdsaPublicKey=C"))}) {
        EXPECT_FALSE(readPairClientLink(broken)) << broken.toStdString();
    }
}

TEST(PhoneSimLinkPort, TakesFastOpenSynsUnlessToldNotTo) {
    for (bool fastOpen : {true, false}) {
        SCOPED_TRACE(fastOpen);
        SimulatorConfig config;
        config.fastOpen = fastOpen;
        Simulator phone(config);
        QString error;
        ASSERT_TRUE(phone.listen(0, 0, &error)) << error.toStdString();
        EXPECT_EQ(phone.fastOpenQueue(), fastOpen ? 16 : 0);
    }
}

}  // namespace

}  // namespace phone_sim_protocol_test
