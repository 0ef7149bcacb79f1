#pragma once
// The main page's C++ side: the unlocked main screen while the lock state is initial or
// unlocked, the lock view while it is unlocking or locked. It runs the unlock (the phone's key,
// then the secure-folder controller), the lock step and the logout confirmation, and sends the
// main page's appear, disappear and set-up actions to its children.
//
// The unlocked screen (MainScreenUnlockedView) is made each time the page switches to it and
// destroyed when it switches away; while it exists it is the one unlocked session, with the one
// inactivity timer. Locking forgets the key everywhere it is held: the welcome interactor, the
// controller (which is dropped), and the session.
//
// QML: MainPage.qml binds to it and calls appear() and disappear() as it comes and goes.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <memory>

#include "common/uikit/StoreAdapter.h"
#include "main-app/browser/LockScreenModel.h"
#include "main-app/mainscreen/MainPageReducer.h"
#include "main-app/mainscreen/views/MainScreenServices.h"
#include "main-app/safe/format/LockState.h"

namespace cindral {

class MainScreenUnlockedView;
class SecureFolderController;
class WelcomeInteractor;

class MainPageRefactoredView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the root view for the main page.")
    Q_MOC_INCLUDE("main-app/mainscreen/views/MainScreenUnlockedView.h")
    Q_PROPERTY(bool showsUnlockedScreen READ showsUnlockedScreen NOTIFY lockStateChanged)
    Q_PROPERTY(cindral::MainScreenUnlockedView* unlockedScreen READ unlockedScreen NOTIFY unlockedScreenChanged)
    // The unlocked screen as a list of none or one, so a view made for it goes with it.
    Q_PROPERTY(QList<QObject*> unlockedScreens READ unlockedScreens NOTIFY unlockedScreenChanged)
    Q_PROPERTY(cindral::LockScreenModel* lockScreen READ lockScreen NOTIFY lockScreenChanged)
    Q_PROPERTY(bool isLogoutAlertPresented READ isLogoutAlertPresented NOTIFY logoutAlertChanged)
    Q_PROPERTY(QString logoutAlertTitle READ logoutAlertTitle CONSTANT)
    Q_PROPERTY(QString logoutAlertDetail READ logoutAlertDetail CONSTANT)
    Q_PROPERTY(QString logoutAlertConfirmText READ logoutAlertConfirmText CONSTANT)
public:
    using Store = platform::store::ScopedStore<MainPageReducer::State, MainPageReducer::Action>;

    // Sends the backup child `setup`.
    MainPageRefactoredView(Store store, std::shared_ptr<WelcomeInteractor> interactor, MainScreenServices services,
                           QObject* parent = nullptr);
    ~MainPageRefactoredView() override;

    const Store& store() const { return store_; }
    const std::shared_ptr<WelcomeInteractor>& interactor() const { return interactor_; }
    const MainScreenServices& services() const { return services_; }
    LockState lockState() const { return store_.state().device.lockState; }
    bool showsUnlockedScreen() const;
    MainScreenUnlockedView* unlockedScreen() const { return unlocked_; }
    QList<QObject*> unlockedScreens() const;
    LockScreenModel* lockScreen() const { return lockScreen_; }
    bool isLogoutAlertPresented() const { return store_.state().device.customAlert.isPresented; }
    QString logoutAlertTitle() const;
    QString logoutAlertDetail() const;
    QString logoutAlertConfirmText() const;

    bool isSignedOut() const { return isSignedOut_; }
    void setSignedOut(bool value);
    bool requestKeyHasTimeOut() const { return requestKeyHasTimeOut_; }
    bool isSettingsHidden() const { return isSettingsHidden_; }
    void setSettingsHidden(bool value);
    const std::shared_ptr<SecureFolderController>& controller() const { return controller_; }
    // Keeps the opened safe's controller here and, weakly, in the view model.
    void setController(std::shared_ptr<SecureFolderController> controller);
    QQuickWindow* window() const { return window_; }
    bool hasAppeared() const { return appeared_; }

    // The page came on screen (in `window`): the device check starts, the Google token is
    // refreshed, and the unlocked screen, if shown, appears.
    Q_INVOKABLE void appear(QQuickWindow* window = nullptr);
    // The page leaves the screen: the device check stops and the unlocked screen goes (which
    // locks the safe when it is open).
    Q_INVOKABLE void disappear();
    // The page's item was put in a window (after it appeared, when QML parents it late).
    Q_INVOKABLE void setWindow(QQuickWindow* window);

    // The lock view's unlock button: locks an open safe, else starts unlocking.
    Q_INVOKABLE void unlockTapped();
    // The lock view's sign-out button: the logout confirmation.
    Q_INVOKABLE void logoutTapped();
    Q_INVOKABLE void logoutCancel();
    Q_INVOKABLE void logoutConfirm();
    Q_INVOKABLE void logoutScrimTapped();

    // A visible text by its localisation key (Cindral's tables, then the contents browser's).
    Q_INVOKABLE static QString text(const QString& key);

    // The lock step: the lock state becomes locked and the key is forgotten everywhere.
    void lockStep();

signals:
    void lockStateChanged();
    void unlockedScreenChanged();
    void lockScreenChanged();
    void logoutAlertChanged();

private:
    void lockStateDidChange();
    void unlockingShown();
    void remakeLockScreen();
    void sendDevice(DeviceAccessReducer::Action action);
    static QCoro::Task<> unlockingTask(QPointer<MainPageRefactoredView> self);

    Store store_;
    std::shared_ptr<WelcomeInteractor> interactor_;
    MainScreenServices services_;
    uikit::StoreAdapter<MainPageReducer::State, MainPageReducer::Action> adapter_;
    bool isSignedOut_ = false;
    bool requestKeyHasTimeOut_ = false;
    bool isSettingsHidden_ = true;
    bool unlocking_ = false;  // an unlocking task runs
    bool appeared_ = false;
    std::shared_ptr<SecureFolderController> controller_;
    MainScreenUnlockedView* unlocked_ = nullptr;
    LockScreenModel* lockScreen_ = nullptr;
    QPointer<QQuickWindow> window_;
};

}  // namespace cindral
