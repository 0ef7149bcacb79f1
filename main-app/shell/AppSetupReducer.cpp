/*
 * Decides where the app starts. Initialize leads to DetermineSetupPath, which reads the paired and
 * manageYourSafeScreen defaults and the installer record in the prime-QR keychain, then picks one
 * path. Each path either delegates opening a screen to the parent at once, or delegates SetLoading
 * and runs a task that awaits a delegated step. needsReset checks for a stored device id and a
 * current user, and clears the shared defaults when either is gone. The PrintTo functions give
 * readable test output.
 */
#include "main-app/shell/AppSetupReducer.h"

#include "main-app/pairing/PrimeQRConfig.h"
#include "platform/deps/Dependencies.h"
#include "platform/store/Send.h"

namespace cindral {

using platform::store::Send;
using Effect = platform::store::Effect<AppSetupReducer::Action>;

const char* toString(SetupPath path) {
    switch (path) {
        case SetupPath::undefined:
            return "undefined";
        case SetupPath::scanQR:
            return "scanQR";
        case SetupPath::primeQR:
            return "primeQR";
        case SetupPath::mainScreen:
            return "mainScreen";
        case SetupPath::checkDevices:
            return "checkDevices";
    }
    // Only for a value outside the enum.
    return "?";
}

std::optional<QString> storedDeviceId(const DeviceKeychain& keychain) {
    // A missing record and a record with an empty deviceId both count as no device.
    auto device = keychain.simple->getDecodedData<Device>(QString::fromLatin1(DeviceKeychain::account));
    if (!device || device->deviceId.isEmpty()) return std::nullopt;
    return device->deviceId;
}

AppSetupReducer AppSetupReducer::live() {
    return AppSetupReducer{
        platform::Dependencies::get<PrimeQRKeychainKey>(),    platform::Dependencies::get<DeviceKeychainKey>(),
        platform::Dependencies::get<UserKeychainKey>(),       platform::Dependencies::get<PairingServiceKey>(),
        platform::Dependencies::get<UserDefaultsClientKey>(), fileSuiteOpener()};
}

namespace {

// The loading state at once, side by side with `work`.
Effect loadingThen(Effect work) {
    std::vector<Effect> effects;
    effects.reserve(2);
    // Sent as a delegate so the parent shows loading while the work runs alongside it.
    effects.push_back(Effect::send(AppSetupReducer::Delegate{AppSetupReducer::SetLoading{true}}));
    effects.push_back(std::move(work));
    return Effect::merge(std::move(effects));
}

}  // namespace

// Not only a question: when it answers true, it also clears the shared defaults. If there is no
// app group identifier or the suite does not open, it returns true with nothing cleared.
bool AppSetupReducer::needsReset() const {
    const auto deviceId = storedDeviceId(deviceKeychain);
    const auto user = userKeychain.currentUser();
    // Both a device id and a current user are needed; either one missing makes the answer true.
    if (deviceId && user) return false;
    // What says "paired" is stale without the identity it stood for.
    if (const auto name = AppGroup::appGroupIdentifier()) {
        if (auto suite = openSuite(*name)) {
            suite->setValue(rawValue(UserDefaultsKey::paired), false);
            // paired is now false, and every other key except the user preference keys is removed.
            removeAllExcept(*suite, userPreferenceKeys());
        }
    }
    return true;
}

platform::store::Effect<AppSetupReducer::Action> AppSetupReducer::reduce(State& state, const Action& action) const {
    // Initialize only marks initialization; the path is chosen by the DetermineSetupPath it sends.
    if (std::holds_alternative<Initialize>(action)) {
        state.isInitializing = true;
        return Effect::send(DetermineSetupPath{});
    }
    if (auto completed = std::get_if<SetupCompleted>(&action)) {
        // In this code only the prime-QR task sends SetupCompleted, so only that path clears
        // isInitializing here.
        state.isInitializing = false;
        state.setupPath = completed->path;
        return Effect::none();
    }
    if (!std::holds_alternative<DetermineSetupPath>(action)) return Effect::none();  // delegates: the parent acts

    const bool paired = userDefaults.boolForKey(rawValue(UserDefaultsKey::paired));
    const bool manageYourSafeScreen = userDefaults.boolForKey(rawValue(UserDefaultsKey::manageYourSafeScreen));
    const bool hasInstallerRecord = deviceConfig(primeQRKeychain).has_value();

    // Precedence is paired with manageYourSafeScreen, then an installer record, then paired alone,
    // then scan QR. For example, paired true, manageYourSafeScreen false and a record present
    // gives primeQR.
    if (paired && manageYourSafeScreen) {
        // A reset here also leaves paired false in the shared defaults, so the next launch does
        // not take this branch.
        if (needsReset()) {
            state.setupPath = SetupPath::scanQR;
            return Effect::send(Delegate{OpenScanQRScreen{}});
        }
        state.setupPath = SetupPath::mainScreen;
        return Effect::send(Delegate{OpenMainScreen{}});
    }
    if (hasInstallerRecord) {
        state.setupPath = SetupPath::primeQR;
        // Read again and used at once: the record goes into the keychain and leaves the shared item.
        if (const auto record = deviceConfig(primeQRKeychain)) {
            pairingService.setUpFromPrimeQRConfig(*record);
            removeDeviceConfig(primeQRKeychain);
        }
        // SetupCompleted is sent only after the awaited SetNewUser step returns.
        return loadingThen(Effect::run([](Send<Action> send) -> QCoro::Task<> {
            co_await send.action<Delegate, SetNewUser>();
            co_await send(SetupCompleted{SetupPath::primeQR});
        }));
    }
    // Reached with paired set but no manageYourSafeScreen and no record. A true needsReset clears
    // the defaults and falls through to scan QR.
    if (paired && !needsReset()) {
        state.setupPath = SetupPath::checkDevices;
        // No SetupCompleted on this path; the task ends with the delegated device check.
        return loadingThen(Effect::run(
            [](Send<Action> send) -> QCoro::Task<> { co_await send.action<Delegate, CheckAvailableDevices>(); }));
    }
    // Covers not paired, and paired without a stored device id or current user.
    state.setupPath = SetupPath::scanQR;
    return Effect::send(Delegate{OpenScanQRScreen{}});
}

// isInitializing prints as 0 or 1, the stream's default form for bool.
void PrintTo(const AppSetupReducer::State& state, std::ostream* out) {
    *out << "{isInitializing: " << state.isInitializing << ", setupPath: " << toString(state.setupPath) << "}";
}

void PrintTo(const AppSetupReducer::Action& action, std::ostream* out) {
    using R = AppSetupReducer;
    if (auto completed = std::get_if<R::SetupCompleted>(&action)) {
        *out << "setupCompleted(" << toString(completed->path) << ")";
    } else if (auto delegate = std::get_if<R::Delegate>(&action)) {
        *out << "delegate(";
        // Each if constexpr matches one alternative; an alternative not listed prints nothing
        // between the parentheses.
        std::visit(
            [&](const auto& inner) {
                using T = std::decay_t<decltype(inner)>;
                if constexpr (std::is_same_v<T, R::SetLoading>) *out << "setLoading(" << inner.value << ")";
                if constexpr (std::is_same_v<T, R::OpenScanQRScreen>) *out << "openScanQRScreen";
                if constexpr (std::is_same_v<T, R::OpenMainScreen>) *out << "openMainScreen";
                if constexpr (std::is_same_v<T, R::SetNewUser>) *out << "setNewUser";
                if constexpr (std::is_same_v<T, R::CheckAvailableDevices>) *out << "checkAvailableDevices";
            },
            delegate->action);
        *out << ")";
    } else if (std::holds_alternative<R::Initialize>(action)) {
        *out << "initialize";
    } else {
        *out << "determineSetupPath";
    }
}

}  // namespace cindral
