#pragma once
// Shared set-up of the safe-management suites: the backup suites' development backend with its
// fake Google and Drive (BackupTestSupport.h), an account on the backend with this Mac's session,
// the app group's defaults as real files in a folder of the test's own, a window to sign in from,
// and doubles only where the program meets the phone and the main page's view model.

#include <QVariantMap>
#include <QWindow>
#include <deque>
#include <vector>

#include "common/phone/Async.h"
#include "common/uikit/CindralModalAlert.h"
#include "main-app/account/SessionService.h"
#include "main-app/account/UserDefaultsClient.h"
#include "main-app/backup/GoogleDriveService.h"
#include "main-app/backup/UserReducer.h"
#include "main-app/management/ManagementServices.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/store/testing/TestStore.h"
#include "tests/main-app/backup/BackupTestSupport.h"

namespace managementtest {

using backuptest::Json;
using backuptest::run;

inline constexpr const char* authToken = "token-1";
inline constexpr const char* thisMac = "6F1C3A2E-0B7D-4C59-9A3E-2D8F5B1C7E90";
inline constexpr const char* otherMac = "0A9B8C7D-6E5F-4A3B-9C2D-1E0F9A8B7C6D";

// The phone: approves or declines each request, or holds it until the test answers.
class Phone {
public:
    enum class Mode { approve, decline, hold };
    Mode mode = Mode::approve;
    std::vector<cindral::CindralMessageType> asked;
    int linksClosed = 0;
    platform::crypto::SymmetricKey key = platform::crypto::SymmetricKey::generate();

