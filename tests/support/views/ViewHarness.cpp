/*
 * The constructor builds a QML engine and a frameless white window, shows it and records whether
 * it came on screen. load and loadUrl replace the root object and put it under the window's
 * content item. Input, grabs and pixel reads then wait for a frame, counted through frameSwapped.
 * Lookups search the QObject tree first and the visual item tree second. The harness owns
 * rootObject_ and deletes it before the window and the engine.
 */
#include "tests/support/views/ViewHarness.h"

#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QScreen>
#include <QTest>
#include <QTextBoundaryFinder>
#include <cstdio>

#include "tests/support/TestSupport.h"

namespace testsupport {

ViewHarness::ViewHarness(QSize size)
    : engine_(std::make_unique<QQmlEngine>()), window_(std::make_unique<QQuickWindow>()) {
    engine_->addImportPath(QStringLiteral("qrc:/qt/qml"));
    window_->setColor(Qt::white);
    window_->resize(size);
    window_->setFlag(Qt::FramelessWindowHint);
    // The display's one real pointer is parked in its far corner, where no test window lies:
    // tests running side by side map and unmap windows, and one that does so under the pointer
    // sends this window a real leave or enter mid-test, taking away the hover a test has set.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        QCursor::setPos(screen, screen->geometry().bottomRight());
    // frameSwapped can come from the render thread, so the counter is atomic and updated there
    // directly, without waiting for the main thread's loop.
    QObject::connect(
        window_.get(), &QQuickWindow::frameSwapped, window_.get(), [this] { ++frames_; }, Qt::DirectConnection);
    window_->show();
    // A window that never comes on screen does not make the constructor fail; the test reads
    // isExposed().
    exposed_ = QTest::qWaitForWindowExposed(window_.get(), scaledMs(5000));
}

ViewHarness::~ViewHarness() {
    // The root object goes first, while the window it is shown in and the engine that made it
    // still exist. Then the window goes, then the engine.
    delete rootObject_;
    window_.reset();
    engine_.reset();
}

bool ViewHarness::load(const QByteArray& qml, const QVariantMap& properties) {
    QQmlComponent component(engine_.get());
    // The URL only gives the source a base for relative imports and resources; nothing is read
    // from it.
    component.setData(qml, QUrl(QStringLiteral("file:///view-test/Test.qml")));
    if (component.isError()) {
        errors_ = component.errorString();
        std::fprintf(stderr, "ViewHarness: %s\n", qPrintable(errors_));
        return false;
    }
    // The old root is deleted only after the new source has compiled, so a compile error leaves
    // the previous view in place. From here on, a creation failure leaves nothing loaded.
    delete rootObject_;
    root_ = nullptr;
    rootObject_ = component.createWithInitialProperties(properties);
    if (!rootObject_) {
        errors_ = component.errorString();
        std::fprintf(stderr, "ViewHarness: %s\n", qPrintable(errors_));
        return false;
    }
    errors_.clear();
    // A root that is not a QQuickItem still stays in rootObject_, so the destructor or the next
    // load deletes it.
    root_ = qobject_cast<QQuickItem*>(rootObject_);
    if (!root_) {
        errors_ = QStringLiteral("the root object is not an Item");
        return false;
    }
    root_->setParentItem(window_->contentItem());
    // Only a root with no size of its own is stretched. In a 400x200 window, a root of width 0
    // gets 400, and one of width 120 keeps 120.
    if (root_->width() <= 0) root_->setWidth(window_->width());
    if (root_->height() <= 0) root_->setHeight(window_->height());
    // The load counts only once a frame with the new content has been rendered.
    return waitForFrame();
}

bool ViewHarness::loadUrl(const QUrl& url, const QVariantMap& properties) {
    QQmlComponent component(engine_.get(), url);
    delete rootObject_;
    root_ = nullptr;
    rootObject_ = component.createWithInitialProperties(properties);
    if (!rootObject_) {
        errors_ = component.errorString();
        std::fprintf(stderr, "ViewHarness: %s\n", qPrintable(errors_));
        return false;
    }
    root_ = qobject_cast<QQuickItem*>(rootObject_);
    if (!root_) return false;
    root_->setParentItem(window_->contentItem());
    if (root_->width() <= 0) root_->setWidth(window_->width());
    if (root_->height() <= 0) root_->setHeight(window_->height());
    return waitForFrame();
}

void ViewHarness::resize(QSize size) {
    window_->resize(size);
    waitForFrame();
}

bool ViewHarness::waitForFrame(std::chrono::milliseconds timeout) {
    // Any frame counted after this point will do, including one already under way.
    const int before = frames_;
    window_->update();
    return waitUntil([&] { return frames_ > before; }, timeout);
}

bool ViewHarness::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return testsupport::waitUntil(done, timeout);
}

QImage ViewHarness::grab() {
    waitForFrame();
    QImage image = window_->grabWindow();
    // One pixel format whatever the renderer, so that pixel comparisons and saved PNGs agree
    // between the software and OpenGL runs.
    return image.convertToFormat(QImage::Format_ARGB32);
}

