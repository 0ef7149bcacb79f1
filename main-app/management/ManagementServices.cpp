#include "main-app/management/ManagementServices.h"

#include <QHostInfo>

#include "main-app/phone/ClientConnectionService.h"
#include "platform/deps/Dependencies.h"

namespace cindral {

PhoneConnectionKey::Value PhoneConnectionKey::liveValue() {
    auto service = platform::Dependencies::get<ClientConnectionKey>();
    return PhoneConnection{
        [service](CindralMessageType kind) { return service->requestKey(kind); },
        [service] { service->cancelBonjourConnection(); },
    };
}

PhoneConnectionKey::Value PhoneConnectionKey::testValue() {
    return PhoneConnection{
        [](CindralMessageType) -> QCoro::Task<std::optional<platform::crypto::SymmetricKey>> { co_return std::nullopt; },
        [] {},
    };
}

namespace {
MainPageViewModelClient flagOfItsOwn() {
    auto active = std::make_shared<bool>(false);
    return MainPageViewModelClient{
        [active] { return *active; },
        [active](bool value) { *active = value; },
        [](PopupState) {},
    };
}
}  // namespace

MainPageViewModelClientKey::Value MainPageViewModelClientKey::liveValue() { return flagOfItsOwn(); }

MainPageViewModelClientKey::Value MainPageViewModelClientKey::testValue() { return flagOfItsOwn(); }

HostNameKey::Value HostNameKey::liveValue() {
    return []() -> std::optional<QString> {
        const QString name = QHostInfo::localHostName();
        if (name.isEmpty()) return std::nullopt;
        return name;
    };
}

QString deviceName() {
    return platform::Dependencies::get<HostNameKey>()().value_or(QStringLiteral("NONE"));
}

}  // namespace cindral
