#include "agent/KvAgentApp.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QCoreApplication>
#include <QMessageBox>
#include <QQuickWindow>
#include <QUrl>

#include "agent-shared/ManifestService.h"
#include "common/update/CheckForUpdatesView.h"
#include "platform/bundle/Bundle.h"
#include "platform/crash/CrashReporter.h"
#include "platform/deps/Dependencies.h"
#include "platform/log/SystemLog.h"

Q_IMPORT_QML_PLUGIN(KorviAgentPlugin)

namespace agent {

KvAgentApp::KvAgentApp(std::function<void()> close, ShowAbout showAbout, QObject* parent)
    : QObject(parent), close_(std::move(close)), showAbout_(std::move(showAbout)) {
    if (!close_) close_ = [] { QCoreApplication::exit(0); };
    if (!showAbout_)
        showAbout_ = [](const QString& title, const QString& text) { QMessageBox::about(nullptr, title, text); };
}

KvAgentApp::~KvAgentApp() = default;

void KvAgentApp::setupBrowserManifestsAtLaunch() {
    auto result = kvshared::ManifestService::setupBrowserManifests();
    if (!result)
        platform::log::nsLog(QStringLiteral("[KvAgentApp] Unable to setup browser manifests: ") +
                             kvshared::toString(result.error()));
}

bool KvAgentApp::start() {
    // The update user driver and the updater; a failed start is not reported.
    updater_ = platform::Dependencies::get<UpdaterKey>()();
    QString ignored;
    (void)updater_->start(&ignored);

    const platform::Bundle& bundle = platform::Bundle::main();
    platform::crash::CrashReporterOptions options;
    options.dsn = platform::crash::configuredDsn();
    options.debug = false;
    options.tracesSampleRate = 1.0;
    options.release = bundle.identifier() + QLatin1Char('@') +
                      bundle.infoValue(QStringLiteral("CFBundleShortVersionString")).toString();
    platform::crash::start(options);

    setupBrowserManifestsAtLaunch();

    engine_ = std::make_unique<QQmlApplicationEngine>();
    engine_->setInitialProperties({{QStringLiteral("app"), QVariant::fromValue<QObject*>(this)},
                                   {QStringLiteral("updater"), QVariant::fromValue<QObject*>(updater_.get())},
                                   {QStringLiteral("checkForUpdatesTitle"), common::CheckForUpdatesView::title()}});
    engine_->load(QUrl(QStringLiteral("qrc:/qt/qml/KorviAgent/Main.qml")));
    QQuickWindow* shown = window();
    if (!shown) return false;
    connect(shown, SIGNAL(closeRequested()), this, SLOT(onCloseRequested()));
    connect(shown, &QQuickWindow::frameSwapped, this, [this] {
        if (checkedForUpdates_) return;
        checkedForUpdates_ = true;
        updater_->checkForUpdatesInBackground();
    });
    return true;
}

void KvAgentApp::onCloseRequested() { close_(); }

void KvAgentApp::showAbout() {
    const platform::Bundle& bundle = platform::Bundle::main();
    const QString version = bundle.infoValue(QStringLiteral("CFBundleShortVersionString")).toString();
    const QString build = bundle.infoValue(QStringLiteral("CFBundleVersion")).toString();
    showAbout_(QStringLiteral("About Korvi Agent"), QStringLiteral("Korvi Agent %1 (%2)").arg(version, build));
}

void KvAgentApp::quit() { close_(); }

QQuickWindow* KvAgentApp::window() const {
    if (!engine_ || engine_->rootObjects().isEmpty()) return nullptr;
    return qobject_cast<QQuickWindow*>(engine_->rootObjects().constFirst());
}

}  // namespace agent
