#pragma once
// The whole-program tests' hook of Korvi Agent's test build (never in the installed bundle). With
// KORVI_AGENT_TEST_MINIMIZE set, the window is minimised as soon as it is shown, as its title bar's
// button would. The window's state is written to standard error then and whenever it changes:
//   [AgentTest] window minimized=<true|false> active=<true|false>

class QWindow;

namespace agent {

void attachTestHooks(QWindow& window);

}  // namespace agent
