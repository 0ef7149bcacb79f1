#pragma once
// Tells when this computer's network comes back: `reachable()` is emitted each time the system's
// reachability turns to reaching the site or the internet from anything less. The live value
// follows the system's network information (Qt's QNetworkInformation, the first backend that can
// tell reachability); where none can be loaded it never emits, and the entry flow's pausing retry
// alone applies.

#include <QObject>
#include <memory>

namespace cindral {

class NetworkReachability : public QObject {
    Q_OBJECT
public:
    explicit NetworkReachability(QObject* parent = nullptr) : QObject(parent) {}

    // The process's one instance over the system's network information (made on first use, on the
    // main thread, once the application object exists).
    static std::shared_ptr<NetworkReachability> live();

signals:
    void reachable();
};

}  // namespace cindral
