#pragma once
// The welcome interactor: the one object of the process that holds the safe's readiness, the
// safe key as the phone last gave it, and the items whose restore from the backup failed. The app
// makes it at start-up; the entry flow keeps it in its state and every other holder gets the same
// object. It asks the phone for the key, records whether the user's manifest exists, marks the
// safe ready and starts a new, empty safe.
//
// The key lives only in memory, in wiping storage, and is never logged. It is set and cleared on
// the thread the interactor belongs to (the main thread): a key request that comes back on
// another thread returns here before it stores the answer.
//
// Published values are Qt properties with change signals; the key and the failed items are plain
// values that notify nobody.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "main-app/account/KeychainClients.h"
#include "main-app/account/UserDefaultsClient.h"
#include "main-app/phone/CindralMessageType.h"
#include "main-app/safe/SecureFolderItem.h"
#include "main-app/safe/controller/ControllerServices.h"
#include "main-app/safe/format/LockState.h"
#include "platform/crash/CrashReporter.h"
#include "platform/crypto/SymmetricKey.h"

namespace cindral {

class WelcomeInteractor : public QObject, public EntryInteractor {
    Q_OBJECT
    Q_PROPERTY(bool isManifestExist READ isManifestExist NOTIFY isManifestExistChanged)
    Q_PROPERTY(bool isReady READ isReady NOTIFY isReadyChanged)
    Q_PROPERTY(bool canUnlock READ canUnlock NOTIFY canUnlockChanged)
    Q_PROPERTY(bool needToCreateManifest READ needToCreateManifest NOTIFY needToCreateManifestChanged)
    Q_PROPERTY(bool isNewStorage READ isNewStorage NOTIFY isNewStorageChanged)
    Q_PROPERTY(int lockState READ lockStateValue NOTIFY lockStateChanged)

public:
    // What the interactor works with.
    struct Services {
        ClientConnection clientConnection;  // the phone's approval and key
        UserKeychain userKeychain;
        UserDefaultsClient userDefaults;  // the app group's suite
        // Turns the backup off through the app-wide main page view model.
        std::function<void()> disableBackup;
        // Creates this Mac's backup folder in Drive anew; the failure, if any.
        std::function<QCoro::Task<std::optional<platform::crash::ReportedError>>()> createNewBackup;

        // The connection service, keychain and defaults of the dependency registry, the app-wide
        // main page view model and the Drive backup service.
        static Services live();
    };

    explicit WelcomeInteractor(Services services = Services::live(), QObject* parent = nullptr);
    ~WelcomeInteractor() override;

    bool isManifestExist() const { return isManifestExist_; }
    bool isReady() const { return isReady_; }
    bool canUnlock() const { return canUnlock_; }
    bool needToCreateManifest() const override { return needToCreateManifest_; }
    bool isNewStorage() const { return isNewStorage_; }
    LockState lockState() const { return lockState_; }
    int lockStateValue() const { return int(lockState_); }
    SecureFolderItemList failedRestoreRemoteFiles() const override { return failedRestoreRemoteFiles_; }
    const std::optional<platform::crypto::SymmetricKey>& key() const { return key_; }

    void setCanUnlock(bool value);
    void setNeedToCreateManifest(bool value);
    void setLockState(LockState value);
    void setFailedRestoreRemoteFiles(SecureFolderItemList items) { failedRestoreRemoteFiles_ = std::move(items); }
    // The safe a replacement restored came back from an older whole backup (none: from the newest).
    void setRestoredFromOlderBackup(std::optional<OlderBackupRestore> older) {
        restoredFromOlderBackup_ = std::move(older);
    }
    std::optional<OlderBackupRestore> takeRestoredFromOlderBackup() override {
        return std::exchange(restoredFromOlderBackup_, std::nullopt);
    }
    // Stores or drops the key. Call on the interactor's thread.
    void setKey(std::optional<platform::crypto::SymmetricKey> key);
    // The main window clears it on its first appearance after a new safe was set up.
    void setIsNewStorage(bool value);

    // Forgets readiness, the failed items and an older backup's restore; the key and the lock
    // state stay.
    void reset();
    // Asks the phone for the key with an approval request of this kind and keeps the answer (none
    // when no key came) in key().
    QCoro::Task<> requestKey(CindralMessageType kind);
    // Looks up whether the current user's manifest exists; then the safe counts as ready.
    QCoro::Task<> checkManifest();
    // The safe can be unlocked: new (lock state initial) or found (lock state unlocking). Copies
    // "newAccount" to "oldAccount" after the published values have changed.
    void setReady(bool isNewStorage);
    // A new manifest was written: the safe exists and can be unlocked.
    void markManifestExists();
    // Empties the user's safe folder and turns the backup off (through the view model unless the
    // account is the one the safe was last made ready for).
    void prepareNewStorage();
    // Starts a new, empty safe under `key`: prepares the storage, writes an empty manifest and,
    // for a user signed in to Google, creates the backup folder anew. Failures are reported
    // ("Unable to create new backup - …"), never thrown.
    QCoro::Task<> createNewManifest(platform::crypto::SymmetricKey key) override;

    // Readiness, failed items, an older backup's restore and key; the lock state and isNewStorage
    // take no part.
    bool operator==(const WelcomeInteractor& other) const;

signals:
    void isManifestExistChanged();
    void isReadyChanged();
    void canUnlockChanged();
    void needToCreateManifestChanged();
    void isNewStorageChanged();
    void lockStateChanged();

private:
    void setManifestExist(bool value);
    void setIsReady(bool value);
    void copyNewAccountToOldAccount();

    Services services_;
    bool isManifestExist_ = false;
    bool isReady_ = false;
    bool canUnlock_ = false;
    bool needToCreateManifest_ = false;
    bool isNewStorage_ = false;
    LockState lockState_ = LockState::initial;
    SecureFolderItemList failedRestoreRemoteFiles_;
    std::optional<OlderBackupRestore> restoredFromOlderBackup_;
    std::optional<platform::crypto::SymmetricKey> key_;
};

// Equality of optional interactors as the entry state compares them: both none, or both present
// and equal.
bool sameInteractor(const std::shared_ptr<WelcomeInteractor>& a, const std::shared_ptr<WelcomeInteractor>& b);

}  // namespace cindral
