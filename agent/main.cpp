// Korvi Agent: the window that explains the browser link, keeps the browsers' manifests current
// and offers software updates. It reads no arguments.
#include <QApplication>
#include <QQuickWindow>

#include "agent/KvAgentApp.h"
#include "platform/instance/SingleInstance.h"

int main(int argc, char** argv) {
    using platform::instance::SingleInstance;
    QApplication app(argc, argv);  // the update driver shows its alerts as dialogs
    // One copy per user: a second start (the host's "About", the desktop's menu) brings the
    // running window to the front and ends before it writes any manifest.
    SingleInstance instance({QStringLiteral("Korvi Agent")});
    if (const auto status = instance.claimOrExitStatus()) return *status;
    // "Close" ends the event loop at once, and with it the process (status 0).
    agent::KvAgentApp agentApp;
    if (!agentApp.start()) return 1;
    QObject::connect(&instance, &SingleInstance::handOverRequested, &agentApp,
                     [&agentApp] { platform::instance::bringToFront(agentApp.window()); });
    return app.exec();
}
