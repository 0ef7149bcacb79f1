#pragma once
// The left column of the unlocked main window: the folder navigator, the entry that opens the
// notification settings and the storage and backup section, with the first-use backup hint on
// that section. It only wires: it toggles the window's settings flag and clears the backup hint.

#include <QtQml/qqmlregistration.h>

#include <QObject>

#include "common/uikit/StoreAdapter.h"
#include "common/uikit/TooltipConfig.h"
#include "main-app/mainscreen/MainPageReducer.h"

namespace cindral {

class MainScreenUnlockedView;

class MainScreenUnlockedLeftPanelView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the main window.")
    Q_PROPERTY(int leftColumnWidth READ leftColumnWidth CONSTANT)
    Q_PROPERTY(bool backupTooltipVisible READ backupTooltipVisible NOTIFY backupTooltipChanged)
    Q_PROPERTY(uikit::TooltipConfig backupTooltipConfig READ backupTooltipConfig CONSTANT)
    Q_PROPERTY(bool isBackupEnabled READ isBackupEnabled NOTIFY backupChanged)
public:
    explicit MainScreenUnlockedLeftPanelView(MainScreenUnlockedView* window, QObject* parent = nullptr);

    int leftColumnWidth() const { return 200; }
    bool backupTooltipVisible() const { return adapter_.state().tooltip.backupTooltipVisible; }
    uikit::TooltipConfig backupTooltipConfig() const;
    bool isBackupEnabled() const { return adapter_.state().backup.isBackupEnabled; }

    // A click on the settings entry.
    Q_INVOKABLE void settingsTapped();
    Q_INVOKABLE void closeBackupTooltip();
    // The backup switch was flipped to `on`: a change waits for the user's confirmation (and
    // the backup hint goes); flipping it back while one waits withdraws it.
    Q_INVOKABLE void backupSwitchToggled(bool on);

signals:
    void backupTooltipChanged();
    void backupChanged();

private:
    MainScreenUnlockedView* window_;
    uikit::StoreAdapter<MainPageReducer::State, MainPageReducer::Action> adapter_;
};

}  // namespace cindral
