// Korvi Agent: the window that explains the browser link, keeps the browsers' manifests current
// and offers software updates. It reads no arguments.
#include <QApplication>
#include <QQuickWindow>

#include "agent/KvAgentApp.h"
#include "platform/instance/SingleInstance.h"

#ifdef KORVI_AGENT_TEST_HOOKS
#include "agent/under-test/AgentTestHooks.h"
#endif

int main(int argc, char** argv) {
    using platform::instance::SingleInstance;
    // The program's own name, whatever it was started as (a link, a renamed copy, `exec -a`): its
    // data folder and lock are named after it. Its window belongs to its desktop entry.
    const QString name = QStringLiteral("Korvi Agent");
    QCoreApplication::setApplicationName(name);
    QGuiApplication::setDesktopFileName(QStringLiteral("com.dravik.KvAgent"));
    QApplication app(argc, argv);  // the update driver shows its alerts as dialogs
    // One copy per user: a second start (the host's "About", the desktop's menu) brings the
    // running window to the front and ends before it writes any manifest.
    SingleInstance instance({name});
    if (const auto status = instance.claimOrExitStatus()) return *status;
    // "Close" ends the event loop at once, and with it the process (status 0).
    agent::KvAgentApp agentApp;
    if (!agentApp.start()) return 1;
    QObject::connect(&instance, &SingleInstance::handOverRequested, &agentApp,
                     [&agentApp] { platform::instance::bringToFront(agentApp.window()); });
#ifdef KORVI_AGENT_TEST_HOOKS
    agent::attachTestHooks(*agentApp.window());
#endif
    return app.exec();
}
