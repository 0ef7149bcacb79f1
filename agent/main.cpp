// Korvi Agent: the window that explains the browser link, keeps the browsers' manifests current
// and offers software updates. It reads no arguments.
#include <QApplication>

#include "agent/KvAgentApp.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);  // the update driver shows its alerts as dialogs
    // "Close" ends the event loop at once, and with it the process (status 0).
    agent::KvAgentApp agentApp;
    if (!agentApp.start()) return 1;
    return app.exec();
}
