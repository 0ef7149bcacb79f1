#pragma once
// The Qt face of a store: a view connects to `stateChanged` and reads the state again. A view
// that shows a few fields is better served by `observe` (Store.h), which calls it only when those
// fields changed and says how each change was animated.

#include <QObject>
#include <optional>

#include "platform/store/Animation.h"

namespace platform::store {

namespace detail {
class Runtime;
}

class StateNotifier final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // While stateChanged() is being emitted: the animation of the last animated action reduced
    // since the previous notice (none when no action was animated).
    const std::optional<Animation>& animation() const { return animation_; }

signals:
    // Emitted once the store has reduced one or more actions, has nothing left to reduce, and its
    // state differs from the state before those actions. (A state that cannot be copied and
    // compared counts as changed by every action.)
    void stateChanged();

private:
    friend class detail::Runtime;
    std::optional<Animation> animation_;
};

}  // namespace platform::store