QImage ViewHarness::capture(const QString& relativePath) {
    QImage image = grab();
    image.save(screenshotPath(relativePath));
    return image;
}

QColor ViewHarness::pixel(QPoint windowPoint) {
    const QImage image = grab();
    const qreal ratio = image.devicePixelRatio();
    // Window points are scaled to image pixels: at ratio 2, window point (6,16) reads pixel
    // (12,32). A point outside the image gives an invalid QColor.
    const QPoint at(qRound(windowPoint.x() * ratio), qRound(windowPoint.y() * ratio));
    if (!image.rect().contains(at)) return {};
    return image.pixelColor(at);
}

QColor ViewHarness::pixelAt(QQuickItem* item, QPointF itemPoint) { return pixel(toWindow(item, itemPoint)); }

QQuickItem* ViewHarness::find(const QString& name) const { return qobject_cast<QQuickItem*>(findObject(name)); }

QObject* ViewHarness::findObject(const QString& name) const {
    if (!rootObject_) return nullptr;
    if (rootObject_->objectName() == name) return rootObject_;
    // Items that are only in the visual tree (delegates, loaded content) are found there too.
    if (QObject* found = rootObject_->findChild<QObject*>(name)) return found;
    // Depth-first over childItems, returning the first match. This reaches items whose visual
    // parent is in the tree but whose QObject parent is not.
    std::function<QQuickItem*(QQuickItem*)> search = [&](QQuickItem* item) -> QQuickItem* {
        for (QQuickItem* child : item->childItems()) {
            if (child->objectName() == name) return child;
            if (QQuickItem* found = search(child)) return found;
        }
        return nullptr;
    };
    return root_ ? search(root_) : nullptr;
}

QRectF ViewHarness::windowRect(QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

bool ViewHarness::alertCardAtRest(const QQuickItem* presenter) {
    const auto* card = presenter ? presenter->findChild<QQuickItem*>(QStringLiteral("alertCard")) : nullptr;
    const auto* alert = presenter ? presenter->property("model").value<QObject*>() : nullptr;
    // Exact equality on purpose: opacity must be exactly 1 and the presenter's offsetY must equal
    // the height of the model's modalOffset.
    return alert && card && alert->property("isPresented").toBool() && card->opacity() == 1 &&
           presenter->property("offsetY").toReal() == alert->property("modalOffset").toSizeF().height();
}

QPoint ViewHarness::toWindow(QQuickItem* item, QPointF itemPoint) const {
    // toPoint rounds the scene point to whole window pixels.
    return item->mapToScene(itemPoint).toPoint();
}

void ViewHarness::click(QQuickItem* item) { click(item, QPointF(item->width() / 2, item->height() / 2)); }

void ViewHarness::click(QQuickItem* item, QPointF itemPoint) { click(toWindow(item, itemPoint)); }

void ViewHarness::click(QPoint windowPoint) {
    // The pointer moves there first, as a real mouse would, so the item has seen hover before the
    // press.
    hover(windowPoint);
    QTest::mouseClick(window_.get(), Qt::LeftButton, Qt::NoModifier, windowPoint);
    waitForFrame();
}

void ViewHarness::press(QQuickItem* item) {
    // Unlike click, press leaves the button down. release must follow, at the same item's centre.
    const QPoint at = toWindow(item, QPointF(item->width() / 2, item->height() / 2));
    hover(at);
    QTest::mousePress(window_.get(), Qt::LeftButton, Qt::NoModifier, at);
    waitForFrame();
}

void ViewHarness::release(QQuickItem* item) {
    const QPoint at = toWindow(item, QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseRelease(window_.get(), Qt::LeftButton, Qt::NoModifier, at);
    waitForFrame();
}

void ViewHarness::hover(QQuickItem* item) { hover(toWindow(item, QPointF(item->width() / 2, item->height() / 2))); }

void ViewHarness::hover(QPoint windowPoint) {
    QTest::mouseMove(window_.get(), windowPoint);
    waitForFrame();
}

// The window's bottom-right pixel.
void ViewHarness::unhover() { hover(QPoint(window_->width() - 1, window_->height() - 1)); }

void ViewHarness::typeText(const QString& text) {
    // One key event per user-perceived character, so an emoji arrives whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // Each boundary closes one grapheme. For "a👍" this sends "a", then the emoji's two UTF-16
    // units as one event.
    while (finder.toNextBoundary() != -1) {
        const QString character = text.mid(start, finder.position() - start);
        start = finder.position();
        if (character.isEmpty()) continue;
        // With Key_unknown, the event's text alone carries the character.
        QTest::sendKeyEvent(QTest::Press, window_.get(), Qt::Key_unknown, character, Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, window_.get(), Qt::Key_unknown, character, Qt::NoModifier);
    }
    waitForFrame();
}

void ViewHarness::pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(window_.get(), key, modifiers);
    waitForFrame();
}

bool ViewHarness::activate() {
    window_->requestActivate();
    // Bounded by 5000 ms on the test command's scale; false when the window did not become active.
    return QTest::qWaitForWindowActive(window_.get(), scaledMs(5000));
}

}  // namespace testsupport
