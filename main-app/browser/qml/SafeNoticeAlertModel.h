#pragma once
// Presents the notice about how the safe's start went (it was moved aside, or could not be read)
// with the kit's modal alert: the alert comes up while the main page view model holds a notice
// and goes when the notice is dismissed. A click beside the card does not dismiss it; the user
// acknowledges the notice with its button.
//
//   SafeNoticeAlertModel { id: notice; viewModel: root.model }
//   AlertPresenter { model: notice.alert; card: Component { ... onConfirm: notice.acknowledge() } }

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <memory>

#include "common/uikit/CindralModalAlert.h"
#include "common/uikit/ModalAlertViewModel.h"
#include "platform/store/Store.h"

namespace cindral {

class MainPageViewModel;

class SafeNoticeAlertModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The main page view model (MainPageViewModel) whose notice is shown.
    Q_PROPERTY(QObject* viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)
    Q_PROPERTY(uikit::ModalAlertViewModel* alert READ alert CONSTANT)
public:
    explicit SafeNoticeAlertModel(QObject* parent = nullptr);
    ~SafeNoticeAlertModel() override;

    QObject* viewModel() const;
    void setViewModel(QObject* viewModel);
    uikit::ModalAlertViewModel* alert() const { return alert_.get(); }

    // The user read the notice: it is dismissed, and the alert goes.
    Q_INVOKABLE void acknowledge();

signals:
    void viewModelChanged();

private:
    void follow();

    QPointer<MainPageViewModel> viewModel_;
    QMetaObject::Connection noticeConnection_;
    platform::store::Store<uikit::CindralModalAlert> store_;
    std::unique_ptr<uikit::ModalAlertViewModel> alert_;
};

}  // namespace cindral
