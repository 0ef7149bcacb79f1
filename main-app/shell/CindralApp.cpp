/*
 * Launches Cindral and shows its one window. StartUp::live binds each start-up step to its live
 * service; start() runs fonts and localization, then the Secret Service check that can end the
 * launch, then the interactor, the updater, the crash reporter, the first-run housekeeping and the
 * plaintext sweep. Only after those does it build the entry view and load the QML window, which
 * gets the entry view, the update view and the app as initial properties. windowShown runs each
 * time the window becomes visible, and showAbout fills the About text from the bundle's version
 * keys.
 */
#include "main-app/shell/CindralApp.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QDir>
#include <QFontDatabase>
#include <QMessageBox>
#include <QQuickWindow>
#include <QUrl>

#include "common/logger/Logger.h"
#include "common/uikit/UiKit.h"
#include "common/update/AppUserDriver.h"
#include "common/update/CheckForUpdatesView.h"
#include "main-app/account/BackendHost.h"
#include "main-app/account/KeychainClients.h"
#include "main-app/account/UserDefaultsClient.h"
#include "main-app/localization/Localization.h"
#include "main-app/safe/SecureFolderService.h"
#include "main-app/management/SafeFolderSwap.h"
#include "main-app/safe/controller/ControllerServices.h"
#include "main-app/shell/AppEntryPointView.h"
#include "main-app/shell/InstallationTracker.h"
#include "main-app/shell/PlaintextSweep.h"
#include "main-app/welcome/WelcomeInteractor.h"
#include "platform/bundle/Bundle.h"
#include "platform/deps/Dependencies.h"
#include "platform/keychain/KeychainStore.h"

Q_IMPORT_QML_PLUGIN(CindralPlugin)
Q_IMPORT_QML_PLUGIN(Cindral_ManagementPlugin)

