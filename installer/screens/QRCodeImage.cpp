#include "installer/screens/QRCodeImage.h"

#include <QPainter>

#include "common/qr/QRCode.h"

namespace installer {

QImage makeQRCodeImage(const QByteArray& data) {
    if (data.isEmpty()) return {};
    return common::generateQRCode(data);
}

QRCodeImage::QRCodeImage(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(false); }

void QRCodeImage::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    image_ = makeQRCodeImage(text.toUtf8());
    emit textChanged();
    update();
}

void QRCodeImage::paint(QPainter* painter) {
    if (image_.isNull()) return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(QRectF(0, 0, width(), height()), image_);
}

}  // namespace installer
