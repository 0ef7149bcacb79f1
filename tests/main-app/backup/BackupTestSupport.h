#pragma once
// Shared set-up of the backup suites: the development backend with its fake Google and Drive
// (started once per suite), Cindral's bundle pointed at it, an in-memory keychain, a documents
// folder of the test's own, captured log lines and crash reports, and a browser that follows the
// sign-in page's redirect.

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QTemporaryDir>
#include <QWindow>
#include <future>
#include <memory>

#include "main-app/account/KeychainClients.h"
#include "main-app/account/NetworkAccess.h"
#include "main-app/backup/AuthenticationService.h"
#include "main-app/backup/GoogleConfiguration.h"
#include "main-app/backup/GoogleSignIn.h"
#include "main-app/backup/ManifestUploadsInDoubt.h"
#include "main-app/safe/SecureFolderService.h"
#include "platform/bundle/Bundle.h"
#include "platform/crash/CrashReporter.h"
#include "platform/deps/Dependencies.h"
#include "platform/keychain/KeychainStore.h"
#include "platform/log/SystemLog.h"
#include "tests/support/TestSupport.h"
#include "tools/dev-backend/testing/DevBackend.h"
#include "tools/dev-backend/testing/FakeGoogle.h"

namespace backuptest {

using devbackend::testing::BrowserVisit;
using devbackend::testing::DevBackend;
using devbackend::testing::FakeGoogle;
using Json = nlohmann::json;

inline constexpr const char* clientId = "cindral-test.apps.example";

template <class T>
T run(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}
inline void run(QCoro::Task<>&& task) { QCoro::waitFor(std::move(task)); }

// The clock of the record of manifest uploads in doubt, for as long as it lives: `now`, which a
// test moves on, starting at the system's time. The landing bound is the record's own hour.
struct RecordClock {
    QDateTime now = QDateTime::currentDateTimeUtc();
    RecordClock() { cindral::ManifestUploadsInDoubt::setClock([this] { return now; }); }
    ~RecordClock() { cindral::ManifestUploadsInDoubt::setClock({}); }
    RecordClock(const RecordClock&) = delete;
    RecordClock& operator=(const RecordClock&) = delete;
};

// Plays the user's browser: every page the app opens is visited on a thread of its own. A test
// may change where the sign-in page sends the browser back to.
struct TestBrowser {
    std::function<QString(const QString&)> alter;
    std::vector<QUrl> opened;
    std::vector<std::future<BrowserVisit>> visits;
    bool opens = true;  // false: the page never loads (the user walked away)

    cindral::GoogleSignIn::BrowserOpener opener(FakeGoogle& google) {
        return [this, &google](const QUrl& url) {
            opened.push_back(url);
            if (opens) visits.push_back(google.visit(url, alter));
            return true;
        };
    }
    // The visit's outcome once it has ended (the event loop runs meanwhile).
    BrowserVisit lastVisit() {
        EXPECT_FALSE(visits.empty());
        if (visits.empty()) return {};
        auto& visit = visits.back();
        testsupport::waitUntil([&] { return visit.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return visit.get();
    }
};

class BackupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        backend = new DevBackend;
        QString error;
        ASSERT_TRUE(backend->start(&error)) << error.toStdString();
        google = new FakeGoogle(*backend);
        cindral::setExtraCaCertificateFiles({backend->caFile()});
    }
    static void TearDownTestSuite() {
        delete google;
        delete backend;
        google = nullptr;
        backend = nullptr;
        cindral::setExtraCaCertificateFiles({});
    }

