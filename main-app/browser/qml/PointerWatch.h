#pragma once
// Follows the pointer over the whole window, whatever item is under it: each mouse move reports
// where the pointer is in this item's coordinates and how far it is above the window's bottom
// edge. The file list closes its more popup when the pointer leaves the popup's surroundings and
// opens it higher near the bottom of the window.
//
// The watch is an event filter on the item's window, installed while the item is in a window and
// removed when it leaves it or is destroyed.

#include <QtQml/qqmlregistration.h>

#include <QPointF>
#include <QPointer>
#include <QQuickItem>

namespace cindral {

class PointerWatch : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit PointerWatch(QQuickItem* parent = nullptr);
    ~PointerWatch() override;

signals:
    // A mouse move in the window: the pointer's place in this item's coordinates, and its
    // distance in points above the window's bottom edge.
    void moved(QPointF point, qreal distanceFromBottom);

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QQuickWindow* window);

    QPointer<QQuickWindow> watched_;
};

}  // namespace cindral
