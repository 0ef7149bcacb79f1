#pragma once
// The backup switch's row and its confirmation card as the views see them, over the backup
// reducer's store slice. Flipping the switch writes `isBackupEnabled`; when the user flipped it the
// model applies the row's rule: with no pending request it asks for confirmation (`backupState`
// turnOn or turnOff) and hides the backup tooltip; with one pending it clears it, which takes the
// card away. The switch moving while a request waits (the card's cancel) also clears it; the app
// setting the switch otherwise (the stored account's state, a failed change undone) asks nothing.
// Every flip counts as user activity.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "common/uikit/StoreAdapter.h"
#include "main-app/management/BackupReducer.h"
#include "platform/store/Observe.h"

namespace cindral {

class BackupToggleModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isBackupEnabled READ isBackupEnabled NOTIFY isBackupEnabledChanged)
    // "turnOn", "turnOff", "none", or empty while no request waits.
    Q_PROPERTY(QString backupState READ backupStateName NOTIFY backupStateChanged)
    Q_PROPERTY(bool isCardShown READ isCardShown NOTIFY backupStateChanged)
    Q_PROPERTY(QString cardTitle READ cardTitle NOTIFY backupStateChanged)
    Q_PROPERTY(QString cardDetail READ cardDetail NOTIFY backupStateChanged)
    Q_PROPERTY(QString confirmText READ confirmText NOTIFY backupStateChanged)
    Q_PROPERTY(bool isTurningOn READ isTurningOn NOTIFY backupStateChanged)
    Q_PROPERTY(int cardWidth READ cardWidth NOTIFY backupStateChanged)
    Q_PROPERTY(QObject* timeManager READ timeManager CONSTANT)
public:
    using Store = platform::store::ScopedStore<BackupReducer::State, BackupReducer::Action>;

    // `timeManager`: the inactivity countdown (Kit.reportActivity); `hideBackupTooltip`: hides
    // the main window's backup tooltip (none: there is no tooltip).
    BackupToggleModel(Store store, QObject* timeManager = nullptr, std::function<void()> hideBackupTooltip = {},
                      QObject* parent = nullptr);

    bool isBackupEnabled() const { return adapter_.state().isBackupEnabled; }
    QString backupStateName() const;
    bool isCardShown() const { return adapter_.state().backupState.has_value(); }
    QString cardTitle() const;
    QString cardDetail() const;
    QString confirmText() const;
    bool isTurningOn() const { return adapter_.state().backupState == BackupState::turnOn; }
    int cardWidth() const { return isTurningOn() ? 345 : 248; }
    QObject* timeManager() const { return timeManager_; }

    // The user flipped the switch.
    Q_INVOKABLE void setBackupEnabled(bool enabled);

signals:
    void isBackupEnabledChanged();
    void backupStateChanged();

private:
    void switchChanged(bool enabled);

    uikit::StoreAdapter<BackupReducer::State, BackupReducer::Action> adapter_;
    QPointer<QObject> timeManager_;
    std::function<void()> hideBackupTooltip_;
    platform::store::Subscription following_;
    bool userFlip_ = false;
};

}  // namespace cindral