    void SetUp() override {
        ASSERT_NE(backend, nullptr);
        ASSERT_TRUE(documents.isValid());
        backend->reset();
        google->reset();
        google->settings(Json{{"clientId", clientId}});
        QVariantMap info{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.dravik.Cindral")},
                         {QStringLiteral("CFBundleName"), QStringLiteral("Cindral")},
                         {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0")},
                         {QStringLiteral("CFBundleVersion"), QStringLiteral("1")}};
        const auto keys = google->infoKeys(QString::fromLatin1(clientId));
        for (auto it = keys.begin(); it != keys.end(); ++it) info.insert(it.key(), it.value());
        platform::Bundle::setMain(platform::Bundle(QStringLiteral("/opt/korvi/Cindral.app"), info));
        scope.set<cindral::KeychainBackendKey>(keychain);
        const QString folder = documents.path();
        scope.set<cindral::DocumentsDirectoryKey>([folder]() -> std::optional<QString> { return folder; });
        signIn = std::make_shared<cindral::GoogleSignIn>(browser.opener(*google),
                                                         testsupport::scaled(std::chrono::seconds(20)));
        scope.set<cindral::GoogleSignInKey>(signIn);
    }

    cindral::UserKeychain users() const { return platform::Dependencies::get<cindral::UserKeychainKey>(); }

    // Empties every account's Drive (a folder goes with what it holds).
    void clearDrive() {
        for (const auto& item : google->driveItems())
            if (item.parents.contains(QStringLiteral("appDataFolder"))) google->remove(item.id);
    }

    // Stores `userId` as the current user.
    void makeCurrentUser(const QString& userId) {
        users().saveCurrentUser(cindral::User{userId, true, std::nullopt, std::nullopt});
    }

    // Signs in through the whole flow (browser included) and stores the tokens for the current user.
    cindral::GoogleUser signInAndStoreTokens() {
        std::optional<cindral::GoogleUser> user;
        std::optional<cindral::GoogleSignInError> error;
        bool done = false;
        // The sign-in of the computer the registry points at.
        platform::Dependencies::get<cindral::GoogleSignInKey>()->signIn(
            nullptr, std::nullopt, {QString::fromLatin1(cindral::driveAppDataScope)},
            [&](std::optional<cindral::GoogleUser> u, std::optional<cindral::GoogleSignInError> e) {
                user = std::move(u);
                error = std::move(e);
                done = true;
            });
        EXPECT_TRUE(testsupport::waitUntil([&] { return done; }, std::chrono::seconds(20)));
        EXPECT_TRUE(user) << (error ? error->description.toStdString() : std::string("no answer"));
        if (!user) return {};
        auto current = users().currentUser();
        EXPECT_TRUE(current);
        if (current) users().updateUser(cindral::User{current->userId, true, user->refreshToken, user->accessToken});
        return *user;
    }

    // Drive's requests as the fake recorded them (paths under /drive and /upload).
    std::vector<devbackend::testing::RecordedRequest> driveRequests() {
        std::vector<devbackend::testing::RecordedRequest> found;
        for (auto& request : backend->requests())
            if (request.path.startsWith(QStringLiteral("/drive/")) ||
                request.path.startsWith(QStringLiteral("/upload/")))
                found.push_back(std::move(request));
        return found;
    }

    platform::log::ScopedLogCapture logs;
    platform::crash::ScopedCrashRecorder crashes;
    platform::DependencyScope scope{platform::DependencyMode::test};
    std::shared_ptr<platform::keychain::InMemoryKeychain> keychain =
        std::make_shared<platform::keychain::InMemoryKeychain>();
    QTemporaryDir documents;
    TestBrowser browser;
    std::shared_ptr<cindral::GoogleSignIn> signIn;

    static DevBackend* backend;
    static FakeGoogle* google;
};

inline DevBackend* BackupTest::backend = nullptr;
inline FakeGoogle* BackupTest::google = nullptr;

}  // namespace backuptest

// Suites that also include the safe controller's doubles get this from there.
#ifndef BACKUPTEST_NO_QSTRING_PRINTER
#include <ostream>
// Several test support headers offer it; one definition is kept.
#ifndef KORVI_TEST_QSTRING_PRINTTO
#define KORVI_TEST_QSTRING_PRINTTO
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
#endif
#endif

// A moment as a failed expectation shows it.
#ifndef KORVI_TEST_QDATETIME_PRINTTO
#define KORVI_TEST_QDATETIME_PRINTTO
#include <QDateTime>
#include <ostream>
inline void PrintTo(const QDateTime& moment, std::ostream* out) {
    *out << moment.toString(Qt::ISODateWithMs).toStdString();
}
#endif
