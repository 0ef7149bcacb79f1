#pragma once
// The manage-your-safe screen's view model over the reducer's store slice: what the screen shows
// (the progress view while loading, the subtitle with the device limit, the set-up-a-new-safe
// row while the account has at most two devices, one row per device, the system alert and the
// modal with its three contents) and one invokable per control.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <memory>

#include "common/uikit/ModalAlertViewModel.h"
#include "common/uikit/StoreAdapter.h"
#include "main-app/management/ManageYourSafeReducer.h"

namespace cindral {

class ManageYourSafeViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY devicesChanged)
    Q_PROPERTY(bool showsSetupNewSafe READ showsSetupNewSafe NOTIFY devicesChanged)
    Q_PROPERTY(int topSpacing READ topSpacing NOTIFY devicesChanged)
    // One entry per device, in the list's order: {name, hasBackup, cloudEmail}.
    Q_PROPERTY(QVariantList devices READ devices NOTIFY devicesChanged)
    // "confirmOnYourPhone", "wrongEmail" or "googleSignin".
    Q_PROPERTY(QString customAlertType READ customAlertType NOTIFY customAlertChanged)
    Q_PROPERTY(QString googleTitle READ googleTitle NOTIFY customAlertChanged)
    Q_PROPERTY(QString googleDetail READ googleDetail NOTIFY customAlertChanged)
    Q_PROPERTY(QString googleEmail READ googleEmail NOTIFY customAlertChanged)
    Q_PROPERTY(uikit::ModalAlertViewModel* alertModel READ alertModel CONSTANT)
    Q_PROPERTY(bool isAlertShown READ isAlertShown NOTIFY alertChanged)
    Q_PROPERTY(QString alertTitle READ alertTitle NOTIFY alertChanged)
    Q_PROPERTY(QString alertMessage READ alertMessage NOTIFY alertChanged)
    // The alert's buttons in order: {label, isCancel}.
    Q_PROPERTY(QVariantList alertButtons READ alertButtons NOTIFY alertChanged)
public:
    using Store = platform::store::ScopedStore<ManageYourSafeReducer::State, ManageYourSafeReducer::Action>;

    ManageYourSafeViewModel(Store store, std::shared_ptr<WelcomeInteractor> interactor, QObject* parent = nullptr);

    bool isLoading() const { return adapter_.state().isLoading; }
    QString subtitle() const;
    bool showsSetupNewSafe() const;
    int topSpacing() const;
    QVariantList devices() const;
    QString customAlertType() const;
    QString googleTitle() const;
    QString googleDetail() const;
    QString googleEmail() const;
    uikit::ModalAlertViewModel* alertModel() const { return alertModel_; }
    bool isAlertShown() const { return adapter_.state().alert.has_value(); }
    QString alertTitle() const;
    QString alertMessage() const;
    QVariantList alertButtons() const;

    // The content came into view, or left it (also for the progress view).
    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();
    Q_INVOKABLE void replaceTapped(int index);
    Q_INVOKABLE void setupNewSafeTapped();
    // A button of the system alert, by its place; closing the alert.
    Q_INVOKABLE void alertButtonTapped(int index);
    Q_INVOKABLE void alertClosed();
    // The modal's close or cancel button; the Google sign-in modal's confirm button.
    Q_INVOKABLE void dismissModal();
    Q_INVOKABLE void confirmGoogleSignIn();

signals:
    void isLoadingChanged();
    void devicesChanged();
    void customAlertChanged();
    void alertChanged();

private:
    uikit::StoreAdapter<ManageYourSafeReducer::State, ManageYourSafeReducer::Action> adapter_;
    std::shared_ptr<WelcomeInteractor> interactor_;
    uikit::ModalAlertViewModel* alertModel_;
};

}  // namespace cindral
