/*
 * Runs update cycles as coroutines on the main thread, one at a time. Each cycle fetches the feed
 * and picks its newest item, then asks the user through the driver while release notes load. After
 * that it downloads the archive into a locked staging folder, verifies and unpacks it on the
 * thread pool, asks again, replaces the bundle on the pool and relaunches. OneShot carries driver
 * callbacks and pool results back into the coroutine through the event loop. The shared alive_
 * flag tells a resumed coroutine whether the Updater still exists, and Cycle holds the
 * cancellation state and the staging folder, which cancel buttons and the destructor both reach.
 */
#include "platform/update/Updater.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QThreadPool>
#include <QTimer>
#include <coroutine>

#include "platform/crypto/Base64.h"
#include "platform/crypto/Ed25519.h"
#include "platform/instance/SingleInstance.h"
#include "platform/log/SystemLog.h"
#include "platform/update/BundleInstaller.h"
#include "platform/update/UpdateTransfer.h"
#include "platform/update/Version.h"

namespace platform::update {

namespace {

// A value one coroutine waits for and one callback supplies, once. The waiter resumes from the
// event loop, never inside the supplier's call. Main thread only.
template <class T>
class OneShot {
public:
    // State sits behind a shared_ptr, so a resolver kept by the driver stays usable after the
    // OneShot and its coroutine frame are gone.
    OneShot() : state_(std::make_shared<State>()) {}

    std::function<void(T)> resolver() const {
        return [state = state_](T value) {
            // Only the first value counts; a later call, such as a second button press, does
            // nothing.
            if (state->value) return;
            state->value.emplace(std::move(value));
            // Only a coroutine that is already suspended is resumed; when the value comes first,
            // await_ready sees it and the coroutine never suspends. The resume is queued, so the
            // supplier's call returns before the coroutine goes on.
            if (auto waiter = std::exchange(state->waiter, {}))
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        };
    }

    struct Awaiter {
        typename OneShot::State* state;
        bool await_ready() const { return state->value.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) { state->waiter = handle; }
        // The value is moved out, so each OneShot is awaited once.
        T await_resume() { return std::move(*state->value); }
    };
    Awaiter operator co_await() const { return Awaiter{state_.get()}; }

private:
    struct State {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };
    std::shared_ptr<State> state_;
};

// Runs `work` on the thread pool and hands its result to `done` on the main thread.
template <class T, class Work>
void runInBackground(Work work, std::function<void(T)> done) {
    // work runs on a pool thread; the shared_ptr carries its result into the queued lambda, and
    // done receives it moved out on the main thread.
    QThreadPool::globalInstance()->start([work = std::move(work), done = std::move(done)]() mutable {
        auto result = std::make_shared<T>(work());
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done, result] { done(std::move(*result)); }, Qt::QueuedConnection);
    });
}

void logLine(const Bundle& bundle, log::LogLevel level, const QString& message) {
    log::SystemLog::write(log::LogRecord{bundle.identifier(), QStringLiteral("Updater"), level, message});
}

QString infoText(const Bundle& bundle, const QString& key) {
    const QVariant value = bundle.infoValue(key);
    // Only a string value counts; a missing key or a value of another type gives an empty string,
    // which callers treat as not set.
    return value.typeId() == QMetaType::QString ? value.toString().trimmed() : QString();
}

QString environmentText(const char* name) { return QString::fromUtf8(qgetenv(name)).trimmed(); }

QString installFolderOf(const Bundle& bundle) {
    // "/Applications/Example.app" gives "/Applications"; an empty bundle path gives an empty
    // folder.
    return bundle.bundlePath().isEmpty() ? QString() : QFileInfo(bundle.bundlePath()).absolutePath();
}

void defaultQuit() {
    // Queued, so the quit takes effect only after the current step has returned to the event loop.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

}  // namespace

// One update cycle: whether the user cancelled it, the transfer it is waiting for, and the staging
// folder it holds.
struct Updater::Cycle {
    bool cancelled = false;
    bool answered = false;  // the user answered the update-found question
    QPointer<UpdateTransfer> transfer;
    QPointer<UpdateTransfer> releaseNotes;
    QString staging;
    // Taken right after the folder is created and released when the Cycle is destroyed, which
    // keeps the start-up sweep of another process away from this folder.
    StagingLock stagingLock;
    bool replacing = false;  // the bundle is being replaced on the thread pool

    // Sets the flag that later steps check and aborts only the main transfer; release notes are
    // aborted separately once the user answers.
    void cancel() {
        cancelled = true;
        if (transfer) transfer->abort();
    }
};

