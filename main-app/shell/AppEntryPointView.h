#pragma once
// The root view's side in C++: it owns the app's single store (root reducer: the entry flow) and
// the welcome interactor, and tells the window which entry screen to show. QML binds to its
// properties (Main.qml and AppEntryPoint.qml in main-app/qml) and calls appear() when the window
// content comes on screen.
//
// The screen is chosen from the entry state's flags, first match wins:
//   isLoading                          -> the progress view (whatever the flags)
//   shouldOpenScanQRScreen             -> scan QR
//   shouldOpenConfirmOnYourPhoneScren  -> confirm on your phone
//   shouldOpenMainScreen               -> the main page
//   shouldOpenManageYourSafeScreen     -> manage your safe
//   shouldOpenConnectionErrorScreen    -> the connection error (the backend could not be reached)
//   none of them (the entry flow has not chosen yet) -> the progress view
//
// The window follows the entry flow's choice once the change that made it is over (a queued
// call): a screen whose appearance moves the entry flow on at once is complete before it is
// replaced, never replaced from inside its own making, and choices that pass within one change
// are never drawn.
//
// A screen gets its slice of the store from the scoped stores below; `interactor` is the same
// object for every screen.

#include <QObject>
#include <QString>
#include <memory>

#include "common/uikit/StoreAdapter.h"
#include "main-app/mainscreen/views/MainScreenServices.h"
#include "main-app/shell/EntryPointReducer.h"
#include "main-app/welcome/WelcomeInteractor.h"
#include "platform/store/Store.h"

namespace cindral {

class ManageYourSafeViewModel;

class AppEntryPointView : public QObject {
    Q_OBJECT
    // The name of the screen to show (see nameOf); QML maps it to the screen.
    Q_PROPERTY(QString screen READ screenName NOTIFY screenChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY flagsChanged)
    Q_PROPERTY(bool shouldOpenScanQRScreen READ shouldOpenScanQRScreen NOTIFY flagsChanged)
    Q_PROPERTY(bool shouldOpenConfirmOnYourPhoneScren READ shouldOpenConfirmOnYourPhoneScren NOTIFY flagsChanged)
    Q_PROPERTY(bool shouldOpenMainScreen READ shouldOpenMainScreen NOTIFY flagsChanged)
    Q_PROPERTY(bool shouldOpenManageYourSafeScreen READ shouldOpenManageYourSafeScreen NOTIFY flagsChanged)
    Q_PROPERTY(bool shouldOpenConnectionErrorScreen READ shouldOpenConnectionErrorScreen NOTIFY flagsChanged)
    Q_PROPERTY(QObject* interactor READ interactorObject CONSTANT)
    // The manage-your-safe screen's model over the entry state's slice.
    Q_PROPERTY(QObject* manageYourSafeModel READ manageYourSafeModel CONSTANT)

public:
    enum class Screen { progress, scanQR, confirmOnYourPhone, mainPage, manageYourSafe, connectionError };
    using Store = platform::store::Store<EntryPointReducer>;

    static Screen screenFor(const EntryPointReducer::State& state);
    // "CindralProgressView", "ScanQRView", "ConfirmOnYourPhoneView", "MainPageRefactoredView",
    // "ManageYourSafeView", "ConnectionErrorView".
    static QString nameOf(Screen screen);

    // The store builder: the entry flow's initial state and `reducer`, with `clock` for its
    // effects (the live clock when none is given).
    AppEntryPointView(std::shared_ptr<WelcomeInteractor> interactor, EntryPointReducer reducer,
                      std::shared_ptr<platform::store::Clock> clock = nullptr, QObject* parent = nullptr);
    ~AppEntryPointView() override;

    // The content came on screen: hands the interactor to the entry flow, then asks it for the
    // first screen.
    Q_INVOKABLE void appear();
    // The connection error's "Try again".
    Q_INVOKABLE void retryDeviceCheck();

    // The screen the window shows (it follows the entry state as told above).
    Screen screen() const { return shown_; }
    QString screenName() const { return nameOf(screen()); }
    bool isLoading() const { return store_->state().isLoading; }
    bool shouldOpenScanQRScreen() const { return store_->state().shouldOpenScanQRScreen; }
    bool shouldOpenConfirmOnYourPhoneScren() const { return store_->state().shouldOpenConfirmOnYourPhoneScren; }
    bool shouldOpenMainScreen() const { return store_->state().shouldOpenMainScreen; }
    bool shouldOpenManageYourSafeScreen() const { return store_->state().shouldOpenManageYourSafeScreen; }
    bool shouldOpenConnectionErrorScreen() const { return store_->state().shouldOpenConnectionErrorScreen; }

    Store& store() { return *store_; }
    const std::shared_ptr<WelcomeInteractor>& interactor() const { return interactor_; }
    QObject* interactorObject() const { return interactor_.get(); }
    QObject* manageYourSafeModel() const;

    // The screens' C++ sides, made for a screen's view (their parent) when it comes: the scan-QR
    // screen over the scanQR slice with the environment keychain of the registry, and the main
    // page over the mainPage slice with mainScreenServices().
    Q_INVOKABLE QObject* makeScanQRView(QObject* parent);
    Q_INVOKABLE QObject* makeMainPageView(QObject* parent);
    // What the main page uses of the program (the live services unless replaced).
    std::function<MainScreenServices()> mainScreenServices = &MainScreenServices::live;

    // The screens' slices.
    auto scanQR() const { return store_->scope<&EntryPointReducer::State::scanQR, EntryPointReducer::ScanQR>(); }
    auto mainPage() const { return store_->scope<&EntryPointReducer::State::mainPage, EntryPointReducer::MainPage>(); }
    auto manageYourSafe() const {
        return store_->scope<&EntryPointReducer::State::manageYourSafe, EntryPointReducer::ManageYourSafe>();
    }

signals:
    void screenChanged();
    void flagsChanged();
    // The entry state chose another screen (the window follows it through a queued call).
    void screenChosen();

private:
    void followChosenScreen();

    std::shared_ptr<WelcomeInteractor> interactor_;
    std::unique_ptr<Store> store_;
    Screen shown_ = Screen::progress;
    uikit::StoreAdapter<EntryPointReducer::State, EntryPointReducer::Action> adapter_;
    // Made after the store and destroyed before it: it watches the store's slice.
    std::unique_ptr<ManageYourSafeViewModel> manageYourSafeModel_;
};

}  // namespace cindral
