#pragma once
// The whole-program tests' hooks of the installer's test build (never in the installed bundle).
// Constructed before the installer's app object, it points browser detection and the pairing item
// at the test's folders; attach() then opens the control socket, when one is named.
//
// Control socket (KORVI_INSTALLER_TEST_CONTROL): one JSON object per line in, one per line out.
//   {"command":"state"}                         {"ok":true,"step":"primeQR","installing":false,"alert":false}
//   {"command":"grab","path":P}                 the window as rendered now, written to P as PNG
//   {"command":"visible","objectName":N}        {"ok":true,"visible":B}: an item of that name is shown
//   {"command":"click","objectName":N}          a left click at the centre of the shown item named N
//   {"command":"close"}                         closes the window as its close button would
// A failed command answers {"ok":false,"error":…}.

#include <QByteArray>
#include <QLocalServer>
#include <QPointer>
#include <memory>

class QLocalSocket;
class QQuickItem;

namespace installer {

class KorviInstallerApp;

class InstallerTestHooks {
public:
    InstallerTestHooks();
    ~InstallerTestHooks();

    void attach(KorviInstallerApp& app);

private:
    void serve(QLocalSocket* socket);
    QByteArray answer(const QByteArray& line);
    QQuickItem* shownItem(const QString& name) const;

    KorviInstallerApp* app_ = nullptr;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace installer
