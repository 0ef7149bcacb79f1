#include "tools/phone-sim/InstallerLink.h"

#include "platform/crypto/AesGcm.h"
#include "platform/crypto/Base64.h"

namespace phonesim {

using namespace platform::crypto;

platform::Expected<InstallerLink, QString> readInstallerLink(const QString& link) {
    static const QString prefix = QStringLiteral("korvi://pair-installer?pairingToken=");
    static const QString keyMark = QStringLiteral("&sessionKey=");
    if (!link.startsWith(prefix)) return platform::unexpected(QStringLiteral("not a pair-installer link"));
    const auto mark = link.lastIndexOf(keyMark);
    if (mark < prefix.size()) return platform::unexpected(QStringLiteral("the link lacks \"sessionKey\""));
    InstallerLink result;
    result.pairingToken = link.mid(prefix.size(), mark - prefix.size());
    if (result.pairingToken.isEmpty()) return platform::unexpected(QStringLiteral("the link lacks \"pairingToken\""));
    auto key = base64Decode(link.mid(mark + keyMark.size()).toUtf8());
    if (!key || key->size() != 32)
        return platform::unexpected(QStringLiteral("\"sessionKey\" is not 32 bytes of Base64"));
    auto sessionKey = SymmetricKey::fromBytes(*key);
    if (!sessionKey) return platform::unexpected(QStringLiteral("\"sessionKey\" is unusable"));
    result.sessionKey = *sessionKey;
    return result;
}

platform::Expected<std::vector<InstallerClient>, QString> openClientList(const QString& encryptedPayload,
                                                                         const SymmetricKey& sessionKey) {
    auto sealed = base64Decode(encryptedPayload.toUtf8());
    if (!sealed) return platform::unexpected(QStringLiteral("the client list is not Base64"));
    auto plaintext = aesgcm::openCombined(sessionKey, *sealed);
    if (!plaintext) return platform::unexpected(QStringLiteral("the client list does not open with the session key"));
    const auto json = nlohmann::json::parse(plaintext->begin(), plaintext->end(), nullptr, false);
    if (!json.is_object() || !json.contains("clients") || !json["clients"].is_array())
        return platform::unexpected(QStringLiteral("the client list is not {\"clients\": [...]}"));
    std::vector<InstallerClient> clients;
    for (const auto& entry : json["clients"]) {
        // Exactly the four members the installer sends.
        if (!entry.is_object() || entry.size() != 4)
            return platform::unexpected(QStringLiteral("a client is not four members"));
        for (const char* name : {"id", "name", "type", "ecdsaPublicKey"})
            if (!entry.contains(name) || !entry[name].is_string())
                return platform::unexpected(QStringLiteral("a client lacks \"%1\"").arg(QLatin1String(name)));
        auto key = base64Decode(QByteArray::fromStdString(entry["ecdsaPublicKey"].get<std::string>()));
        if (!key) return platform::unexpected(QStringLiteral("a client's key is not Base64"));
        auto publicKey = P256PublicKey::fromX963(*key);
        if (!publicKey) return platform::unexpected(QStringLiteral("a client's key is not a P-256 public key"));
        clients.push_back({QString::fromStdString(entry["id"].get<std::string>()),
                           QString::fromStdString(entry["name"].get<std::string>()),
                           QString::fromStdString(entry["type"].get<std::string>()), *publicKey});
    }
    return clients;
}

platform::Expected<nlohmann::json, QString> installerAnswer(const PhoneIdentity& phone, const InstallerLink& link,
                                                            const std::vector<InstallerClient>& clients,
                                                            const std::optional<ServiceAnnouncement>& service) {
    nlohmann::json payload = phone.publicKeys();
    if (service)
        payload["localNetworkConfig"] = {{"name", service->name.toStdString()},
                                         {"passcode", service->passcode.toStdString()}};
    nlohmann::json answers = nlohmann::json::array();
    for (const InstallerClient& client : clients) {
        // Each answer is sealed on its own, with a nonce of its own.
        auto sealed = aesgcm::sealCombined(link.sessionKey, QByteArray::fromStdString(payload.dump()));
        if (!sealed) return platform::unexpected(QStringLiteral("sealing failed: ") + toString(sealed.error()));
        answers.push_back(
            {{"clientId", client.id.toStdString()}, {"pairingPayload", base64Encode(*sealed).toStdString()}});
    }
    return nlohmann::json{{"clients", std::move(answers)}};
}

}  // namespace phonesim
