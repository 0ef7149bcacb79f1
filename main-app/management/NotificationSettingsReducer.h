#pragma once
// The model of the notification settings screen: which of three optional operations (saving
// changes to an opened file, exporting a single file, opening a file) the phone must approve,
// beside the three that it always approves. The choices are one JSON record under the app
// group's defaults key "userSettings", which the safe controller reads before each of those
// operations; closing the screen uploads the record to the Drive backup as "user_settings.json".
//
// An observable object of the main thread: the screen reads the two lists of rows and the popup
// state, and sends its events through send() (or the invokables of the same names). A stored
// change shows the "settings updated" popup 0.3 s later; a popup hides itself 5 s after it shows.

#include <QObject>
#include <QVariantList>
#include <memory>
#include <variant>
#include <vector>

#include "main-app/account/UserDefaultsClient.h"
#include "main-app/backup/UserFileBackup.h"
#include "main-app/management/NotificationSettingsRow.h"
#include "main-app/safe/controller/PopupState.h"
#include "platform/store/Clock.h"

namespace cindral {

class NotificationSettingsReducer : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList optionalSettings READ optionalSettingsList NOTIFY optionalSettingsChanged)
    Q_PROPERTY(QVariantList requiredSettings READ requiredSettingsList NOTIFY requiredSettingsChanged)
    Q_PROPERTY(bool isPopupShown READ isPopupShown NOTIFY popupStateChanged)
    Q_PROPERTY(QString popupMessage READ popupMessage NOTIFY popupStateChanged)
    Q_PROPERTY(QString popupIcon READ popupIcon NOTIFY popupStateChanged)
    Q_PROPERTY(QString popupColor READ popupColor NOTIFY popupStateChanged)
public:
    struct State {
        PopupState popupState;
        bool operator==(const State&) const = default;
    };

    struct OnAppear {
        bool operator==(const OnAppear&) const = default;
    };
    struct OnDisappear {
        bool operator==(const OnDisappear&) const = default;
    };
    struct Update {
        NotificationSettingsRow row;
        bool isOn = false;
        bool operator==(const Update&) const = default;
    };
    using Action = std::variant<OnAppear, OnDisappear, Update>;

    static constexpr std::chrono::milliseconds popupDelay{300};
    static constexpr std::chrono::seconds popupDuration{5};

    // The program's defaults, its Drive client and real time; tests give their own.
    explicit NotificationSettingsReducer(QObject* parent = nullptr);
    NotificationSettingsReducer(UserDefaultsClient userDefaults, UserFileBackup* drive,
                                std::shared_ptr<platform::store::Clock> clock, QObject* parent = nullptr);
    ~NotificationSettingsReducer() override;

    const std::vector<NotificationSettingsRow>& optionalSettings() const { return optionalSettings_; }
    const std::vector<NotificationSettingsRow>& requiredSettings() const { return requiredSettings_; }
    const State& state() const { return state_; }
    // The screen hides the popup with none.
    void setPopupState(PopupState state);

    // Runs on the main thread and returns at once.
    void send(const Action& action);

    // For the views: the rows as {type, label, toggleIsOn} and the popup's looks.
    QVariantList optionalSettingsList() const;
    QVariantList requiredSettingsList() const;
    bool isPopupShown() const { return state_.popupState.kind != PopupState::Kind::none; }
    QString popupMessage() const;
    QString popupIcon() const;
    QString popupColor() const;
    Q_INVOKABLE void onAppear() { send(OnAppear{}); }
    Q_INVOKABLE void onDisappear() { send(OnDisappear{}); }
    // A switch of an optional row was flipped: the popup goes, then the row changes.
    Q_INVOKABLE void update(const QString& type, bool isOn);
    Q_INVOKABLE void hidePopup() { setPopupState(PopupState::none()); }

signals:
    void optionalSettingsChanged();
    void requiredSettingsChanged();
    void popupStateChanged();

private:
    void load();
    void store(const NotificationSettingsRow& row, bool isOn);
    void upload();
    UserFileBackup& driveClient() const;

    UserDefaultsClient userDefaults_;
    UserFileBackup* drive_ = nullptr;
    std::shared_ptr<platform::store::Clock> clock_;
    std::vector<NotificationSettingsRow> optionalSettings_;
    std::vector<NotificationSettingsRow> requiredSettings_;
    State state_;
    // Set while the model lives; its tasks check it after every wait.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace cindral
