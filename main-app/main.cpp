// Cindral's entry point.
#include <QApplication>

#include "main-app/shell/CindralApp.h"

#ifdef KORVI_CINDRAL_TEST_HOOKS
#include "main-app/under-test/CindralTestControl.h"
#endif

int main(int argc, char** argv) {
    QApplication app(argc, argv);
#ifdef KORVI_CINDRAL_TEST_HOOKS
    cindral::CindralTestControl::takeGoogleTokenAddress();
#endif
    cindral::CindralApp::StartUp startUp = cindral::CindralApp::StartUp::live();
#ifdef KORVI_CINDRAL_TEST_HOOKS
    startUp.updaterOptions = &cindral::CindralTestControl::updaterOptions;
#endif
    cindral::CindralApp cindral(std::move(startUp));
    if (!cindral.start()) return 1;
#ifdef KORVI_CINDRAL_TEST_HOOKS
    cindral::CindralTestControl control(cindral);
    control.attach();
#endif
    return app.exec();
}
