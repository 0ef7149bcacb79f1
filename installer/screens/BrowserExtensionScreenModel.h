#pragma once
// The extension step screen's own state: the common width of its status buttons, measured once
// when the screen is shown, right after the first detection (later status changes keep that
// width), and the screen's appearance and disappearance, which start and stop the detection. The
// final screen uses it for its appearance too.
//
// Two screens that watch the statuses overlap while one fades out and the next fades in, so
// detection stops only when the last screen that watches it has gone.
//
//   BrowserExtensionScreenModel { id: screen; viewModel: extensionViewModel }
//   Component.onCompleted: screen.appeared()
//   Component.onDestruction: screen.disappeared()

#include <QtQml/qqmlregistration.h>

#include <QFont>
#include <QObject>
#include <QPointer>

#include "installer/browsers/BrowserExtensionInstallerViewModel.h"

namespace installer {

class BrowserExtensionScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(installer::BrowserExtensionInstallerViewModel* viewModel READ viewModel WRITE setViewModel NOTIFY
                   viewModelChanged)
    Q_PROPERTY(qreal maxButtonWidth READ maxButtonWidth NOTIFY maxButtonWidthChanged)
public:
    explicit BrowserExtensionScreenModel(QObject* parent = nullptr);

    BrowserExtensionInstallerViewModel* viewModel() const { return viewModel_; }
    void setViewModel(BrowserExtensionInstallerViewModel* viewModel);
    qreal maxButtonWidth() const { return maxButtonWidth_; }

    // Sends detectBrowsers, then measures the buttons.
    Q_INVOKABLE void appeared();
    // Sends stopBrowsersDetection when no other shown screen watches the same view model.
    Q_INVOKABLE void disappeared();
    ~BrowserExtensionScreenModel() override;
    void updateMaxButtonWidth();

    // The font the widths are measured in: the desktop's body text font.
    static QFont bodyFont();

signals:
    void viewModelChanged();
    void maxButtonWidthChanged();

private:
    QPointer<BrowserExtensionInstallerViewModel> viewModel_;
    qreal maxButtonWidth_ = 0;
    // The view model this screen counts as watching, between appeared() and disappeared() (the
    // key stays valid as a key after the view model has gone).
    const BrowserExtensionInstallerViewModel* watchingKey_ = nullptr;
    QPointer<BrowserExtensionInstallerViewModel> watching_;
};

}  // namespace installer
