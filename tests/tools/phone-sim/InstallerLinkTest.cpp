// The phone's side of multi-pairing: reading the installer's link (whose token may hold "&" and
// "="), opening the sealed client list strictly, and one sealed answer per client.
#include <gtest/gtest.h>

#include "platform/crypto/AesGcm.h"
#include "platform/crypto/Base64.h"
#include "tools/phone-sim/InstallerLink.h"

namespace installer_link_test {  // this file's own names, apart from its unity batch's

using namespace phonesim;
using namespace platform::crypto;

namespace {

QString sealedList(const SymmetricKey& key, const nlohmann::json& list) {
    return QString::fromLatin1(base64Encode(*aesgcm::sealCombined(key, QByteArray::fromStdString(list.dump()))));
}

TEST(PhoneSimInstallerLink, ReadsTheTokenUpToTheLastSessionKey) {
    const SymmetricKey key = SymmetricKey::generate(256);
    const QString keyText = QString::fromLatin1(base64Encode(key.bytes().view()));
    auto link = readInstallerLink(QStringLiteral("korvi://pair-installer?pairingToken=a&b=c&sessionKey=") + keyText);
    ASSERT_TRUE(link) << link.error().toStdString();
    EXPECT_EQ(link->pairingToken, QStringLiteral("a&b=c"));
    EXPECT_EQ(link->sessionKey, key);

    for (const QString& bad :
         {QStringLiteral("korvi://pair-client?nonce=1"), QStringLiteral("korvi://pair-installer?pairingToken=T"),
          QStringLiteral("korvi://pair-installer?pairingToken=&sessionKey=") + keyText,
          QStringLiteral("korvi://pair-installer?pairingToken=T&sessionKey=AAAA")})
        EXPECT_FALSE(readInstallerLink(bad)) << bad.toStdString();
}

TEST(PhoneSimInstallerLink, OpensTheClientListAndAnswersEveryClient) {
    const SymmetricKey key = SymmetricKey::generate(256);
    const auto client = P256PrivateKey::generate(true);
    const std::string publicKey = base64Encode(client.publicKey().x963()).toStdString();
    const nlohmann::json one = {
        {"ecdsaPublicKey", publicKey}, {"id", "A"}, {"name", "Cindral on macOS"}, {"type", "cindral"}};
    auto clients = openClientList(sealedList(key, {{"clients", {one}}}), key);
    ASSERT_TRUE(clients) << clients.error().toStdString();
    ASSERT_EQ(clients->size(), 1u);
    EXPECT_EQ(clients->front().id, QStringLiteral("A"));
    EXPECT_EQ(clients->front().signingKey, client.publicKey());

    // Whatever the installer must keep to itself never reaches the phone: a list carrying more
    // than the four members is refused, as is one sealed under another key.
    nlohmann::json leaky = one;
    leaky["ecdsaPrivateKey"] = "secret";
    EXPECT_FALSE(openClientList(sealedList(key, {{"clients", {leaky}}}), key));
    EXPECT_FALSE(openClientList(sealedList(SymmetricKey::generate(256), {{"clients", {one}}}), key));
    EXPECT_FALSE(openClientList(QStringLiteral("not base64"), key));

    PhoneIdentity phone;
    phone.signingKey = P256PrivateKey::generate(true);
    phone.agreementKey = P256PrivateKey::generate(true);
    auto answer = installerAnswer(phone, InstallerLink{QStringLiteral("T"), key}, {clients->front(), clients->front()},
                                  ServiceAnnouncement{QStringLiteral("Phone"), QStringLiteral("1")});
    ASSERT_TRUE(answer);
    ASSERT_EQ((*answer)["clients"].size(), 2u);
    const std::string first = (*answer)["clients"][0]["pairingPayload"];
    const std::string second = (*answer)["clients"][1]["pairingPayload"];
    EXPECT_NE(first, second);  // each sealed with a nonce of its own
    auto opened = aesgcm::openCombined(key, *base64Decode(QByteArray::fromStdString(first)));
    ASSERT_TRUE(opened);
    const auto payload = nlohmann::json::parse(opened->begin(), opened->end());
    EXPECT_EQ(payload["localNetworkConfig"]["name"], "Phone");
    EXPECT_EQ(payload["ecdsaPublicKey"], base64Encode(phone.signingKey.publicKey().x963()).toStdString());
}

}  // namespace

}  // namespace installer_link_test
