/*
 * Implements the switch row and its confirmation card over the backup store slice. The constructor
 * ties two store fields to the Qt change signals and follows isBackupEnabled, so every move of the
 * switch reaches switchChanged. setBackupEnabled marks a user flip before it writes the switch.
 * switchChanged consumes that mark to decide whether to open a confirmation request, cancel it, or
 * ignore the move.
 */
#include "main-app/management/BackupToggleModel.h"

#include <utility>

#include "common/uikit/Kit.h"
#include "main-app/localization/Localization.h"

namespace cindral {

BackupToggleModel::BackupToggleModel(Store store, QObject* timeManager, std::function<void()> hideBackupTooltip,
                                     QObject* parent)
    : QObject(parent),
      adapter_(this, store),
      timeManager_(timeManager),
      hideBackupTooltip_(std::move(hideBackupTooltip)) {
    adapter_.watch([](const BackupReducer::State& s) { return s.isBackupEnabled; },
                   &BackupToggleModel::isBackupEnabledChanged);
    adapter_.watch([](const BackupReducer::State& s) { return s.backupState; }, &BackupToggleModel::backupStateChanged);
    // This subscription turns every write of isBackupEnabled, by the user or by the app, into a
    // switchChanged call.
    following_ = store.observe([](const BackupReducer::State& s) { return s.isBackupEnabled; },
                               [this](bool enabled) { switchChanged(enabled); });
}

QString BackupToggleModel::backupStateName() const {
    const auto& state = adapter_.state().backupState;
    if (!state) return {};
    switch (*state) {
        case BackupState::turnOn:
            return QStringLiteral("turnOn");
        case BackupState::turnOff:
            return QStringLiteral("turnOff");
        case BackupState::none:
            return QStringLiteral("none");
    }
    // Reached only for a value outside the three enumerators.
    return {};
}

QString BackupToggleModel::cardTitle() const {
    const auto& state = adapter_.state().backupState;
    return state ? title(*state) : QString();
}

QString BackupToggleModel::cardDetail() const {
    if (!adapter_.state().backupState) return {};
    // A pending none request also gets the disable text, since only turnOn counts as turning on.
    return localized(isTurningOn() ? QStringLiteral("backupState.enable.detail")
                                   : QStringLiteral("backupState.disable.detail"));
}

QString BackupToggleModel::confirmText() const {
    return localized(isTurningOn() ? QStringLiteral("backupState.enable.button")
                                   : QStringLiteral("backupState.disable.button"));
}

void BackupToggleModel::setBackupEnabled(bool enabled) {
    // The flag is set before the write so that the observer, which calls switchChanged, can tell
    // this flip from one the app makes. Writing the value the switch already has sets no flag.
    if (enabled != adapter_.state().isBackupEnabled) userFlip_ = true;
    adapter_.send(BackupReducer::Binding::set(&BackupReducer::State::isBackupEnabled, enabled));
}

void BackupToggleModel::switchChanged(bool enabled) {
    // The app moves the switch too: to the stored account's state when the user record arrives,
    // back when turning the backup on or off failed. Those ask nothing; only a flip by the user,
    // or the switch moving while a request waits (the card's cancel), is the row's business.
    const bool byUser = std::exchange(userFlip_, false);
    // Example: with no request waiting, the user turns the switch on, so byUser is true and
    // backupState becomes turnOn, which shows the card. An app write with no request waiting
    // returns here.
    if (!byUser && !adapter_.state().backupState) return;
    uikit::Kit::reportActivity(timeManager_);
    if (!adapter_.state().backupState) {
        adapter_.send(BackupReducer::Binding::set(
            &BackupReducer::State::backupState,
            std::optional<BackupState>(enabled ? BackupState::turnOn : BackupState::turnOff)));
        if (hideBackupTooltip_) hideBackupTooltip_();
    } else {
        adapter_.send(BackupReducer::Binding::set(&BackupReducer::State::backupState, std::optional<BackupState>()));
    }
}

}  // namespace cindral
