#pragma once
// Builds the main page's state once per run, for the entry flow's initial state. The three
// first-use hints start visible only while the app group's "tooltip" is false or absent; right
// after the state is built, a task on the main thread writes "tooltip" = true, so from the next run
// on they start hidden (the defaults clean-ups keep "tooltip").

#include "main-app/account/UserDefaultsClient.h"
#include "main-app/backup/UserReducer.h"
#include "main-app/mainscreen/MainPageReducer.h"

namespace cindral {

struct MainPageFactory {
    // With the app group's defaults of the dependency registry.
    static MainPageReducer::State makeMainPageState(const UserReducer::State& user);
    // Reads and writes "tooltip" through `userDefaults`.
    static MainPageReducer::State makeMainPageState(const UserReducer::State& user,
                                                    const UserDefaultsClient& userDefaults);
};

}  // namespace cindral
