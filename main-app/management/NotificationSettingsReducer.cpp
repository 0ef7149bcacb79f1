/*
 * Keeps the notification settings screen's two lists: three optional toggles, read from and
 * written to the user-defaults record, and three required rows that are always on. Appearing loads
 * the record, each toggle change writes it and shows a short popup, and disappearing uploads the
 * stored record to Drive. The coroutines outlive the calls that start them, so they get their own
 * copies of the defaults client and the clock. Before touching the model, they check a shared
 * alive flag that the destructor clears.
 */
#include "main-app/management/NotificationSettingsReducer.h"

#include "common/logger/Logger.h"
#include "common/phone/Async.h"
#include "main-app/account/UserSettings.h"
#include "main-app/backup/BackupService.h"
#include "main-app/backup/GoogleDriveService.h"
#include "main-app/browser/PopupMessages.h"
#include "main-app/localization/Localization.h"
#include "platform/deps/Dependencies.h"

namespace cindral {

namespace {

const QString settingsKey = rawValue(UserDefaultsKey::userSettings);
const QString settingsFileName = QStringLiteral("user_settings.json");

// Used when no record is stored: all three options are on.
const std::vector<NotificationSettingsRow>& optionalDefaults() {
    static const std::vector<NotificationSettingsRow> rows{
        {SettingsRowType::saveChanges, true}, {SettingsRowType::needToExport, true}, {SettingsRowType::openFile, true}};
    return rows;
}

const std::vector<NotificationSettingsRow>& requiredRows() {
    static const std::vector<NotificationSettingsRow> rows{{SettingsRowType::deleteFileFolders, true},
                                                           {SettingsRowType::replaceFile, true},
                                                           {SettingsRowType::toggleSync, true}};
    return rows;
}

QVariantList listOf(const std::vector<NotificationSettingsRow>& rows) {
    QVariantList list;
    for (const auto& row : rows)
        list << QVariantMap{{QStringLiteral("type"), rawValue(row.type)},
                            {QStringLiteral("label"), localized(label(row.type))},
                            {QStringLiteral("toggleIsOn"), row.toggleIsOn}};
    return list;
}

// A type that is absent from the list counts as on.
bool valueOf(const std::vector<NotificationSettingsRow>& rows, SettingsRowType type) {
    for (const auto& row : rows)
        if (row.type == type) return row.toggleIsOn;
    return true;
}

}  // namespace

// With no drive given, `driveClient` falls back to the shared Google Drive service.
NotificationSettingsReducer::NotificationSettingsReducer(QObject* parent)
    : NotificationSettingsReducer(platform::Dependencies::get<UserDefaultsClientKey>(), nullptr,
                                  std::make_shared<platform::store::LiveClock>(), parent) {}

NotificationSettingsReducer::NotificationSettingsReducer(UserDefaultsClient userDefaults, UserFileBackup* drive,
                                                         std::shared_ptr<platform::store::Clock> clock, QObject* parent)
    : QObject(parent), userDefaults_(std::move(userDefaults)), drive_(drive), clock_(std::move(clock)) {}

// Pending popup tasks share this flag and stop before calling back into a destroyed model.
NotificationSettingsReducer::~NotificationSettingsReducer() { *alive_ = false; }

UserFileBackup& NotificationSettingsReducer::driveClient() const {
    return drive_ ? *drive_ : GoogleDriveService::shared();
}

void NotificationSettingsReducer::setPopupState(PopupState state) {
    // An unchanged state emits nothing.
    if (state_.popupState == state) return;
    state_.popupState = std::move(state);
    emit popupStateChanged();
}

QVariantList NotificationSettingsReducer::optionalSettingsList() const { return listOf(optionalSettings_); }
QVariantList NotificationSettingsReducer::requiredSettingsList() const { return listOf(requiredSettings_); }
QString NotificationSettingsReducer::popupMessage() const { return message(state_.popupState); }
QString NotificationSettingsReducer::popupIcon() const { return iconName(state_.popupState); }
QString NotificationSettingsReducer::popupColor() const { return color(state_.popupState); }

void NotificationSettingsReducer::send(const Action& action) {
    if (std::holds_alternative<OnAppear>(action)) load();
    if (std::holds_alternative<OnDisappear>(action)) upload();
    if (const auto* update = std::get_if<Update>(&action)) store(update->row, update->isOn);
}

void NotificationSettingsReducer::update(const QString& type, bool isOn) {
    // Unknown type strings are ignored, and any popup is hidden before the change.
    const auto kind = settingsRowType(type);
    if (!kind) return;
    hidePopup();
    for (const auto& row : optionalSettings_)
        if (row.type == *kind) return send(Update{row, isOn});
    // A type not among the optional rows, such as a required one, goes to `store`, which finds no
    // matching row and returns. Required rows therefore never change.
    send(Update{NotificationSettingsRow{*kind, !isOn}, isOn});
}

void NotificationSettingsReducer::load() {
    // A client without `dataForKey` is treated like a missing record.
    const auto bytes = userDefaults_.dataForKey ? userDefaults_.dataForKey(settingsKey) : std::nullopt;
    if (!bytes) {
        optionalSettings_ = optionalDefaults();
        emit optionalSettingsChanged();
    } else if (auto settings = UserSettings::decode(*bytes)) {
        const SecuritySettings& s = settings->securitySettings;
        optionalSettings_ = {{SettingsRowType::saveChanges, s.saveChanges},
                             {SettingsRowType::needToExport, s.needToExport},
                             {SettingsRowType::openFile, s.openFile}};
        emit optionalSettingsChanged();
    } else {
        common::Logger::capture(platform::crash::ReportedError{QStringLiteral("DecodingError"), settings.error()},
                                QStringLiteral("UserSettings - ") + settings.error());
    }
    // Required rows are reset on every load, whatever the record held.
    requiredSettings_ = requiredRows();
    emit requiredSettingsChanged();
}

void NotificationSettingsReducer::store(const NotificationSettingsRow& row, bool isOn) {
    auto found = std::find_if(optionalSettings_.begin(), optionalSettings_.end(),
                              [&](const NotificationSettingsRow& each) { return each.type == row.type; });
    // Only rows already in the optional list can change. Before a load has filled the list,
    // toggles change nothing.
    if (found == optionalSettings_.end()) return;
    *found = NotificationSettingsRow{row.type, isOn};
    emit optionalSettingsChanged();
    UserSettings settings;
    // The record is rebuilt from the whole list after the change. For example, turning `openFile`
    // off stores (saveChanges, needToExport, false) with the other two as shown.
    settings.securitySettings = SecuritySettings{valueOf(optionalSettings_, SettingsRowType::saveChanges),
                                                 valueOf(optionalSettings_, SettingsRowType::needToExport),
                                                 valueOf(optionalSettings_, SettingsRowType::openFile)};
    const QByteArray bytes = settings.encoded();
    // If encoding yields nothing, the screen keeps the new value, but nothing is stored and no
    // popup appears.
    if (bytes.isEmpty()) return;

    // Stores the record, shows the popup a moment later and hides it again after a while; every
    // change runs its own, and a model gone meanwhile is left alone.
    auto run = [](NotificationSettingsReducer* self, std::shared_ptr<bool> alive, UserDefaultsClient defaults,
                  std::shared_ptr<platform::store::Clock> clock, QByteArray bytes) -> QCoro::Task<> {
        // The write is awaited first, so the popup appears `popupDelay` after the record is
        // stored.
        if (defaults.setData) {
            auto writing = defaults.setData(bytes, settingsKey);
            co_await std::move(writing);
        }
        auto pausing = clock->sleep(popupDelay);
        co_await std::move(pausing);
        // `self` is a plain pointer, so the flag is checked after each sleep, since the model may
        // have gone meanwhile.
        if (!*alive) co_return;
        self->setPopupState(PopupState::settingsUpdated());
        auto showing = clock->sleep(popupDuration);
        co_await std::move(showing);
        if (!*alive) co_return;
        self->setPopupState(PopupState::none());
    };
    common::startTask(run(this, alive_, userDefaults_, clock_, bytes));
}

void NotificationSettingsReducer::upload() {
    auto run = [](UserFileBackup* drive, UserDefaultsClient defaults) -> QCoro::Task<> {
        const auto bytes = defaults.dataForKey ? defaults.dataForKey(settingsKey) : std::nullopt;
        // Nothing is uploaded when no record is stored or the stored one does not decode.
        if (!bytes || !UserSettings::decode(*bytes)) co_return;
        auto uploading =
            drive->uploadUserSettingsToDrive(*bytes, settingsFileName, &BackupService::backupProgressHandler);
        const auto uploaded = co_await std::move(uploading);
        (void)uploaded;  // no Google account, no device folder or no network: nothing to tell the user
    };
    // The client is resolved when the screen disappears. The task never touches this model, so it
    // needs no alive flag.
    common::startTask(run(&driveClient(), userDefaults_));
}

}  // namespace cindral