namespace cindral {

// The static flag makes every call after the first return at once. Only files matching *.ttf are
// added, and the result of each addApplicationFont call is ignored.
void registerFonts() {
    static bool done = false;
    if (done) return;
    done = true;
    // A missing directory lists no files, so nothing is registered and no error is raised.
    const QDir karla(QStringLiteral("/usr/share/fonts/truetype/karla"));
    for (const QString& file : karla.entryList({QStringLiteral("*.ttf")}, QDir::Files))
        QFontDatabase::addApplicationFont(karla.filePath(file));
}

CindralApp::StartUp CindralApp::StartUp::live() {
    using platform::Dependencies;
    StartUp startUp;
    startUp.secretServiceAvailable = [] { return platform::keychain::secretServiceAvailable(); };
    startUp.showStartFailure = [](const QString& title, const QString& message) {
        QMessageBox::critical(nullptr, title, message);
    };
    startUp.makeInteractor = [] { return std::make_shared<WelcomeInteractor>(); };
    startUp.makeUpdateDriver = [] { return std::make_shared<common::AppUserDriver>(); };
    startUp.updaterOptions = [] { return platform::update::UpdaterOptions{}; };
    startUp.startCrashReporter = [](const platform::crash::CrashReporterOptions& options) {
        platform::crash::start(options);
    };
    startUp.runFirstRunHousekeeping = [] {
        // Each call builds a new tracker over the keychain backend and the standard defaults.
        InstallationTracker(Dependencies::get<KeychainBackendKey>(), openStandardDefaults()).resetKeychainsOnFirstRun();
    };
    startUp.sweepPlaintextLeftovers = [] {
        // Without a documents directory, both the recovery and the sweep get an empty path.
        const auto documents = Dependencies::get<DocumentsDirectoryKey>()();
        // A replacement of the safe that a crash interrupted is rolled back or finished first.
        SafeFolderSwap::recover(documents.value_or(QString()));
        // This runs only after recover has returned, so the sweep sees the folder as the recovery
        // left it.
        cindral::sweepPlaintextLeftovers(documents.value_or(QString()), liveOpenedFilesDirectory());
    };
    startUp.makeEntryReducer = [] { return EntryPointReducer::live(); };
    startUp.checkInBackground = [](platform::update::Updater& updater) { updater.checkForUpdatesInBackground(); };
    startUp.showAbout = [](const QString& title, const QString& text) { QMessageBox::about(nullptr, title, text); };
    return startUp;
}

CindralApp::CindralApp(StartUp startUp, QObject* parent) : QObject(parent), startUp_(std::move(startUp)) {}

CindralApp::~CindralApp() {
    // The window goes first: its bindings read the objects below.
    engine_.reset();
}

platform::crash::CrashReporterOptions CindralApp::crashReporterOptions() {
    platform::crash::CrashReporterOptions options;
    options.dsn = platform::crash::configuredDsn();
    options.debug = false;
    const EnvironmentKeychain environment = EnvironmentKeychainKey::liveValue();
    options.environment = backendHostOrProduction(
        environment.simple->getDecodedData<URLEnvironment>(QString::fromLatin1(EnvironmentKeychain::account)));
    options.tracesSampleRate = 1.0;
    const platform::Bundle& bundle = platform::Bundle::main();
    options.release = bundle.identifier() + QLatin1Char('@') +
                      bundle.infoValue(QStringLiteral("CFBundleShortVersionString")).toString();
    return options;
}

bool CindralApp::start() {
    registerFonts();
    installLocalization();

    // A StartUp without this function skips the check. Only a function that is present and returns
    // false stops the launch, and it does so before any step below that touches stored state.
    if (startUp_.secretServiceAvailable && !startUp_.secretServiceAvailable()) {
        common::Logger::log(common::LogCategory::businessRule, common::LogType::fault,
                            QStringLiteral("[CindralApp] No Secret Service answers on the session bus "
                                           "(org.freedesktop.secrets); Cindral cannot keep its keys and stops"));
        if (startUp_.showStartFailure)
            startUp_.showStartFailure(localized(QStringLiteral("secretService.missing.title")),
                                      localized(QStringLiteral("secretService.missing.message")));
        return false;
    }

    // From here on, every StartUp function except storeClock, checkInBackground and showAbout is
    // called without a check. A StartUp handed to start() must set all of them, or calling the
    // empty std::function throws.
    interactor_ = startUp_.makeInteractor();
    // The updater is parented to this app; the QPointer member becomes null if the updater is
    // destroyed.
    updater_ = new platform::update::Updater(startUp_.makeUpdateDriver(), startUp_.updaterOptions(), this);
    (void)updater_->start();  // when it cannot start, it never offers a check: nothing else to do
    startUp_.startCrashReporter(crashReporterOptions());
    startUp_.runFirstRunHousekeeping();
    startUp_.sweepPlaintextLeftovers();

    checkForUpdates_ = new common::CheckForUpdatesView(*updater_, this);
    rootView_ = new AppEntryPointView(interactor_, startUp_.makeEntryReducer(), startUp_.storeClock, this);

    engine_ = std::make_unique<QQmlApplicationEngine>();
    uikit::initialize(*engine_);
    // Initial properties apply only to objects created by a later load, so they must be set before
    // load().
    engine_->setInitialProperties({{QStringLiteral("entry"), QVariant::fromValue<QObject*>(rootView_)},
                                   {QStringLiteral("checkForUpdates"), QVariant::fromValue<QObject*>(checkForUpdates_)},
                                   {QStringLiteral("app"), QVariant::fromValue<QObject*>(this)}});
    engine_->load(QUrl(QStringLiteral("qrc:/qt/qml/Cindral/Main.qml")));
    QQuickWindow* shown = window();
    // When the QML root is missing or is not a QQuickWindow, start() fails without calling
    // showStartFailure.
    if (!shown) return false;
    // The connection is made before show(), so the visibleChanged(true) that show() emits is
    // already caught.
    connect(shown, &QWindow::visibleChanged, this, [this](bool visible) {
        if (visible) windowShown();
    });
    shown->show();
    return true;
}

void CindralApp::windowShown() {
    // Every time the window becomes visible, a background update check runs, provided both the
    // updater and the check function exist.
    if (updater_ && startUp_.checkInBackground) startUp_.checkInBackground(*updater_);
    // The entry flow starts once the window has drawn its first frame, so it opens on the
    // progress view rather than on nothing.
    QObject::disconnect(firstFrame_);
    firstFrame_ = connect(
        window(), &QQuickWindow::frameSwapped, this,
        [this] {
            // The connection removes itself on the first swapped frame, so appear() runs once per
            // show.
            QObject::disconnect(firstFrame_);
            if (rootView_) rootView_->appear();
        },
        Qt::QueuedConnection);
}

QQuickWindow* CindralApp::window() const {
    // Returns null before start() has loaded the QML and when loading produced no root object.
    if (!engine_ || engine_->rootObjects().isEmpty()) return nullptr;
    return qobject_cast<QQuickWindow*>(engine_->rootObjects().constFirst());
}

void CindralApp::showAbout() {
    const platform::Bundle& bundle = platform::Bundle::main();
    const QString version = bundle.infoValue(QStringLiteral("CFBundleShortVersionString")).toString();
    const QString build = bundle.infoValue(QStringLiteral("CFBundleVersion")).toString();
    // The version and build fill the localized text's first and second arguments. With no
    // showAbout function set, nothing is shown.
    if (startUp_.showAbout)
        startUp_.showAbout(localized(QStringLiteral("app.about.title")),
                           localized(QStringLiteral("app.about.text")).arg(version, build));
}

}  // namespace cindral
