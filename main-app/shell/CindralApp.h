#pragma once
// Cindral's start-up and its one window. start() makes the long-lived objects in a fixed order —
// the welcome interactor, the software updater with its driver (started at once; a start error is
// dropped), the crash reporter (its environment is the stored backend host), the first-run
// housekeeping — then removes plaintext a crash left behind and opens the window: the root view
// at least 1062 by 635 with no upper limit, and the application menu with "About Cindral" followed
// by "Check for Updates…". Each time the window comes on screen the updater checks in the
// background and the root view starts the entry flow.
//
// Without a Secret Service on the session bus Cindral cannot keep its keys: start() then says
// what is missing and fails, before anything is stored.
//
// Every step goes through StartUp, so tests can record the order or replace a piece.

#include <QObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <functional>
#include <memory>

#include "main-app/shell/EntryPointReducer.h"
#include "platform/crash/CrashReporter.h"
#include "platform/store/Clock.h"
#include "platform/update/Updater.h"
#include "platform/update/UserDriver.h"

class QQuickWindow;

namespace common {
class CheckForUpdatesView;
}

namespace cindral {

class AppEntryPointView;
class WelcomeInteractor;

class CindralApp : public QObject {
    Q_OBJECT
public:
    struct StartUp {
        std::function<bool()> secretServiceAvailable;
        // Tells the user why Cindral cannot start.
        std::function<void(const QString& title, const QString& message)> showStartFailure;
        std::function<std::shared_ptr<WelcomeInteractor>()> makeInteractor;
        std::function<std::shared_ptr<platform::update::UserDriver>()> makeUpdateDriver;
        std::function<platform::update::UpdaterOptions()> updaterOptions;
        std::function<void(const platform::crash::CrashReporterOptions&)> startCrashReporter;
        std::function<void()> runFirstRunHousekeeping;
        std::function<void()> sweepPlaintextLeftovers;
        std::function<EntryPointReducer()> makeEntryReducer;
        std::shared_ptr<platform::store::Clock> storeClock;  // none: the live clock
        std::function<void(platform::update::Updater&)> checkInBackground;
        std::function<void(const QString& title, const QString& text)> showAbout;

        static StartUp live();
    };

    explicit CindralApp(StartUp startUp = StartUp::live(), QObject* parent = nullptr);
    ~CindralApp() override;

    // Starts the program and shows its window; false when it cannot run (the user has been told).
    bool start();
    QQuickWindow* window() const;

    const std::shared_ptr<WelcomeInteractor>& interactor() const { return interactor_; }
    platform::update::Updater* updater() const { return updater_; }
    AppEntryPointView* rootView() const { return rootView_; }
    common::CheckForUpdatesView* checkForUpdates() const { return checkForUpdates_; }

    // The crash reporter's options: the configured DSN, debug output off, every transaction
    // traced, the release "<bundle id>@<version>", and as environment the backend host stored in
    // the environment keychain item, read from the keychain client's live value (the production
    // host when none can be read).
    static platform::crash::CrashReporterOptions crashReporterOptions();

    // The application menu's About item.
    Q_INVOKABLE void showAbout();

    static constexpr int minimumWidth = 1062;
    static constexpr int minimumHeight = 635;

private:
    void windowShown();

    StartUp startUp_;
    std::shared_ptr<WelcomeInteractor> interactor_;
    QPointer<platform::update::Updater> updater_;
    common::CheckForUpdatesView* checkForUpdates_ = nullptr;
    AppEntryPointView* rootView_ = nullptr;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QMetaObject::Connection firstFrame_;
};

// Registers the Karla font files with the application (safe to call more than once).
void registerFonts();

}  // namespace cindral
