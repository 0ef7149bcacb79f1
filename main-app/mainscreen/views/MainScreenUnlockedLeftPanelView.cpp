#include "main-app/mainscreen/views/MainScreenUnlockedLeftPanelView.h"

#include "main-app/browser/FolderTreeModel.h"
#include "main-app/browser/MainPageViewModel.h"
#include "main-app/management/BackupState.h"
#include "main-app/management/BackupToggleModel.h"
#include "main-app/management/NotificationSettingsReducer.h"
#include "main-app/management/StorageViewModel.h"
#include "main-app/mainscreen/views/MainPageTooltipConfig.h"
#include "main-app/mainscreen/views/MainScreenUnlockedView.h"

namespace cindral {

using State = MainPageReducer::State;

MainScreenUnlockedLeftPanelView::MainScreenUnlockedLeftPanelView(MainScreenUnlockedView* window, QObject* parent)
    : QObject(parent),
      window_(window),
      adapter_(this, window->store()),
      backupToggle_(new BackupToggleModel(
          window->store().scope<&State::backup, MainPageReducer::Backup>(), window->timeManager(),
          [this] {
              adapter_.send(MainPageReducer::Tooltip{
                  ToolTipReducer::Binding::set(&ToolTipReducer::State::backupTooltipVisible, false)});
          },
          this)),
      storage_(new StorageViewModel(window->services().notifications, this)) {
    adapter_.watch([](const State& s) { return s.tooltip.backupTooltipVisible; },
                   &MainScreenUnlockedLeftPanelView::backupTooltipChanged);
    linkNavigator();
}

// The folder navigator is bound to the window's settings flag: while the settings show it
// highlights neither All files nor a folder, and choosing All files, a folder or the arrow, or a
// click on its empty part, closes them.
void MainScreenUnlockedLeftPanelView::linkNavigator() {
    FolderTreeModel* tree = window_->viewModel()->folderTree();
    tree->setSettingsTapped(window_->isSettingsTapped());
    connect(window_, &MainScreenUnlockedView::flagsChanged, tree,
            [window = window_, tree] { tree->setSettingsTapped(window->isSettingsTapped()); });
    connect(tree, &FolderTreeModel::navigatorStateChanged, this, [this, tree] {
        if (!tree->isSettingsTapped()) window_->setSettingsTapped(false);
    });
}

QObject* MainScreenUnlockedLeftPanelView::backupToggleObject() const { return backupToggle_; }
QObject* MainScreenUnlockedLeftPanelView::storageObject() const { return storage_; }
QObject* MainScreenUnlockedLeftPanelView::notificationSettingsObject() const { return notificationSettings_; }

uikit::TooltipConfig MainScreenUnlockedLeftPanelView::backupTooltipConfig() const {
    uikit::TooltipConfig config = makeMainPageTooltipConfig(-8, 0, 20, 0, 25);
    config.side = uikit::TooltipSide::Right;
    return config;
}

void MainScreenUnlockedLeftPanelView::settingsTapped() { window_->toggleSettings(); }

void MainScreenUnlockedLeftPanelView::closeBackupTooltip() {
    ToolTipReducer::State tooltip = adapter_.state().tooltip;
    tooltip.backupTooltipVisible = false;
    adapter_.send(MainPageReducer::Binding::set(&State::tooltip, tooltip));
}

void MainScreenUnlockedLeftPanelView::settingsWillShow() {
    // The screen of the last showing may still be tearing down and telling its model it went:
    // that model goes only after it.
    NotificationSettingsReducer* previous = notificationSettings_;
    notificationSettings_ = new NotificationSettingsReducer(this);
    emit notificationSettingsChanged();
    if (previous) previous->deleteLater();
}

}  // namespace cindral
