#pragma once
// A real safe on disk opened by the real controller, the shared view model in front of it, and a
// window that loads the browser's views (import Cindral.Browser). Only the phone, the backup and
// the panels are doubles.

#include <gtest/gtest.h>

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QQuickItem>
#include <chrono>
#include <memory>

#include "common/uikit/Colors.h"
#include "common/uikit/UiKit.h"
#include "main-app/browser/MainPageViewModel.h"
#include "main-app/localization/Localization.h"
#include "main-app/safe/controller/SecureFolderController.h"
#include "tests/main-app/browser/BrowserTestSupport.h"
#include "tests/main-app/browser/OpenSafeFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/views/ViewHarness.h"

namespace browserviews {

using namespace cindral;
using namespace std::chrono_literals;
using controllertest::finish;
using testsupport::ViewHarness;

inline QColor named(const char* name) { return uikit::color(QString::fromLatin1(name)); }

// `top` drawn over `bottom`.
inline QColor over(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a), top.greenF() * a + bottom.greenF() * (1 - a),
                            top.blueF() * a + bottom.blueF() * (1 - a));
}

inline bool near(const QColor& actual, const QColor& expected, int tolerance = 4) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

#define EXPECT_COLOR(actual, expected)                      \
    EXPECT_PRED3(::browserviews::near, actual, expected, 4) \
        << "actual " << (actual).name().toStdString() << ", expected " << (expected).name().toStdString()

class BrowserViewTest : public browsertest::OpenSafeFixture {
protected:
    void SetUp() override {
        if (!testsupport::rendersWithOpenGL()) GTEST_SKIP() << "the views render under the test command's Xvfb";
        installLocalization();
        OpenSafeFixture::SetUp();
    }

    QString idOf(const QString& name) const { return shown(name)->id().toString(QUuid::WithoutBraces).toUpper(); }

    std::unique_ptr<ViewHarness> window(QSize size) {
        auto view = std::make_unique<ViewHarness>(size);
        uikit::initialize(view->engine());
        EXPECT_TRUE(view->isExposed());
        return view;
    }
};

// A drag of local files from another application, entering the window and dropped at a point.
inline void dropFiles(ViewHarness& view, QPoint windowPoint, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(windowPoint, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QGuiApplication::sendEvent(view.window(), &enter);
    QDragMoveEvent move(windowPoint, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QGuiApplication::sendEvent(view.window(), &move);
    QDropEvent drop(windowPoint, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QGuiApplication::sendEvent(view.window(), &drop);
    view.waitForFrame();
}

inline QPoint centerOf(QQuickItem* item) { return ViewHarness::windowRect(item).center().toPoint(); }

// The visible items under `within` (in the visual tree) with that objectName, top to bottom.
inline void collectNamed(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
    for (QQuickItem* child : item->childItems()) {
        if (!child->isVisible()) continue;
        if (child->objectName() == name) found << child;
        collectNamed(child, name, found);
    }
}
inline QList<QQuickItem*> itemsNamed(QQuickItem* within, const QString& name) {
    QList<QQuickItem*> found;
    collectNamed(within, name, found);
    std::stable_sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) {
        return ViewHarness::windowRect(a).top() < ViewHarness::windowRect(b).top();
    });
    return found;
}
// The texts of those items, top to bottom.
inline QStringList textsNamed(QQuickItem* within, const QString& name, const char* property = "text") {
    QStringList texts;
    for (QQuickItem* item : itemsNamed(within, name)) texts << item->property(property).toString();
    return texts;
}

}  // namespace browserviews
