#pragma once
// The installer's build of the browsers' manifest writer: after pairing it writes the Chrome, Edge
// and Firefox manifests with the host path fixed inside the install root's Korvi Agent bundle.
//
// A manifest never names a host that is not installed: when pairing ends while the host is not in
// place (the installation is still running, or it failed), the manifests wait, and the next
// installation that puts every carried app in place writes them.

#include <QString>
#include <functional>
#include <memory>

namespace installer {

class ManifestSetup {
public:
    // Writes the manifests for the host at `hostPath`; each browser's problem is logged by the writer.
    using Write = std::function<void(const QString& hostPath)>;

    // By default `write` is the shared library's manifest writer.
    explicit ManifestSetup(QString hostPath, Write write = {});

    // Pairing has finished: the manifests are written now when the host is installed, otherwise
    // they wait for the installation.
    void pairingFinished();
    // An installation has put every carried app in place: manifests that wait are written.
    void installationSucceeded();
    // Pairing asked for manifests that are not written yet.
    bool isWaiting() const { return waiting_; }

private:
    bool hostInstalled() const;
    void writeIfInstalled();

    QString hostPath_;
    Write write_;
    bool waiting_ = false;
};

struct ManifestServiceKey {
    using Value = std::shared_ptr<ManifestSetup>;
    // For the `InstallerSettingsKey` install root; one for the whole installer.
    static Value liveValue();
    static Value testValue() { return liveValue(); }
};

}  // namespace installer
