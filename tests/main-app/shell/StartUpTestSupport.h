#pragma once
// A Cindral start-up whose pieces record what they are asked to do, in order: the window, the
// root view and the entry flow are real; the updater is real with a feed and key of its own and a
// driver that only records; the crash reporter, the housekeeping and the sweep are recorded.

#include <QStringList>
#include <memory>

#include "main-app/shell/CindralApp.h"
#include "main-app/welcome/WelcomeInteractor.h"
#include "platform/crypto/Base64.h"
#include "platform/crypto/Ed25519.h"
#include "platform/defaults/DefaultsStore.h"
#include "platform/update/UserDriver.h"

namespace shelltest {

// Records what the updater shows and answers nothing.
class RecordingDriver : public platform::update::UserDriver {
public:
    explicit RecordingDriver(std::shared_ptr<QStringList> calls) : calls_(std::move(calls)) {}
    void askPermissionToCheckAutomatically(std::function<void(platform::update::UpdatePermission)> reply) override {
        *calls_ << "updater started";
        reply({true, false});
    }
    void showCheckStarted(std::function<void()>) override { *calls_ << "check started"; }
    void showUpdateFound(const platform::update::AppcastItem&, const platform::update::UpdateState&,
                         std::function<void(platform::update::UpdateChoice)>) override {}
    void releaseNotesDownloaded(const QByteArray&) override {}
    void releaseNotesFailedToDownload(const platform::update::UpdateError&) override {}
    void showNoUpdateFound(const platform::update::UpdateError&, std::function<void()>) override {}
    void showUpdaterFailed(const platform::update::UpdateError&, std::function<void()>) override {}
    void showDownloadStarted(std::function<void()>) override {}
    void downloadExpectedLength(quint64) override {}
    void downloadReceivedData(quint64) override {}
    void extractionStarted() override {}
    void extractionProgress(double) override {}
    void showReadyToInstall(std::function<void(platform::update::UpdateChoice)>) override {}
    void showInstalling(bool, std::function<void()>) override {}
    void showInstalledAndRelaunched(bool, std::function<void()>) override {}
    void bringToFront() override {}
    void updateCycleEnded() override {}

private:
    std::shared_ptr<QStringList> calls_;
};

// The start-up under test. `configured` false leaves the updater without a feed, so it cannot start.
inline cindral::CindralApp::StartUp recordingStartUp(const std::shared_ptr<QStringList>& calls,
                                                     bool configured = true) {
    cindral::CindralApp::StartUp startUp = cindral::CindralApp::StartUp::live();
    startUp.secretServiceAvailable = [calls] {
        *calls << "secret service?";
        return true;
    };
    startUp.showStartFailure = [calls](const QString& title, const QString& message) {
        *calls << "start failure: " + title + " | " + message;
    };
    startUp.makeInteractor = [calls] {
        *calls << "interactor";
        auto services = cindral::WelcomeInteractor::Services::live();
        services.clientConnection.requestKey =
            [](cindral::CindralMessageType) -> QCoro::Task<std::optional<platform::crypto::SymmetricKey>> {
            co_return std::nullopt;
        };
        return std::make_shared<cindral::WelcomeInteractor>(services);
    };
    startUp.makeUpdateDriver = [calls] {
        *calls << "update driver";
        return std::make_shared<RecordingDriver>(calls);
    };
    startUp.updaterOptions = [configured] {
        platform::update::UpdaterOptions options;
        options.defaults = std::make_shared<platform::defaults::InMemoryDefaults>();
        if (configured) {
            options.feedUrl = QUrl(QStringLiteral("https://127.0.0.1:9/cindral/appcast.xml"));
            options.publicKey =
                platform::crypto::base64Encode(platform::crypto::Ed25519PrivateKey::generate().publicKey().raw());
        } else {
            options.feedUrl = QUrl();
        }
        return options;
    };
    startUp.startCrashReporter = [calls](const platform::crash::CrashReporterOptions& options) {
        *calls << "crash reporter: " + options.environment;
    };
    startUp.runFirstRunHousekeeping = [calls] { *calls << "housekeeping"; };
    startUp.sweepPlaintextLeftovers = [calls] { *calls << "sweep"; };
    startUp.makeEntryReducer = [calls] {
        *calls << "entry flow";
        auto reducer = cindral::EntryPointReducer::live();
        // The scan-QR screen polls the backend for the phone's answer; none answers here.
        reducer.scanQR.pairingService.retrievePairingResponse =
            [](QString, std::shared_ptr<cindral::RequestCancellation>)
            -> QCoro::Task<std::optional<common::PairingResponse>> { co_return std::nullopt; };
        return reducer;
    };
    startUp.checkInBackground = [calls](platform::update::Updater&) { *calls << "background check"; };
    startUp.showAbout = [calls](const QString& title, const QString& text) {
        *calls << "about: " + title + " | " + text;
    };
    return startUp;
}

}  // namespace shelltest
