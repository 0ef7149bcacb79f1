#pragma once
// The pairing step's QR code: the QR link's text drawn with the pairing QR generator (level M,
// 3 pixels a module, quiet zone included) and stretched into the item without smoothing, so the
// modules stay sharp. Nothing is drawn when the text is empty or cannot be encoded.
//
//   QRCodeImage { text: viewModel.qrText; width: 160; height: 160 }

#include <QtQml/qqmlregistration.h>

#include <QImage>
#include <QQuickPaintedItem>
#include <QString>

namespace installer {

// The picture of a QR code for `data`; a null image when it cannot be made.
QImage makeQRCodeImage(const QByteArray& data);

class QRCodeImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool hasCode READ hasCode NOTIFY textChanged)
public:
    explicit QRCodeImage(QQuickItem* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    bool hasCode() const { return !image_.isNull(); }

    void paint(QPainter* painter) override;

signals:
    void textChanged();

private:
    QString text_;
    QImage image_;
};

}  // namespace installer
