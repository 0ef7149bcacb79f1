// KorviInstaller. Until its window arrives it does what its main view does first when shown:
// installs or updates the apps it carries, reporting each step on standard output.
#include <QGuiApplication>
#include <QTimer>

#include "common/phone/Async.h"
#include "installer/install/BundledAppsInstaller.h"

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QTimer::singleShot(
        0, &app, [] { common::startTask(installer::installBundledApplications(), [] { QCoreApplication::exit(0); }); });
    return app.exec();
}
