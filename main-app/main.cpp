// Cindral's entry point.
#include <QApplication>

#include "main-app/shell/CindralApp.h"

#ifdef KORVI_CINDRAL_TEST_HOOKS
#include "main-app/under-test/CindralTestControl.h"
#endif

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    cindral::CindralApp cindral;
    if (!cindral.start()) return 1;
#ifdef KORVI_CINDRAL_TEST_HOOKS
    cindral::CindralTestControl control(cindral);
    control.attach();
#endif
    return app.exec();
}
