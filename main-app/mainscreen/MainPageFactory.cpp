/*
 * Builds the main page's starting state for a user and decides from the defaults whether the three
 * first-use hints start visible, then queues a write that marks them shown.
 */
#include "main-app/mainscreen/MainPageFactory.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "platform/deps/Dependencies.h"

namespace cindral {

MainPageReducer::State MainPageFactory::makeMainPageState(const UserReducer::State& user) {
    return makeMainPageState(user, platform::Dependencies::get<UserDefaultsClientKey>());
}

MainPageReducer::State MainPageFactory::makeMainPageState(const UserReducer::State& user,
                                                          const UserDefaultsClient& userDefaults) {
    const QString tooltipKey = rawValue(UserDefaultsKey::tooltip);
    // A client with no reader counts as "never shown", so the hints start visible.
    const bool shownBefore = userDefaults.boolForKey && userDefaults.boolForKey(tooltipKey);

    MainPageReducer::State state;
    state.backup.user = user;
    state.backup.isBackupEnabled = false;
    state.backup.backupState.reset();
    state.device = DeviceAccessReducer::State(user);
    state.folder.searchText.clear();
    // With "tooltip" false or absent, all three flags start true; with it true, all three start
    // false.
    state.tooltip.uploadTooltipVisible = !shownBefore;
    state.tooltip.lockTooltipVisible = !shownBefore;
    state.tooltip.backupTooltipVisible = !shownBefore;

    // Written after the state is built, on the main thread, through the client that was read.
    if (auto* app = QCoreApplication::instance(); app && userDefaults.setBool) {
        QMetaObject::invokeMethod(
            app, [setBool = userDefaults.setBool, tooltipKey] { setBool(true, tooltipKey); }, Qt::QueuedConnection);
    }
    return state;
}

}  // namespace cindral
