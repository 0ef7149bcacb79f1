#include "PointerWatch.h"

#include <QMouseEvent>
#include <QQuickWindow>

namespace cindral {

PointerWatch::PointerWatch(QQuickItem* parent) : QQuickItem(parent) {}

// Removing the filter on destruction stops the window from calling into a destroyed object.
PointerWatch::~PointerWatch() { watch(nullptr); }

void PointerWatch::itemChange(ItemChange change, const ItemChangeData& data) {
    // Leaving a window gives a null window, so watch removes the filter.
    if (change == ItemSceneChange) watch(data.window);
    QQuickItem::itemChange(change, data);
}

void PointerWatch::watch(QQuickWindow* window) {
    // Returning for the same window keeps the filter from being installed twice.
    if (watched_ == window) return;
    if (watched_) watched_->removeEventFilter(this);
    watched_ = window;
    if (watched_) watched_->installEventFilter(this);
}

bool PointerWatch::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watched_ && event->type() == QEvent::MouseMove) {
        const auto* move = static_cast<QMouseEvent*>(event);
        const QPointF inWindow = move->scenePosition();
        // Distance from bottom: in a window 800 high, a pointer at scene y 750 reports 50.
        emit moved(mapFromScene(inWindow), watched_->height() - inWindow.y());
    }
    return false;  // every event goes on unchanged
}

}  // namespace cindral
