#pragma once
// Writes the native-messaging host manifests through which Chrome, Chromium, Edge and Firefox find
// and start Korvi Browser Host. Called once at launch by Korvi Agent and by the host itself; both only log a
// failure and go on.
//
//   auto result = kvshared::ManifestService::setupBrowserManifests();
//   if (!result) nsLog("... " + kvshared::toString(result.error()));
//
// Each browser's manifest goes to its folder under the home folder:
//   Chrome   ~/.config/google-chrome/NativeMessagingHosts/
//   Chromium ~/.config/chromium/NativeMessagingHosts/ (the Chrome extension's manifest: Chromium
//            runs the same extension)
//   Edge     ~/.config/microsoft-edge/NativeMessagingHosts/
//   Firefox  ~/.mozilla/native-messaging-hosts/
// A file that already holds exactly the bytes to write is left alone; otherwise the file is
// replaced atomically. Anything at a manifest's path that is not a regular file of at most
// maxManifestBytes (a link, a FIFO, a device, a socket, a larger file) is not a manifest we wrote:
// it is never read nor followed, only logged and replaced by the manifest (a folder there stays,
// and the write's failure is logged). Problems with one browser are logged and do not stop the next.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "agent-shared/BrowserManifest.h"
#include "agent-shared/Constants.h"
#include "platform/core/Expected.h"

namespace platform {
class Bundle;
}

namespace kvshared {

class ManifestService {
public:
    enum class ManifestError { invalidBundleIdentifier };

    // The largest existing manifest that is read (1 MiB); the manifests written are well under 1 KiB.
    static constexpr qint64 maxManifestBytes = 1024 * 1024;

    // Works out the host's path from the running program's bundle and writes the four manifests.
    // invalidBundleIdentifier (nothing written) when the program is neither Korvi Agent nor the host.
    static platform::Expected<void, ManifestError> setupBrowserManifests();
    // The same for an explicit bundle (the running one in production).
    //
    // `testOrigins` is for test builds only: origins of the tests' own extension, allowed in the
    // Chromium manifest besides the Chrome extension's (a test cannot sign an extension with the
    // product's key). The programs as shipped never pass any.
    static platform::Expected<void, ManifestError> setupBrowserManifests(const platform::Bundle& bundle,
                                                                         const QStringList& testOrigins = {});
    // Writes the four manifests with a fixed host path (the installer's build of the writer).
    static void setupBrowserManifests(const QString& hostPath, const QStringList& testOrigins = {});

    // The host's executable for the calling bundle: Korvi Agent carries the host bundle inside its
    // own Contents/MacOS; the host finds itself in its own. None for any other identifier.
    static std::optional<QString> hostPath(const platform::Bundle& bundle);

    static BrowserManifest chromiumManifest(const QString& hostPath, const QString& allowedOrigin);
    static BrowserManifest chromiumManifest(const QString& hostPath, const QStringList& allowedOrigins);
    static BrowserManifest firefoxManifest(const QString& hostPath);
    static void makeChromiumManifest(const QString& hostPath, const QString& allowedOrigin,
                                     const QStringList& directoryComponents);
    static void makeChromiumManifest(const QString& hostPath, const QStringList& allowedOrigins,
                                     const QStringList& directoryComponents);
    static void makeFirefoxManifest(const QString& hostPath);

    // Writes one manifest into <home>/<directoryComponents...>/com.dravik.kvagent.browserhost.json.
    static void writeManifest(const BrowserManifest& manifest, const QStringList& directoryComponents);
    // Makes the folder and its missing parents (0775). Fails when something that is not a folder
    // is in the way.
    static platform::Expected<void, QString> ensureDirectory(const QString& path);
    // SHA-256 of a regular file of at most maxManifestBytes, read in 64-byte blocks. Fails, without
    // blocking or reading anything, for a link at the path itself, a FIFO, a device, a socket or a
    // folder, and for a larger file.
    static platform::Expected<QByteArray, QString> sha256OfFile(const QString& path);
    // The user's home folder: $HOME, or the user database's entry for the real user.
    static std::optional<QString> homeFolder();

    static QStringList chromeDirectoryComponents();
    static QStringList chromiumDirectoryComponents();
    static QStringList edgeDirectoryComponents();
    static QStringList firefoxDirectoryComponents();
};

// "invalidBundleIdentifier"
QString toString(ManifestService::ManifestError error);

}  // namespace kvshared
