#pragma once
// Paints a tooltip's bubble around a content area of contentSize, in two parts so the view can
// give the fill a shadow of its own:
// - Fill: the rounded rectangle filled with backgroundColor (the item covers the content area);
// - Chrome: the 1-point outline in borderColor (clear when borderWidth is 0), with the stretch
//   under the arrow's base cut out, and the arrow (filled with backgroundColor, its two flanks
//   stroked with borderColor). The chrome item reaches chromeMargin past the content area on every
//   side, so the view places it at (-chromeMargin, -chromeMargin).

#include <QtQml/qqmlregistration.h>

#include <QQuickPaintedItem>
#include <QSizeF>

#include "common/uikit/TooltipConfig.h"

namespace uikit {

class TooltipBubble : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(uikit::TooltipConfig config READ config WRITE setConfig NOTIFY changed)
    Q_PROPERTY(QSizeF contentSize READ contentSize WRITE setContentSize NOTIFY changed)
    Q_PROPERTY(Part part READ part WRITE setPart NOTIFY changed)
    Q_PROPERTY(double chromeMargin READ chromeMargin NOTIFY changed)
public:
    enum class Part { Fill, Chrome };
    Q_ENUM(Part)

    explicit TooltipBubble(QQuickItem* parent = nullptr);

    TooltipConfig config() const { return config_; }
    void setConfig(const TooltipConfig& config);
    QSizeF contentSize() const { return content_; }
    void setContentSize(QSizeF size);
    Part part() const { return part_; }
    void setPart(Part part);
    double chromeMargin() const;

    void paint(QPainter* painter) override;

    // The outline of the bubble around `content` (origin at the content's top-left corner).
    static QPainterPath bubblePath(const TooltipConfig& config, QSizeF content);

signals:
    void changed();

private:
    TooltipConfig config_;
    QSizeF content_{10, 10};
    Part part_ = Part::Fill;
};

}  // namespace uikit
