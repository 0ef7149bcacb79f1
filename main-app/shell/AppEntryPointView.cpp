/*
 * Chooses and publishes the entry screen the window shows. The constructor builds the store and
 * records the screen for the initial state. It then has the adapter watch the six flags
 * (flagsChanged) and screenFor's result (screenChosen). screenChosen reaches followChosenScreen
 * through a queued call, which reads the state again and emits screenChanged only when the screen
 * differs from the one shown. appear and retryDeviceCheck send the entry flow's actions, and the
 * make functions build screens over the store's slices.
 */
#include "main-app/shell/AppEntryPointView.h"

#include <QQmlEngine>
#include <array>

#include "common/logger/Logger.h"
#include "main-app/management/ManageYourSafeViewModel.h"
#include "main-app/mainscreen/views/MainPageRefactoredView.h"
#include "main-app/pairing/ScanQRView.h"
#include "platform/deps/Dependencies.h"

namespace cindral {

AppEntryPointView::Screen AppEntryPointView::screenFor(const EntryPointReducer::State& state) {
    // Checked first, so the progress view wins even when another flag is set. For example,
    // isLoading and shouldOpenMainScreen both true gives progress.
    if (state.isLoading) return Screen::progress;
    if (state.shouldOpenScanQRScreen) return Screen::scanQR;
    if (state.shouldOpenConfirmOnYourPhoneScren) return Screen::confirmOnYourPhone;
    if (state.shouldOpenMainScreen) return Screen::mainPage;
    if (state.shouldOpenManageYourSafeScreen) return Screen::manageYourSafe;
    if (state.shouldOpenConnectionErrorScreen) return Screen::connectionError;
    // Until the entry flow has chosen, the window shows that it is starting rather than nothing.
    return Screen::progress;
}

QString AppEntryPointView::nameOf(Screen screen) {
    switch (screen) {
        case Screen::progress:
            return QStringLiteral("CindralProgressView");
        case Screen::scanQR:
            return QStringLiteral("ScanQRView");
        case Screen::confirmOnYourPhone:
            return QStringLiteral("ConfirmOnYourPhoneView");
        case Screen::mainPage:
            return QStringLiteral("MainPageRefactoredView");
        case Screen::manageYourSafe:
            return QStringLiteral("ManageYourSafeView");
        case Screen::connectionError:
            return QStringLiteral("ConnectionErrorView");
    }
    // Only for a value outside the enum; it gives an empty name.
    return {};
}

namespace {

void logShown(AppEntryPointView::Screen screen) {
    common::Logger::log(common::LogCategory::ui, common::LogType::debug,
                        QStringLiteral("[AppEntryPointView] Showing ") + AppEntryPointView::nameOf(screen));
}

}  // namespace

AppEntryPointView::AppEntryPointView(std::shared_ptr<WelcomeInteractor> interactor, EntryPointReducer reducer,
                                     std::shared_ptr<platform::store::Clock> clock, QObject* parent)
    : QObject(parent),
      interactor_(std::move(interactor)),
      store_(std::make_unique<Store>(EntryPointReducer::State::initial(), std::move(reducer), std::move(clock))),
      shown_(screenFor(store_->state())),
      adapter_(this, store_->view()) {
    using State = EntryPointReducer::State;
    // The six flags are gathered into one value so that a single watch backs flagsChanged, the
    // NOTIFY signal all six flag properties share.
    adapter_.watch(
        [](const State& s) {
            return std::array<bool, 6>{s.isLoading,
                                       s.shouldOpenScanQRScreen,
                                       s.shouldOpenConfirmOnYourPhoneScren,
                                       s.shouldOpenMainScreen,
                                       s.shouldOpenManageYourSafeScreen,
                                       s.shouldOpenConnectionErrorScreen};
        },
        &AppEntryPointView::flagsChanged);
    adapter_.watch(&AppEntryPointView::screenFor, &AppEntryPointView::screenChosen);
    // Queued, so followChosenScreen runs only after the change that made the choice is over;
    // screenChanged is never emitted from inside a screen's own making.
    connect(this, &AppEntryPointView::screenChosen, this, &AppEntryPointView::followChosenScreen, Qt::QueuedConnection);
    // shown_ was already set from the initial state in the initializer list, so the first screen
    // is logged here rather than by followChosenScreen.
    logShown(screen());
    // Made after the store and adapter exist because it takes the manageYourSafe slice. Declared
    // last, it is destroyed before the store it watches.
    manageYourSafeModel_ = std::make_unique<ManageYourSafeViewModel>(manageYourSafe(), interactor_);
    // Keeps QML from deleting the model, which manageYourSafeModel_ owns and deletes.
    QQmlEngine::setObjectOwnership(manageYourSafeModel_.get(), QQmlEngine::CppOwnership);
}

AppEntryPointView::~AppEntryPointView() = default;

QObject* AppEntryPointView::manageYourSafeModel() const { return manageYourSafeModel_.get(); }

QObject* AppEntryPointView::makeScanQRView(QObject* parent) {
    // The environment keychain is looked up in the dependency registry on each call.
    return new ScanQRView(scanQR(), interactor_, platform::Dependencies::get<EnvironmentKeychainKey>(), parent);
}

QObject* AppEntryPointView::makeMainPageView(QObject* parent) {
    // mainScreenServices is called at each make, so whatever it holds when the main page comes is
    // what the page gets.
    return new MainPageRefactoredView(mainPage(), interactor_, mainScreenServices(), parent);
}

void AppEntryPointView::followChosenScreen() {
    const Screen chosen = screenFor(store_->state());
    // The state is read now rather than when the signal was emitted, so choices that passed in
    // between collapse into the latest one. A choice equal to the shown screen emits nothing.
    if (chosen == shown_) return;
    shown_ = chosen;
    logShown(shown_);
    emit screenChanged();
}

void AppEntryPointView::retryDeviceCheck() { store_->send(EntryPointReducer::RetryDeviceCheck{}); }

void AppEntryPointView::appear() {
    // SetEnvironment goes first so the entry flow holds the interactor before it is asked for the
    // first screen.
    store_->send(EntryPointReducer::SetEnvironment{interactor_});
    store_->send(EntryPointReducer::SetupAppDefaultScreen{});
}

}  // namespace cindral
