#pragma once
// The steps that put a downloaded update in place of the running bundle, each safe to run off the
// main thread:
//  1. a private staging folder (0700) beside the bundle, on the same volume;
//  2. the archive's Ed25519 signature, checked before anything is unpacked;
//  3. unpacking into the staging folder and checking that it holds a newer copy of this program;
//  4. replacing the bundle folder in one atomic exchange; the old copy lands in the staging folder
//     and goes with it, so the install location always holds a whole bundle. Where the file system
//     has no exchange, two renames: the old bundle into the staging folder, the new one in its
//     place.
// The cycle that makes a staging folder holds a lock on it (StagingLock). At the next start,
// recoverInterruptedUpdates() removes what an update that was killed or quit left behind, and
// puts back a bundle that two renames had left only in the staging folder.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/archive/Archive.h"
#include "platform/bundle/Bundle.h"
#include "platform/core/Expected.h"
#include "platform/crypto/Ed25519.h"
#include "platform/update/UpdateError.h"

namespace platform::update {

// Creates "<parent of bundle>/.<bundle name>.update-XXXXXX" with mode 0700.
Expected<QString, UpdateError> createStagingFolder(const QString& bundlePath);

// Removes the staging folder and everything in it, through descriptors: a symbolic link at its name
// or inside it is removed, never followed (a failure is left for the next start to sweep).
void removeStagingFolder(const QString& stagingFolder);

// An exclusive lock on a staging folder, held from its creation until the cycle is over, so that
// the start-up sweep of another program (or of a second copy of this one) leaves it alone. It ends
// with this object, and with the process however that ends.
class StagingLock {
public:
    StagingLock() = default;
    // Locks `stagingFolder`; an object that holds nothing when the folder cannot be locked.
    explicit StagingLock(const QString& stagingFolder);
    // Locks the folder `name` inside the folder open at `parent`, opened without following a link.
    StagingLock(int parent, const QString& name);
    ~StagingLock();
    StagingLock(StagingLock&& other) noexcept;
    StagingLock& operator=(StagingLock&& other) noexcept;
    StagingLock(const StagingLock&) = delete;
    StagingLock& operator=(const StagingLock&) = delete;

    bool holds() const { return fd_ >= 0; }
    // The locked folder, opened without following a link; -1 when nothing is held.
    int descriptor() const { return fd_; }

private:
    int fd_ = -1;
};

// What a bundle must be to go back under its name: the identifier ("CFBundleIdentifier") it
// carries, and the programs a whole copy holds besides the one its Info.plist names (paths inside
// the bundle: Korvi Agent's browser host).
struct ExpectedBundle {
    QString identifier;
    QStringList otherPrograms;
};

// The bundle names of one install folder whose updates recovery may finish, each with what a
// bundle must be to go back under that name.
using ExpectedBundles = QHash<QString, ExpectedBundle>;

// The family's bundles that share an install folder: Cindral.app and Korvi Agent.app.
const ExpectedBundles& familyBundles();

// Called by recoverInterruptedUpdates() at the steps where another process could change what it
// looked at (tests change it there); each is given the staging folder's path.
struct RecoverySteps {
    std::function<void(const QString& stagingFolder)> beforePutBack;  // a copy was found whole, not yet moved
    std::function<void(const QString& stagingFolder)> beforeRemoval;  // the folder is locked, not yet removed
};

// What interrupted updates left in `installFolder` (where the bundles live). Only a staging folder
// ".<name>.app.update-XXXXXX" that no running cycle holds, that belongs to this process's user and
// that no one else may write is looked at; any other is left as it is. When "<name>.app" is there,
// such a folder is removed. When it is missing, and staging folders hold the bundle a two-rename
// replacement had moved aside (the update died between the renames), the newest whole copy among
// them goes back in its place: whole means that its Info.plist names the identifier `expected`
// gives for that name and a program, and that this program and the other programs `expected`
// names are files that may be run, each reached from the staging folder without a symbolic link
// (the staging folder, "unpacked", the bundle, and every folder on the way); and "unpacked", the
// bundle and everything in it belong to this user (or root) and, links aside, no one else may write
// them, so no other user can have put the copy there or changed anything in it. Once moved, what
// stands at the name must be the very folder that was checked, still whole; otherwise it is moved
// back. The staging folder it came from is then removed; a
// staging folder whose bundle does not go back is left as it is by that run: it may hold the only
// copy of whatever it holds (once "<name>.app" is in place, a later start removes it as it removes
// every update's leftovers).
// Everything is removed through the descriptors that were checked, never through a link. Returns
// the paths of the bundles put back. Nothing else in the folder is touched.
QStringList recoverInterruptedUpdates(const QString& installFolder, const ExpectedBundles& expected,
                                      const RecoverySteps& steps = {});

// signatureMissing for an empty signature; signatureInvalid when it is not Base64 of 64 bytes or
// does not match the archive's bytes.
Expected<void, UpdateError> verifyArchiveSignature(const QString& archivePath, const crypto::Ed25519PublicKey& key,
                                                   const QByteArray& signatureBase64);

// Unpacks the (verified) archive into "<staging>/unpacked" and returns the path of the bundle it
// holds: exactly one "<name>.app" folder with an Info.plist naming the running bundle's identifier,
// a version newer than the running one, and its executable, and no symbolic link in it that leads
// outside it: each link is followed where it leads, through the links it meets on the way, as the
// system would follow it (a link whose way cannot end, a loop, counts as leading outside).
Expected<QString, UpdateError> unpackUpdate(const QString& archivePath, const QString& stagingFolder,
                                            const Bundle& running, const archive::ExtractProgress& progress = {});

// How replaceBundle goes about it (tests choose the path a file system without exchange takes).
struct ReplaceSteps {
    bool exchange = true;                  // try the atomic exchange first
    std::function<void()> betweenRenames;  // called once the old bundle is aside (two renames only)
};

// Flushes the new bundle to disk and exchanges it with the one at `bundlePath` in one rename. The
// old bundle ends up at `newBundlePath`. On a failure the installed bundle is left as it was.
// Without exchange the old bundle moves to "<newBundlePath>.previous", the new one into its place,
// and the old one then to `newBundlePath`; a process that dies between the first two renames
// leaves the old bundle there for recoverInterruptedUpdates().
Expected<void, UpdateError> replaceBundle(const QString& bundlePath, const QString& newBundlePath,
                                          const ReplaceSteps& steps = {});

// The executable of the bundle at `bundlePath` (Contents/MacOS/<CFBundleExecutable>), or empty.
QString bundleExecutable(const QString& bundlePath);

}  // namespace platform::update
