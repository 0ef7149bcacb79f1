// Korvi Browser Host: started by a browser with standard input and output as the extension's
// native-messaging channel.
#include <QApplication>
#include <QStringList>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "browser-host/BrowserStreamService.h"
#include "browser-host/KvBrowserHostApp.h"
#include "platform/dnssd/ServiceBrowser.h"

#ifdef KORVI_HOST_TEST_HOOKS
#include "browser-host/FolderKeychain.h"
#include "browser-host/PrimeQRKeychain.h"
#include "platform/deps/Dependencies.h"
#endif

namespace {

// Without a display the host runs on without its tray item.
void choosePlatform() {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) return;
    if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) qputenv("QT_QPA_PLATFORM", "wayland;xcb;offscreen");
    else if (qEnvironmentVariableIsSet("DISPLAY")) qputenv("QT_QPA_PLATFORM", "xcb;offscreen");
    else qputenv("QT_QPA_PLATFORM", "offscreen");
}

}  // namespace

int main(int argc, char** argv) {
    // Standard output carries frames only: the frames get their own descriptor, and whatever a
    // library prints to standard output lands on standard error instead. The frames' descriptor is
    // the host's alone: a program it starts must never hold the browser's pipe open.
    const int frames = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (frames >= 0) {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        host::BrowserStreamService::setOutputDescriptor(frames);
    }
    std::signal(SIGPIPE, SIG_IGN);
    setenv("AVAHI_COMPAT_NOWARN", "1", 0);
    choosePlatform();

    QStringList testOrigins;
#ifdef KORVI_HOST_TEST_HOOKS
    // A browser test's own extension, which this build allows as the test's manifest does, so the
    // manifests it writes at launch are the ones the test wrote.
    if (const QString origin = qEnvironmentVariable("KORVI_HOST_TEST_EXTENSION_ORIGIN"); !origin.isEmpty())
        testOrigins.append(origin);
    // Whole-program tests share the pairing item with this build through a folder.
    const QString keychainFolder = qEnvironmentVariable("KORVI_HOST_TEST_KEYCHAIN_DIR");
    if (!keychainFolder.isEmpty())
        platform::Dependencies::set<host::PrimeQRKeychainKey>(
            std::make_shared<host::PrimeQRKeychain>(std::make_shared<host::FolderKeychain>(keychainFolder)));
#endif

    // The program's own name, whatever the browser started it as: the log files its lines under it.
    QCoreApplication::setApplicationName(QStringLiteral("Korvi Browser Host"));
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    host::KvBrowserHostApp::setupBrowserManifestsAtLaunch(testOrigins);
    host::KvBrowserHostApp hostApp(STDIN_FILENO, platform::dnssd::avahiServiceBrowserFactory());
    QObject::connect(&hostApp, &host::KvBrowserHostApp::inputEnded, &app, [] { QCoreApplication::exit(0); });
    hostApp.start();
    const int status = app.exec();
    // Tasks still running are abandoned.
    std::_Exit(status);
}
