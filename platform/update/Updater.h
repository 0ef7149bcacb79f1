#pragma once
// The software updater of one bundle (the running program's, by default). It reads the update feed
// whose address the bundle's Info.plist gives ("UpdateFeedURL"), and when the feed offers a newer
// version it downloads the archive, checks its Ed25519 signature against the public key of the
// Info.plist ("UpdatePublicEDKey", Base64 of the 32 raw bytes) before anything is unpacked, unpacks
// it beside the bundle, replaces the bundle folder in one atomic step and relaunches the program.
// Every step is shown and every question asked through the user-interface driver it was given.
//
// Typical use at start-up:
//     auto updater = new platform::update::Updater(std::make_shared<AppUserDriver>(), {}, app);
//     (void)updater->start();                      // a start failure leaves can-check false
//     ... when the window appears: updater->checkForUpdatesInBackground();
//     ... the menu command: updater->checkForUpdates(), enabled by canCheckForUpdates.
//
// The feed address and the key every archive is checked against come from the Info.plist only; the
// options below replace them for tests and test builds (the release programs never take them from
// anywhere else). Extra trusted CAs come from the options and from KORVI_EXTRA_CA_FILE (TLS peer
// verification is always on; the key decides what is installed).
//
// start() first removes what an interrupted update left beside the bundles (BundleInstaller.h), and
// quitting while a question is open removes the cycle's staging folder at once.
//
// Runs on the main thread; unpacking, signature checks and the replacement run on the thread pool.

#include <qcoro/qcorotask.h>

#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslCertificate>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "platform/bundle/Bundle.h"
#include "platform/core/Expected.h"
#include "platform/crypto/Ed25519.h"
#include "platform/defaults/DefaultsStore.h"
#include "platform/update/UpdateError.h"
#include "platform/update/UserDriver.h"

namespace platform::update {

struct UpdaterOptions {
    std::optional<Bundle> hostBundle;     // default: Bundle::main()
    std::optional<QUrl> feedUrl;          // default: the Info.plist's
    std::optional<QByteArray> publicKey;  // Base64; default: the Info.plist's
    QStringList caCertificateFiles;       // extra trusted CAs (tests, development backend)
    // Where the answer to "check automatically?" is kept; default: the bundle's standard defaults suite.
    std::shared_ptr<defaults::DefaultsStore> defaults;
    // Starts the installed program's executable; default: relaunchProgram. Returns whether it started.
    std::function<bool(const QString& executable)> relaunch;
    // Ends this process after a relaunch; default: QCoreApplication::quit().
    std::function<void()> quit;
    qint64 maxFeedBytes = 1 << 20;
    qint64 maxReleaseNotesBytes = 1 << 20;
    qint64 maxArchiveBytes = qint64(2) << 30;  // when the feed announces no length
};

class Updater : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)

public:
    static inline const QString feedUrlKey = QStringLiteral("UpdateFeedURL");
    static inline const QString publicKeyKey = QStringLiteral("UpdatePublicEDKey");
    static inline const QString automaticChecksKey = QStringLiteral("UpdaterAutomaticChecks");
    static inline const QString sendsSystemProfileKey = QStringLiteral("UpdaterSendsSystemProfile");

    explicit Updater(std::shared_ptr<UserDriver> driver, UpdaterOptions options = {}, QObject* parent = nullptr);
    ~Updater() override;

    // Reads the settings; notConfigured when the bundle, the feed address or the key is missing or
    // unusable (the updater then never checks). Asks the driver once whether to check automatically.
    Expected<void, UpdateError> start();

    // A check the user asked for: every outcome is shown. While a cycle runs, brings it forward.
    void checkForUpdates();
    // A quiet check: shows something only when an update is found. Skipped while a cycle runs,
    // before start() succeeded, and when automatic checks are off.
    void checkForUpdatesInBackground();

    // Whether a user-initiated check can start now (started, no cycle running).
    bool canCheckForUpdates() const { return canCheck_; }
    bool sessionInProgress() const { return cycleRunning_; }
    bool automaticallyChecksForUpdates() const;
    const Bundle& hostBundle() const { return bundle_; }
    UserDriver& userDriver() const { return *driver_; }

signals:
    void canCheckForUpdatesChanged(bool canCheck);
    // The cycle ended (after the driver was told); installed tells whether the bundle was replaced.
    void cycleFinished(bool installed);

private:
    struct Cycle;
    QCoro::Task<> runCycle(bool userInitiated);
    QCoro::Task<> fetchReleaseNotes(std::shared_ptr<Cycle> cycle, QUrl url);
    QCoro::Task<bool> waitForTransfer(class UpdateTransfer* transfer);
    void setCanCheck(bool value);
    void endCycle(bool installed);
    QList<QSslCertificate> caCertificates() const;

    std::shared_ptr<UserDriver> driver_;
    UpdaterOptions options_;
    Bundle bundle_;
    QUrl feedUrl_;
    std::shared_ptr<defaults::DefaultsStore> defaults_;
    crypto::Ed25519PublicKey key_;
    QNetworkAccessManager* network_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<Cycle> cycle_;
    bool started_ = false;
    bool cycleRunning_ = false;
    bool canCheck_ = false;
};

// Starts `executable` as a detached process that replaces this one: told which copy it replaces
// (SingleInstance::relaunchVariable), it waits for this process to end before it takes over the
// user's data. Started any other way, it would find this copy still running and hand over to it,
// leaving the user with none once this one quits. Whether it started.
bool relaunchProgram(const QString& executable);

}  // namespace platform::update
