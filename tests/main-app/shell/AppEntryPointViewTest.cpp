// The root view's choice of screen and its store.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include "main-app/shell/AppEntryPointView.h"
#include "tests/main-app/shell/ShellTestSupport.h"

namespace app_entry_point_view_test {  // this file's own names, apart from its unity batch's

using namespace cindral;
using Screen = AppEntryPointView::Screen;

namespace {

// The rows pin screenFor's precedence: isLoading overrides every other flag, each pairing here
// shows the earlier of scan QR, confirm, main and manage winning (e.g.
// {false,false,true,false,true} gives confirmOnYourPhone, not manageYourSafe), and no flag set at
// all falls back to progress.
TEST(AppEntryPointViewScreen, TheFirstTrueFlagWinsAndLoadingCoversEverything) {
    shelltest::ShellEnvironment env;  // the initial state reads the first-run flag of the defaults
    struct Case {
        bool loading, scanQR, confirm, main, manage;
        Screen screen;
    };
    const Case cases[] = {
        {true, true, true, true, true, Screen::progress},
        {true, false, false, true, false, Screen::progress},
        {false, true, false, true, false, Screen::scanQR},
        {false, false, true, false, true, Screen::confirmOnYourPhone},
        {false, false, false, true, true, Screen::mainPage},
        {false, false, false, false, true, Screen::manageYourSafe},
        {false, false, false, false, false, Screen::progress},  // the entry flow has not chosen yet
    };
    // The connection-error flag alone selects connectionError, but once isLoading is also set the
    // same state yields progress, so loading outranks it too.
    auto connectionError = EntryPointReducer::State::initial();
    connectionError.shouldOpenConnectionErrorScreen = true;
    EXPECT_EQ(AppEntryPointView::screenFor(connectionError), Screen::connectionError);
    connectionError.isLoading = true;
    EXPECT_EQ(AppEntryPointView::screenFor(connectionError), Screen::progress);
    EXPECT_EQ(AppEntryPointView::nameOf(Screen::connectionError), "ConnectionErrorView");
    for (const Case& c : cases) {
        auto state = EntryPointReducer::State::initial();
        state.isLoading = c.loading;
        state.shouldOpenScanQRScreen = c.scanQR;
        state.shouldOpenConfirmOnYourPhoneScren = c.confirm;
        state.shouldOpenMainScreen = c.main;
        state.shouldOpenManageYourSafeScreen = c.manage;
        // The streamed bools print as 0 and 1, so a failing row shows up as, e.g., "00101" for the
        // confirm-and-manage case.
        EXPECT_EQ(AppEntryPointView::screenFor(state), c.screen)
            << c.loading << c.scanQR << c.confirm << c.main << c.manage;
    }
    EXPECT_EQ(AppEntryPointView::nameOf(Screen::confirmOnYourPhone), "ConfirmOnYourPhoneView");
    EXPECT_EQ(AppEntryPointView::nameOf(Screen::mainPage), "MainPageRefactoredView");
}

// The initial state has no interactor, no user, an undefined setup path and every screen flag off,
// which by the last table row above means the progress screen.
TEST(AppEntryPointViewScreen, TheInitialStateHasNothingChosen) {
    shelltest::ShellEnvironment env;  // the initial state reads the first-run flag of the defaults
    const auto state = EntryPointReducer::State::initial();
    EXPECT_FALSE(state.interactor);
    EXPECT_FALSE(state.user.currentUser);
    EXPECT_EQ(state.appSetup.setupPath, SetupPath::undefined);
    EXPECT_FALSE(state.appSetup.isInitializing);
    EXPECT_FALSE(state.isLoading || state.shouldOpenScanQRScreen || state.shouldOpenConfirmOnYourPhoneScren ||
                 state.shouldOpenMainScreen || state.shouldOpenManageYourSafeScreen);
    // Each scan-QR sub-state member is tested as a bool, so each must be empty or unset at the
    // start.
    EXPECT_FALSE(state.scanQR.session || state.scanQR.qrData || state.scanQR.interactor || state.scanQR.polling);
    EXPECT_FALSE(state.manageYourSafe.devices);
    EXPECT_EQ(state.mainPage.device.lockState, LockState::initial);
}

// flagsChanged fires synchronously inside the change, while screenChanged and screenName only
// follow after the event loop runs, so the interactor is in the store before any screen is picked.
TEST(AppEntryPointViewStore, AppearingHandsOverTheInteractorBeforeTheFirstScreenIsChosen) {
    shelltest::ShellEnvironment env;
    auto interactor = std::make_shared<WelcomeInteractor>(WelcomeInteractor::Services::live());
    AppEntryPointView view(interactor, EntryPointReducer::live());
    QSignalSpy screens(&view, &AppEntryPointView::screenChanged);
    QSignalSpy flags(&view, &AppEntryPointView::flagsChanged);
    EXPECT_EQ(view.screenName(), "CindralProgressView");
    EXPECT_EQ(view.interactorObject(), interactor.get());

    view.appear();
    EXPECT_EQ(view.store().state().interactor, interactor);
    EXPECT_TRUE(view.shouldOpenScanQRScreen());
    // One flagsChanged for appear, though screenName still reads the progress view until events
    // are processed.
    EXPECT_EQ(flags.count(), 1);
    // The window follows once the change that chose the screen is over.
    EXPECT_EQ(view.screenName(), "CindralProgressView");
    // Running the posted events applies the deferred screen choice, giving one screenChanged.
    QCoreApplication::processEvents();
    EXPECT_EQ(view.screenName(), "ScanQRView");
    EXPECT_EQ(screens.count(), 1);

    // Flags that change without changing the screen still reach the view's bindings; a screen
    // chosen and covered within one change is never shown.
    view.store().send(EntryPointReducer::OpenMainScreen{});
    // Both sends land before events run: main is chosen, then covered by loading, so the window
    // goes straight from scan QR to progress (screens 2) while each send adds a flag change (flags
    // 1 + 2 = 3).
    view.store().send(EntryPointReducer::SetLoading{true});
    QCoreApplication::processEvents();
    EXPECT_EQ(view.screenName(), "CindralProgressView");
    EXPECT_EQ(screens.count(), 2);
    EXPECT_EQ(flags.count(), 3);
    // While loading, opening scan QR changes a flag (flags 4) but not the computed screen, so no
    // screenChanged.
    view.store().send(EntryPointReducer::OpenScanQRScreen{});
    QCoreApplication::processEvents();
    EXPECT_EQ(screens.count(), 2);
    EXPECT_EQ(flags.count(), 4);
}

}  // namespace

}  // namespace app_entry_point_view_test
