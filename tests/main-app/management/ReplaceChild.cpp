// A helper for the replacement's crash test: Cindral's replace-a-device Drive step, run in a
// process of its own against the development backend, so the test can kill it with SIGKILL at a
// chosen step. Its argument is a JSON file with what the test's process holds in memory (the
// keychain's items, the bundle's keys, the key the phone approved with) and where the files are.
// It prints "started" once the step runs and "finished <alert|handed over>" when it ends by itself.

#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUuid>
#include <cstdio>

#include "main-app/account/JsonCoding.h"
#include "main-app/account/KeychainClients.h"
#include "main-app/account/NetworkAccess.h"
#include "main-app/account/SessionService.h"
#include "main-app/account/UserDefaultsClient.h"
#include "main-app/management/ManageYourSafeReducer.h"
#include "main-app/management/ManagementServices.h"
#include "main-app/safe/SecureFolderService.h"
#include "platform/bundle/Bundle.h"
#include "platform/deps/Dependencies.h"
#include "platform/keychain/KeychainStore.h"
#include "platform/store/Store.h"

namespace {

// Flushes each line at once. The parent may kill this process with SIGKILL right after "started",
// and a line still in the buffer would then be lost.
void say(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // Uses the offscreen platform unless one is set, so the helper runs without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Exit codes: 2 for a missing argument, an unopenable file or a bad key, 3 when no key is
    // obtained, and 4 after the time limit. Otherwise the code is exec()'s result, 0 after quit().
    if (argc < 2) return 2;
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) return 2;
    // A file that is not JSON gives an empty object, so each text() is then an empty string rather
    // than an error.
    const QJsonObject config = QJsonDocument::fromJson(file.readAll()).object();
    auto text = [&](const char* key) { return config.value(QLatin1String(key)).toString(); };

    using namespace cindral;
    // Everything set on this scope (the keychain, the documents path, the defaults and the host
    // name) lasts for the whole run.
    platform::DependencyScope scope{platform::DependencyMode::test};
    scope.set<KeychainBackendKey>(std::make_shared<platform::keychain::InMemoryKeychain>());
    const QString documents = text("documents");
    scope.set<DocumentsDirectoryKey>([documents]() -> std::optional<QString> { return documents; });
    platform::Bundle::setMain(
        platform::Bundle(QStringLiteral("/opt/korvi/Cindral.app"), config.value(QLatin1String("info")).toObject().toVariantMap()));
    const UserDefaultsClient defaults = UserDefaultsClient::live(fileSuiteOpener(text("defaults")));
    scope.set<UserDefaultsClientKey>(defaults);
    const QString hostName = text("hostName");
    scope.set<HostNameKey>([hostName]() -> std::optional<QString> { return hostName; });
    // Adds the CA file given in the config to the certificates trusted for connections.
    setExtraCaCertificateFiles({text("caFile")});

    (void)platform::Dependencies::get<EnvironmentKeychainKey>().simple->storeData(
        jsonEncoded(URLEnvironment{text("backendHost")}), QStringLiteral("environment"));
    (void)platform::Dependencies::get<DeviceKeychainKey>().simple->storeData(
        jsonEncoded(Device{text("deviceId")}), QStringLiteral("Current Device Identifier"));
    // The session and the current user are stored before the step, so its requests go out as the
    // test's user with its tokens.
    Session session;
    session.authToken = text("authToken");
    session.deviceId = text("deviceId");
    SessionService::setSession(session);
    const UserKeychain users = platform::Dependencies::get<UserKeychainKey>();
    users.saveCurrentUser(User{text("userId"), true, text("refreshToken"), text("accessToken")});

    // keyHex is hex-decoded. If fromBytes rejects the bytes, the process exits with 2.
    const auto parsed = platform::crypto::SymmetricKey::fromBytes(QByteArray::fromHex(text("keyHex").toLatin1()));
    if (!parsed) return 2;
    const platform::crypto::SymmetricKey key = *parsed;
    WelcomeInteractor::Services services;
    // This connection returns the configured key for every message type, without waiting on
    // anything.
    services.clientConnection = ClientConnection{
        [key](CindralMessageType) -> QCoro::Task<std::optional<platform::crypto::SymmetricKey>> { co_return key; }};
    services.userKeychain = users;
    services.userDefaults = defaults;
    auto interactor = std::make_shared<WelcomeInteractor>(services);
    // Blocks until the key request finishes. An interactor still without a key ends the process
    // with 3.
    QCoro::waitFor(interactor->requestKey(CindralMessageType::replaceSafe));
    if (!interactor->key()) return 3;

    ManageYourSafeReducer::State state = ManageYourSafeReducer::State::make({});
    state.interactor = interactor;
    const QJsonObject device = config.value(QLatin1String("device")).toObject();
    state.currentDevice = UserDevice{device.value(QLatin1String("name")).toString(),
                                     QUuid::fromString(device.value(QLatin1String("id")).toString()),
                                     device.value(QLatin1String("cloudEmail")).toString()};
    state.isLoading = true;  // as the sign-in step leaves it
    // Runs the live reducer, so the Drive step makes real requests to the backend in the config.
    platform::store::Store<ManageYourSafeReducer> store(state, ManageYourSafeReducer::live());
    store.send(ManageYourSafeReducer::ReplaceDeviceInGoogleDrive{});
    say("started");

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        // isLoading stays true while the step runs. Once it clears, a set alert means the step
        // ended on an alert, and no alert means the device was handed over.
        if (store.state().isLoading) return;
        say(store.state().alert ? "finished alert" : "finished handed over");
        app.quit();
    });
    poll.start(20);
    // After three minutes the process exits with 4 if the step has not ended.
    QTimer::singleShot(std::chrono::minutes(3), &app, [&] { app.exit(4); });  // bounded
    return app.exec();
}
