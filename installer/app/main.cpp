// KorviInstaller: one window that walks the user through the phone app, pairing, the browser
// extension and the final screen, while it installs the apps it carries.
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <QGuiApplication>

#include "installer/screens/KorviInstallerApp.h"

#ifdef KORVI_INSTALLER_TEST_HOOKS
#include "installer/app/InstallerTestHooks.h"
#endif

int main(int argc, char** argv) {
    // The video sheet's web view needs this before the application exists.
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    // The main view model decides when the program ends.
    app.setQuitOnLastWindowClosed(false);

#ifdef KORVI_INSTALLER_TEST_HOOKS
    installer::InstallerTestHooks hooks;
    installer::KorviInstallerApp installer(hooks.environment());
#else
    installer::KorviInstallerApp installer;
#endif
    if (!installer.start()) return 1;
#ifdef KORVI_INSTALLER_TEST_HOOKS
    hooks.attach(installer);
#endif
    return app.exec();
}
