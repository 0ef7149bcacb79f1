#include "installer/pairing/ManifestSetup.h"

#include "agent-shared/ManifestService.h"
#include "installer/core/InstallerSettings.h"
#include "platform/deps/Dependencies.h"

namespace installer {

ManifestServiceKey::Value ManifestServiceKey::liveValue() {
    return [] {
        const auto settings = platform::Dependencies::get<InstallerSettingsKey>();
        kvshared::ManifestService::setupBrowserManifests(installedHostPath(settings.installRoot));
    };
}

}  // namespace installer
