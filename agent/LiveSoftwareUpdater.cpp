#include "agent/LiveSoftwareUpdater.h"

#include "common/update/AppUserDriver.h"
#include "platform/update/Updater.h"

namespace agent {

UpdaterKey::Value UpdaterKey::liveValue() {
    return [] { return std::make_unique<LiveSoftwareUpdater>(); };
}

LiveSoftwareUpdater::LiveSoftwareUpdater()
    : updater_(new platform::update::Updater(std::make_shared<common::AppUpdateUserDriver>(), {}, this)) {
    connect(updater_, &platform::update::Updater::canCheckForUpdatesChanged, this,
            &SoftwareUpdater::canCheckForUpdatesChanged);
}

LiveSoftwareUpdater::~LiveSoftwareUpdater() = default;

bool LiveSoftwareUpdater::start(QString* error) {
    auto started = updater_->start();
    if (!started && error) *error = started.error().description;
    return bool(started);
}

void LiveSoftwareUpdater::checkForUpdatesInBackground() { updater_->checkForUpdatesInBackground(); }

void LiveSoftwareUpdater::checkForUpdates() { updater_->checkForUpdates(); }

bool LiveSoftwareUpdater::canCheckForUpdates() const { return updater_->canCheckForUpdates(); }

}  // namespace agent
