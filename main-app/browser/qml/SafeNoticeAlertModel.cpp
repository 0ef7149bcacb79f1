/*
 * Keeps the kit's modal alert in step with the main page view model's safe notice. setViewModel
 * hooks safeNoticeChanged to follow(), which presents the alert while a notice is held and
 * dismisses it otherwise. The alert reads its state from store_, so store_ must be declared and
 * built before alert_.
 */
#include "SafeNoticeAlertModel.h"

#include "main-app/browser/MainPageViewModel.h"

namespace cindral {

namespace {

// The kit's default card movement and scrim, without dismissal by a click on the scrim.
uikit::CindralModalAlert::State noticeAlertState() {
    const auto defaults = uikit::CindralModalAlert::State::defaultState();
    return uikit::CindralModalAlert::State(false, defaults.alertStartPosition, defaults.alertPresentedPosition,
                                           defaults.alertEndPosition, defaults.endScrimOpacity);
}

}  // namespace

SafeNoticeAlertModel::SafeNoticeAlertModel(QObject* parent)
    : QObject(parent),
      store_(noticeAlertState()),
      alert_(std::make_unique<uikit::ModalAlertViewModel>(store_.view())) {}

// The connection's context is this object, but ~QObject drops it only after the members are gone;
// disconnecting here keeps a late safeNoticeChanged from reaching follow() and a destroyed alert_.
SafeNoticeAlertModel::~SafeNoticeAlertModel() { QObject::disconnect(noticeConnection_); }

QObject* SafeNoticeAlertModel::viewModel() const { return viewModel_.data(); }

void SafeNoticeAlertModel::setViewModel(QObject* viewModel) {
    // An object that is not a MainPageViewModel casts to null and counts as no view model, so the
    // alert is dismissed.
    auto* model = qobject_cast<MainPageViewModel*>(viewModel);
    if (model == viewModel_) return;
    QObject::disconnect(noticeConnection_);
    viewModel_ = model;
    if (model) noticeConnection_ = connect(model, &MainPageViewModel::safeNoticeChanged, this, [this] { follow(); });
    // Runs at once, so a notice the new model already holds shows without waiting for a signal.
    follow();
    emit viewModelChanged();
}

void SafeNoticeAlertModel::follow() {
    const bool wanted = viewModel_ && viewModel_->hasSafeNotice();
    // The isPresented checks keep repeated signals from presenting or dismissing twice.
    if (wanted && !alert_->isPresented())
        alert_->present();
    else if (!wanted && alert_->isPresented())
        alert_->dismiss();
}

void SafeNoticeAlertModel::acknowledge() {
    // With a model, only the model's notice is dismissed here; the alert goes when follow() sees
    // no notice.
    if (viewModel_)
        viewModel_->dismissSafeNotice();
    else
        alert_->dismiss();
}

}  // namespace cindral
