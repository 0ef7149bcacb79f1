#pragma once
// The scan-QR screen's C++ side. It starts the scan-QR reducer when the screen is shown
// (setEnvironment, then checkPairing) and stops its polling when the screen goes (cancelPolling);
// it draws the reducer's QR bytes as the pairing code (level M, 3-pixel modules) and holds the
// hidden backend picker under the code: three clicks in a row on the code show or hide it, and a
// choice stores its backend at once. Each new code starts with the picker hidden and the stored
// backend chosen.
//
// QML: ScanQRView.qml and ScanQREnvView.qml (module Cindral) bind to it.

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "main-app/account/KeychainClients.h"
#include "main-app/pairing/BackendEnvironment.h"
#include "main-app/pairing/ScanQRReducer.h"
#include "platform/store/Store.h"

namespace cindral {

class WelcomeInteractor;

class ScanQRView : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasQRCode READ hasQRCode NOTIFY qrCodeChanged)
    // The code as an image address (a PNG in a data address); empty without a code.
    Q_PROPERTY(QString qrImageUrl READ qrImageUrl NOTIFY qrCodeChanged)
    Q_PROPERTY(bool showPicker READ showPicker NOTIFY pickerChanged)
    Q_PROPERTY(int selection READ selection NOTIFY pickerChanged)
    Q_PROPERTY(QStringList options READ options CONSTANT)
public:
    using Store = platform::store::ScopedStore<ScanQRReducer::State, ScanQRReducer::Action>;

    ScanQRView(Store store, std::shared_ptr<WelcomeInteractor> interactor, EnvironmentKeychain environment,
               QObject* parent = nullptr);
    ~ScanQRView() override;

    bool hasQRCode() const { return qrData_.has_value(); }
    // The code drawn from the reducer's bytes; an empty image when there are none or the
    // generator made none.
    const QImage& qrImage() const { return qrImage_; }
    QString qrImageUrl() const { return qrImageUrl_; }
    bool showPicker() const { return picker_.showPicker(); }
    int selection() const { return picker_.selection(); }
    static QStringList options() { return EnvironmentPicker::options(); }

    // The screen came on screen / went.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();
    // A click on the code; `tapCount` counts the clicks in a row. The third toggles the picker.
    Q_INVOKABLE void imageTapped(int tapCount);
    // The user picked a backend.
    Q_INVOKABLE void choose(int index);

signals:
    void qrCodeChanged();
    void pickerChanged();

private:
    void qrDataDidChange(const std::optional<QByteArray>& data);

    Store store_;
    std::shared_ptr<WelcomeInteractor> interactor_;
    EnvironmentKeychain environment_;
    EnvironmentPicker picker_;
    std::optional<QByteArray> qrData_;
    QImage qrImage_;
    QString qrImageUrl_;
    platform::store::Subscription qrWatch_;
    bool appeared_ = false;
};

}  // namespace cindral
