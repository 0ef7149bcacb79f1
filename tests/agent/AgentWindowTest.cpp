// Korvi Agent's window, rendered on the test display: its fixed size, the colours of the hero band,
// the text and the button, the Close button's action, the updater's one background check, and the
// menu: About, then "Check for Updates…", enabled while the updater can check, which asks it for a
// check, then Quit.
#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "agent/KvAgentApp.h"
#include "platform/bundle/Bundle.h"
#include "platform/deps/Dependencies.h"
#include "platform/log/SystemLog.h"
#include "tests/support/TestSupport.h"

namespace agent_window_test {  // this file's own names, apart from its unity batch's

namespace {

struct UpdaterCalls {
    int starts = 0;
    int backgroundChecks = 0;
    int userChecks = 0;
};

class CountingUpdater : public agent::SoftwareUpdater {
public:
    explicit CountingUpdater(std::shared_ptr<UpdaterCalls> calls) : calls_(std::move(calls)) {}
    bool start(QString* error) override {
        ++calls_->starts;
        *error = QStringLiteral("no feed");  // dropped by the agent
        return false;
    }
    void checkForUpdatesInBackground() override { ++calls_->backgroundChecks; }
    void checkForUpdates() override { ++calls_->userChecks; }
    bool canCheckForUpdates() const override { return canCheck_; }
    void setCanCheck(bool canCheck) {
        canCheck_ = canCheck;
        emit canCheckForUpdatesChanged();
    }

private:
    bool canCheck_ = false;
    std::shared_ptr<UpdaterCalls> calls_;
};

QQuickItem* item(QQuickWindow* window, const char* name) { return window->findChild<QQuickItem*>(QLatin1String(name)); }

// The colour within a tolerance of one step per channel (the renderer rounds).
bool near(QRgb pixel, QColor wanted) {
    return std::abs(qRed(pixel) - wanted.red()) <= 2 && std::abs(qGreen(pixel) - wanted.green()) <= 2 &&
           std::abs(qBlue(pixel) - wanted.blue()) <= 2;
}

const QColor accent = QColor::fromRgbF(0.0549f, 0.3019f, 0.5725f);

// The first item below `root` (in the visual tree) that stands for a menu of the menu bar.
QQuickItem* menuBarEntry(QQuickItem* root) {
    for (QQuickItem* child : root->childItems()) {
        if (child->property("menu").value<QObject*>()) return child;
        if (QQuickItem* found = menuBarEntry(child)) return found;
    }
    return nullptr;
}

// The item of that name anywhere in the window's visual tree (menus open in the overlay).
QQuickItem* shownItem(QQuickItem* root, const QString& name) {
    for (QQuickItem* child : root->childItems()) {
        if (child->objectName() == name && child->isVisible()) return child;
        if (QQuickItem* found = shownItem(child, name)) return found;
    }
    return nullptr;
}

TEST(AgentWindow, RendersAtItsFixedSizeWithTheBandTheTextAndTheButton) {
    platform::log::ScopedLogCapture log;
    platform::DependencyScope scope;
    auto calls = std::make_shared<UpdaterCalls>();
    scope.set<agent::UpdaterKey>([calls] { return std::make_unique<CountingUpdater>(calls); });
    int closes = 0;
    agent::KvAgentApp app([&closes] { ++closes; });
    ASSERT_TRUE(app.start());
    QQuickWindow* window = app.window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return window->isExposed(); }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return calls->backgroundChecks > 0; }));

    // This test program is not the agent's bundle: the manifests are not written, and start-up goes on.
    EXPECT_TRUE(log.messages().contains(
        QStringLiteral("[KvAgentApp] Unable to setup browser manifests: invalidBundleIdentifier")));
    EXPECT_EQ(calls->starts, 1);

    // The content keeps 520 by 704 under the menu bar; the window cannot be resized.
    QQuickItem* content = item(window, "agentContent");
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->size(), QSizeF(agent::KvAgentApp::contentWidth, agent::KvAgentApp::contentHeight));
    EXPECT_EQ(content->size(), QSizeF(520, 704));
    QQuickItem* menuBar = item(window, "menuBar");
    ASSERT_NE(menuBar, nullptr);
    EXPECT_GT(menuBar->height(), 0);
    EXPECT_EQ(window->size(), QSize(520, 704 + int(menuBar->height())));
    EXPECT_EQ(window->minimumSize(), window->size());
    EXPECT_EQ(window->maximumSize(), window->size());
    const qreal top = content->mapToScene({0, 0}).y();
    EXPECT_EQ(top, menuBar->height());

    const QImage image = window->grabWindow();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(testsupport::screenshotPath(QStringLiteral("agent/window.png"))));
    const qreal scale = qreal(image.width()) / window->width();
    const auto pixel = [&](qreal x, qreal y) { return image.pixel(int(x * scale), int(y * scale)); };

    EXPECT_TRUE(near(pixel(2, top + 2), Qt::white));
    QQuickItem* band = item(window, "heroBand");
    ASSERT_NE(band, nullptr);
    const QPointF bandTop = band->mapToScene({0, 0});
    EXPECT_EQ(bandTop.x(), 0);
    EXPECT_EQ(band->width(), 520);
    EXPECT_TRUE(near(pixel(1, bandTop.y() + 2), accent));
    EXPECT_TRUE(near(pixel(518, bandTop.y() + band->height() - 2), accent));

    QQuickItem* title = item(window, "title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Korvi Agent"));
    EXPECT_EQ(title->mapToScene({0, 0}).y(), bandTop.y() + band->height() + 36);

    // The button spans the text area (40 points in from each side) and ends 44 points above the bottom.
    QQuickItem* button = item(window, "closeButton");
    ASSERT_NE(button, nullptr);
    const QPointF buttonTop = button->mapToScene({0, 0});
    EXPECT_EQ(buttonTop.x(), 40);
    EXPECT_EQ(button->width(), 440);
    EXPECT_EQ(buttonTop.y() + button->height(), top + 704 - 44);
    EXPECT_TRUE(near(pixel(buttonTop.x() + button->height(), buttonTop.y() + button->height() / 2), accent));
    // Its corners are rounded away: the very corner is the window's white.
    EXPECT_TRUE(near(pixel(buttonTop.x() + 1, buttonTop.y() + 1), Qt::white));

    EXPECT_EQ(closes, 0);
    const QPointF centre = button->mapToScene({button->width() / 2, button->height() / 2});
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    ASSERT_TRUE(testsupport::waitUntil([&] { return closes == 1; }));
    // The background check ran once, for the first frame only.
    EXPECT_EQ(calls->backgroundChecks, 1);
}

