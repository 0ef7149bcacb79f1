// The "Check for Updates…" command: its place in the menu and its enabled state, which follows the
// updater's can-check value from the first value on.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>

#include "common/update/CheckForUpdatesView.h"
#include "platform/crypto/Base64.h"
#include "platform/update/Updater.h"
#include "tests/platform/update/UpdateFixtures.h"
#include "tests/support/TestSupport.h"

namespace check_for_updates_view_test {  // this file's own names, apart from its unity batch's

using namespace common;
using namespace platform::update;
using namespace updatetest;

namespace {

// An HTTPS address on loopback where nothing listens: every check fails at once.
QUrl closedAddress() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return QUrl(QStringLiteral("https://127.0.0.1:%1/appcast.xml").arg(port));
}

class CheckForUpdatesViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        UpdaterOptions options;
        options.hostBundle = *platform::Bundle::load(writeBundle(root.path(), BundleSpec{}));
        options.feedUrl = closedAddress();
        options.publicKey =
            platform::crypto::base64Encode(platform::crypto::Ed25519PrivateKey::generate().publicKey().raw());
        options.defaults = std::make_shared<platform::defaults::InMemoryDefaults>();
        driver = std::make_shared<RecordingDriver>();
        updater = std::make_unique<Updater>(driver, options);
    }

    QTemporaryDir root;
    std::shared_ptr<RecordingDriver> driver;
    std::unique_ptr<Updater> updater;
};

}  // namespace

TEST_F(CheckForUpdatesViewTest, StandsRightAfterAbout) {
    QMenu menu;
    QAction* about = menu.addAction("About Cindral");
    QAction* quit = menu.addAction("Quit Cindral");
    CheckForUpdatesView view(*updater);
    view.insertIntoMenu(&menu, about);
    ASSERT_EQ(menu.actions().size(), 3);
    EXPECT_EQ(menu.actions()[0], about);
    EXPECT_EQ(menu.actions()[1], view.action());
    EXPECT_EQ(menu.actions()[2], quit);
    EXPECT_EQ(view.action()->text(), QString::fromUtf8("Check for Updates\u2026"));
    EXPECT_EQ(CheckForUpdatesView::title(), QString::fromUtf8("Check for Updates\u2026"));
}

TEST_F(CheckForUpdatesViewTest, EnabledExactlyWhileTheUpdaterCanCheck) {
    CheckForUpdatesView view(*updater);
    EXPECT_FALSE(view.checkForUpdatesViewModel().canCheckForUpdates());  // the updater has not started
    EXPECT_FALSE(view.action()->isEnabled());
    view.action()->trigger();
    view.trigger();
    EXPECT_FALSE(updater->sessionInProgress());

    QSignalSpy enabled(&view, &CheckForUpdatesView::enabledChanged);
    ASSERT_TRUE(updater->start().has_value());
    EXPECT_TRUE(view.isEnabled());
    EXPECT_TRUE(view.action()->isEnabled());

    view.action()->trigger();  // a user-initiated check
    EXPECT_TRUE(updater->sessionInProgress());
    EXPECT_FALSE(view.action()->isEnabled());
    ASSERT_TRUE(testsupport::waitUntil([&] { return view.action()->isEnabled(); }));
    EXPECT_EQ(driver->count(Row::checkStarted), 1);
    ASSERT_EQ(driver->errors.size(), 1u);  // nothing listens at the feed's address
    EXPECT_EQ(driver->errors.front().code, UpdateErrorCode::feedUnavailable);
    ASSERT_EQ(enabled.count(), 3);
    EXPECT_EQ(enabled[0].first().toBool(), true);
    EXPECT_EQ(enabled[1].first().toBool(), false);
    EXPECT_EQ(enabled[2].first().toBool(), true);
}

TEST_F(CheckForUpdatesViewTest, ModelTakesTheCurrentValueAtOnce) {
    ASSERT_TRUE(updater->start().has_value());
    CheckForUpdatesViewModel model(*updater);
    EXPECT_TRUE(model.canCheckForUpdates());
    updater.reset();  // the model outlives the updater without harm
    EXPECT_TRUE(model.canCheckForUpdates());
}

}  // namespace check_for_updates_view_test
