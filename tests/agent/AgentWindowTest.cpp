// Korvi Agent's window, rendered on the test display: its fixed size, the colours of the hero band,
// the text and the button, the Close button's action and the updater's one background check.
#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "agent/KvAgentApp.h"
#include "platform/deps/Dependencies.h"
#include "platform/log/SystemLog.h"
#include "tests/support/TestSupport.h"

namespace agent_window_test {  // this file's own names, apart from its unity batch's

namespace {

struct UpdaterCalls {
    int starts = 0;
    int backgroundChecks = 0;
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
    void checkForUpdates() override {}
    bool canCheckForUpdates() const override { return false; }

private:
    std::shared_ptr<UpdaterCalls> calls_;
};

QQuickItem* item(QQuickWindow* window, const char* name) { return window->findChild<QQuickItem*>(QLatin1String(name)); }

// The colour within a tolerance of one step per channel (the renderer rounds).
bool near(QRgb pixel, QColor wanted) {
    return std::abs(qRed(pixel) - wanted.red()) <= 2 && std::abs(qGreen(pixel) - wanted.green()) <= 2 &&
           std::abs(qBlue(pixel) - wanted.blue()) <= 2;
}

const QColor accent = QColor::fromRgbF(0.0549f, 0.3019f, 0.5725f);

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

    EXPECT_EQ(window->size(), QSize(agent::KvAgentApp::windowWidth, agent::KvAgentApp::windowHeight));
    EXPECT_EQ(window->minimumSize(), QSize(520, 704));
    EXPECT_EQ(window->maximumSize(), QSize(520, 704));

    const QImage image = window->grabWindow();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(testsupport::screenshotPath(QStringLiteral("agent/window.png"))));
    const qreal scale = qreal(image.width()) / window->width();
    const auto pixel = [&](qreal x, qreal y) { return image.pixel(int(x * scale), int(y * scale)); };

    EXPECT_TRUE(near(pixel(2, 2), Qt::white));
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
    EXPECT_EQ(buttonTop.y() + button->height(), 704 - 44);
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

}  // namespace

}  // namespace agent_window_test
