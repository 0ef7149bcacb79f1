#include "main-app/shell/NetworkReachability.h"

#include <QNetworkInformation>
#include <utility>

namespace cindral {

namespace {

bool reachesBeyondThisMachine(QNetworkInformation::Reachability reachability) {
    return reachability == QNetworkInformation::Reachability::Site ||
           reachability == QNetworkInformation::Reachability::Online;
}

}  // namespace

std::shared_ptr<NetworkReachability> NetworkReachability::live() {
    static const std::shared_ptr<NetworkReachability> shared = [] {
        auto made = std::make_shared<NetworkReachability>();
        if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) return made;
        QNetworkInformation* information = QNetworkInformation::instance();
        if (!information) return made;
        auto reached = std::make_shared<bool>(reachesBeyondThisMachine(information->reachability()));
        QObject::connect(information, &QNetworkInformation::reachabilityChanged, made.get(),
                         [self = made.get(), reached](QNetworkInformation::Reachability now) {
                             const bool before = std::exchange(*reached, reachesBeyondThisMachine(now));
                             if (*reached && !before) emit self->reachable();
                         });
        return made;
    }();
    return shared;
}

}  // namespace cindral
