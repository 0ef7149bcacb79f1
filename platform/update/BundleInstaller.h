#pragma once
// The steps that put a downloaded update in place of the running bundle, each safe to run off the
// main thread:
//  1. a private staging folder (0700) beside the bundle, on the same volume;
//  2. the archive's Ed25519 signature, checked before anything is unpacked;
//  3. unpacking into the staging folder and checking that it holds a newer copy of this program;
//  4. replacing the bundle folder in one atomic exchange; the old copy lands in the staging folder
//     and goes with it, so the install location always holds a whole bundle.

#include <QByteArray>
#include <QString>

#include "platform/archive/Archive.h"
#include "platform/bundle/Bundle.h"
#include "platform/core/Expected.h"
#include "platform/crypto/Ed25519.h"
#include "platform/update/UpdateError.h"

namespace platform::update {

// Creates "<parent of bundle>/.<bundle name>.update-XXXXXX" with mode 0700.
Expected<QString, UpdateError> createStagingFolder(const QString& bundlePath);

// Removes the staging folder and everything in it (a failure is left for the next cycle to sweep).
void removeStagingFolder(const QString& stagingFolder);

// signatureMissing for an empty signature; signatureInvalid when it is not Base64 of 64 bytes or
// does not match the archive's bytes.
Expected<void, UpdateError> verifyArchiveSignature(const QString& archivePath, const crypto::Ed25519PublicKey& key,
                                                   const QByteArray& signatureBase64);

// Unpacks the (verified) archive into "<staging>/unpacked" and returns the path of the bundle it
// holds: exactly one "<name>.app" folder with an Info.plist naming the running bundle's identifier,
// a version newer than the running one, and its executable.
Expected<QString, UpdateError> unpackUpdate(const QString& archivePath, const QString& stagingFolder,
                                            const Bundle& running, const archive::ExtractProgress& progress = {});

// Flushes the new bundle to disk and exchanges it with the one at `bundlePath` in one rename. The
// old bundle ends up at `newBundlePath`. On a failure the installed bundle is left as it was.
Expected<void, UpdateError> replaceBundle(const QString& bundlePath, const QString& newBundlePath);

// The executable of the bundle at `bundlePath` (Contents/MacOS/<CFBundleExecutable>), or empty.
QString bundleExecutable(const QString& bundlePath);

}  // namespace platform::update
