#pragma once
// Builds the main page's state for the entry flow's initial state.

#include "main-app/backup/UserReducer.h"
#include "main-app/mainscreen/MainPageReducer.h"

namespace cindral {

struct MainPageFactory {
    // The main page of this user, every child at its start.
    static MainPageReducer::State makeMainPageState(const UserReducer::State& user);
};

}  // namespace cindral
