// The records that cross the backend and the QR code: what a client's JSON holds, the sealed list's
// text, the QR text, and the strict reading of the backend's answers.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "installer/pairing/MultiPairingRequests.h"
#include "installer/pairing/PairingClient.h"
#include "installer/pairing/PairingSession.h"
#include "installer/pairing/PrimeQRInstallerViewModel.h"
#include "platform/crypto/Base64.h"
#include "tests/installer/pairing/InstallerTestSupport.h"

namespace multi_pairing_records_test {  // this file's own names, apart from its unity batch's

using namespace installer;

namespace {

PairingClient client(std::optional<QString> browser) {
    PairingClient c;
    c.id = QUuid(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    c.name = browser ? QStringLiteral("Chrome on macOS") : QStringLiteral("Cindral on macOS");
    c.browser = browser;
    c.ecdsaPublicKey = QStringLiteral("BPk/abc+def==");
    c.ecdsaPrivateKey = platform::crypto::SecretBytes(QByteArrayView("c2VjcmV0"));
    c.type = browser ? QStringLiteral("extension") : QStringLiteral("cindral");
    return c;
}

TEST(PairingClientRecord, EncodesFourMembersWithAnUpperCaseIdAndNeverTheBrowserOrThePrivateKey) {
    const auto json = client(QStringLiteral("chrome")).toJson();
    EXPECT_EQ(json, (nlohmann::json{{"ecdsaPublicKey", "BPk/abc+def=="},
                                    {"id", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
                                    {"name", "Chrome on macOS"},
                                    {"type", "extension"}}));
    EXPECT_EQ(client(std::nullopt).toJson()["type"], "cindral");
    EXPECT_EQ(client(std::nullopt).toJson().size(), 4u);
}

TEST(PairingClientRecord, ClientsThatDifferOnlyInTheirBrowserAreUnequal) {
    PairingClient a = client(QStringLiteral("chrome"));
    PairingClient b = a;
    EXPECT_EQ(a, b);
    b.browser = QStringLiteral("edge");
    EXPECT_NE(a, b);
    b = a;
    b.ecdsaPrivateKey = platform::crypto::SecretBytes(QByteArrayView("b3RoZXI="));
    EXPECT_NE(a, b);
}

TEST(InstallerClientsPayloadText, SortedKeysAndSlashesAsTheyAre) {
    EXPECT_EQ(InstallerClientsPayload{}.encode(), QByteArray("{\"clients\":[]}"));
    const QByteArray text = InstallerClientsPayload{{client(std::nullopt), client(QStringLiteral("chrome"))}}.encode();
    EXPECT_EQ(
        text,
        QByteArray(
            "{\"clients\":[{\"ecdsaPublicKey\":\"BPk/abc+def==\",\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\","
            "\"name\":\"Cindral on macOS\",\"type\":\"cindral\"},{\"ecdsaPublicKey\":\"BPk/abc+def==\","
            "\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"name\":\"Chrome on macOS\",\"type\":\"extension\"}]}"));
}

TEST(QrText, PrefixTokenUnchangedThenTheKeysBase64Unescaped) {
    // A key whose Base64 holds "+", "/" and "=".
    QByteArray raw(32, '\0');
    raw[0] = char(0xfb);
    raw[1] = char(0xff);
    raw[2] = char(0xbf);
    const auto key = platform::crypto::SymmetricKey::fromBytes(raw);
    ASSERT_TRUE(key);
    const QString keyText = QString::fromLatin1(platform::crypto::base64Encode(raw));
    ASSERT_TRUE(keyText.contains(u'+') && keyText.contains(u'/') && keyText.endsWith(u'='));

    for (const QString& token : {QStringLiteral("TOKEN-1"), QStringLiteral("a&b=c"), QString()}) {
        const QString text = PairingSession{token, *key}.qrCodeText();
        EXPECT_EQ(text, QStringLiteral("korvi://pair-installer?pairingToken=") + token +
                            QStringLiteral("&sessionKey=") + keyText);
        EXPECT_EQ(text.size(), 92 + token.size());
    }
}

struct InitialisationCase {
    const char* name;
    const char* body;
    bool decodes;
    std::optional<QString> token;
    std::optional<QString> expiration;
};

class InitialisationAnswer : public ::testing::TestWithParam<InitialisationCase> {};

TEST_P(InitialisationAnswer, Decodes) {
    const auto& c = GetParam();
    auto decoded = MultiPairingInitializationResponse::decode(QByteArray(c.body));
    ASSERT_EQ(bool(decoded), c.decodes) << (decoded ? std::string() : decoded.error().toStdString());
    if (!c.decodes) return;
    EXPECT_EQ(decoded->pairingToken, c.token);
    EXPECT_EQ(decoded->expirationDate, c.expiration);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InitialisationAnswer,
    ::testing::Values(
        InitialisationCase{"EmptyObject", "{}", true, std::nullopt, std::nullopt},
        InitialisationCase{"Both", R"({"pairingToken":"T","expirationDate":"2025-03-01T12:00:00.000Z","extra":[1]})",
                           true, QStringLiteral("T"), QStringLiteral("2025-03-01T12:00:00.000Z")},
        InitialisationCase{"Nulls", R"({"pairingToken":null,"expirationDate":null})", true, std::nullopt, std::nullopt},
        InitialisationCase{"TokenOfAnotherType", R"({"pairingToken":7})", false, {}, {}},
        InitialisationCase{"AnArray", "[]", false, {}, {}}, InitialisationCase{"Empty", "", false, {}, {}},
        InitialisationCase{"NotJson", "{\"pairingToken\":", false, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClientsAnswer, ReadsTheListStrictly) {
    auto empty = MultiPairingAuthorizedClientResponse::decodeList("[]");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    auto two = MultiPairingAuthorizedClientResponse::decodeList(
        R"([{"clientId":"A","pairingPayload":"P","authenticationToken":"T","other":1},{"clientId":"B","pairingPayload":"Q","authenticationToken":"U"}])");
    ASSERT_TRUE(two);
    EXPECT_EQ(*two, (std::vector<MultiPairingAuthorizedClientResponse>{
                        {QStringLiteral("A"), QStringLiteral("P"), QStringLiteral("T")},
                        {QStringLiteral("B"), QStringLiteral("Q"), QStringLiteral("U")}}));

    for (const char* bad :
         {R"([{"clientId":"A","pairingPayload":"P","authenticationToken":"T"},{"clientId":"B","pairingPayload":"Q"}])",
          R"([{"clientId":"A","pairingPayload":"P","authenticationToken":3}])", R"({"clientId":"A"})", R"(["A"])", ""})
        EXPECT_FALSE(MultiPairingAuthorizedClientResponse::decodeList(bad)) << bad;

    // Nesting far beyond any answer of ours is refused before anything is built from it.
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    EXPECT_FALSE(MultiPairingAuthorizedClientResponse::decodeList(deep));
}

TEST(ExpirationDate, NeedsAFractionAndAZone) {
    using VM = PrimeQRInstallerViewModel;
    const auto utc = [](int h, int m, int s, int ms) {
        return QDateTime(QDate(2025, 3, 1), QTime(h, m, s, ms), Qt::UTC);
    };
    EXPECT_EQ(VM::parseExpirationDate(QStringLiteral("2025-03-01T10:15:30.250Z")), utc(10, 15, 30, 250));
    EXPECT_EQ(VM::parseExpirationDate(QStringLiteral("2025-03-01T12:15:30.2+02:00")), utc(10, 15, 30, 200));
    EXPECT_EQ(VM::parseExpirationDate(QStringLiteral("2025-03-01T10:15:30.123456Z")), utc(10, 15, 30, 123));
    for (const char* bad : {"2025-03-01T10:15:30Z", "2025-03-01T10:15:30.250", "2025-03-01 10:15:30.250Z",
                            "2025-13-01T10:15:30.250Z", "2025-03-01T10:15:30.250+0200", "", "tomorrow"})
        EXPECT_EQ(VM::parseExpirationDate(QString::fromLatin1(bad)), std::nullopt) << bad;
}

}  // namespace

}  // namespace multi_pairing_records_test
