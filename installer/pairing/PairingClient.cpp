/*
 * Turns pairing clients into the JSON list the phone receives. Only id, name, public key and type
 * are written, so the browser and private key stay out. encode wraps the list as {"clients":[…]}
 * and leaves formatting to the shared dump helper.
 */
#include "installer/pairing/PairingClient.h"

#include "common/pairing/PairingJson.h"

namespace installer {

// Upper case without braces is the form the backend's clientId is compared against when answers
// arrive.
QString PairingClient::idText() const { return id.toString(QUuid::WithoutBraces).toUpper(); }

nlohmann::json PairingClient::toJson() const {
    using common::pairingjson::toStd;
    return nlohmann::json{{"id", toStd(idText())},
                          {"name", toStd(name)},
                          {"ecdsaPublicKey", toStd(ecdsaPublicKey)},
                          {"type", toStd(type)}};
}

QByteArray InstallerClientsPayload::encode() const {
    nlohmann::json list = nlohmann::json::array();
    for (const PairingClient& client : clients) list.push_back(client.toJson());
    return common::pairingjson::dump(nlohmann::json{{"clients", std::move(list)}});
}

}  // namespace installer
