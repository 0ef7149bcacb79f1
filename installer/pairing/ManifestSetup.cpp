/*
 * Writes the browser manifests only once the host program exists at the fixed path as an
 * executable file. Pairing asks first: if the host is missing, the request is remembered in
 * waiting_, and a later successful installation retries it. The writer is an injected function, so
 * it can be replaced.
 */
#include "installer/pairing/ManifestSetup.h"

#include <QFileInfo>

#include "agent-shared/ManifestService.h"
#include "installer/core/Console.h"
#include "installer/core/InstallerSettings.h"
#include "platform/deps/Dependencies.h"

namespace installer {

ManifestSetup::ManifestSetup(QString hostPath, Write write) : hostPath_(std::move(hostPath)), write_(std::move(write)) {
    // Calling an empty std::function would throw in writeIfInstalled, so an empty one is replaced
    // by the shared library's writer.
    if (!write_) write_ = [](const QString& hostPath) { kvshared::ManifestService::setupBrowserManifests(hostPath); };
}

bool ManifestSetup::hostInstalled() const {
    const QFileInfo host(hostPath_);
    return host.isFile() && host.isExecutable();
}

void ManifestSetup::writeIfInstalled() {
    if (!hostInstalled()) {
        waiting_ = true;
        Console::printLine(QStringLiteral("The browser manifests wait for Korvi Agent to be installed."));
        return;
    }
    waiting_ = false;
    write_(hostPath_);
}

void ManifestSetup::pairingFinished() { writeIfInstalled(); }

void ManifestSetup::installationSucceeded() {
    // Without a pending request from pairing, an installation writes nothing, so manifests appear
    // only after a pairing has finished.
    if (waiting_) writeIfInstalled();
}

ManifestServiceKey::Value ManifestServiceKey::liveValue() {
    const auto settings = platform::Dependencies::get<InstallerSettingsKey>();
    return std::make_shared<ManifestSetup>(installedHostPath(settings.installRoot));
}

}  // namespace installer
