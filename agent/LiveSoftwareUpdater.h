#pragma once
// The platform updater (platform/update) for Korvi Agent's bundle, showing its steps through the
// agent's update driver (common::AppUpdateUserDriver). Its feed and signing key come from the
// bundle's Info.plist ("UpdateFeedURL", "UpdatePublicEDKey"); without them it never checks.

#include <memory>

#include "agent/SoftwareUpdater.h"

namespace platform::update {
class Updater;
}

namespace agent {

class LiveSoftwareUpdater : public SoftwareUpdater {
    Q_OBJECT
public:
    LiveSoftwareUpdater();
    ~LiveSoftwareUpdater() override;

    bool start(QString* error) override;
    void checkForUpdatesInBackground() override;
    void checkForUpdates() override;
    bool canCheckForUpdates() const override;

    platform::update::Updater& updater() const { return *updater_; }

private:
    platform::update::Updater* updater_ = nullptr;  // a child of this object
};

}  // namespace agent
