#pragma once
// What the installer is configured with rather than built with: the backend it pairs through, the
// anti-forgery token its requests carry, where the apps are installed and which program asks for
// administrator rights. Read once from the installer's bundle and environment; tests set their own
// (the installer's test build takes the program that asks for rights from KORVI_PKEXEC).
//
//   backendHost       KORVI_BACKEND_HOST, else "api.korvi.app" ("name" or "name:port")
//   antiForgeryToken  Info.plist "KorviAntiForgeryToken" (written at build time)
//   installRoot       KORVI_INSTALL_ROOT, else the build's install root (default /opt/korvi)
//   pkexecPath        /usr/bin/pkexec

#include <QString>
#include <memory>

#include "platform/keychain/KeychainStore.h"

namespace installer {

struct InstallerSettings {
    QString backendHost;
    QString antiForgeryToken;
    QString installRoot;
    QString pkexecPath;

    static InstallerSettings fromEnvironment();
};

struct InstallerSettingsKey {
    using Value = InstallerSettings;
    static Value liveValue() { return InstallerSettings::fromEnvironment(); }
    static Value testValue() { return InstallerSettings::fromEnvironment(); }
};

// The keychain the installer writes the shared pairing item to: the Secret Service.
struct InstallerKeychainKey {
    using Value = std::shared_ptr<platform::keychain::KeychainStore>;
    static Value liveValue();
    static Value testValue();  // an empty in-memory keychain
};

// The host program's path inside Korvi Agent's bundle.
inline constexpr const char* hostPathInAgentBundle =
    "Contents/MacOS/Korvi Browser Host.app/Contents/MacOS/Korvi Browser Host";

// The host program's path inside the agent's bundle under `installRoot`; the installer writes it
// into the browsers' manifests.
QString installedHostPath(const QString& installRoot);

}  // namespace installer
