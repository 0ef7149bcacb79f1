/*
 * Builds the live and test values of the management dependency keys, plus helpers over the
 * account's device list. Live values capture the service or view model they fetch when built, so
 * each call goes to that one object. Test values reach no outside object.
 */
#include "main-app/management/ManagementServices.h"

#include <QHostInfo>
#include <QUuid>

#include "main-app/browser/MainPageViewModel.h"
#include "main-app/phone/ClientConnectionService.h"
#include "platform/deps/Dependencies.h"

namespace cindral {

PhoneConnectionKey::Value PhoneConnectionKey::liveValue() {
    auto service = platform::Dependencies::get<ClientConnectionKey>();
    // Both operations capture the same service, fetched once when the value is built.
    return PhoneConnection{
        [service](CindralMessageType kind) { return service->requestKey(kind); },
        [service] { service->cancelBonjourConnection(); },
    };
}

PhoneConnectionKey::Value PhoneConnectionKey::testValue() {
    return PhoneConnection{
        [](CindralMessageType) -> QCoro::Task<std::optional<platform::crypto::SymmetricKey>> {
            // Every request counts as declined or unreachable.
            co_return std::nullopt;
        },
        [] {},
    };
}

namespace {
MainPageViewModelClient flagOfItsOwn() {
    // Each call creates its own flag, which starts false and is shared only by this value's getter
    // and setter.
    auto active = std::make_shared<bool>(false);
    return MainPageViewModelClient{
        [active] { return *active; },
        [active](bool value) { *active = value; },
        [](PopupState) {},
    };
}
}  // namespace

MainPageViewModelClientKey::Value MainPageViewModelClientKey::liveValue() {
    auto model = MainPageViewModel::shared();
    return MainPageViewModelClient{
        [model] { return model->isBackupActive(); },
        [model](bool value) { model->setIsBackupActive(value); },
        [model](PopupState state) { model->setPopupState(std::move(state)); },
    };
}

MainPageViewModelClientKey::Value MainPageViewModelClientKey::testValue() { return flagOfItsOwn(); }

HostNameKey::Value HostNameKey::liveValue() {
    return []() -> std::optional<QString> {
        const QString name = QHostInfo::localHostName();
        if (name.isEmpty()) return std::nullopt;
        return name;
    };
}

// An empty host name is reported as none, so the device gets recorded as "NONE".
QString deviceName() { return platform::Dependencies::get<HostNameKey>()().value_or(QStringLiteral("NONE")); }

bool listsThisMac(const UserDevices& devices, const std::optional<Device>& device) {
    return device && listsDevice(devices, device->deviceId);
}

// Both conditions must hold. If this Mac is listed but the replaced id is still there, the result
// is false.
bool tookOver(const UserDevices& devices, const QString& thisId, const QString& replacedId) {
    return listsDevice(devices, thisId) && !listsDevice(devices, replacedId);
}

}  // namespace cindral