Updater::Updater(std::shared_ptr<UserDriver> driver, UpdaterOptions options, QObject* parent)
    : QObject(parent), driver_(std::move(driver)), options_(std::move(options)) {}

// Cleared first, so every suspended coroutine of this Updater returns as soon as it resumes,
// without touching members.
Updater::~Updater() {
    *alive_ = false;
    if (!cycle_) return;
    cycle_->cancel();
    // Quit while a question was open: what was downloaded and unpacked goes now. A replacement
    // under way finishes on its own and removes the folder itself.
    if (!cycle_->replacing) {
        removeStagingFolder(cycle_->staging);
        // Releases the lock only after the folder is gone.
        cycle_->stagingLock = StagingLock();
    }
}

QList<QSslCertificate> Updater::caCertificates() const {
    QStringList files = options_.caCertificateFiles;
    // An environment variable can name one more PEM file of trusted CAs, added after the
    // configured ones.
    const QString fromEnvironment = environmentText("KORVI_EXTRA_CA_FILE");
    if (!fromEnvironment.isEmpty()) files << fromEnvironment;
    QList<QSslCertificate> certificates;
    for (const QString& file : files) certificates += QSslCertificate::fromPath(file, QSsl::Pem);
    return certificates;
}

// False until start() has set the defaults and the user has chosen automatic checks.
bool Updater::automaticallyChecksForUpdates() const { return defaults_ && defaults_->boolValue(automaticChecksKey); }

Expected<void, UpdateError> Updater::start() {
    // A second call returns success without doing the work again.
    if (started_) return {};
    bundle_ = options_.hostBundle ? *options_.hostBundle : Bundle::main();
    // Whatever the settings say, what an interrupted update left beside the bundles goes (and a
    // bundle it left only in its staging folder is put back when it is the program of that name).
    ExpectedBundles recoverable = familyBundles();
    if (bundle_.isValid()) {
        const QString name = QFileInfo(bundle_.bundlePath()).fileName();
        // The running bundle is added under its own folder name unless the family table already
        // expects its identifier there, so recovery can also put back a bundle the table does not
        // describe.
        if (recoverable.value(name).identifier != bundle_.identifier())
            recoverable.insert(name, ExpectedBundle{bundle_.identifier(), {}});
    }
    // Recovery runs before any configuration check, so it happens even when updates are not set
    // up.
    for (const QString& restored : recoverInterruptedUpdates(installFolderOf(bundle_), recoverable))
        logLine(
            bundle_, log::LogLevel::info,
            QStringLiteral("Put back %1, which an interrupted update had left in its staging folder").arg(restored));
    if (!bundle_.isValid() || infoText(bundle_, QStringLiteral("CFBundleVersion")).isEmpty())
        return unexpected(UpdateError::make(UpdateErrorCode::notConfigured,
                                            QStringLiteral("The program's bundle could not be found.")));

    // An address given in the options wins over the information list; StrictMode rejects a
    // malformed address instead of correcting it.
    feedUrl_ = options_.feedUrl ? *options_.feedUrl : QUrl(infoText(bundle_, feedUrlKey), QUrl::StrictMode);
    if (!feedUrl_.isValid() || feedUrl_.scheme() != QLatin1String("https") || feedUrl_.host().isEmpty())
        return unexpected(
            UpdateError::make(UpdateErrorCode::notConfigured,
                              QStringLiteral("The update feed address is missing or not an HTTPS address.")));

    // The key is Base64 of the raw public key; a failed decode becomes the same invalidPublicKey
    // error fromRaw gives, and both end as notConfigured.
    const QByteArray keyText = options_.publicKey ? *options_.publicKey : infoText(bundle_, publicKeyKey).toLatin1();
    const auto keyBytes = crypto::base64Decode(keyText);
    auto key =
        keyBytes ? crypto::Ed25519PublicKey::fromRaw(*keyBytes) : unexpected(crypto::CryptoError::invalidPublicKey);
    if (!key)
        return unexpected(UpdateError::make(UpdateErrorCode::notConfigured,
                                            QStringLiteral("The update signing key is missing or not valid.")));
    key_ = *key;

    defaults_ = options_.defaults;
    if (!defaults_) defaults_ = defaults::makeFileDefaults(bundle_.identifier());
    if (!network_) network_ = new QNetworkAccessManager(this);

    started_ = true;
    setCanCheck(!cycleRunning_);
    // The question is asked only while the setting has never been stored; the callback captures
    // the defaults rather than this, so an answer that comes after the Updater is gone is still
    // saved.
    if (!defaults_->contains(automaticChecksKey)) {
        driver_->askPermissionToCheckAutomatically([defaults = defaults_](UpdatePermission permission) {
            defaults->setValue(automaticChecksKey, permission.automaticUpdateChecks);
            defaults->setValue(sendsSystemProfileKey, permission.sendSystemProfile);
            defaults->sync();
        });
    }
    return {};
}

