#include "common/update/CheckForUpdatesViewModel.h"

#include "platform/update/Updater.h"

namespace common {

CheckForUpdatesViewModel::CheckForUpdatesViewModel(platform::update::Updater& updater, QObject* parent)
    : QObject(parent) {
    connect(&updater, &platform::update::Updater::canCheckForUpdatesChanged, this,
            &CheckForUpdatesViewModel::setCanCheckForUpdates);
    setCanCheckForUpdates(updater.canCheckForUpdates());
}

void CheckForUpdatesViewModel::setCanCheckForUpdates(bool value) {
    if (canCheckForUpdates_ == value) return;
    canCheckForUpdates_ = value;
    emit canCheckForUpdatesChanged(value);
}

}  // namespace common
