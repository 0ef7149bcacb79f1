// The installer's own side of a privileged installation, run by the privileged-installation tests
// as an ordinary user: installs the carried apps with the given folders and prints its lines.
//
//   korvi-test-install-as-user <resources> <install root> <pkexec> <temporary folder>
#include <QCoreApplication>

#include "installer/install/BundledAppsInstaller.h"

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 5) return 2;
    installer::InstallOptions options;
    options.resourcesPath = arguments[1];
    options.installRoot = arguments[2];
    options.pkexecPath = arguments[3];
    options.temporaryRoot = arguments[4];
    installer::BundledAppsInstaller(options).installBundledApplications();
    return 0;
}