void Updater::checkForUpdates() {
    if (!started_) return;
    // A manual check while a cycle runs only brings the existing window forward.
    if (cycleRunning_) {
        driver_->bringToFront();
        return;
    }
    (void)runCycle(true);
}

void Updater::checkForUpdatesInBackground() {
    // A background check is skipped silently whenever it cannot or should not run.
    if (!started_ || cycleRunning_ || !automaticallyChecksForUpdates()) return;
    (void)runCycle(false);
}

void Updater::setCanCheck(bool value) {
    if (canCheck_ == value) return;
    canCheck_ = value;
    emit canCheckForUpdatesChanged(value);
}

// Drops only the Updater's reference; the coroutine's own shared_ptr keeps the Cycle and its lock
// alive until the coroutine returns.
void Updater::endCycle(bool installed) {
    cycle_.reset();
    driver_->updateCycleEnded();
    cycleRunning_ = false;
    setCanCheck(started_);
    emit cycleFinished(installed);
}

QCoro::Task<bool> Updater::waitForTransfer(UpdateTransfer* transfer) {
    OneShot<bool> done;
    connect(transfer, &UpdateTransfer::finished, this, [resolve = done.resolver()] { resolve(true); });
    transfer->start();
    co_await done;
    // True means the transfer failed.
    co_return transfer->failure().has_value();
}

QCoro::Task<> Updater::fetchReleaseNotes(std::shared_ptr<Cycle> cycle, QUrl url) {
    // A copy of the flag, so that after a resume the coroutine can tell whether this still exists
    // before it uses any member.
    auto alive = alive_;
    std::unique_ptr<UpdateTransfer> transfer =
        std::make_unique<UpdateTransfer>(*network_, url, caCertificates(), options_.maxReleaseNotesBytes);
    // A weak pointer, so the answer can abort the notes; the unique_ptr in this frame owns the
    // transfer.
    cycle->releaseNotes = transfer.get();
    auto wait = waitForTransfer(transfer.get());
    const bool failed = co_await wait;
    // Notes that arrive after the user answered, or after the updater went away, are of no use.
    if (!*alive || cycle->answered || cycle->cancelled) co_return;
    if (failed)
        driver_->releaseNotesFailedToDownload(
            UpdateError::make(UpdateErrorCode::downloadFailed, transfer->failure()->detail));
    else
        driver_->releaseNotesDownloaded(transfer->body());
}

