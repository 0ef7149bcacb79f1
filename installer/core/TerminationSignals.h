#pragma once
// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the main thread, so the installer can end
// the way it ends when its window closes (a running installation stops and its work folder goes)
// instead of dying where it stands. The handler only writes one byte to a close-on-exec pipe; a
// socket notifier reads it on the main thread. One instance per process.

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace installer {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // Whether the handlers are in place (false when the pipe could not be made).
    bool isWatching() const { return notifier_ != nullptr; }

signals:
    // A termination signal arrived (once per signal).
    void terminationRequested(int signalNumber);

private:
    void drain();

    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace installer
