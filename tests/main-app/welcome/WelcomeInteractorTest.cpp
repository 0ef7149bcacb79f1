// The welcome interactor over real files and an in-memory keychain and suite; the phone is a script.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QThread>
#include <thread>

#include "common/phone/Async.h"
#include "main-app/welcome/WelcomeInteractor.h"
#include "tests/main-app/shell/ShellTestSupport.h"
#include "tests/support/TestSupport.h"

namespace welcome_interactor_test {  // this file's own names, apart from its unity batch's

using namespace cindral;
using platform::crypto::SymmetricKey;
using shelltest::safeKey;

namespace {

// Wraps a known answer in a task, so the fake phone answers with whatever the fixture held when
// the request was made; the optional is taken by value, so changing phoneAnswer later does not
// reach a request already made.
QCoro::Task<std::optional<SymmetricKey>> answer(std::optional<SymmetricKey> key) { co_return key; }

// Tests build interactors from services(). The fields below script the phone and the backup and
// record what was asked, so a test sets them before the call they affect and resets the counters
// between table cases.
class WelcomeInteractorTest : public ::testing::Test {
protected:
    WelcomeInteractor::Services services() {
        WelcomeInteractor::Services made;
        // Captures this, so the fixture must outlive every interactor built from these services;
        // each request appends its kind to requests before answering.
        made.clientConnection.requestKey = [this](CindralMessageType kind) {
            requests.push_back(kind);
            return answer(phoneAnswer);
        };
        made.userKeychain = env.client<UserKeychain>();
        made.userDefaults = env.defaults();
        made.disableBackup = [this] { ++backupDisabled; };
        // Counts each attempt and completes with backupFailure, which stays empty unless a test
        // sets it, so a test can script a failing backup.
        made.createNewBackup = [this]() -> QCoro::Task<std::optional<platform::crash::ReportedError>> {
            ++backupsCreated;
            co_return backupFailure;
        };
        return made;
    }
    // Reads the suite directly rather than through the interactor and gives nullopt for an absent
    // key, so a removed marker is told apart from an empty one.
    std::optional<QString> stored(UserDefaultsKey key) const {
        auto value = env.suite->value(rawValue(key));
        if (!value) return std::nullopt;
        return value->toString();
    }
    // The safe folder of the user that env.storeCurrentUser("user-1") makes current.
    QString userFolder() const { return QDir(env.documents.path()).filePath("user-1"); }

