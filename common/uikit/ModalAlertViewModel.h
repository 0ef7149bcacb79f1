/*
 * Declares the alert's view model for QML. Each read-only property reads one field of the current
 * store state on demand, and each has one change signal. Each of the three invokables sends one
 * action. Nothing is cached here: the StoreAdapter member holds the store and its subscriptions,
 * and the constructor ties each signal to its field.
 */
#pragma once
// The modal alert's state as AlertPresenter (QML) reads it, over the alert's store slice:
//
//   auto alert = store.scope<&DeviceAccess::State::customAlert, DeviceAccess::CustomAlert>();
//   auto* model = new uikit::ModalAlertViewModel(alert, screen);
//   // QML: AlertPresenter { model: screen.alertModel; card: Component { GeneralAlert { ... } } }

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QSizeF>

#include "common/uikit/Animation.h"
#include "common/uikit/CindralModalAlert.h"
#include "common/uikit/StoreAdapter.h"

namespace uikit {

// QML cannot create it because it needs a store, which only C++ code can hand over.
class ModalAlertViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the screen over its alert's store.")
    Q_PROPERTY(bool isPresented READ isPresented NOTIFY isPresentedChanged)
    Q_PROPERTY(bool contentAllowsHitTesting READ contentAllowsHitTesting NOTIFY contentAllowsHitTestingChanged)
    Q_PROPERTY(uikit::Animation modalOffsetAnimation READ modalOffsetAnimation NOTIFY modalOffsetAnimationChanged)
    Q_PROPERTY(QSizeF modalOffset READ modalOffset NOTIFY modalOffsetChanged)
    Q_PROPERTY(uikit::Animation modalOpacityAnimation READ modalOpacityAnimation NOTIFY modalOpacityAnimationChanged)
    Q_PROPERTY(double modalOpacity READ modalOpacity NOTIFY modalOpacityChanged)
    Q_PROPERTY(uikit::Animation scrimOpacityAnimation READ scrimOpacityAnimation NOTIFY scrimOpacityAnimationChanged)
    Q_PROPERTY(double scrimOpacity READ scrimOpacity NOTIFY scrimOpacityChanged)
    Q_PROPERTY(double endScrimOpacity READ endScrimOpacity NOTIFY endScrimOpacityChanged)
public:
    using Store = platform::store::ScopedStore<CindralModalAlert::State, CindralModalAlert::Action>;

    // The scoped store is taken by value and moved into the adapter; the parent gives the object
    // to Qt's ownership tree.
    explicit ModalAlertViewModel(Store store, QObject* parent = nullptr);

    // Each getter reads the live state on every call, so a QML handler reading another property
    // sees the state after the reduction.
    bool isPresented() const { return adapter_.state().isPresented; }
    bool contentAllowsHitTesting() const { return adapter_.state().contentAllowsHitTesting; }
    Animation modalOffsetAnimation() const { return adapter_.state().modalOffsetAnimation; }
    QSizeF modalOffset() const { return adapter_.state().modalOffset; }
    Animation modalOpacityAnimation() const { return adapter_.state().modalOpacityAnimation; }
    double modalOpacity() const { return adapter_.state().modalOpacity; }
    Animation scrimOpacityAnimation() const { return adapter_.state().scrimOpacityAnimation; }
    double scrimOpacity() const { return adapter_.state().scrimOpacity; }
    double endScrimOpacity() const { return adapter_.state().endScrimOpacity; }

    // Each invokable sends one action and returns nothing; any resulting change reaches QML
    // through the watched signals.
    Q_INVOKABLE void scrimTapped() { adapter_.send(CindralModalAlert::ScrimTapped{}); }
    Q_INVOKABLE void present() { adapter_.send(CindralModalAlert::Present{}); }
    Q_INVOKABLE void dismiss() { adapter_.send(CindralModalAlert::Dismiss{}); }

signals:
    // There is one signal per property, and each is emitted by exactly one watch in the
    // constructor.
    void isPresentedChanged();
    void contentAllowsHitTestingChanged();
    void modalOffsetAnimationChanged();
    void modalOffsetChanged();
    void modalOpacityAnimationChanged();
    void modalOpacityChanged();
    void scrimOpacityAnimationChanged();
    void scrimOpacityChanged();
    void endScrimOpacityChanged();

private:
    // Holds the store and the subscriptions, which end with this object, so no watch calls into a
    // destroyed view model.
    StoreAdapter<CindralModalAlert::State, CindralModalAlert::Action> adapter_;
};

}  // namespace uikit
