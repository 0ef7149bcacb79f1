#include "main-app/management/ManageYourSafeReducer.h"

namespace cindral {

platform::store::Effect<ManageYourSafeReducer::Action> ManageYourSafeReducer::reduce(State& state,
                                                                                     const Action& action) const {
    if (auto received = std::get_if<ReceivedDevices>(&action)) state.devices = received->devices;
    return platform::store::Effect<Action>::none();
}

namespace {

void printDevices(const UserDevices& devices, std::ostream* out) {
    *out << "{deviceLimit: " << devices.deviceLimit << ", devices: ";
    if (!devices.devices) {
        *out << "none}";
        return;
    }
    *out << "[";
    for (qsizetype i = 0; i < devices.devices->size(); ++i) {
        const auto& device = devices.devices->at(i);
        *out << (i ? ", " : "") << (device.id ? device.id->toString(QUuid::WithoutBraces).toStdString() : "no id");
    }
    *out << "]}";
}

}  // namespace

void PrintTo(const ManageYourSafeReducer::State& state, std::ostream* out) {
    *out << "{user: ";
    PrintTo(state.user, out);
    *out << ", devices: ";
    if (state.devices)
        printDevices(*state.devices, out);
    else
        *out << "none";
    *out << "}";
}

void PrintTo(const ManageYourSafeReducer::Action& action, std::ostream* out) {
    if (auto received = std::get_if<ManageYourSafeReducer::ReceivedDevices>(&action)) {
        *out << "receivedDevices(";
        printDevices(received->devices, out);
        *out << ")";
    } else if (auto delegate = std::get_if<ManageYourSafeReducer::Delegate>(&action)) {
        *out << (std::holds_alternative<ManageYourSafeReducer::UserDeviceUpdated>(delegate->action)
                     ? "delegate(userDeviceUpdated)"
                     : "delegate(setupNewSafeTapped)");
    }
}

}  // namespace cindral
