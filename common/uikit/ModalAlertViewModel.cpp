/*
 * Exposes the modal alert's store slice to QML. The constructor registers one watch per property,
 * so each change signal fires only when its own field changes. Signals are emitted in the order
 * the watches are registered, so each animation is watched just before the value it animates.
 */
#include "common/uikit/ModalAlertViewModel.h"

namespace uikit {

using State = CindralModalAlert::State;

ModalAlertViewModel::ModalAlertViewModel(Store store, QObject* parent)
    : QObject(parent), adapter_(this, std::move(store)) {
    adapter_.watch([](const State& s) { return s.isPresented; }, &ModalAlertViewModel::isPresentedChanged);
    adapter_.watch([](const State& s) { return s.contentAllowsHitTesting; },
                   &ModalAlertViewModel::contentAllowsHitTestingChanged);
    // Each animation before its field, so the view's Behavior takes the new curve for the change.
    adapter_.watch([](const State& s) { return s.modalOffsetAnimation; },
                   &ModalAlertViewModel::modalOffsetAnimationChanged);
    adapter_.watch([](const State& s) { return s.modalOffset; }, &ModalAlertViewModel::modalOffsetChanged);
    adapter_.watch([](const State& s) { return s.modalOpacityAnimation; },
                   &ModalAlertViewModel::modalOpacityAnimationChanged);
    adapter_.watch([](const State& s) { return s.modalOpacity; }, &ModalAlertViewModel::modalOpacityChanged);
    adapter_.watch([](const State& s) { return s.scrimOpacityAnimation; },
                   &ModalAlertViewModel::scrimOpacityAnimationChanged);
    adapter_.watch([](const State& s) { return s.scrimOpacity; }, &ModalAlertViewModel::scrimOpacityChanged);
    // endScrimOpacity has no animation of its own, so its signal comes last and alone.
    adapter_.watch([](const State& s) { return s.endScrimOpacity; }, &ModalAlertViewModel::endScrimOpacityChanged);
}

}  // namespace uikit
