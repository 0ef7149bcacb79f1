#include "main-app/pairing/ScanQRView.h"

#include <QBuffer>

#include "main-app/pairing/QRCode.h"

namespace cindral {

ScanQRView::ScanQRView(Store store, std::shared_ptr<WelcomeInteractor> interactor, EnvironmentKeychain environment,
                       QObject* parent)
    : QObject(parent),
      store_(std::move(store)),
      interactor_(std::move(interactor)),
      environment_(environment),
      picker_(std::move(environment)) {
    qrWatch_ = store_.observe(&ScanQRReducer::State::qrData,
                              [this](const std::optional<QByteArray>& data) { qrDataDidChange(data); });
    qrDataDidChange(store_.state().qrData);
}

ScanQRView::~ScanQRView() { disappear(); }

void ScanQRView::qrDataDidChange(const std::optional<QByteArray>& data) {
    qrData_ = data;
    qrImage_ = data ? generateQRCode(*data) : QImage();
    qrImageUrl_.clear();
    if (data) {
        // A generator that made nothing leaves an empty picture in the code's place.
        QImage shown = qrImage_.isNull() ? QImage(1, 1, QImage::Format_ARGB32) : qrImage_;
        if (qrImage_.isNull()) shown.fill(Qt::transparent);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        shown.save(&buffer, "PNG");
        qrImageUrl_ = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    }
    // Every new code comes with the picker hidden and the stored backend chosen.
    picker_ = EnvironmentPicker(environment_);
    if (data) picker_.loadSelectedEnvironment();
    emit qrCodeChanged();
    emit pickerChanged();
}

void ScanQRView::appear() {
    if (appeared_) return;
    appeared_ = true;
    store_.send(ScanQRReducer::SetEnvironment{interactor_});
    store_.send(ScanQRReducer::CheckPairing{});
}

void ScanQRView::disappear() {
    if (!appeared_) return;
    appeared_ = false;
    store_.send(ScanQRReducer::CancelPolling{});
}

void ScanQRView::imageTapped(int tapCount) {
    if (!hasQRCode() || tapCount != 3) return;
    picker_.toggleShowPicker();
    emit pickerChanged();
}

void ScanQRView::choose(int index) {
    if (index < 0 || index >= EnvironmentPicker::options().size()) return;
    picker_.choose(index);
    emit pickerChanged();
}

}  // namespace cindral
