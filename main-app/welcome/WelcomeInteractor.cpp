/*
 * Implements the welcome interactor on top of the services that `Services::live` pulls from the
 * dependency registry. The property setters emit their signal only when the value actually
 * changes. `requestKey`, `checkManifest` and `createNewManifest` first move onto the interactor's
 * thread through `ResumeOnThreadOf`, because the setters and `setKey` must run there.
 * `createNewManifest` clears the storage and then writes an empty manifest. Once that write
 * succeeds, it queues `markManifestExists`, and for a user with a Google refresh token it also
 * creates the Drive backup folder. Each failure goes to the logger's capture instead of being
 * returned.
 */
#include "main-app/welcome/WelcomeInteractor.h"

#include <QMetaObject>
#include <QThread>
#include <coroutine>

#include "common/logger/Logger.h"
#include "common/phone/Async.h"
#include "main-app/backup/BackupService.h"
#include "main-app/browser/MainPageViewModel.h"
#include "main-app/phone/ClientConnectionService.h"
#include "main-app/safe/SecureFolderManifest.h"
#include "main-app/safe/SecureFolderService.h"
#include "platform/deps/Dependencies.h"

namespace cindral {

namespace {

// Continues the awaiting coroutine on the thread `context` belongs to (at once when it is there).
struct ResumeOnThreadOf {
    // The object whose thread the coroutine must resume on. It has to stay alive until the queued
    // call runs.
    QObject* context;
    // When the coroutine is already on that thread, it does not suspend at all.
    bool await_ready() const noexcept { return QThread::currentThread() == context->thread(); }
    void await_suspend(std::coroutine_handle<> handle) const {
        // The handle resumes only after the target thread's event loop runs this queued call.
        QMetaObject::invokeMethod(
            context, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

// This Mac's backup folder in Drive, made anew under the stored device id.
QCoro::Task<std::optional<platform::crash::ReportedError>> newDeviceFolder() {
    BackupService backup;
    // The task is named before it is awaited, following the same pattern as in
    // `createNewManifest`.
    auto preparing = backup.prepareDeviceFolder();
    const auto prepared = co_await std::move(preparing);
    // Success maps to no failure, so callers treat a present value as the error.
    if (prepared) co_return std::nullopt;
    co_return prepared.error().reported();
}

// The description is appended to a fixed prefix. For example, a description of "quota" is logged
// as "Unable to create new backup - quota".
void reportNewBackupFailure(const platform::crash::ReportedError& error) {
    common::Logger::capture(error, QStringLiteral("Unable to create new backup - ") + error.description);
}

}  // namespace

WelcomeInteractor::Services WelcomeInteractor::Services::live() {
    Services services;
    // The registry is read once, here, so a `Services` value keeps whatever was registered at the
    // time `live()` was called.
    services.clientConnection = ClientConnection::of(platform::Dependencies::get<ClientConnectionKey>());
    services.userKeychain = platform::Dependencies::get<UserKeychainKey>();
    services.userDefaults = platform::Dependencies::get<UserDefaultsClientKey>();
    // The shared view model is looked up each time the lambda runs, not when `live()` runs.
    services.disableBackup = [] { MainPageViewModel::shared()->disableBackup(); };
    services.createNewBackup = [] { return newDeviceFolder(); };
    return services;
}

WelcomeInteractor::WelcomeInteractor(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

WelcomeInteractor::~WelcomeInteractor() = default;

// Every setter in this group compares before it writes. Setting the same value twice therefore
// emits only one change signal.
void WelcomeInteractor::setManifestExist(bool value) {
    if (isManifestExist_ == value) return;
    isManifestExist_ = value;
    emit isManifestExistChanged();
}

void WelcomeInteractor::setIsReady(bool value) {
    if (isReady_ == value) return;
    isReady_ = value;
    emit isReadyChanged();
}

void WelcomeInteractor::setCanUnlock(bool value) {
    if (canUnlock_ == value) return;
    canUnlock_ = value;
    emit canUnlockChanged();
}

void WelcomeInteractor::setNeedToCreateManifest(bool value) {
    if (needToCreateManifest_ == value) return;
    needToCreateManifest_ = value;
    emit needToCreateManifestChanged();
}

void WelcomeInteractor::setIsNewStorage(bool value) {
    if (isNewStorage_ == value) return;
    isNewStorage_ = value;
    emit isNewStorageChanged();
}

void WelcomeInteractor::setLockState(LockState value) {
    if (lockState_ == value) return;
    lockState_ = value;
    emit lockStateChanged();
}

void WelcomeInteractor::setKey(std::optional<platform::crypto::SymmetricKey> key) {
    // This check only exists in debug builds. Release builds store the key from any thread without
    // checking.
    Q_ASSERT(QThread::currentThread() == thread());
    key_ = std::move(key);
}

void WelcomeInteractor::reset() {
    setManifestExist(false);
    setNeedToCreateManifest(false);
    setIsNewStorage(false);
    failedRestoreRemoteFiles_.clear();
    restoredFromOlderBackup_.reset();
    setCanUnlock(false);
    setIsReady(false);
}

QCoro::Task<> WelcomeInteractor::requestKey(CindralMessageType kind) {
    // The function is copied out of `services_` before the await, and the call goes through that
    // copy.
    const auto request = services_.clientConnection.requestKey;
    std::optional<platform::crypto::SymmetricKey> answer = co_await request(kind);
    // The answer may come back on another thread. `setKey` asserts the interactor's thread, so
    // this hop must happen before it.
    co_await ResumeOnThreadOf{this};
    setKey(std::move(answer));
}

QCoro::Task<> WelcomeInteractor::checkManifest() {
    co_await ResumeOnThreadOf{this};
    // `isReady` becomes true even when no manifest is found. Only `isManifestExist` tells the two
    // cases apart.
    setManifestExist(SecureFolderService::manifestExists());
    setIsReady(true);
}

void WelcomeInteractor::copyNewAccountToOldAccount() {
    const auto newAccount = services_.userDefaults.stringForKey(rawValue(UserDefaultsKey::newAccount));
    // The write is started but not awaited, so this method returns before the defaults are
    // updated.
    common::startTask(services_.userDefaults.setString(newAccount, rawValue(UserDefaultsKey::oldAccount)));
}

void WelcomeInteractor::setReady(bool isNewStorage) {
    setCanUnlock(true);
    setIsReady(true);
    setIsNewStorage(isNewStorage);
    // For example, `setReady(true)` gives `LockState::initial`, and `setReady(false)` gives
    // `LockState::unlocking`.
    setLockState(isNewStorage ? LockState::initial : LockState::unlocking);
    // After the published values, so whoever watches them sees them first.
    copyNewAccountToOldAccount();
}

void WelcomeInteractor::markManifestExists() {
    setCanUnlock(true);
    setManifestExist(true);
    setNeedToCreateManifest(false);
    copyNewAccountToOldAccount();
}

void WelcomeInteractor::prepareNewStorage() {
    (void)SecureFolderService::clearUserDirectory();  // a folder that cannot be emptied is no reason to stop
    const auto newAccount = services_.userDefaults.stringForKey(rawValue(UserDefaultsKey::newAccount));
    const auto oldAccount = services_.userDefaults.stringForKey(rawValue(UserDefaultsKey::oldAccount));
    // The flag is written false in every case, whichever account is signed in.
    common::startTask(services_.userDefaults.setBool(false, rawValue(UserDefaultsKey::isBackupActive)));
    // The same account as last time keeps its backup settings apart from the flag above.
    if (!(newAccount && oldAccount && *newAccount == *oldAccount) && services_.disableBackup) services_.disableBackup();
}

QCoro::Task<> WelcomeInteractor::createNewManifest(platform::crypto::SymmetricKey key) {
    // `prepareNewStorage` touches the defaults and the shared view model, so it runs only after
    // this hop.
    co_await ResumeOnThreadOf{this};
    prepareNewStorage();

    // Named, not built inside the co_await: g++ 12 destroys such temporaries twice.
    const auto writeEmptyManifest = [key] {
        const SecureFolderManifest manifest;
        return SecureFolderService::writeManifest(manifest, key, false);
    };
    WorkRunner work;
    auto writing = work.run(writeEmptyManifest);
    const auto written = co_await std::move(writing);
    // On failure, no flag changes and nothing is queued; the safe stays as `prepareNewStorage`
    // left it.
    if (!written) {
        reportNewBackupFailure(written.error().reported());
        co_return;
    }
    // The flags change once the main thread is free; nothing here waits for that.
    QMetaObject::invokeMethod(
        this, [this] { markManifestExists(); }, Qt::QueuedConnection);

    const auto user = services_.userKeychain.currentUser();
    // Without a signed-in user, a refresh token or a backup service, the work stops after the
    // manifest is written.
    if (!user || !user->googleRefreshToken || !services_.createNewBackup) co_return;
    const auto create = services_.createNewBackup;
    const auto failure = co_await create();
    if (failure) reportNewBackupFailure(*failure);
}

bool WelcomeInteractor::operator==(const WelcomeInteractor& other) const {
    if (isManifestExist_ != other.isManifestExist_ || isReady_ != other.isReady_ || canUnlock_ != other.canUnlock_ ||
        needToCreateManifest_ != other.needToCreateManifest_ || key_ != other.key_ ||
        restoredFromOlderBackup_ != other.restoredFromOlderBackup_)
        return false;
    // Lists of different lengths are unequal. Otherwise the items are compared in order, position
    // by position.
    if (failedRestoreRemoteFiles_.size() != other.failedRestoreRemoteFiles_.size()) return false;
    for (std::size_t i = 0; i < failedRestoreRemoteFiles_.size(); ++i) {
        const auto& mine = failedRestoreRemoteFiles_[i];
        const auto& theirs = other.failedRestoreRemoteFiles_[i];
        if (mine == theirs) continue;
        // Two items match when they are the same pointer, or when both are non-null and their
        // values are equal. A null item against a non-null one is a mismatch.
        if (!mine || !theirs || !(*mine == *theirs)) return false;
    }
    return true;
}

bool sameInteractor(const std::shared_ptr<WelcomeInteractor>& a, const std::shared_ptr<WelcomeInteractor>& b) {
    // Two nulls are equal, and one null against a non-null is not.
    if (!a || !b) return !a && !b;
    // When both point to the same object, the field comparison is skipped.
    return a == b || *a == *b;
}

}  // namespace cindral
