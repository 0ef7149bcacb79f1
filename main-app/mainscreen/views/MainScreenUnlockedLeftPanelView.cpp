#include "main-app/mainscreen/views/MainScreenUnlockedLeftPanelView.h"

#include "main-app/management/BackupState.h"
#include "main-app/mainscreen/views/MainPageTooltipConfig.h"
#include "main-app/mainscreen/views/MainScreenUnlockedView.h"

namespace cindral {

using State = MainPageReducer::State;

MainScreenUnlockedLeftPanelView::MainScreenUnlockedLeftPanelView(MainScreenUnlockedView* window, QObject* parent)
    : QObject(parent), window_(window), adapter_(this, window->store()) {
    adapter_.watch([](const State& s) { return s.tooltip.backupTooltipVisible; },
                   &MainScreenUnlockedLeftPanelView::backupTooltipChanged);
    adapter_.watch([](const State& s) { return s.backup.isBackupEnabled; },
                   &MainScreenUnlockedLeftPanelView::backupChanged);
}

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

void MainScreenUnlockedLeftPanelView::backupSwitchToggled(bool on) {
    window_->reportActivity();
    BackupReducer::State backup = adapter_.state().backup;
    backup.isBackupEnabled = on;
    if (!backup.backupState) {
        backup.backupState = on ? BackupState::turnOn : BackupState::turnOff;
        adapter_.send(MainPageReducer::Tooltip{
            ToolTipReducer::Binding::set(&ToolTipReducer::State::backupTooltipVisible, false)});
    } else {
        backup.backupState.reset();
    }
    adapter_.send(MainPageReducer::Binding::set(&State::backup, backup));
}

}  // namespace cindral
