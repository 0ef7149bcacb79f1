#pragma once
// The whole-program tests' hooks of the installer's test build (never in the installed bundle).
// Constructed before the installer's app object, it points browser detection and the pairing item
// at the test's folders (KORVI_INSTALLER_TEST_SYSTEM_ROOT, KORVI_INSTALLER_TEST_KEYCHAIN_DIR), the
// request for administrator rights at another program (KORVI_PKEXEC) and the video service at other
// addresses (KORVI_VIDEO_SERVICE_URL, KORVI_VIDEO_PLAYER_URL); the release program reads none of them;
// environment() holds the installation back until a file exists (KORVI_INSTALLER_TEST_HOLD_INSTALL,
// at most a minute times KORVI_TEST_TIME_SCALE); each start of a program or an address creates
// <file>.waiting and then waits the same way until a file exists (KORVI_INSTALLER_TEST_HOLD_START);
// attach() then opens the control socket, when one is named.
//
// Control socket (KORVI_INSTALLER_TEST_CONTROL): one JSON object per line in, one per line out.
//   {"command":"state"}                         {"ok":true,"step":"primeQR","installing":false,
//                                               "installFailed":false,"alert":false,
//                                               "windowMinimized":false,"windowActive":true}
//   {"command":"grab","path":P}                 the window as rendered now, written to P as PNG
//   {"command":"visible","objectName":N}        {"ok":true,"visible":B,"opacity":O,"enabled":E,"width":W,
//                                               "windowWidth":V}: an item of that name is shown, drawn with
//                                               opacity O, takes input (E), W wide in a window V wide
//   {"command":"click","objectName":N}          a left click at the centre of the shown item named N
//   {"command":"close"}                         closes the window as its close button would
//   {"command":"minimize"}                      minimises the window as its title bar's button would
// A failed command answers {"ok":false,"error":…}; every command fails with "no window" once the
// window has closed.

#include <QByteArray>
#include <QLocalServer>
#include <QPointer>
#include <memory>

#include "installer/screens/KorviInstallerMainViewModel.h"

class QLocalSocket;
class QQuickItem;

namespace installer {

class KorviInstallerApp;

class InstallerTestHooks {
public:
    InstallerTestHooks();
    ~InstallerTestHooks();

    // The main view's environment: the live one, with the installation held back when asked.
    MainViewEnvironment environment() const;
    void attach(KorviInstallerApp& app);

private:
    void serve(QLocalSocket* socket);
    QByteArray answer(const QByteArray& line);
    QQuickItem* shownItem(const QString& name) const;

    KorviInstallerApp* app_ = nullptr;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace installer
