#pragma once
// What the installer's cards and buttons open outside the installer: the extension's setup page
// or store page in the browser it belongs to, the phone app's store pages, and Cindral from the
// install root. Every action is fire-and-forget: the user is not told when it fails; the failures
// the installer knows about are reported on standard output or in the log.
//
//   openURL(url, bundleIdentifier)  the browser program of that identifier (found where the
//                                   extension-step detection finds it) started with the one
//                                   address as its argument; "<identifier> is not installed."
//                                   when the browser is not there
//   launchCindral()                 <install root>/Cindral.app's executable, started detached
//                                   with no arguments
//
// Programs are started through the `externalLauncher` dependency (tests record what would run).

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

#include "installer/browsers/Browser.h"

namespace installer {

struct ExternalLauncher {
    // Starts a program detached with these arguments (no shell); false when it could not start.
    std::function<bool(const QString& program, const QStringList& arguments)> startProgram;
    // Hands an address to the desktop's default handler; false when none took it.
    std::function<bool(const QUrl& url)> openUrl;
};

struct ExternalLauncherKey {
    using Value = ExternalLauncher;
    static Value liveValue();
    static Value testValue();  // starts and opens nothing, and answers true
};

// The extension's setup page (Safari: safariSetupURL()) in the browser's own app.
void openSetupPage(Browser browser);
// The extension's store page in the browser's own app.
void openStorePage(Browser browser);
// The Safari container app's file address after opening it, when it is installed; else the store page.
QString safariSetupURL();
void openURL(const QString& url, const QString& bundleIdentifier);

// Cindral from <install root>/Cindral.app, through openApplication().
void launchCindral();

// The launch statuses openApplication() answers (those of Launch Services, which the log lines carry).
inline constexpr int launchSucceeded = 0;
inline constexpr int launchNoExecutable = -10827;
inline constexpr int launchFailed = -10810;
// Starts the executable that <bundle>/Contents/Info.plist names (CFBundleExecutable) in
// <bundle>/Contents/MacOS.
int openApplication(const QString& bundlePath);

// The QML face of the actions.
class Actions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit Actions(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE static void openSetupPage(const QString& browser);
    Q_INVOKABLE static void openStorePage(const QString& browser);
    Q_INVOKABLE static void launchCindral();
    Q_INVOKABLE static void openAppStorePage();
    Q_INVOKABLE static void openPlayStorePage();
};

}  // namespace installer