TEST(AgentWindow, ItsMenuHoldsAboutThenCheckForUpdatesWhileTheUpdaterCanThenQuit) {
    platform::log::ScopedLogCapture log;
    platform::DependencyScope scope;
    auto calls = std::make_shared<UpdaterCalls>();
    CountingUpdater* updater = nullptr;
    scope.set<agent::UpdaterKey>([calls, &updater] {
        auto made = std::make_unique<CountingUpdater>(calls);
        updater = made.get();
        return made;
    });
    int closes = 0;
    QStringList about;
    agent::KvAgentApp app([&closes] { ++closes; },
                          [&about](const QString& title, const QString& text) { about << title << text; });
    ASSERT_TRUE(app.start());
    QQuickWindow* window = app.window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return window->isExposed(); }));

    QQuickItem* entry = menuBarEntry(item(window, "menuBar"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->property("text").toString(), QStringLiteral("Korvi Agent"));
    const auto openMenu = [&] {
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          entry->mapToScene({entry->width() / 2, entry->height() / 2}).toPoint());
    };
    const auto clickOn = [&](QQuickItem* target) {
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          target->mapToScene({target->width() / 2, target->height() / 2}).toPoint());
    };
    openMenu();
    QQuickItem* check = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        check = shownItem(window->contentItem(), QStringLiteral("checkForUpdatesItem"));
        return check && check->width() > 0;
    }));
    EXPECT_EQ(check->property("text").toString(), QString::fromUtf8("Check for Updates\u2026"));
    // The usual About first, "Check for Updates…" after it, then a separator and the usual Quit.
    QQuickItem* aboutItem = shownItem(window->contentItem(), QStringLiteral("aboutItem"));
    QQuickItem* separator = shownItem(window->contentItem(), QStringLiteral("quitSeparator"));
    QQuickItem* quitItem = shownItem(window->contentItem(), QStringLiteral("quitItem"));
    ASSERT_TRUE(aboutItem && separator && quitItem);
    EXPECT_EQ(aboutItem->property("text").toString(), QStringLiteral("About Korvi Agent"));
    EXPECT_EQ(quitItem->property("text").toString(), QStringLiteral("Quit Korvi Agent"));
    const auto top = [](QQuickItem* at) { return at->mapToScene({0, 0}).y(); };
    EXPECT_LT(top(aboutItem), top(check));
    EXPECT_LT(top(check), top(separator));
    EXPECT_LT(top(separator), top(quitItem));
    EXPECT_TRUE(aboutItem->isEnabled());
    EXPECT_TRUE(quitItem->isEnabled());
    // The updater cannot check yet: the item is there, disabled, and a click asks for nothing.
    EXPECT_FALSE(check->isEnabled());
    QTest::qWait(100);  // the menu has opened
    ASSERT_TRUE(window->grabWindow().save(testsupport::screenshotPath(QStringLiteral("agent/menu-disabled.png"))));
    const QPoint centre = check->mapToScene({check->width() / 2, check->height() / 2}).toPoint();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_EQ(calls->userChecks, 0);

    // Once it can, the item asks it for a check the user started.
    ASSERT_NE(updater, nullptr);
    updater->setCanCheck(true);
    if (!shownItem(window->contentItem(), QStringLiteral("checkForUpdatesItem")))
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          entry->mapToScene({entry->width() / 2, entry->height() / 2}).toPoint());
    ASSERT_TRUE(testsupport::waitUntil([&] {
        check = shownItem(window->contentItem(), QStringLiteral("checkForUpdatesItem"));
        return check && check->isEnabled() && check->width() > 0;
    }));
    QTest::qWait(100);
    ASSERT_TRUE(window->grabWindow().save(testsupport::screenshotPath(QStringLiteral("agent/menu.png"))));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      check->mapToScene({check->width() / 2, check->height() / 2}).toPoint());
    ASSERT_TRUE(testsupport::waitUntil([&] { return calls->userChecks == 1; }));
    EXPECT_EQ(calls->backgroundChecks, 1);

    // About shows the name with this build's version; Quit ends the agent as Close does.
    const auto pick = [&](const char* name) {
        QQuickItem* target = nullptr;
        if (!testsupport::waitUntil([&] { return !shownItem(window->contentItem(), QString::fromLatin1(name)); }))
            return false;
        openMenu();
        if (!testsupport::waitUntil([&] {
                target = shownItem(window->contentItem(), QString::fromLatin1(name));
                return target && target->width() > 0;
            }))
            return false;
        QTest::qWait(100);
        clickOn(target);
        return true;
    };
    ASSERT_TRUE(pick("aboutItem"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return about.size() == 2; }));
    const platform::Bundle& bundle = platform::Bundle::main();
    EXPECT_EQ(about, (QStringList{QStringLiteral("About Korvi Agent"),
                                  QStringLiteral("Korvi Agent %1 (%2)")
                                      .arg(bundle.infoValue(QStringLiteral("CFBundleShortVersionString")).toString(),
                                           bundle.infoValue(QStringLiteral("CFBundleVersion")).toString())}));
    EXPECT_EQ(closes, 0);
    ASSERT_TRUE(pick("quitItem"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return closes == 1; }));
    EXPECT_EQ(calls->userChecks, 1);
}

}  // namespace

}  // namespace agent_window_test
