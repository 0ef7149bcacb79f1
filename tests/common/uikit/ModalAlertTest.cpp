// The animated modal alert's timeline, step by step on the test clock.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>

#include "common/uikit/CindralModalAlert.h"
#include "platform/store/testing/TestStore.h"

namespace uikit {
// Defined in the alert's own namespace so that gtest finds them by argument-dependent lookup and
// prints a State or Action through describe() when an expectation on it fails.
void PrintTo(const CindralModalAlert::State& state, std::ostream* out) { *out << describe(state); }
void PrintTo(const CindralModalAlert::Action& action, std::ostream* out) { *out << describe(action); }
}  // namespace uikit

namespace modal_alert_test {  // this file's own names, apart from its unity batch's

using namespace uikit;
using namespace std::chrono_literals;
using Alert = CindralModalAlert;
using State = Alert::State;
using platform::store::TestStore;

namespace {

// The three actions the store should receive after Present, in this order: offset to the presented
// position with presentSpring, then modal and scrim opacity to 1 with presentFade. Each closure
// sets the fields that action is expected to change. The default (0, 0) equals the default
// alertPresentedPosition.
void presentSteps(TestStore<Alert>& store, QSizeF presented = QSizeF(0, 0)) {
    store.receive(Alert::ModalOffsetChanged{presented, Alert::presentSpring()}, [=](State& s) {
        s.modalOffset = presented;
        s.modalOffsetAnimation = Alert::presentSpring();
    });
    store.receive(Alert::ModalOpacityChanged{1.0, Alert::presentFade()}, [](State& s) {
        s.modalOpacity = 1;
        s.modalOpacityAnimation = Alert::presentFade();
    });
    store.receive(Alert::ScrimOpacityChanged{1.0, Alert::presentFade()}, [](State& s) {
        s.scrimOpacity = 1;
        s.scrimOpacityAnimation = Alert::presentFade();
    });
}

// The three actions expected after Dismiss: the offset moves to the end position with easeInOut,
// and both opacities drop to 0 with the default animation. The default (0, 500) equals the default
// alertEndPosition.
void dismissSteps(TestStore<Alert>& store, QSizeF end = QSizeF(0, 500)) {
    store.receive(Alert::ModalOffsetChanged{end, Animation::easeInOut()}, [=](State& s) {
        s.modalOffset = end;
        s.modalOffsetAnimation = Animation::easeInOut();
    });
    store.receive(Alert::ModalOpacityChanged{0.0, Animation::defaultAnimation()}, [](State& s) {
        s.modalOpacity = 0;
        s.modalOpacityAnimation = Animation::defaultAnimation();
    });
    store.receive(Alert::ScrimOpacityChanged{0.0, Animation::defaultAnimation()}, [](State& s) {
        s.scrimOpacity = 0;
        s.scrimOpacityAnimation = Animation::defaultAnimation();
    });
}

// After a dismissal the offset jumps back to the start position with no animation. The default (0,
// 500) equals the default alertStartPosition.
void resetStep(TestStore<Alert>& store, QSizeF start = QSizeF(0, 500)) {
    store.receive(Alert::ModalOffsetChanged{start, Animation::none()}, [=](State& s) {
        s.modalOffset = start;
        s.modalOffsetAnimation = Animation::none();
    });
}

}  // namespace

// A default alert is hidden: the card waits at its start offset, fully transparent, and clicks
// reach the screen.
TEST(ModalAlertState, DefaultState) {
    const State s;
    EXPECT_EQ(s.alertStartPosition, QSizeF(0, 500));
    EXPECT_EQ(s.alertPresentedPosition, QSizeF(0, 0));
    EXPECT_EQ(s.alertEndPosition, QSizeF(0, 500));
    EXPECT_EQ(s.endScrimOpacity, 0.6);
    EXPECT_TRUE(s.dismissOnScrimTap);
    EXPECT_FALSE(s.isPresented);
    EXPECT_EQ(s.modalOffset, QSizeF(0, 500));
    EXPECT_EQ(s.modalOpacity, 0);
    EXPECT_EQ(s.scrimOpacity, 0);
    EXPECT_TRUE(s.contentAllowsHitTesting);
    // Made from its five values, the rest as when hidden.
    const State custom(false, QSizeF(0, -300), QSizeF(10, 0), QSizeF(0, 300), 0.4);
    // The constructor's arguments are dismissOnScrimTap, start, presented and end positions, then
    // endScrimOpacity. The offset begins at the start position, (0, -300) here.
    EXPECT_EQ(custom.modalOffset, QSizeF(0, -300));
    EXPECT_FALSE(custom.dismissOnScrimTap);
    EXPECT_NE(custom, State());
}

TEST(ModalAlertTimeline, PresentDismissAndPresentAgainBeforeTheReset) {
    TestStore<Alert> store(State{});

    // Present: the screen stops taking clicks in the same step; the three animations need no time.
    store.send(Alert::Present{}, [](State& s) {
        s.isPresented = true;
        s.contentAllowsHitTesting = false;
    });
    presentSteps(store);
    // scrimOpacity runs from 0 to 1 and is scaled by endScrimOpacity, so when fully shown 1 × 0.6
    // = 0.6.
    EXPECT_NEAR(store.state().scrimOpacity * store.state().endScrimOpacity, 0.6, 1e-12);

    // Dismiss: clicks reach the screen at once; the card leaves without the clock moving.
    store.send(Alert::Dismiss{}, [](State& s) {
        s.isPresented = false;
        s.contentAllowsHitTesting = true;
    });
    dismissSteps(store);

    // Present again 0.3 s later, before the reset: the pending reset is cancelled.
    store.advance(300ms);
    store.send(Alert::Present{}, [](State& s) {
        s.isPresented = true;
        s.contentAllowsHitTesting = false;
    });
    presentSteps(store);
    // A full second passes with no reset, so presenting again cancelled the one scheduled by the
    // earlier Dismiss.
    store.advance(1s);  // nothing arrives: the new card stays where it is
    EXPECT_EQ(store.state().modalOffset, QSizeF(0, 0));
    EXPECT_FALSE(store.state().contentAllowsHitTesting);

    // A dismissal left alone goes back to the start 0.5 s later, and only then.
    store.send(Alert::Dismiss{}, [](State& s) {
        s.isPresented = false;
        s.contentAllowsHitTesting = true;
    });
    dismissSteps(store);
    // The reset fires exactly 500 ms after Dismiss: nothing at 499 ms, the reset at 500 ms.
    store.advance(499ms);
    EXPECT_EQ(store.state().modalOffsetAnimation, Animation::easeInOut());  // not reset yet
    store.advance(1ms);
    resetStep(store);
}

TEST(ModalAlertTimeline, ScrimTapDismissesOnlyWhenAllowed) {
    {
        TestStore<Alert> store(State{});
        store.send(Alert::Present{}, [](State& s) {
            s.isPresented = true;
            s.contentAllowsHitTesting = false;
        });
        presentSteps(store);
        // With dismissOnScrimTap at its default true, the tap changes no state itself but emits
        // Dismiss, which then runs the usual dismissal and reset.
        store.send(Alert::ScrimTapped{});
        store.receive(Alert::Dismiss{}, [](State& s) {
            s.isPresented = false;
            s.contentAllowsHitTesting = true;
        });
        dismissSteps(store);
        store.advance(500ms);
        resetStep(store);
    }
    {
        State fixed(false, QSizeF(0, 500), QSizeF(0, 0), QSizeF(0, 500), 0.6);
        TestStore<Alert> store(fixed);
        // dismissOnScrimTap is false here, so no Dismiss is emitted.
        store.send(Alert::ScrimTapped{});  // changes nothing and starts nothing
    }
}

TEST(ModalAlertTimeline, DismissingAHiddenAlertStillRunsEveryStep) {
    // The alert starts hidden, yet Dismiss still runs all three steps toward the end (0, -400),
    // then resets to the start (0, 400) after 500 ms.
    State s(true, QSizeF(0, 400), QSizeF(0, 0), QSizeF(0, -400), 0.5);
    TestStore<Alert> store(s);
    store.send(Alert::Dismiss{});
    dismissSteps(store, QSizeF(0, -400));
    store.advance(500ms);
    resetStep(store, QSizeF(0, 400));
}

TEST(ModalAlertTimeline, PresentingTwiceRepeatsTheSteps) {
    TestStore<Alert> store(State{});
    store.send(Alert::Present{}, [](State& s) {
        s.isPresented = true;
        s.contentAllowsHitTesting = false;
    });
    presentSteps(store);
    // A second Present changes no state of its own, but the three presentation actions arrive
    // again and leave the state equal to this snapshot.
    const State before = store.state();
    store.send(Alert::Present{});
    store.receive(Alert::ModalOffsetChanged{QSizeF(0, 0), Alert::presentSpring()});
    store.receive(Alert::ModalOpacityChanged{1.0, Alert::presentFade()});
    store.receive(Alert::ScrimOpacityChanged{1.0, Alert::presentFade()});
    EXPECT_EQ(store.state(), before);
}

}  // namespace modal_alert_test
