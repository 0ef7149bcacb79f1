// The video player sheet with a real web view: it shows the player page served on 127.0.0.1, and
// the "No Internet Connection" alert when the page does not load; its close button and the alert's
// "OK" stop the playing. Renders both states to screenshots/installer/.
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QQuickItem>

#include "installer/screens/Assets.h"
#include "installer/screens/VideoThumbnailViewModel.h"
#include "tests/installer/pairing/InstallerTestSupport.h"
#include "tests/installer/screens/VideoServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/views/ViewHarness.h"

// In a sanitized build: Qt WebEngine's own library frees some of its objects through a base class of
// another size (~WebContentsAdapter), which AddressSanitizer reports as a new/delete size mismatch.
// That check is off in this program only, the one that loads the web engine; our code here is
// checked by the other suites too.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }

namespace video_sheet_test {  // this file's own names, apart from its unity batch's

using namespace std::chrono_literals;

namespace {

// The web view needs its set-up before the test program makes its application.
const bool webEngineReady = [] {
    // Chromium's sandbox refuses to run as root; the tests may.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QtWebEngineQuick::initialize();
    return true;
}();

QObject* playerState(testsupport::ViewHarness& view) {
    QQuickItem* loader = view.find(QStringLiteral("playerLoader"));
    if (!loader) return nullptr;
    auto* player = loader->property("item").value<QObject*>();
    return player ? player->property("playerState").value<QObject*>() : nullptr;
}

class VideoSheet : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(webEngineReady);
        ASSERT_TRUE(server.start());
        installer::initializeScreens(view.engine());
    }

    bool open(installer::VideoThumbnailViewModel& model) {
        if (!view.load(R"(
                import QtQuick
                import KorviInstaller
                Rectangle {
                    id: root
                    required property VideoThumbnailViewModel model
                    color: Styles.background
                    VideoSheet { objectName: "sheet"; model: root.model }
                })",
                       {{QStringLiteral("model"), QVariant::fromValue(&model)}}))
            return false;
        model.setPlaying(true);
        return view.waitUntil([&] { return playerState(view) != nullptr; });
    }

    installertest::Environment environment;
    installertest::VideoServer server;
    testsupport::ViewHarness view{QSize(1000, 700)};
};

TEST_F(VideoSheet, ShowsThePlayerPageOrTheAlert) {
    environment.scope.set<installer::VideoServiceSettingsKey>(server.settings());
    installer::VideoThumbnailViewModel model(QStringLiteral("Korvi app"), installer::OverviewVideo::oneMinuteOverview);
    ASSERT_TRUE(open(model));
    EXPECT_TRUE(playerState(view)->property("isLoading").toBool());
    ASSERT_TRUE(view.waitUntil([&] { return !playerState(view)->property("isLoading").toBool(); }, 60s));
    EXPECT_FALSE(playerState(view)->property("showNoInternetAlert").toBool());
    EXPECT_TRUE(server.requests().contains(QStringLiteral("/video/") + model.state().videoLinkId + QLatin1Char('?')));
    QQuickItem* web = view.find(QStringLiteral("videoWebView"));
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->size(), QSizeF(844, 534));
    // The page's own background reaches the screen.
    ASSERT_TRUE(view.waitUntil([&] { return view.pixelAt(web, {422, 60}) == QColor(0x0c, 0x14, 0x22); }, 20s));
    view.capture(QStringLiteral("installer/video-sheet.png"));

    view.click(view.find(QStringLiteral("playerCloseButton")));
    EXPECT_FALSE(model.isPlaying());
    ASSERT_TRUE(view.waitUntil([&] { return view.find(QStringLiteral("videoWebView")) == nullptr; }));

    // The service is down: the alert, whose OK closes the player.
    environment.scope.set<installer::VideoServiceSettingsKey>(
        {installertest::VideoServer::closedAddress(), installertest::VideoServer::closedAddress()});
    installer::VideoThumbnailViewModel offline(QStringLiteral("Korvi app"),
                                               installer::OverviewVideo::oneMinuteOverview);
    ASSERT_TRUE(open(offline));
    ASSERT_TRUE(view.waitUntil([&] { return playerState(view)->property("showNoInternetAlert").toBool(); }, 60s));
    EXPECT_FALSE(playerState(view)->property("isLoading").toBool());
    ASSERT_TRUE(view.waitUntil([&] {
        QQuickItem* ok = view.find(QStringLiteral("alertOkButton"));
        return ok && ok->isVisible();
    }));
    view.capture(QStringLiteral("installer/video-sheet-no-internet.png"));
    view.click(view.find(QStringLiteral("alertOkButton")));
    EXPECT_FALSE(offline.isPlaying());
    ASSERT_TRUE(view.waitUntil([&] { return view.find(QStringLiteral("videoWebView")) == nullptr; }));
}

}  // namespace

}  // namespace video_sheet_test
