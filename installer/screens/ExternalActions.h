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
// No start holds the window: programs are started and addresses handed over on a thread of their
// own, one at a time in the order asked (a program's start returns only once its intermediate
// process has ended, which on a busy machine takes seconds), and what a start answers comes back to
// the asking thread through its event loop. At most `maxStartsUnderWay` starts wait or are under
// way; a further one is refused, as a start that failed. When the program quits, the starts get
// five seconds to end (their answers are still reported); those still waiting then are dropped.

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

// Cindral from <install root>/Cindral.app, through openApplication(); what the start answers is
// logged and printed when it comes back.
void launchCindral();

// How many starts may wait or be under way at once.
inline constexpr int maxStartsUnderWay = 8;

// The launch statuses openApplication() answers (those of Launch Services, which the log lines carry).
inline constexpr int launchSucceeded = 0;
inline constexpr int launchNoExecutable = -10827;
inline constexpr int launchFailed = -10810;
// Starts the executable that <bundle>/Contents/Info.plist names (CFBundleExecutable) in
// <bundle>/Contents/MacOS. `done` gets the status on the calling thread: at once when there is no
// such executable or the start is refused, otherwise once the start has returned.
void openApplication(const QString& bundlePath, std::function<void(int status)> done);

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
