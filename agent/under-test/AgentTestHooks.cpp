/*
 * Minimises the window at attach when an environment variable is set, and prints its minimised and
 * active state to standard error then and on each change.
 */
#include "agent/under-test/AgentTestHooks.h"

#include <QWindow>
#include <cstdio>

namespace agent {

namespace {

void report(const QWindow& window) {
    std::fprintf(stderr, "[AgentTest] window minimized=%s active=%s\n",
                 window.windowStates() & Qt::WindowMinimized ? "true" : "false", window.isActive() ? "true" : "false");
    // Flushed so that each line reaches the tests at once.
    std::fflush(stderr);
}

}  // namespace

void attachTestHooks(QWindow& window) {
    if (qEnvironmentVariableIsSet("KORVI_AGENT_TEST_MINIMIZE")) window.showMinimized();
    QObject::connect(&window, &QWindow::windowStateChanged, &window, [&window] { report(window); });
    QObject::connect(&window, &QWindow::activeChanged, &window, [&window] { report(window); });
    report(window);
}

}  // namespace agent
