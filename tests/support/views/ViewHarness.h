#pragma once
// ViewHarness: one window for a view test. It loads a QML component into a window of a given
// size, waits for frames to be rendered (never for a time), grabs the window to a PNG, reads
// pixels, finds items by objectName, and clicks, presses, hovers and types on them with real
// input events.
//
//   ViewHarness view(QSize(400, 200));              // a shown, exposed window
//   ASSERT_TRUE(view.load(R"(
//       import QtQuick
//       import Korvi.UiKit
//       KitButton { objectName: "ok"; style: PrimaryStyle { width: 100 }; text: "OK" }
//   )", {{"model", QVariant::fromValue(myViewModel)}}));   // required properties, if any
//   QQuickItem* ok = view.find("ok");
//   view.hover(ok);                                  // pointer over the item; waits for a frame
//   EXPECT_EQ(view.pixelAt(ok, {6, 16}), uikit::color("dark"));
//   view.click(ok);
//   view.capture("kit/buttons/primary-hover.png");   // <build>/screenshots/kit/buttons/...
//
// The engine is ready for the programs' modules (the import path of built-in modules is set;
// call the module's own initialize on engine() when it needs one, e.g. uikit::initialize). The
// root object is put in the window's content item at the window's size unless it sets its own.
// Under the test command a VIEWS suite renders with OpenGL on Xvfb, so what is grabbed is what a
// desktop shows; elsewhere the software renderer draws (without effects such as shadows).
// Every wait is bounded, on the test command's scale (tests/support/TimeScale.h); a failed wait
// returns false and the test decides.

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace testsupport {

class ViewHarness {
public:
    explicit ViewHarness(QSize size = QSize(800, 600));
    ~ViewHarness();
    ViewHarness(const ViewHarness&) = delete;
    ViewHarness& operator=(const ViewHarness&) = delete;

    QQmlEngine& engine() { return *engine_; }
    QQuickWindow* window() const { return window_.get(); }
    // Whether the window came on screen when it was made.
    bool isExposed() const { return exposed_; }

    // Loads QML source (with its imports) or a file/qrc URL, with initial values for its
    // properties (required ones included). Replaces what was loaded before. False, with the QML
    // errors printed, when it could not be created.
    bool load(const QByteArray& qml, const QVariantMap& properties = {});
    bool loadUrl(const QUrl& url, const QVariantMap& properties = {});
    QQuickItem* root() const { return root_; }
    // The QML errors of the last load.
    QString errors() const { return errors_; }

    void resize(QSize size);

    // Waits until the window has rendered a frame after this call (bounded by `timeout`).
    bool waitForFrame(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Runs the event loop until `done` holds, checking after each rendered frame or event.
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // The window as it is rendered now (after a fresh frame).
    QImage grab();
    // grab(), also written to <build>/screenshots/<relativePath>.
    QImage capture(const QString& relativePath);
    // The colour of a window pixel, or of a point in an item's own coordinates (after a fresh grab).
    QColor pixel(QPoint windowPoint);
    QColor pixelAt(QQuickItem* item, QPointF itemPoint);

    // The item whose objectName is `name` (the root included); null when there is none.
    QQuickItem* find(const QString& name) const;
    QObject* findObject(const QString& name) const;
    // The item's rectangle in window coordinates.
    static QRectF windowRect(QQuickItem* item);
    // Whether the alert of an AlertPresenter is presented and its card has come to rest: fully
    // opaque, its animated offset at the model's. (A spring passes its end on the way, so being
    // near the end is no sign of rest.)
    static bool alertCardAtRest(const QQuickItem* presenter);

    // Input at an item's centre, or at a point in its coordinates. Each waits for a frame.
    void click(QQuickItem* item);
    void click(QQuickItem* item, QPointF itemPoint);
    void click(QPoint windowPoint);
    void press(QQuickItem* item);
    void release(QQuickItem* item);
    void hover(QQuickItem* item);
    void hover(QPoint windowPoint);
    // Moves the pointer to a corner of the window outside every item of interest.
    void unhover();
    // Keys for the item with active focus.
    void typeText(const QString& text);
    void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Gives the window the input focus (Xvfb has no window manager to do it).
    bool activate();

private:
    QPoint toWindow(QQuickItem* item, QPointF itemPoint) const;

    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QQuickWindow> window_;
    QQuickItem* root_ = nullptr;
    QObject* rootObject_ = nullptr;
    QString errors_;
    std::atomic<int> frames_ = 0;  // counted on the render thread
    bool exposed_ = false;
};

}  // namespace testsupport
