/*
 * Starts the crash reporter, builds the main view model with live defaults for any unset
 * callbacks, and loads Main.qml with that model as its initial property. The window's Close event,
 * the termination signals and the model's own Done all end in the model's quitWhenIdle(), so the
 * program exits through the model. window() stays null until start() has loaded the window.
 */
#include "installer/screens/KorviInstallerApp.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>

#include "installer/install/BundledAppsInstaller.h"
#include "installer/screens/Assets.h"
#include "platform/bundle/Bundle.h"
#include "platform/crash/CrashReporter.h"

namespace installer {

KorviInstallerApp::KorviInstallerApp(MainViewEnvironment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {}

KorviInstallerApp::~KorviInstallerApp() {
    // The window goes before the view model it binds to.
    engine_.reset();
}

bool KorviInstallerApp::start() {
    const platform::Bundle& bundle = platform::Bundle::main();
    platform::crash::CrashReporterOptions options;
    options.dsn = platform::crash::configuredDsn();
    options.debug = false;
    options.tracesSampleRate = 1.0;
    options.release = bundle.identifier() + QLatin1Char('@') +
                      bundle.infoValue(QStringLiteral("CFBundleShortVersionString")).toString();
    platform::crash::start(options);

    MainViewEnvironment environment = environment_;
    if (!environment.requestAttention) {
        environment.requestAttention = [this] {
            // alert(0) keeps the window's alert up until the window is activated again.
            if (QQuickWindow* shown = window()) shown->alert(0);
        };
    }
    if (!environment.quit) environment.quit = [] { QCoreApplication::quit(); };
    mainViewModel_ = std::make_unique<KorviInstallerMainViewModel>(std::move(environment));

    engine_ = std::make_unique<QQmlApplicationEngine>();
    initializeScreens(*engine_);
    // Initial properties only reach objects the engine creates afterwards, so this must come
    // before load().
    engine_->setInitialProperties({{QStringLiteral("mainViewModel"), QVariant::fromValue(mainViewModel_.get())}});
    engine_->load(QUrl(QStringLiteral("qrc:/qt/qml/KorviInstaller/Main.qml")));
    QQuickWindow* shown = window();
    // Null when Main.qml did not load or its root object is not a QQuickWindow.
    if (!shown) return false;

    // Only this application's own activation counts.
    QPointer<KorviInstallerMainViewModel> model(mainViewModel_.get());
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, mainViewModel_.get(),
            [model](Qt::ApplicationState state) {
                if (model) model->applicationStateChanged(state);
            });
    shown->installEventFilter(this);

    terminationSignals_ = std::make_unique<TerminationSignals>();
    connect(terminationSignals_.get(), &TerminationSignals::terminationRequested, this, [this] {
        stopInstalling();
        if (mainViewModel_) mainViewModel_->quitWhenIdle();
    });
    shown->show();
    return true;
}

bool KorviInstallerApp::eventFilter(QObject* watched, QEvent* event) {
    // The window is closing (its close button, or close()): the installer ends with it.
    if (event->type() == QEvent::Close && watched == window() && mainViewModel_) {
        // windowClosing() comes before quitWhenIdle() so a deactivation while waiting for a
        // running installation stops the attention requests instead of starting them; returning
        // the base result lets the window still close.
        mainViewModel_->windowClosing();
        mainViewModel_->quitWhenIdle();
    }
    return QObject::eventFilter(watched, event);
}

QQuickWindow* KorviInstallerApp::window() const {
    if (!engine_ || engine_->rootObjects().isEmpty()) return nullptr;
    return qobject_cast<QQuickWindow*>(engine_->rootObjects().constFirst());
}

}  // namespace installer
