#pragma once
// What the installer's main view does besides drawing: it owns the step navigation and the
// extension detection, starts installing the carried apps when it is first shown, decides what the
// bottom bar's Back, Continue and Done do (Continue on the extension step insists on one installed
// extension and presents the alert instead), and asks for the user's attention while the installer
// is in the background.
//
// Attention: when the installer stops being the active application on any step but the final one,
// a timer starts that requests attention every 5 s (the window's urgency hint) until the installer
// is active again. Only this application's own activation and deactivation count, never another
// program's. On the final screen, and after a window of the installer has closed, a deactivation
// stops the requests instead.
//
// Ending: Done ends the installer, and so does closing its last window; either way it quits only
// once a running installation has finished, so no bundle is left half copied.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

#include "installer/browsers/BrowserExtensionInstallerViewModel.h"
#include "installer/screens/KorviInstallerViewModel.h"

namespace installer {

struct MainViewEnvironment {
    // Asks for the user's attention until the installer is activated.
    std::function<void()> requestAttention;
    // Ends the program.
    std::function<void()> quit;
    KorviInstallerViewModel::Install install;  // default: the live installation
    std::chrono::milliseconds bounceInterval{5000};
    std::chrono::milliseconds detectionInterval{5000};
};

class KorviInstallerMainViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The installer makes its main view model.")
    Q_PROPERTY(installer::KorviInstallerViewModel* viewModel READ viewModel CONSTANT)
    Q_PROPERTY(installer::BrowserExtensionInstallerViewModel* extensionViewModel READ extensionViewModel CONSTANT)
    Q_PROPERTY(bool isAlertPresented READ isAlertPresented WRITE setAlertPresented NOTIFY alertPresentedChanged)
    Q_PROPERTY(bool isActive READ isActive NOTIFY activityChanged)
public:
    explicit KorviInstallerMainViewModel(MainViewEnvironment environment, QObject* parent = nullptr);
    ~KorviInstallerMainViewModel() override;

    KorviInstallerViewModel* viewModel() const { return viewModel_.get(); }
    BrowserExtensionInstallerViewModel* extensionViewModel() const { return extensionViewModel_.get(); }
    bool isAlertPresented() const { return isAlertPresented_; }
    // Any dismissal of the alert sheet clears it.
    void setAlertPresented(bool presented);
    bool isActive() const { return isActive_; }
    bool isAppClosed() const { return isAppClosed_; }
    bool isBouncing() const { return bounceTimer_ != nullptr; }
    bool isQuitting() const { return quitting_; }

    // The bottom bar's buttons.
    Q_INVOKABLE void onBack();
    Q_INVOKABLE void onNext();
    Q_INVOKABLE void onDone();

    // The main view came on screen: clears isAppClosed and, the first time, starts the installation.
    Q_INVOKABLE void appeared();

    // This application became active or stopped being active.
    void applicationStateChanged(Qt::ApplicationState state);
    // A window of the installer is about to close.
    void windowClosing();
    // Ends the program now, or once the running installation has finished.
    void quitWhenIdle();

signals:
    void alertPresentedChanged();
    void activityChanged();

private:
    void setActive(bool active);
    void stopBouncing();
    void startBouncing();
    void bounceTick();

    MainViewEnvironment environment_;
    std::unique_ptr<KorviInstallerViewModel> viewModel_;
    std::unique_ptr<BrowserExtensionInstallerViewModel> extensionViewModel_;
    bool isActive_ = true;
    bool isAppClosed_ = false;
    std::unique_ptr<QTimer> bounceTimer_;
    bool isAlertPresented_ = false;
    bool installStarted_ = false;
    bool quitting_ = false;
};

}  // namespace installer