QCoro::Task<> Updater::runCycle(bool userInitiated) {
    auto alive = alive_;
    auto cycle = std::make_shared<Cycle>();
    cycle_ = cycle;
    cycleRunning_ = true;
    setCanCheck(false);
    // A copy, so the whole cycle works on the bundle as it was when the cycle began.
    const Bundle running = bundle_;
    const QString runningVersion = infoText(running, QStringLiteral("CFBundleVersion"));
    QString staging;

    // Shows a failure (quietly logs it in a background check that has not asked anything yet).
    auto fail = [&](const UpdateError& error, bool show) -> OneShot<bool> {
        OneShot<bool> acknowledged;
        logLine(running, log::LogLevel::error, error.description);
        removeStagingFolder(staging);
        staging.clear();
        if (show)
            driver_->showUpdaterFailed(error, [resolve = acknowledged.resolver()] { resolve(true); });
        else
            acknowledged.resolver()(true);
        return acknowledged;
    };

    if (userInitiated) driver_->showCheckStarted([cycle] { cycle->cancel(); });

    // The feed.
    auto feed = std::make_unique<UpdateTransfer>(*network_, feedUrl_, caCertificates(), options_.maxFeedBytes);
    cycle->transfer = feed.get();
    {
        auto wait = waitForTransfer(feed.get());
        const bool failed = co_await wait;
        // After every resume, a destroyed Updater means returning without touching members or the
        // driver.
        if (!*alive) co_return;
        if (cycle->cancelled) co_return endCycle(false);
        if (failed) {
            auto acknowledged =
                fail(UpdateError::make(UpdateErrorCode::feedUnavailable, feed->failure()->detail), userInitiated);
            co_await acknowledged;
            if (*alive) endCycle(false);
            co_return;
        }
    }
    const auto appcast = parseAppcast(feed->body(), feedUrl_, AppcastLimits{options_.maxFeedBytes});
    // The feed transfer and its body are released once parsed.
    feed.reset();
    if (!appcast) {
        auto acknowledged =
            fail(UpdateError::make(UpdateErrorCode::feedMalformed, appcast.error().reason + QLatin1Char('.')),
                 userInitiated);
        co_await acknowledged;
        if (*alive) endCycle(false);
        co_return;
    }

    const std::optional<AppcastItem> item = newestItem(*appcast);
    // Only an item that compares greater than the running CFBundleVersion is offered; an equal
    // version counts as no update.
    if (!item || compareVersions(item->versionString, runningVersion) <= 0) {
        if (userInitiated) {
            OneShot<bool> acknowledged;
            driver_->showNoUpdateFound(UpdateError::make(UpdateErrorCode::noUpdateFound),
                                       [resolve = acknowledged.resolver()] { resolve(true); });
            co_await acknowledged;
            if (!*alive) co_return;
        }
        co_return endCycle(false);
    }

    // An update: ask, while its release notes (if any) are fetched.
    UpdateChoice choice = UpdateChoice::dismiss;
    {
        OneShot<UpdateChoice> answer;
        driver_->showUpdateFound(*item, UpdateState{userInitiated}, answer.resolver());
        // Runs beside the question; its task is discarded, and its own frame keeps the transfer
        // alive.
        if (item->releaseNotesUrl) (void)fetchReleaseNotes(cycle, *item->releaseNotesUrl);
        choice = co_await answer;
        if (!*alive) co_return;
        cycle->answered = true;
        if (cycle->releaseNotes) cycle->releaseNotes->abort();
    }
    if (choice != UpdateChoice::install) co_return endCycle(false);

    // The download, into a private folder beside the bundle.
    auto stagingFolder = createStagingFolder(running.bundlePath());
    if (!stagingFolder) {
        auto acknowledged = fail(stagingFolder.error(), true);
        co_await acknowledged;
        if (*alive) endCycle(false);
        co_return;
    }
    staging = *stagingFolder;
    cycle->staging = staging;
    cycle->stagingLock = StagingLock(staging);
    const QString archivePath = staging + QStringLiteral("/update.archive");
    {
        QFile archive(archivePath);
        // NewOnly refuses to open a file that already exists at that path.
        if (!archive.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            auto acknowledged = fail(
                UpdateError::make(UpdateErrorCode::downloadFailed, archive.errorString() + QLatin1Char('.')), true);
            co_await acknowledged;
            if (*alive) endCycle(false);
            co_return;
        }
        const std::optional<qint64> announced =
            item->contentLength > 0 ? std::optional<qint64>(item->contentLength) : std::nullopt;
        auto download = std::make_unique<UpdateTransfer>(*network_, item->fileUrl, caCertificates(),
                                                         options_.maxArchiveBytes, announced, &archive);
        cycle->transfer = download.get();
        connect(download.get(), &UpdateTransfer::expectedLength, this,
                [this](quint64 bytes) { driver_->downloadExpectedLength(bytes); });
        connect(download.get(), &UpdateTransfer::dataReceived, this,
                [this](quint64 bytes) { driver_->downloadReceivedData(bytes); });
        driver_->showDownloadStarted([cycle] { cycle->cancel(); });
        auto wait = waitForTransfer(download.get());
        const bool failed = co_await wait;
        if (!*alive) {
            archive.close();
            removeStagingFolder(staging);
            co_return;
        }
        // Flushing before closing surfaces a write error, which then fails the download like a
        // transfer failure.
        const bool flushed = archive.flush();
        archive.close();
        if (cycle->cancelled) {
            removeStagingFolder(staging);
            co_return endCycle(false);
        }
        if (failed || !flushed) {
            const QString detail = failed ? download->failure()->detail : archive.errorString() + QLatin1Char('.');
            auto acknowledged = fail(UpdateError::make(UpdateErrorCode::downloadFailed, detail), true);
            co_await acknowledged;
            if (*alive) endCycle(false);
            co_return;
        }
    }

    // The signature, before a single byte of the archive is unpacked.
    {
        OneShot<Expected<void, UpdateError>> checked;
        runInBackground<Expected<void, UpdateError>>(
            [archivePath, key = key_, signature = item->edSignature] {
                return verifyArchiveSignature(archivePath, key, signature);
            },
            checked.resolver());
        const auto verified = co_await checked;
        if (!*alive) {
            removeStagingFolder(staging);
            co_return;
        }
        if (!verified) {
            auto acknowledged = fail(verified.error(), true);
            co_await acknowledged;
            if (*alive) endCycle(false);
            co_return;
        }
    }

    // Unpacking, with its progress reported from the pool thread through the event loop.
    QString newBundle;
    {
        driver_->extractionStarted();
        auto lastReported = std::make_shared<double>(-1.0);
        // Called on the pool thread; each fraction is posted to the main thread and shown only
        // when it has grown by at least 0.01 or reached 1.0, and never when it goes backwards.
        // After 0.305, a 0.31 is dropped, 0.316 is shown, and 1.0 is shown once.
        archive::ExtractProgress progress = [this, alive, lastReported](double fraction) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, alive, lastReported, fraction] {
                    if (!*alive || (fraction < 1.0 && fraction - *lastReported < 0.01) || fraction <= *lastReported)
                        return;
                    *lastReported = fraction;
                    driver_->extractionProgress(fraction);
                },
                Qt::QueuedConnection);
        };
        OneShot<Expected<QString, UpdateError>> unpacked;
        runInBackground<Expected<QString, UpdateError>>(
            [archivePath, staging, running, progress] { return unpackUpdate(archivePath, staging, running, progress); },
            unpacked.resolver());
        const auto result = co_await unpacked;
        if (!*alive) {
            removeStagingFolder(staging);
            co_return;
        }
        // A cancel is noticed only after unpacking has ended; the pool work itself is not
        // interrupted.
        if (cycle->cancelled) {
            removeStagingFolder(staging);
            co_return endCycle(false);
        }
        if (!result) {
            auto acknowledged = fail(result.error(), true);
            co_await acknowledged;
            if (*alive) endCycle(false);
            co_return;
        }
        newBundle = *result;
    }

    // Installing, when the user agrees.
    {
        OneShot<UpdateChoice> answer;
        driver_->showReadyToInstall(answer.resolver());
        choice = co_await answer;
        if (!*alive) {
            removeStagingFolder(staging);
            co_return;
        }
        if (choice != UpdateChoice::install) {
            removeStagingFolder(staging);
            co_return endCycle(false);
        }
    }
    // No cancel action is offered while the bundle is replaced.
    driver_->showInstalling(false, [] {});
    {
        OneShot<Expected<void, UpdateError>> replaced;
        const QString target = running.bundlePath();
        // Tells the destructor to leave the folder to the pool task, which removes it when the
        // replacement ends.
        cycle->replacing = true;
        runInBackground<Expected<void, UpdateError>>(
            [target, newBundle, staging] {
                auto result = replaceBundle(target, newBundle);
                removeStagingFolder(staging);  // holds the old bundle after a replacement
                return result;
            },
            replaced.resolver());
        const auto installed = co_await replaced;
        // The pool task has already removed the folder, so a later fail() has nothing to remove.
        staging.clear();
        cycle->staging.clear();
        cycle->replacing = false;
        if (!*alive) co_return;
        if (!installed) {
            auto acknowledged = fail(installed.error(), true);
            co_await acknowledged;
            if (*alive) endCycle(false);
            co_return;
        }
    }
    logLine(running, log::LogLevel::info,
            QStringLiteral("Installed version %1 into %2").arg(item->versionString, running.bundlePath()));

    // Looked up at the installed path after the replacement, so this is the new bundle's
    // executable.
    const QString executable = bundleExecutable(running.bundlePath());
    // A relaunch is tried only when an executable was found; a relaunch given in the options
    // replaces relaunchProgram.
    const bool relaunched =
        !executable.isEmpty() && (options_.relaunch ? options_.relaunch(executable) : relaunchProgram(executable));
    driver_->showInstalledAndRelaunched(relaunched, [] {});
    // The cycle ends before the quit, so listeners hear of the installation before the program
    // exits.
    endCycle(true);
    if (relaunched) {
        if (options_.quit)
            options_.quit();
        else
            defaultQuit();
    }
}

// Starts the executable detached, so it outlives this process, with this process's id passed in
// SingleInstance's relaunch variable; returns whether the start succeeded.
bool relaunchProgram(const QString& executable) {
    QProcess program;
    program.setProgram(executable);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(instance::SingleInstance::relaunchVariable),
                       QString::number(QCoreApplication::applicationPid()));
    program.setProcessEnvironment(environment);
    return program.startDetached();
}

}  // namespace platform::update