    cindral::PhoneConnection connection() {
        return {[this](cindral::CindralMessageType kind) { return requestKey(kind); }, [this] { ++linksClosed; }};
    }
    cindral::ClientConnection clientConnection() {
        return {[this](cindral::CindralMessageType kind) { return requestKey(kind); }};
    }
    void answer(bool approved) {
        auto pending = held_.front();
        held_.pop_front();
        pending.resolve(approved);
    }
    std::size_t waiting() const { return held_.size(); }

private:
    QCoro::Task<std::optional<platform::crypto::SymmetricKey>> requestKey(cindral::CindralMessageType kind) {
        asked.push_back(kind);
        bool approved = mode == Mode::approve;
        if (mode == Mode::hold) {
            common::Pending<bool> pending;
            held_.push_back(pending);
            approved = co_await pending;
        }
        if (!approved) co_return std::nullopt;
        std::optional<platform::crypto::SymmetricKey> answer = key;  // a copy: the task takes what it returns
        co_return answer;
    }
    std::deque<common::Pending<bool>> held_;
};

// The main page's view model as the backup switch sees it.
struct ViewModel {
    bool isBackupActive = false;
    std::vector<cindral::PopupState> popups;
    cindral::MainPageViewModelClient client() {
        return {[this] { return isBackupActive; }, [this](bool value) { isBackupActive = value; },
                [this](cindral::PopupState state) { popups.push_back(state); }};
    }
};

// The modal alert child at `Member` (actions wrapped in `Case`) as a screen's store goes through
// it: each action received in order, the state changed by the alert's own reducer.
template <auto Member, class Case, class R>
void receiveModal(platform::store::TestStore<R>& store, const uikit::CindralModalAlert::Action& action) {
    store.receive(Case{action},
                  [action](typename R::State& s) { (void)uikit::CindralModalAlert{}.reduce(s.*Member, action); });
}
// After `present` was sent: the card slides and fades in.
template <auto Member, class Case, class R>
void receivePresentation(platform::store::TestStore<R>& store) {
    using M = uikit::CindralModalAlert;
    const M::State initial;
    receiveModal<Member, Case>(store, M::ModalOffsetChanged{initial.alertPresentedPosition, M::presentSpring()});
    receiveModal<Member, Case>(store, M::ModalOpacityChanged{1.0, M::presentFade()});
    receiveModal<Member, Case>(store, M::ScrimOpacityChanged{1.0, M::presentFade()});
}
template <auto Member, class Case, class R>
void receivePresent(platform::store::TestStore<R>& store) {
    receiveModal<Member, Case>(store, uikit::CindralModalAlert::Present{});
    receivePresentation<Member, Case>(store);
}
// After `dismiss` was sent: the card slides and fades out (its return to the start position
// waits half a second on the clock: receiveModalReset).
template <auto Member, class Case, class R>
void receiveDismissal(platform::store::TestStore<R>& store) {
    using M = uikit::CindralModalAlert;
    const M::State initial;
    receiveModal<Member, Case>(store, M::ModalOffsetChanged{initial.alertEndPosition, uikit::Animation::easeInOut()});
    receiveModal<Member, Case>(store, M::ModalOpacityChanged{0.0, uikit::Animation::defaultAnimation()});
    receiveModal<Member, Case>(store, M::ScrimOpacityChanged{0.0, uikit::Animation::defaultAnimation()});
}
template <auto Member, class Case, class R>
void receiveDismiss(platform::store::TestStore<R>& store) {
    receiveModal<Member, Case>(store, uikit::CindralModalAlert::Dismiss{});
    receiveDismissal<Member, Case>(store);
}
template <auto Member, class Case, class R>
void receiveModalReset(platform::store::TestStore<R>& store) {
    using M = uikit::CindralModalAlert;
    store.advance(M::resetDelay);
    receiveModal<Member, Case>(store, M::ModalOffsetChanged{M::State().alertStartPosition, uikit::Animation::none()});
}

// A computer of the account, with what it keeps apart from the others: its keychain, documents
// and defaults folders, Google sign-in, Drive client and name. The fixture's own members make up
// this Mac; ManagementTest::makeComputer makes more, on the same account and Google account.
struct Computer {
    QString deviceId;
    std::shared_ptr<platform::keychain::InMemoryKeychain> keychain;
    QString documents;
    cindral::UserDefaultsClient defaults;
    std::shared_ptr<cindral::GoogleSignIn> signIn;
    cindral::HostNameKey::Value hostName;
    cindral::GoogleDriveService* drive = nullptr;
};

// Another computer: the folders and the Drive client it owns.
struct OtherComputer : Computer {
    QTemporaryDir documentsFolder;
    QTemporaryDir defaultsFolder;
    cindral::GoogleDriveService ownDrive;
};

class ManagementTest : public backuptest::BackupTest {
protected:
    void SetUp() override {
        BackupTest::SetUp();
        ASSERT_TRUE(defaultsFolder.isValid());
        QVariantMap info = platform::Bundle::main().info();
        info.insert(QStringLiteral("TeamIdentifierPrefix"), QStringLiteral("ZRWQ3HNV8B."));
        platform::Bundle::setMain(platform::Bundle(QStringLiteral("/opt/korvi/Cindral.app"), info));
        defaults = cindral::UserDefaultsClient::live(cindral::fileSuiteOpener(defaultsFolder.path()));
        scope.set<cindral::UserDefaultsClientKey>(defaults);
        scope.set<cindral::HostNameKey>([this]() { return hostName; });

        backend->seedAccount(Json{{"token", authToken},
                                  {"userId", "user-1"},
                                  {"deviceLimit", 3},
                                  {"devices", Json::array({Json{{"id", thisMac}, {"name", "This Mac"}}})}});
        ASSERT_TRUE(platform::Dependencies::get<cindral::EnvironmentKeychainKey>().simple->storeData(
            cindral::jsonEncoded(cindral::URLEnvironment{backend->host()}), QStringLiteral("environment")));
        cindral::Session session;
        session.authToken = QString::fromLatin1(authToken);
        session.deviceId = QString::fromLatin1(thisMac);
        cindral::SessionService::setSession(session);
        storeDeviceId(QString::fromLatin1(thisMac));
        makeCurrentUser(QStringLiteral("user-1"));

        window.create();  // the sign-in needs a window to belong to
    }
    void TearDown() override { cindral::SessionService::clear(); }