    shelltest::ShellEnvironment env;
    std::optional<SymmetricKey> phoneAnswer;
    std::vector<CindralMessageType> requests;
    int backupDisabled = 0;
    int backupsCreated = 0;
    std::optional<platform::crash::ReportedError> backupFailure;
};

TEST_F(WelcomeInteractorTest, StartsWithNothingReadyAndNoKey) {
    WelcomeInteractor interactor(services());
    EXPECT_FALSE(interactor.isManifestExist() || interactor.isReady() || interactor.canUnlock() ||
                 interactor.needToCreateManifest() || interactor.isNewStorage());
    EXPECT_EQ(interactor.lockState(), LockState::initial);
    EXPECT_FALSE(interactor.key());
    EXPECT_TRUE(interactor.failedRestoreRemoteFiles().empty());
}

TEST_F(WelcomeInteractorTest, SetReadyChoosesTheLockStateAndCopiesTheAccountMarker) {
    struct Case {
        bool isNewStorage;
        std::optional<QString> newAccount;
        LockState lockState;
    };
    // Each case rewrites the suite and builds a fresh interactor. oldAccount starts as "earlier",
    // so the final check shows it replaced by the new marker, or removed when newAccount is
    // absent; only storage that isn't new moves the lock state to unlocking.
    for (const Case& c :
         {Case{true, QString("Ana"), LockState::initial}, Case{false, QString("Ana"), LockState::unlocking},
          Case{true, std::nullopt, LockState::initial}}) {
        env.suite->setValue("oldAccount", "earlier");
        if (c.newAccount)
            env.suite->setValue("newAccount", *c.newAccount);
        else
            env.suite->remove("newAccount");
        WelcomeInteractor interactor(services());
        interactor.setReady(c.isNewStorage);
        EXPECT_TRUE(interactor.canUnlock());
        EXPECT_TRUE(interactor.isReady());
        EXPECT_EQ(interactor.isNewStorage(), c.isNewStorage);
        EXPECT_EQ(interactor.lockState(), c.lockState);
        // An absent marker removes the old one as well.
        EXPECT_EQ(stored(UserDefaultsKey::oldAccount), c.newAccount) << c.isNewStorage;
    }
}

TEST_F(WelcomeInteractorTest, ObserversSeeTheReadyValuesBeforeTheMarkerIsCopied) {
    env.suite->setValue("newAccount", "Ana");
    WelcomeInteractor interactor(services());
    // Starts at a value no branch produces, so a signal that never fires fails the check below
    // instead of passing as nullopt.
    std::optional<QString> markerWhenReady = QString("unset");
    QObject::connect(&interactor, &WelcomeInteractor::lockStateChanged,
                     [&] { markerWhenReady = stored(UserDefaultsKey::oldAccount); });
    // The slot runs inside setReady: seeing no marker there and "Ana" afterwards shows the copy
    // comes after the notification.
    interactor.setReady(false);
    EXPECT_EQ(markerWhenReady, std::nullopt);
    EXPECT_EQ(stored(UserDefaultsKey::oldAccount), QString("Ana"));
}

TEST_F(WelcomeInteractorTest, ResetForgetsReadinessButKeepsKeyAndLockState) {
    phoneAnswer = safeKey();
    WelcomeInteractor interactor(services());
    // A key is fetched and held before reset, to show reset keeps it.
    QCoro::waitFor(interactor.requestKey(CindralMessageType::connectCindral));
    interactor.setReady(false);
    interactor.setNeedToCreateManifest(true);
    // A one-element list whose element is null, only so the list is non-empty before reset.
    interactor.setFailedRestoreRemoteFiles({nullptr});
    interactor.reset();
    EXPECT_FALSE(interactor.isManifestExist() || interactor.isReady() || interactor.canUnlock() ||
                 interactor.needToCreateManifest() || interactor.isNewStorage());
    EXPECT_TRUE(interactor.failedRestoreRemoteFiles().empty());
    EXPECT_EQ(interactor.key(), safeKey());
    EXPECT_EQ(interactor.lockState(), LockState::unlocking);
}

TEST_F(WelcomeInteractorTest, AKeyRequestKeepsTheAnswerAndAFailedOneDropsAHeldKey) {
    WelcomeInteractor interactor(services());
    phoneAnswer = safeKey();
    QCoro::waitFor(interactor.requestKey(CindralMessageType::connectCindral));
    EXPECT_EQ(interactor.key(), safeKey());
    // With the scripted answer cleared the second request fails, and the check below shows the
    // held key is dropped rather than kept.
    phoneAnswer.reset();
    QCoro::waitFor(interactor.requestKey(CindralMessageType::unlock));
    EXPECT_FALSE(interactor.key());
    EXPECT_EQ(requests,
              (std::vector<CindralMessageType>{CindralMessageType::connectCindral, CindralMessageType::unlock}));
}

// The phone's answer may come back on another thread; the key is stored on the interactor's own.
TEST_F(WelcomeInteractorTest, AnAnswerFromAnotherThreadIsStoredOnTheInteractorsThread) {
    QSemaphore go;
    std::thread worker;
    // Awaiting this suspends the coroutine and resumes it on a new std::thread once go is
    // released, so the key below is produced off the interactor's thread.
    struct OnWorker {
        QSemaphore* go;
        std::thread* worker;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) {
            *worker = std::thread([go = go, handle] {
                go->acquire();
                handle.resume();
            });
        }
        void await_resume() const noexcept {}
    };
    auto services = this->services();
    services.clientConnection.requestKey = [&](CindralMessageType) -> QCoro::Task<std::optional<SymmetricKey>> {
        co_await OnWorker{&go, &worker};
        co_return safeKey('w');
    };
    WelcomeInteractor interactor(services);
    QThread* finishedOn = nullptr;
    // The callback records the thread the interactor's task finishes on; comparing it with
    // interactor.thread() shows the answer was brought back there.
    common::startTask(interactor.requestKey(CindralMessageType::connectCindral),
                      [&] { finishedOn = QThread::currentThread(); });
    go.release();
    ASSERT_TRUE(testsupport::waitUntil([&] { return finishedOn != nullptr; }));
    // Joined before the std::thread leaves scope, since destroying a joinable std::thread ends the
    // program.
    worker.join();
    EXPECT_EQ(finishedOn, interactor.thread());
    EXPECT_EQ(interactor.key(), safeKey('w'));
}

TEST_F(WelcomeInteractorTest, CheckManifestLooksAtTheCurrentUsersSafe) {
    env.storeCurrentUser("user-1");
    WelcomeInteractor interactor(services());
    // With no manifest file yet, the check still marks the interactor ready; only existence is
    // false.
    QCoro::waitFor(interactor.checkManifest());
    EXPECT_FALSE(interactor.isManifestExist());
    EXPECT_TRUE(interactor.isReady());

    // An empty file with the manifest's name is enough for the second check to report it existing.
    QFile manifest(QDir(userFolder()).filePath("manifest.archive"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.close();
    QCoro::waitFor(interactor.checkManifest());
    EXPECT_TRUE(interactor.isManifestExist());
}

TEST_F(WelcomeInteractorTest, PreparingNewStorageEmptiesTheSafeAndTurnsTheBackupOffUnlessTheAccountIsTheSame) {
    struct Case {
        const char* name;
        std::optional<QString> newAccount;
        std::optional<QString> oldAccount;
        int disabled;
    };
    // The backup is left on only when both markers are present and equal; an absent marker on
    // either side counts as another account.
    const Case cases[] = {
        {"same account", QString("Ana"), QString("Ana"), 0},
        {"another account", QString("Ana"), QString("Ben"), 1},
        {"no earlier account", QString("Ana"), std::nullopt, 1},
        {"no markers", std::nullopt, std::nullopt, 1},
    };
    env.storeCurrentUser("user-1");
    for (const Case& c : cases) {
        // Each case recreates the folder and a leftover file, since the previous case's
        // prepareNewStorage emptied it.
        ASSERT_TRUE(QDir().mkpath(userFolder()));
        QFile old(QDir(userFolder()).filePath("0A.archive"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.close();
        env.suite->setValue("isBackupActive", true);
        for (auto [key, value] : {std::pair{"newAccount", c.newAccount}, std::pair{"oldAccount", c.oldAccount}}) {
            if (value)
                env.suite->setValue(key, *value);
            else
                env.suite->remove(key);
        }
        backupDisabled = 0;
        WelcomeInteractor interactor(services());
        interactor.prepareNewStorage();
        EXPECT_EQ(backupDisabled, c.disabled) << c.name;
        // The default here is true, so this passes only if the flag was stored as false, not
        // merely removed.
        EXPECT_FALSE(env.suite->boolValue("isBackupActive", true)) << c.name;
        EXPECT_TRUE(QDir(userFolder()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            << c.name;
    }
}

TEST_F(WelcomeInteractorTest, ANewManifestOpensUnderTheKeyAndMarksTheSafeExisting) {
    struct Case {
        const char* name;
        std::optional<QString> refreshToken;
        int backups;
    };
    // A refresh token for the current user is what makes a new safe also create a backup: no
    // attempt without it, one with it.
    for (const Case& c :
         {Case{"no Google sign-in", std::nullopt, 0}, Case{"signed in to Google", QString("refresh"), 1}}) {
        env.storeCurrentUser("user-1", c.refreshToken);
        backupsCreated = 0;
        WelcomeInteractor interactor(services());
        interactor.setNeedToCreateManifest(true);
        QCoro::waitFor(interactor.createNewManifest(safeKey()));
        // Polls because isManifestExist may turn true after the awaited call has returned.
        ASSERT_TRUE(testsupport::waitUntil([&] { return interactor.isManifestExist(); })) << c.name;
        EXPECT_TRUE(interactor.canUnlock());
        EXPECT_FALSE(interactor.needToCreateManifest());
        // Reading the manifest back with the same key shows it was written under that key and
        // starts with no items.
        auto manifest = SecureFolderService::readManifest(safeKey(), false);
        ASSERT_TRUE(manifest) << c.name;
        EXPECT_TRUE((*manifest)->items().empty());
        EXPECT_EQ(backupsCreated, c.backups) << c.name;
        EXPECT_TRUE(env.crashes.events().empty()) << c.name;
    }
}

TEST_F(WelcomeInteractorTest, FailuresOfANewSafeAreReportedAndNeverThrown) {
    // The backup folder cannot be made: the safe itself is there all the same.
    env.storeCurrentUser("user-1", QString("refresh"));
    // The scripted backup fails, yet the manifest is still expected; the failure shows up as two
    // crash events, the reported error itself and then a message wrapping its description.
    backupFailure = platform::crash::ReportedError{"DriveError", "quotaExceeded"};
    {
        WelcomeInteractor interactor(services());
        QCoro::waitFor(interactor.createNewManifest(safeKey()));
        ASSERT_TRUE(testsupport::waitUntil([&] { return interactor.isManifestExist(); }));
        auto events = env.crashes.events();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].error.description, "quotaExceeded");
        EXPECT_TRUE(
            events[1].message.startsWith("quotaExceeded\nMessage: Unable to create new backup - quotaExceeded\n"))
            << events[1].message.toStdString();
    }
    // No current user, so no safe folder: nothing is written and the flags stay.
    env.crashes.recorder().clear();
    // Removing every entry under the user keychain service leaves no current user; the first
    // part's events were cleared so the checks below see only this run.
    ASSERT_TRUE(env.keychain->removeAll(UserKeychain::service));
    WelcomeInteractor interactor(services());
    QCoro::waitFor(interactor.createNewManifest(safeKey()));
    // Lets queued updates land before checking that the flags stayed false.
    QCoreApplication::processEvents();
    EXPECT_FALSE(interactor.isManifestExist());
    EXPECT_FALSE(interactor.canUnlock());
    auto events = env.crashes.events();
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(events.back().message.contains("Unable to create new backup - "))
        << events.back().message.toStdString();
}

TEST_F(WelcomeInteractorTest, EqualityLeavesOutTheLockStateAndNewStorageButNotTheKey) {
    WelcomeInteractor a(services());
    WelcomeInteractor b(services());
    b.setLockState(LockState::locked);
    // A differing lock state alone keeps the two equal.
    EXPECT_TRUE(a == b);
    a.setReady(true);
    b.setReady(false);
    EXPECT_TRUE(a == b) << "isNewStorage and the lock state differ only";
    phoneAnswer = safeKey();
    // From here only keys change: a held key against none differs, two different keys differ,
    // equal keys restore equality.
    QCoro::waitFor(a.requestKey(CindralMessageType::connectCindral));
    EXPECT_FALSE(a == b);
    phoneAnswer = safeKey('x');
    QCoro::waitFor(b.requestKey(CindralMessageType::connectCindral));
    EXPECT_FALSE(a == b);
    phoneAnswer = safeKey();
    QCoro::waitFor(b.requestKey(CindralMessageType::connectCindral));
    EXPECT_TRUE(a == b);
    // Both have canUnlock true from setReady, so clearing it on one side makes them differ.
    b.setCanUnlock(false);
    EXPECT_FALSE(a == b);
}

}  // namespace

}  // namespace welcome_interactor_test
