#pragma once
// The left column of the unlocked main window: the folder navigator, the entry that opens the
// notification settings and the storage and backup section, with the first-use backup hint on
// that section. It only wires: it toggles the window's settings flag and binds the folder
// navigator to it, clears the backup hint, and holds the section's models (the backup switch over
// the main page's backup store, the storage figures) and, for each showing of the notification
// settings, a fresh settings model.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>

#include "common/uikit/StoreAdapter.h"
#include "common/uikit/TooltipConfig.h"
#include "main-app/mainscreen/MainPageReducer.h"
#include "main-app/management/BackupToggleModel.h"
#include "main-app/management/NotificationSettingsReducer.h"
#include "main-app/management/StorageViewModel.h"

namespace cindral {

class MainScreenUnlockedView;

class MainScreenUnlockedLeftPanelView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the main window.")
    Q_PROPERTY(int leftColumnWidth READ leftColumnWidth CONSTANT)
    Q_PROPERTY(bool backupTooltipVisible READ backupTooltipVisible NOTIFY backupTooltipChanged)
    Q_PROPERTY(uikit::TooltipConfig backupTooltipConfig READ backupTooltipConfig CONSTANT)
    Q_PROPERTY(QObject* backupToggle READ backupToggleObject CONSTANT)
    Q_PROPERTY(QObject* storage READ storageObject CONSTANT)
    // None until the settings are first shown; a new one for every showing.
    Q_PROPERTY(QObject* notificationSettings READ notificationSettingsObject NOTIFY notificationSettingsChanged)
public:
    explicit MainScreenUnlockedLeftPanelView(MainScreenUnlockedView* window, QObject* parent = nullptr);

    int leftColumnWidth() const { return 200; }
    bool backupTooltipVisible() const { return adapter_.state().tooltip.backupTooltipVisible; }
    uikit::TooltipConfig backupTooltipConfig() const;
    BackupToggleModel* backupToggle() const { return backupToggle_; }
    StorageViewModel* storage() const { return storage_; }
    NotificationSettingsReducer* notificationSettings() const { return notificationSettings_; }

    // A click on the settings entry.
    Q_INVOKABLE void settingsTapped();
    // The settings are about to show (the window's flag is still false): a fresh model for them,
    // in place before any view sees the flag turn.
    void settingsWillShow();
    Q_INVOKABLE void closeBackupTooltip();

signals:
    void backupTooltipChanged();
    void notificationSettingsChanged();

private:
    QObject* backupToggleObject() const;
    QObject* storageObject() const;
    QObject* notificationSettingsObject() const;
    void linkNavigator();

    MainScreenUnlockedView* window_;
    uikit::StoreAdapter<MainPageReducer::State, MainPageReducer::Action> adapter_;
    BackupToggleModel* backupToggle_;
    StorageViewModel* storage_;
    QPointer<NotificationSettingsReducer> notificationSettings_;
};

}  // namespace cindral