    // This Mac as a computer among others.
    Computer thisComputer() {
        return Computer{QString::fromLatin1(thisMac),  keychain, documents.path(), defaults, signIn,
                        [this]() { return hostName; }, &drive};
    }
    // Another computer on this account, signed in with its own session and nothing else stored.
    std::unique_ptr<OtherComputer> makeComputer(const char* deviceId, const QString& name) {
        auto computer = std::make_unique<OtherComputer>();
        EXPECT_TRUE(computer->documentsFolder.isValid() && computer->defaultsFolder.isValid());
        computer->deviceId = QString::fromLatin1(deviceId);
        computer->keychain = std::make_shared<platform::keychain::InMemoryKeychain>();
        computer->documents = computer->documentsFolder.path();
        computer->defaults =
            cindral::UserDefaultsClient::live(cindral::fileSuiteOpener(computer->defaultsFolder.path()));
        computer->signIn = std::make_shared<cindral::GoogleSignIn>(browser.opener(*google),
                                                                   testsupport::scaled(std::chrono::seconds(20)));
        computer->hostName = [name]() -> std::optional<QString> { return name; };
        computer->drive = &computer->ownDrive;
        auto store = [&](const char* service, const char* account, const QByteArray& data) {
            EXPECT_TRUE(computer->keychain->set(QString::fromLatin1(service), QString::fromLatin1(account), data));
        };
        store("com.cindral.keychain.environment", "environment",
              cindral::jsonEncoded(cindral::URLEnvironment{backend->host()}));
        store("com.cindral.keychain.device", "Current Device Identifier",
              cindral::jsonEncoded(cindral::Device{computer->deviceId}));
        store("com.cindral.keychain.user", "users",
              cindral::jsonEncoded(
                  cindral::UserList{{cindral::User{QStringLiteral("user-1"), true, std::nullopt, std::nullopt}}}));
        return computer;
    }
    // Points the dependency registry at `computer`: what runs from now on runs on it.
    void actAs(const Computer& computer) {
        using namespace cindral;
        const auto& backing = computer.keychain;
        scope.set<KeychainBackendKey>(backing);
        scope.set<DeviceKeychainKey>(makeKeychainClient<DeviceKeychain>(backing));
        scope.set<SecurityCredentialsKeychainKey>(makeKeychainClient<SecurityCredentialsKeychain>(backing));
        scope.set<UserKeychainKey>(makeKeychainClient<UserKeychain>(backing));
        scope.set<GoogleDriveKeychainKey>(makeKeychainClient<GoogleDriveKeychain>(backing));
        scope.set<EnvironmentKeychainKey>(makeKeychainClient<EnvironmentKeychain>(backing));
        scope.set<PrimeQRKeychainKey>(makeKeychainClient<PrimeQRKeychain>(backing));
        const QString folder = computer.documents;
        scope.set<DocumentsDirectoryKey>([folder]() -> std::optional<QString> { return folder; });
        scope.set<UserDefaultsClientKey>(computer.defaults);
        scope.set<GoogleSignInKey>(computer.signIn);
        scope.set<HostNameKey>(computer.hostName);
        Session session;
        session.authToken = QString::fromLatin1(authToken);
        session.deviceId = computer.deviceId;
        SessionService::setSession(session);
    }

    void storeDeviceId(const QString& id) {
        ASSERT_TRUE(platform::Dependencies::get<cindral::DeviceKeychainKey>().simple->storeData(
            cindral::jsonEncoded(cindral::Device{id}), QStringLiteral("Current Device Identifier")));
    }
    void removeDeviceId() {
        (void)platform::Dependencies::get<cindral::DeviceKeychainKey>().simple->removeItem(
            QStringLiteral("Current Device Identifier"));
    }
    void seedDevices(const Json& devices, int limit = 3) {
        backend->seedAccount(
            Json{{"token", authToken}, {"userId", "user-1"}, {"deviceLimit", limit}, {"devices", devices}});
    }
    Json devicesOnBackend() {
        for (const auto& account : backend->accounts())
            if (account.value("token", "") == authToken) return account.value("devices", Json());
        return Json();
    }
    std::vector<devbackend::testing::RecordedRequest> backendRequests(const QString& path) {
        std::vector<devbackend::testing::RecordedRequest> found;
        for (auto& request : backend->requests())
            if (request.path.startsWith(path)) found.push_back(std::move(request));
        return found;
    }

    // Every key of the app group's suite with its value, as the files hold them.
    QVariantMap storedDefaults() {
        auto suite = cindral::fileSuiteOpener(defaultsFolder.path())(*cindral::AppGroup::appGroupIdentifier());
        QVariantMap values;
        for (const QString& key : suite->keys()) values.insert(key, suite->value(key).value_or(QVariant()));
        return values;
    }
    void storeDefault(const QString& key, const QVariant& value) {
        auto suite = cindral::fileSuiteOpener(defaultsFolder.path())(*cindral::AppGroup::appGroupIdentifier());
        suite->setValue(key, value);
        suite->sync();
    }

    // Waits until the user child has stored Google's tokens for the current user; the action
    // that stored them.
    cindral::UserReducer::StoreGoogleTokens storedTokens() {
        EXPECT_TRUE(testsupport::waitUntil(
            [&] {
                auto user = users().currentUser();
                return user && user->googleRefreshToken;
            },
            std::chrono::seconds(30)));
        auto user = users().currentUser();
        if (!user || !user->googleRefreshToken || !user->googleAccessToken) return {};
        return {*user->googleRefreshToken, *user->googleAccessToken};
    }

    QTemporaryDir defaultsFolder;
    cindral::UserDefaultsClient defaults;
    std::optional<QString> hostName = QStringLiteral("studio");
    Phone phone;
    ViewModel viewModel;
    platform::NotificationCenter notifications;
    cindral::GoogleDriveService drive;
    QWindow window;
};

}  // namespace managementtest
