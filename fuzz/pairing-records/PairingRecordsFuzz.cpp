// Feeds the pairing records' decoders with arbitrary text: the text as a DeviceConfig,
// LocalNetworkConfig, PairingPayload and PairingResponse, under both passcode rules. Whatever
// decodes encodes to a text that decodes to the same value; what the strict rule accepts the
// lenient one accepts as the same value.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "common/pairing/DeviceConfig.h"
#include "common/pairing/LocalNetworkConfig.h"
#include "common/pairing/PairingPayload.h"

namespace {

using common::PasscodeRule;

QByteArray text(const nlohmann::ordered_json& value) { return QByteArray::fromStdString(value.dump()); }

nlohmann::json parse(const QByteArray& bytes) { return nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false); }

void checkDeviceConfig(const nlohmann::json& value, PasscodeRule rule) {
    auto config = common::DeviceConfig::fromJson(value, rule);
    if (!config) return;
    (void)config->entryKey();
    auto again = common::DeviceConfig::fromJson(parse(text(config->toJson())), rule);
    if (!again || *again != *config) abort();
    if (rule == PasscodeRule::required) {
        // The strict rule never yields a local-network config without a passcode.
        if (config->localNetworkConfig && !config->localNetworkConfig->passcode) abort();
        auto lenient = common::DeviceConfig::fromJson(value, PasscodeRule::optional);
        if (!lenient || *lenient != *config) abort();
    }
}

void checkLocalNetworkConfig(const nlohmann::json& value, PasscodeRule rule) {
    auto config = common::LocalNetworkConfig::fromJson(value, rule);
    if (!config) return;
    if (rule == PasscodeRule::required && !config->passcode) abort();
    auto again = common::LocalNetworkConfig::fromJson(parse(text(config->toJson())), rule);
    if (!again || *again != *config) abort();
}

void checkPayload(const QByteArray& bytes, PasscodeRule rule) {
    auto payload = common::PairingPayload::decode(bytes, rule);
    if (!payload) return;
    auto again = common::PairingPayload::decode(text(payload->toJson()), rule);
    if (!again || *again != *payload) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (auto rule : {PasscodeRule::required, PasscodeRule::optional}) checkPayload(bytes, rule);
    (void)common::PairingResponse::decode(bytes);

    const nlohmann::json value = parse(bytes);
    if (value.is_discarded()) return 0;
    for (auto rule : {PasscodeRule::required, PasscodeRule::optional}) {
        checkDeviceConfig(value, rule);
        checkLocalNetworkConfig(value, rule);
        if (value.is_object() && value.contains("localNetworkConfig")) checkLocalNetworkConfig(value["localNetworkConfig"], rule);
    }
    (void)common::PairingResponse::fromJson(value);
    return 0;
}
