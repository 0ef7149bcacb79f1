// Cindral's entry point.
#include <QApplication>
#include <QQuickWindow>

#include "main-app/shell/CindralApp.h"
#include "platform/instance/SingleInstance.h"

#ifdef KORVI_CINDRAL_TEST_HOOKS
#include "main-app/under-test/CindralTestControl.h"
#endif

int main(int argc, char** argv) {
    using platform::instance::SingleInstance;
    // The program's own name, whatever it was started as (a link, a renamed copy, `exec -a`): its
    // data folder, lock and caches are named after it. Its windows belong to its desktop entry.
    const QString name = QStringLiteral("Cindral");
    QCoreApplication::setApplicationName(name);
    QGuiApplication::setDesktopFileName(QStringLiteral("com.dravik.Cindral"));
    QApplication app(argc, argv);
    // One copy per user's safe: a second start brings the running one to the front and ends before
    // it touches the keychain, the phone or any file of the safe.
    SingleInstance instance({name});
    if (const auto status = instance.claimOrExitStatus()) return *status;
#ifdef KORVI_CINDRAL_TEST_HOOKS
    cindral::CindralTestControl::takeGoogleTokenAddress();
#endif
    cindral::CindralApp::StartUp startUp = cindral::CindralApp::StartUp::live();
#ifdef KORVI_CINDRAL_TEST_HOOKS
    startUp.updaterOptions = &cindral::CindralTestControl::updaterOptions;
#endif
    cindral::CindralApp cindral(std::move(startUp));
    if (!cindral.start()) return 1;
    QObject::connect(&instance, &SingleInstance::handOverRequested, &cindral,
                     [&cindral] { platform::instance::bringToFront(cindral.window()); });
#ifdef KORVI_CINDRAL_TEST_HOOKS
    cindral::CindralTestControl control(cindral);
    control.attach();
#endif
    return app.exec();
}
