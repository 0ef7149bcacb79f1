// KorviInstaller: one window that walks the user through the phone app, pairing, the browser
// extension and the final screen, while it installs the apps it carries.
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <QGuiApplication>
#include <QQuickWindow>

#include "installer/screens/KorviInstallerApp.h"
#include "platform/instance/SingleInstance.h"

#ifdef KORVI_INSTALLER_TEST_HOOKS
#include "installer/app/InstallerTestHooks.h"
#endif

int main(int argc, char** argv) {
    using platform::instance::SingleInstance;
    // The program's own name, whatever it was started as (a link, a renamed copy, `exec -a`): its
    // data folder, lock and the web view's storage are named after it.
    const QString name = QStringLiteral("KorviInstaller");
    QCoreApplication::setApplicationName(name);
    // The video sheet's web view needs this before the application exists.
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    // One copy per user: a second start brings the running window to the front and ends before it
    // pairs or installs anything.
    SingleInstance instance({name});
    if (const auto status = instance.claimOrExitStatus()) return *status;
    // The main view model decides when the program ends.
    app.setQuitOnLastWindowClosed(false);

#ifdef KORVI_INSTALLER_TEST_HOOKS
    installer::InstallerTestHooks hooks;
    installer::KorviInstallerApp installer(hooks.environment());
#else
    installer::KorviInstallerApp installer;
#endif
    if (!installer.start()) return 1;
    QObject::connect(&instance, &SingleInstance::handOverRequested, &installer,
                     [&installer] { platform::instance::bringToFront(installer.window()); });
#ifdef KORVI_INSTALLER_TEST_HOOKS
    hooks.attach(installer);
#endif
    return app.exec();
}
