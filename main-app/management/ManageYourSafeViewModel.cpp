/*
 * Turns the reducer's state slice into the properties the screen binds, and each control into one
 * or two reducer actions. The constructor registers one projection of the state per signal with
 * the adapter, while the getters read the adapter's current state whenever they are asked. The
 * modal's own state goes to a separate ModalAlertViewModel scoped to `customAlert`, so its actions
 * reach the reducer wrapped in `CustomAlert`. Controls that pick by position, a device row or an
 * alert button, check the index against the current state and ignore any index out of range.
 */
#include "main-app/management/ManageYourSafeViewModel.h"

#include "main-app/localization/Localization.h"

namespace cindral {

using R = ManageYourSafeReducer;

ManageYourSafeViewModel::ManageYourSafeViewModel(Store store, std::shared_ptr<WelcomeInteractor> interactor,
                                                 QObject* parent)
    : QObject(parent),
      adapter_(this, store),
      interactor_(std::move(interactor)),
      alertModel_(new uikit::ModalAlertViewModel(store.scope<&R::State::customAlert, R::CustomAlert>(), this)) {
    adapter_.watch([](const R::State& s) { return s.isLoading; }, &ManageYourSafeViewModel::isLoadingChanged);
    adapter_.watch(
        [](const R::State& s) {
            // The limit and the list are watched as one pair, so the subtitle, which shows only
            // the limit, is re-read when the limit alone changes. Before any list arrives the pair
            // is (-1, none).
            return std::make_pair(s.devices ? s.devices->deviceLimit : -1,
                                  s.devices ? s.devices->devices : std::optional<QList<UserDevice>>());
        },
        &ManageYourSafeViewModel::devicesChanged);
    adapter_.watch([](const R::State& s) { return std::make_pair(s.customAlertType, s.currentDevice); },
                   &ManageYourSafeViewModel::customAlertChanged);
    adapter_.watch([](const R::State& s) { return s.alert; }, &ManageYourSafeViewModel::alertChanged);
}

QString ManageYourSafeViewModel::subtitle() const {
    const auto& devices = adapter_.state().devices;
    // Until the device list arrives the subtitle shows 3; with a list whose limit is 5, the
    // argument becomes 5.
    return localized(QStringLiteral("manageYourSafeScreen.subtitle")).arg(devices ? devices->deviceLimit : 3);
}

bool ManageYourSafeViewModel::showsSetupNewSafe() const {
    const auto& devices = adapter_.state().devices;
    // Shown for zero, one or two devices and hidden from three up. It is also hidden while no list
    // has been received.
    return devices && devices->devices && devices->devices->size() <= 2;
}

int ManageYourSafeViewModel::topSpacing() const {
    const auto& devices = adapter_.state().devices;
    // One device gives 125, and any other count or no list gives 25.
    return devices && devices->devices && devices->devices->size() == 1 ? 125 : 25;
}

QVariantList ManageYourSafeViewModel::devices() const {
    QVariantList list;
    const auto& devices = adapter_.state().devices;
    if (!devices || !devices->devices) return list;
    // `hasBackup` is true exactly when the device has a cloud email. A missing name or email
    // becomes an empty string.
    for (const UserDevice& device : *devices->devices)
        list << QVariantMap{{QStringLiteral("name"), device.name.value_or(QString())},
                            {QStringLiteral("hasBackup"), device.cloudEmail.has_value()},
                            {QStringLiteral("cloudEmail"), device.cloudEmail.value_or(QString())}};
    return list;
}

QString ManageYourSafeViewModel::customAlertType() const {
    switch (adapter_.state().customAlertType) {
        case R::CustomAlertType::confirmOnYourPhone:
            return QStringLiteral("confirmOnYourPhone");
        case R::CustomAlertType::wrongEmail:
            return QStringLiteral("wrongEmail");
        case R::CustomAlertType::googleSignin:
            return QStringLiteral("googleSignin");
    }
    // Reached only for a value outside the enum's three cases.
    return {};
}

// Only `wrongEmail` has its own texts; `googleSignin` and `confirmOnYourPhone` both get the
// sign-in title and subtitle.
QString ManageYourSafeViewModel::googleTitle() const {
    return localized(adapter_.state().customAlertType == R::CustomAlertType::wrongEmail
                         ? QStringLiteral("googleSignin.alert.wrongEmail.title")
                         : QStringLiteral("googleSignin.alert.signin.title"));
}

QString ManageYourSafeViewModel::googleDetail() const {
    return localized(adapter_.state().customAlertType == R::CustomAlertType::wrongEmail
                         ? QStringLiteral("googleSignin.alert.wrongEmail.subtitle")
                         : QStringLiteral("googleSignin.alert.signin.subtitle"));
}

// Empty when no device is chosen or the chosen one has no cloud email.
QString ManageYourSafeViewModel::googleEmail() const {
    const auto& device = adapter_.state().currentDevice;
    return device && device->cloudEmail ? *device->cloudEmail : QString();
}

QString ManageYourSafeViewModel::alertTitle() const {
    const auto& alert = adapter_.state().alert;
    return alert ? alert->title : QString();
}

QString ManageYourSafeViewModel::alertMessage() const {
    const auto& alert = adapter_.state().alert;
    return alert ? alert->message : QString();
}

QVariantList ManageYourSafeViewModel::alertButtons() const {
    QVariantList list;
    const auto& alert = adapter_.state().alert;
    if (!alert) return list;
    for (const auto& button : alert->buttons)
        list << QVariantMap{{QStringLiteral("label"), button.label},
                            {QStringLiteral("isCancel"), button.role == R::AlertState::Button::Role::cancel}};
    return list;
}

// Hands the reducer the interactor this model was built with, which ends up in `state.interactor`.
void ManageYourSafeViewModel::appear() { adapter_.send(R::SetEnvironment{interactor_}); }

void ManageYourSafeViewModel::disappear() { adapter_.send(R::SetCurrentDevice{std::nullopt}); }

void ManageYourSafeViewModel::replaceTapped(int index) {
    const auto& devices = adapter_.state().devices;
    // Taps on rows that no longer exist in the current list are dropped.
    if (!devices || !devices->devices || index < 0 || index >= devices->devices->size()) return;
    // Copied, because sending changes the state that `devices` refers to.
    const UserDevice device = devices->devices->at(index);
    // The chosen device goes into the state before the replace tap, so the reducer handles the tap
    // with this device as the current one.
    adapter_.send(R::SetCurrentDevice{device});
    adapter_.send(R::ReplaceAlertButtonTapped{});
}

void ManageYourSafeViewModel::setupNewSafeTapped() { adapter_.send(R::SetupNewSafeTapped{}); }

void ManageYourSafeViewModel::alertButtonTapped(int index) {
    const auto& alert = adapter_.state().alert;
    if (!alert || index < 0 || index >= int(alert->buttons.size())) return;
    // A button without an action, such as a plain cancel button, sends the same empty
    // `AlertAction` as closing the alert.
    adapter_.send(R::AlertAction{alert->buttons[index].action});
}

void ManageYourSafeViewModel::alertClosed() { adapter_.send(R::AlertAction{std::nullopt}); }

void ManageYourSafeViewModel::dismissModal() { adapter_.send(R::CustomAlert{uikit::CindralModalAlert::Dismiss{}}); }

void ManageYourSafeViewModel::confirmGoogleSignIn() {
    // The modal is dismissed first, and only then does the forced Google login begin.
    adapter_.send(R::CustomAlert{uikit::CindralModalAlert::Dismiss{}});
    adapter_.send(R::ForceGoogleLogin{});
}

}  // namespace cindral
