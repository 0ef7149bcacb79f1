#pragma once
// The folder child of the main page's store. It keeps a search text that the main page's search
// does not use (the search field works on the view model's own text); a binding write stores it.

#include <QString>
#include <variant>

#include "platform/store/Effect.h"

namespace cindral {

struct FolderReducer {
    struct State {
        QString searchText;
        bool operator==(const State&) const = default;
    };

    // A binding write of the search text.
    struct Binding {
        QString searchText;
        bool operator==(const Binding&) const = default;
    };
    using Action = std::variant<Binding>;

    platform::store::Effect<Action> reduce(State& state, const Action& action) const {
        if (const auto* binding = std::get_if<Binding>(&action)) state.searchText = binding->searchText;
        return platform::store::Effect<Action>::none();
    }
};

}  // namespace cindral
