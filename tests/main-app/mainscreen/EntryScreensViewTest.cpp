// The entry screens through their real views: the scan-QR screen bound to the real scan-QR
// reducer (only the backend's poll is a double, and it never answers) shows a code that zbar reads
// back as the pair-client link, hides the backend picker until three clicks in a row on the code,
// and stores the backend chosen there; the confirm-on-your-phone screen; and the root view putting
// both in place. Renders go to screenshots/scanqr/ and screenshots/confirm/.
#include <gtest/gtest.h>

#include <QScopeGuard>

#include "common/uikit/UiKit.h"
#include "main-app/account/BackendHost.h"
#include "main-app/browser/MainPageViewModel.h"
#include "main-app/localization/Localization.h"
#include "main-app/mainscreen/views/MainScreenServices.h"
#include "main-app/pairing/ScanQRView.h"
#include "main-app/shell/AppEntryPointView.h"
#include "platform/store/Store.h"
#include "tests/main-app/pairing/PairingTestSupport.h"
#include "tests/main-app/shell/ShellTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/views/ViewHarness.h"

namespace entry_screens_view_test {  // this file's own names, apart from its unity batch's

using namespace cindral;
using testsupport::ViewHarness;

namespace {

class EntryScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::rendersWithOpenGL()) GTEST_SKIP() << "the screens render under the test command's Xvfb";
        view = std::make_unique<ViewHarness>(QSize(1062, 635));
        uikit::initialize(view->engine());
        installLocalization();
    }

    // Clicks in a row as a hand makes them: each press a little after the last release, so the
    // code's tap handler counts them (the test library's clicks are spaced never to count).
    void clickInARow(QQuickItem* item, int count) {
        const QPointF at = ViewHarness::windowRect(item).center();
        for (int i = 0; i < count; ++i) {
            for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                const bool press = type == QEvent::MouseButtonPress;
                QMouseEvent event(type, at, at, Qt::LeftButton, press ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
                event.setTimestamp(timestamp += 40);
                QCoreApplication::sendEvent(view->window(), &event);
            }
        }
        view->waitForFrame();
    }
    quint64 timestamp = 1'000'000;

    ScanQRReducer scanQRReducer() {
        ScanQRReducer reducer{PairingServiceKey::liveValue(), env.defaults(),
                              env.client<DeviceKeychain>()};
        // The backend has no answer from the phone yet, however often it is asked.
        reducer.pairingService.retrievePairingResponse =
            [this](QString, std::shared_ptr<RequestCancellation>) -> QCoro::Task<std::optional<common::PairingResponse>> {
            ++polls;
            co_return std::nullopt;
        };
        return reducer;
    }

    std::optional<QString> storedHost() {
        const auto stored =
            env.client<EnvironmentKeychain>().simple->getDecodedData<URLEnvironment>(QStringLiteral("environment"));
        if (!stored) return std::nullopt;
        return stored->url;
    }

    shelltest::ShellEnvironment env;
    int polls = 0;
    std::unique_ptr<ViewHarness> view;
};

TEST_F(EntryScreensTest, ScanQRShowsThePairClientLinkAndATripleClickOpensTheBackendPicker) {
    platform::store::Store<ScanQRReducer> store(ScanQRReducer::State{}, scanQRReducer(),
                                                std::make_shared<platform::store::TestClock>());
    ScanQRView model(store.view(), nullptr, env.client<EnvironmentKeychain>());
    const auto closeView = qScopeGuard([&] { view.reset(); });  // the screen goes before its model
    ASSERT_TRUE(view->load("import Cindral\nScanQRView {}\n", {{"model", QVariant::fromValue<QObject*>(&model)}}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return store.state().polling && polls >= 1; }));
    QQuickItem* code = view->find("qrCode");
    ASSERT_NE(code, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return code->property("status").toInt() == 1; }));  // Image.Ready
    EXPECT_EQ(code->width(), 170);
    EXPECT_EQ(code->height(), 170);

    const QImage screen = view->capture("scanqr/code.png");
    const QRect area = ViewHarness::windowRect(code).toAlignedRect().adjusted(-12, -12, 12, 12);
    const auto decoded = pairingtest::decodeQr(screen.copy(area));
    ASSERT_TRUE(decoded.has_value()) << "zbar read no code from the screen";
    ASSERT_TRUE(store.state().session.has_value());
    EXPECT_EQ(QString::fromUtf8(*decoded), store.state().session->qrCodeText());
    EXPECT_TRUE(decoded->startsWith("korvi://pair-client?"));

    // Two clicks in a row do nothing; the third shows the picker, with the stored backend chosen.
    EXPECT_FALSE(view->find("environmentPicker")->isVisible());
    clickInARow(code, 2);
    EXPECT_FALSE(model.showPicker());
    timestamp += 5000;
    clickInARow(code, 1);
    EXPECT_FALSE(model.showPicker()) << "a click long after the two is a first click again";
    timestamp += 5000;
    clickInARow(code, 3);
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("environmentPicker")->isVisible(); }));
    EXPECT_EQ(model.selection(), 2) << "nothing stored shows as Prod";
    view->capture("scanqr/picker.png");

    view->click(view->find("environmentQA"));
    EXPECT_EQ(model.selection(), 1);
    EXPECT_EQ(storedHost(), QString::fromLatin1(qaHost));

    // Leaving the screen stops the polling and drops the session.
    view->load("import QtQuick\nItem {}\n");
    EXPECT_FALSE(store.state().session.has_value());
    EXPECT_FALSE(store.state().qrData.has_value());
    EXPECT_FALSE(store.state().polling);
}

