#pragma once
// One copy of a program per user's data, as a desktop expects: opening a program that already runs
// brings the running copy to the front and starts no second one.
//
// The first start takes a lock on "instance.lock" in the program's data folder (flock: the kernel
// lets go of it with the process, however it ends, so a copy that crashed or was killed never
// blocks the next start, and nothing stale needs removing by hand). It then listens on a local
// socket and writes its process id and the socket's absolute path into that file. The socket lies
// beside the lock; where that path is too long for a socket's address, in the user's runtime
// folder when that is a folder of the user's alone (mode 0700); else in a folder the copy makes for
// it in the temporary folder, under a name no one can guess. A later start, by the same user on the
// same data (from another session too), finds the lock taken, reads the path, asks the running copy
// to come to the front and ends, before it touches anything else. Two started at once: one takes
// the lock, the other waits until it listens and hands over.
//
// A copy the updater started to replace the running one (KORVI_RELAUNCHED_FROM names the old
// copy's process id) waits for that copy to let go instead of handing over to it, so that the user
// is never left with none; should the old copy still run after `relaunchBound`, the new one hands
// over to it and ends.
//
// The socket answers processes of the same user only (their credentials, SO_PEERCRED), reads one
// short line from each, holds a few connections at a time and drops a peer that says nothing. A
// later start, in turn, asks only a socket served by its own user.
//
// Typical use, first thing after the application object exists:
//     platform::instance::SingleInstance instance({QStringLiteral("Cindral")});
//     if (const auto status = instance.claimOrExitStatus()) return *status;
//     ... start the program, then:
//     QObject::connect(&instance, &SingleInstance::handOverRequested, [&] { bringToFront(window); });

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

#include "platform/core/UniqueDescriptor.h"

class QLocalServer;
class QLocalSocket;
class QWindow;

namespace platform::instance {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Start {
        first,       // this is the program's one copy: go on
        handedOver,  // a running copy was asked to come to the front: end now
        failed,      // a running copy holds the data but did not answer: end now
    };

    struct Options {
        QString program;        // the program's name, in the log
        QString dataDirectory;  // where the lock lives; default: the application's data folder
        // How long a start tries to reach the running copy (it may still be starting).
        std::chrono::milliseconds handOverBound = std::chrono::seconds(20);
        // How long a relaunched copy waits for the copy it replaces to end.
        std::chrono::milliseconds relaunchBound = std::chrono::seconds(60);
    };

    static constexpr const char* lockFileName = "instance.lock";
    static constexpr const char* socketFileName = "instance.socket";
    // Set by the updater on the copy it starts: the process id of the copy being replaced.
    static constexpr const char* relaunchVariable = "KORVI_RELAUNCHED_FROM";

    explicit SingleInstance(Options options, QObject* parent = nullptr);
    // Stops listening (and removes the folder it made for its socket). The lock itself is let go
    // by the kernel as the process ends, after everything else the process does on its way out.
    ~SingleInstance() override;

    // Takes the lock or hands over to the copy that holds it; blocks, within the bounds above.
    // Where the lock cannot be taken at all (no data folder, a file system without locks), this
    // start runs unguarded, as `first`, and says so in the log.
    Start claim();
    // claim() as a program's entry point takes it: the status this start ends with (0 when it
    // handed over, 1 when the running copy did not answer), or none when it is the one copy.
    std::optional<int> claimOrExitStatus();

signals:
    // A later start asked this copy to come to the front.
    void handOverRequested();

private:
    QString lockPath() const;
    // Where this copy listens: an absolute path in a folder of the user's alone; none when there is
    // no such path (logged).
    QString socketPath();
    void listen();
    void serve(QLocalSocket* socket);

    Options options_;
    UniqueDescriptor lock_;
    QLocalServer* server_ = nullptr;
    QByteArray privateFolder_;  // the folder this copy made for its socket, if any
    int connections_ = 0;
};

// Brings a window to the front: shown, no longer minimised, raised and asked to be the active one
// (a desktop that prevents focus stealing may only mark it as wanting attention).
void bringToFront(QWindow* window);

}  // namespace platform::instance
