#pragma once
// The extension step screen's own state: the common width of its status buttons, measured once
// when the screen is shown, right after the first detection (later status changes keep that
// width), and the screen's appearance and disappearance, which start and stop the detection.
//
//   BrowserExtensionScreenModel { id: screen; viewModel: extensionViewModel }
//   Component.onCompleted: screen.appeared()
//   Component.onDestruction: screen.disappeared()

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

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
    // Sends stopBrowsersDetection.
    Q_INVOKABLE void disappeared();
    void updateMaxButtonWidth();

    // The font the widths are measured in: the desktop's body text font.
    static QFont bodyFont();

signals:
    void viewModelChanged();
    void maxButtonWidthChanged();

private:
    QPointer<BrowserExtensionInstallerViewModel> viewModel_;
    qreal maxButtonWidth_ = 0;
};

}  // namespace installer