TEST_F(EntryScreensTest, OnAPairedMacTheScreenShowsNoCodeAndTheClicksHaveNothingToOpen) {
    accounttest::run(env.defaults().setPaired(true));
    platform::store::Store<ScanQRReducer> store(ScanQRReducer::State{}, scanQRReducer(),
                                                std::make_shared<platform::store::TestClock>());
    ScanQRView model(store.view(), nullptr, env.client<EnvironmentKeychain>());
    const auto closeView = qScopeGuard([&] { view.reset(); });  // the screen goes before its model
    ASSERT_TRUE(view->load("import Cindral\nScanQRView {}\n", {{"model", QVariant::fromValue<QObject*>(&model)}}));
    ASSERT_TRUE(view->waitForFrame());
    EXPECT_FALSE(model.hasQRCode());
    EXPECT_EQ(polls, 0);
    EXPECT_FALSE(view->find("qrCode")->isVisible());
    EXPECT_TRUE(view->find("scanQRTitle")->isVisible());
    EXPECT_TRUE(view->find("scanQRDivider")->isVisible());
    model.imageTapped(3);
    EXPECT_FALSE(model.showPicker());
    view->capture("scanqr/no-code.png");
}

TEST_F(EntryScreensTest, ConfirmOnYourPhoneShowsThePictureAndTheTexts) {
    ASSERT_TRUE(view->load("import Cindral\nConfirmOnYourPhoneView {}\n"));
    ASSERT_TRUE(view->waitForFrame());
    QQuickItem* picture = view->find("confirmPicture");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width(), 179);
    EXPECT_EQ(picture->height(), 247);
    EXPECT_EQ(view->find("confirmSubtitle")->width(), 430);
    EXPECT_EQ(view->find("confirmTitle")->property("text").toString(),
              localized(QStringLiteral("confirmOnYourPhoneScreen.title")));
    // The column sits in the half that the logo panel leaves.
    EXPECT_GT(ViewHarness::windowRect(picture).left(), 1062 / 2);
    view->capture("confirm/confirm.png");
}

TEST_F(EntryScreensTest, TheRootViewPutsTheRealScreensInPlace) {
    auto interactor = std::make_shared<WelcomeInteractor>(WelcomeInteractor::Services::live());
    auto reducer = EntryPointReducer::live();
    reducer.scanQR = scanQRReducer();
    AppEntryPointView entry(interactor, reducer);
    const auto closeView = qScopeGuard([&] { view.reset(); });  // the screens go before the root view
    ASSERT_TRUE(view->load("import Cindral\nAppEntryPoint {}\n", {{"entry", QVariant::fromValue<QObject*>(&entry)}}));
    entry.appear();
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("ScanQRView") && entry.store().state().scanQR.polling; }));
    EXPECT_EQ(entry.store().state().scanQR.interactor, interactor) << "the screen hands over the interactor";

    entry.store().send(EntryPointReducer::OpenConfirmOnYourPhoneScreen{});
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return view->find("ConfirmOnYourPhoneView") != nullptr && view->find("ScanQRView") == nullptr; }));
    EXPECT_FALSE(entry.store().state().scanQR.session.has_value()) << "leaving scan QR cancels its polling";
}

TEST_F(EntryScreensTest, TheRootViewShowsTheMainPageWhenTheFlowOpensIt) {
    auto interactor = std::make_shared<WelcomeInteractor>(WelcomeInteractor::Services::live());
    auto reducer = EntryPointReducer::live();
    reducer.scanQR = scanQRReducer();
    AppEntryPointView entry(interactor, reducer);
    const auto closeView = qScopeGuard([&] { view.reset(); });  // the screens go before the root view
    // Without a key and with a phone that gives none, the page settles on its lock view.
    int asked = 0;
    entry.mainScreenServices = [&] {
        MainScreenServices services;
        services.requestKey = [&](CindralMessageType) -> QCoro::Task<std::optional<platform::crypto::SymmetricKey>> {
            ++asked;
            co_return std::nullopt;
        };
        services.viewModel = std::make_shared<MainPageViewModel>(MainPageViewModel::Services{});
        services.clock = std::make_shared<platform::store::TestClock>();
        return services;
    };
    ASSERT_TRUE(view->load("import Cindral\nAppEntryPoint {}\n", {{"entry", QVariant::fromValue<QObject*>(&entry)}}));
    entry.store().send(EntryPointReducer::OpenMainScreen{});
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("MainPage") != nullptr; }));
    EXPECT_EQ(view->find("ScanQRView"), nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("LockView") != nullptr; }));
}

}  // namespace

}  // namespace entry_screens_view_test
