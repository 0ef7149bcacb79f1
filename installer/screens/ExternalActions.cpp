#include "installer/screens/ExternalActions.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "common/logger/Logger.h"
#include "installer/browsers/BrowserExtensionChecker.h"
#include "installer/core/Console.h"
#include "installer/core/InstallerSettings.h"
#include "installer/screens/BrowserCatalog.h"
#include "platform/bundle/Bundle.h"
#include "platform/deps/Dependencies.h"

namespace installer {

namespace {

using common::LogCategory;
using common::Logger;
using common::LogType;

// An address as a URL: none for text that is not an absolute address.
std::optional<QUrl> urlFrom(const QString& text) {
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) return std::nullopt;
    return url;
}

QString installRoot() { return QDir::cleanPath(platform::Dependencies::get<InstallerSettingsKey>().installRoot); }

}  // namespace

ExternalLauncher ExternalLauncherKey::liveValue() {
    return ExternalLauncher{[](const QString& program, const QStringList& arguments) {
                                return QProcess::startDetached(program, arguments, QDir::homePath());
                            },
                            [](const QUrl& url) { return QDesktopServices::openUrl(url); }};
}

ExternalLauncher ExternalLauncherKey::testValue() {
    return ExternalLauncher{[](const QString&, const QStringList&) { return true; }, [](const QUrl&) { return true; }};
}

void openSetupPage(Browser browser) {
    const QString address = browser == Browser::safari ? safariSetupURL() : setupPage(browser).value_or(QString());
    const auto url = urlFrom(address);
    if (!url) return;
    openURL(url->toString(QUrl::FullyEncoded), bundleIdentifier(browser));
}

void openStorePage(Browser browser) {
    const auto url = urlFrom(storePage(browser));
    if (!url) return;
    openURL(url->toString(QUrl::FullyEncoded), bundleIdentifier(browser));
}

QString safariSetupURL() {
    const QString containerApp = installRoot() + QStringLiteral("/Korvi Shield.app");
    if (pathExists(containerApp)) {
        const QUrl app = QUrl::fromLocalFile(containerApp);
        platform::Dependencies::get<ExternalLauncherKey>().openUrl(app);
        return app.toString(QUrl::FullyEncoded);
    }
    return storePage(Browser::safari);
}

void openURL(const QString& url, const QString& bundleIdentifier) {
    const auto address = urlFrom(url);
    if (!address) return;
    const auto browser = browserWithBundleIdentifier(bundleIdentifier);
    const auto program =
        browser ? platform::Dependencies::get<ExtensionCheckerKey>()->browserProgram(*browser) : std::nullopt;
    if (!program) {
        Console::printLine(bundleIdentifier + QStringLiteral(" is not installed."));
        return;
    }
    // The outcome is not observed.
    (void)platform::Dependencies::get<ExternalLauncherKey>().startProgram(*program,
                                                                          {address->toString(QUrl::FullyEncoded)});
}

int openApplication(const QString& bundlePath) {
    const auto bundle = platform::Bundle::load(bundlePath);
    if (!bundle) return launchNoExecutable;
    const QString name = bundle->infoString(QStringLiteral("CFBundleExecutable"));
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) return launchNoExecutable;
    const QString executable = bundle->executableFolderPath() + QLatin1Char('/') + name;
    const QFileInfo file(executable);
    if (!file.isFile() || !file.isExecutable()) return launchNoExecutable;
    return platform::Dependencies::get<ExternalLauncherKey>().startProgram(executable, {}) ? launchSucceeded
                                                                                           : launchFailed;
}

void launchCindral() {
    const QString app = installRoot() + QStringLiteral("/Cindral.app");
    if (!pathExists(app)) {
        Logger::log(LogCategory::businessRule, LogType::error, QStringLiteral("Cindral.app not found at ") + app,
                    std::nullopt);
        return;
    }
    const int status = openApplication(app);
    if (status == launchSucceeded) {
        Logger::log(LogCategory::businessRule, LogType::debug,
                    QStringLiteral("Launched Cindral with LSOpenFromURLSpec"), std::nullopt);
        Console::printLine(QStringLiteral("Cindral app launched successfully."));
        return;
    }
    const QString message = QStringLiteral("Failed to launch Cindral app. Error code: ") + QString::number(status);
    Logger::log(LogCategory::businessRule, LogType::error, message, std::nullopt);
    Console::printLine(message);
}

void Actions::openSetupPage(const QString& browser) {
    if (const auto parsed = browserFromRaw(browser)) installer::openSetupPage(*parsed);
}

void Actions::openStorePage(const QString& browser) {
    if (const auto parsed = browserFromRaw(browser)) installer::openStorePage(*parsed);
}

void Actions::launchCindral() { installer::launchCindral(); }

void Actions::openAppStorePage() {
    if (const auto url = urlFrom(QLatin1String(phoneAppStorePage)))
        (void)platform::Dependencies::get<ExternalLauncherKey>().openUrl(*url);
}

void Actions::openPlayStorePage() {
    if (const auto url = urlFrom(QLatin1String(phoneAppPlayStorePage)))
        (void)platform::Dependencies::get<ExternalLauncherKey>().openUrl(*url);
}

}  // namespace installer
