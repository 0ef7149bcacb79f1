#pragma once
// The installer's build of the browsers' manifest writer: after pairing it writes the Chrome, Edge
// and Firefox manifests with the host path fixed inside the install root's Korvi Agent bundle.

#include <functional>

namespace installer {

struct ManifestServiceKey {
    using Value = std::function<void()>;
    // Writes the manifests for the `InstallerSettingsKey` install root; never fails to its caller
    // (each browser's problem is logged by the writer).
    static Value liveValue();
    static Value testValue() { return liveValue(); }
};

}  // namespace installer
