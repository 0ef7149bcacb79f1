/*
 * Exercises the update installer from end to end: making a private staging folder beside the
 * installed bundle, checking an archive's Ed25519 signature, unpacking and vetting a newer bundle,
 * swapping it into place, and the start-up recovery that puts back a bundle left aside by an
 * interrupted update. The fixture writes an installed bundle into a temporary install location,
 * loads it as the running bundle and signs each test archive with a key made fresh for each test.
 * Most tests loop over a table of cases under SCOPED_TRACE, and each case makes and removes its
 * own staging folder so cases cannot see each other's leftovers. Recovery tests build staging
 * folders by hand to mimic an update killed between its renames, and the hooks in RecoverySteps
 * change the disk between a check and the move or removal that follows it. Cases that only root
 * can set up are collected and reported once, after the loop.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <iostream>
#include <optional>
#include <tuple>

#include "platform/update/BundleInstaller.h"
#include "tests/platform/update/UpdateFixtures.h"
#include "tests/support/TestSupport.h"

namespace bundle_installer_test {  // this file's own names, apart from its unity batch's

using namespace platform::update;
using namespace updatetest;
using platform::crypto::Ed25519PrivateKey;

namespace {

QStringList entriesOf(const QString& folder) {
    // Sorted by name and without "." and "..", but with hidden entries, so the dot-prefixed
    // staging folders beside a bundle are listed and can be compared against exact expected lists.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // ASSERT_TRUE in a void helper only returns from the helper, so the calling test goes on after
    // a failed open.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// While it lives, this thread's file accesses are checked as those of the user nobody.
class FileAccessAsNobody {
public:
    // Only the file-system identity changes, so only permission checks differ while this object
    // lives; the group is set first and restored last. It has effect only when the process runs as
    // root.
    FileAccessAsNobody() {
        ::setfsgid(65534);
        ::setfsuid(65534);
    }
    ~FileAccessAsNobody() {
        ::setfsuid(0);
        ::setfsgid(0);
    }
};

class BundleInstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test starts with one default bundle in the install location; several tests later
        // expect the location to list exactly that one entry again.
        installed = writeBundle(root.path(), BundleSpec{});
        // The optional from load is dereferenced without a check, so a bundle that cannot be
        // loaded here ends the test with undefined behavior rather than a failure.
        running = *platform::Bundle::load(installed);
    }

    // A signed archive of a bundle made from `spec`, written to a file of the work folder.
    QString archiveOf(const BundleSpec& spec, QByteArray* signature = nullptr) {
        // The source folder is deleted when this function returns; only the signed bytes written
        // below survive it.
        QTemporaryDir source;
        const SignedArchive archive = signedArchive(writeBundle(source.path(), spec), key);
        // The counter gives each archive of a test its own name: the first call writes
        // update-1.tar.gz, the second update-2.tar.gz.
        const QString path = work.filePath(QStringLiteral("update-%1.tar.gz").arg(++archives));
        writeBytes(path, archive.bytes);
        // The signature is handed back only to callers that check it themselves; unpackUpdate is
        // given just the archive path.
        if (signature) *signature = archive.signature;
        return path;
    }

    QTemporaryDir root;  // the install location
    QTemporaryDir work;
    QString installed;
    platform::Bundle running;
    // A new key pair per fixture, so a signature from one test never verifies in another.
    Ed25519PrivateKey key = Ed25519PrivateKey::generate();
    int archives = 0;
};

// Differs from the default spec in version, short version and marker, so a successful unpack can
// be told from the installed copy by reading marker.txt ("new" against "old").
BundleSpec newer() {
    BundleSpec spec;
    spec.version = QStringLiteral("2");
    spec.shortVersion = QStringLiteral("2.0");
    spec.marker = "new";
    return spec;
}

}  // namespace

TEST_F(BundleInstallerTest, StagingFolderIsPrivateAndBesideTheBundle) {
    const auto staging = createStagingFolder(installed);
    ASSERT_TRUE(staging.has_value());
    const QFileInfo info(*staging);
    EXPECT_EQ(info.absolutePath(), QFileInfo(installed).absolutePath());
    // The expected name is a dot, the bundle's file name and ".update-" followed by a suffix,
    // placed in the bundle's own folder.
    EXPECT_TRUE(info.fileName().startsWith(QLatin1String(".Cindral.app.update-")));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(*staging).constData(), &st), 0);
    // Only the permission bits are compared: owner read, write and enter, nothing for group or
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    removeStagingFolder(*staging);
    // Removing the staging folder must leave the install location as it was before the test.
    EXPECT_EQ(entriesOf(root.path()), QStringList{"Cindral.app"});
}

TEST_F(BundleInstallerTest, StagingFolderFailsWhenTheInstallLocationIsNotWritable) {
    // The install location becomes read-only for everyone; it is made writable again before any
    // assertion so an early return cannot leave it locked for cleanup.
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0555), 0);
    // Permissions do not bind root: as root, the folder is asked for with the rights of the user nobody.
    std::optional<FileAccessAsNobody> asNobody;
    if (::geteuid() == 0) {
        asNobody.emplace();
        // setfsuid always returns the previous file-system user ID, and -1 is refused without
        // changing it, so this reads back the current value and confirms the switch to 65534 took
        // hold.
        ASSERT_EQ(::setfsuid(uid_t(-1)), 65534);
    }
    const auto staging = createStagingFolder(installed);
    // The switch back to root's rights and the restored mode come before the ASSERT below, because
    // an ASSERT that fires returns at once and would skip them.
    asNobody.reset();
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);
    ASSERT_FALSE(staging.has_value());
    EXPECT_EQ(staging.error().code, UpdateErrorCode::installFailed);
    // The error text is expected to name the folder that could not be written.
    EXPECT_TRUE(staging.error().description.contains(root.path()));
}

TEST_F(BundleInstallerTest, StagingFolderFailsWhereNoFolderCanBeMade) {
    // /proc/self is a kernel-made folder in which no new folder can be created, so creation fails
    // for reasons other than permissions.
    const auto staging = createStagingFolder(QStringLiteral("/proc/self/Cindral.app"));
    ASSERT_FALSE(staging.has_value());
    EXPECT_EQ(staging.error().code, UpdateErrorCode::installFailed);
}

TEST_F(BundleInstallerTest, SignatureIsCheckedAgainstTheArchiveBytes) {
    QByteArray signature;
    const QString archive = archiveOf(newer(), &signature);
    const auto publicKey = key.publicKey();
    EXPECT_TRUE(verifyArchiveSignature(archive, publicKey, signature).has_value());

    QByteArray tampered = readFile(archive);
    // XOR with 0x01 flips the lowest bit of the middle byte: a one-bit change to the archive that
    // the signature must catch.
    tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 0x01);
    const QString tamperedPath = work.filePath("tampered.tar.gz");
    writeBytes(tamperedPath, tampered);
    // Ed25519 signatures are 64 bytes; decoding, keeping 63 and re-encoding yields valid Base64 of
    // the wrong length.
    QByteArray truncatedSignature = QByteArray::fromBase64(signature).left(63).toBase64();

    struct Case {
        const char* name;
        QString archive;
        platform::crypto::Ed25519PublicKey key;
        QByteArray signature;
        UpdateErrorCode expected;
    };
    const Case cases[] = {
        {"missing", archive, publicKey, QByteArray(), UpdateErrorCode::signatureMissing},
        {"tampered archive", tamperedPath, publicKey, signature, UpdateErrorCode::signatureInvalid},
        {"another key", archive, Ed25519PrivateKey::generate().publicKey(), signature,
         UpdateErrorCode::signatureInvalid},
        {"not Base64", archive, publicKey, "not base64!", UpdateErrorCode::signatureInvalid},
        {"short", archive, publicKey, truncatedSignature, UpdateErrorCode::signatureInvalid},
    };
    // Every case must fail, and with its own error code: an empty signature counts as missing,
    // while a wrong key, bad Base64, a short signature or changed bytes all count as invalid.
    for (const Case& c : cases) {
        const auto verified = verifyArchiveSignature(c.archive, c.key, c.signature);
        ASSERT_FALSE(verified.has_value()) << c.name;
        EXPECT_EQ(verified.error().code, c.expected) << c.name;
    }
}

TEST_F(BundleInstallerTest, UnpacksANewerCopyOfTheProgram) {
    const auto staging = createStagingFolder(installed);
    ASSERT_TRUE(staging.has_value());
    std::vector<double> progress;
    // The callback records each progress fraction reported during the unpack so the sequence can
    // be checked afterwards.
    const auto bundle = unpackUpdate(archiveOf(newer()), *staging, running, [&](double f) { progress.push_back(f); });
    ASSERT_TRUE(bundle.has_value()) << bundle.error().description.toStdString();
    // The unpacked bundle is expected under "unpacked" in the staging folder, with the installed
    // bundle's file name.
    EXPECT_EQ(*bundle, *staging + "/unpacked/Cindral.app");
    EXPECT_EQ(readFile(*bundle + "/Contents/Resources/marker.txt"), "new");
    ASSERT_FALSE(progress.empty());
    // Progress must end at exactly 1.0 and never go backwards.
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    removeStagingFolder(*staging);
}

TEST_F(BundleInstallerTest, RefusesArchivesThatHoldNoNewerCopyOfTheProgram) {
    BundleSpec otherProgram = newer();
    // Same newer version and marker, but a different bundle identifier, so only the identity check
    // can refuse it.
    otherProgram.identifier = QStringLiteral("com.example.Other");
    BundleSpec sameVersion = newer();
    // The running bundle's version is matched, so an update must be strictly newer than what runs,
    // not merely different.
    sameVersion.version = QStringLiteral("1");
    BundleSpec older = newer();
    older.version = QStringLiteral("0.9");
    BundleSpec noExecutable = newer();
    noExecutable.withExecutable = false;

    // Two bundles side by side in one archive.
    QTemporaryDir two;
    // Both bundles are written into one folder, so the archive's top level holds two .app folders
    // and no single bundle to take.
    writeBundle(two.path(), newer());
    BundleSpec second = newer();
    second.name = QStringLiteral("Second");
    writeBundle(two.path(), second);
    const QString twoArchive = work.filePath("two.tar.gz");
    ASSERT_TRUE(platform::archive::createTarGz(two.path(), twoArchive)
                    .has_value());  // holds "<tmp>/Cindral.app", "<tmp>/Second.app"

    const QString notAnArchive = work.filePath("garbage.tar.gz");
    // 4096 bytes of the same letter, which no gzip reader accepts, so the failure comes from
    // extraction, not from checking the bundle.
    writeBytes(notAnArchive, QByteArray(4096, 'g'));

    struct Case {
        const char* name;
        QString archive;
        UpdateErrorCode expected;
    };
    const Case cases[] = {
        {"another program", archiveOf(otherProgram), UpdateErrorCode::invalidBundle},
        {"same version", archiveOf(sameVersion), UpdateErrorCode::invalidBundle},
        {"older version", archiveOf(older), UpdateErrorCode::invalidBundle},
        {"no executable", archiveOf(noExecutable), UpdateErrorCode::invalidBundle},
        {"folder of two bundles", twoArchive, UpdateErrorCode::invalidBundle},
        {"not an archive", notAnArchive, UpdateErrorCode::extractionFailed},
    };
    // Each case gets a fresh staging folder, so one refused archive cannot leave files that a
    // later case would unpack over.
    for (const Case& c : cases) {
        const auto staging = createStagingFolder(installed);
        ASSERT_TRUE(staging.has_value());
        const auto bundle = unpackUpdate(c.archive, *staging, running);
        ASSERT_FALSE(bundle.has_value()) << c.name;
        EXPECT_EQ(bundle.error().code, c.expected) << c.name << ": " << bundle.error().description.toStdString();
        removeStagingFolder(*staging);
    }
    // None of the refused archives may have touched the installed copy.
    EXPECT_EQ(readFile(installed + "/Contents/Resources/marker.txt"), "old");
}

TEST_F(BundleInstallerTest, EveryLinkIsJudgedByWhereItLeadsChainsIncluded) {
    using Links = QList<QPair<QString, QString>>;
    struct Case {
        const char* name;
        Links links;
        bool accepted;
    };
    // Link targets are relative to the folder holding the link. For "a/a/.." from Contents, a is
    // Contents itself, so a/a is Contents and ".." is the bundle's top: inside.
    // "a/a/a/a/../../../../.." looks inside if read as text, but followed through the links it is
    // Contents and then five steps up, past the bundle, "unpacked" and the staging folder:
    // outside. A dangling link that stays inside is accepted; loops are refused.
    const Case cases[] = {
        {"a library's alias", {{"Contents/lib.so", "lib.so.1"}}, true},
        {"through a link to its own folder, back to the bundle", {{"Contents/a", "."}, {"Contents/c", "a/a/.."}}, true},
        {"a chain inside", {{"Contents/one", "two"}, {"Contents/two", "MacOS/Cindral"}}, true},
        {"a link to nothing inside", {{"Contents/missing", "nothing/here"}}, true},
        {"through a link to its own folder, out of the bundle",
         {{"Contents/a", "."}, {"Contents/b", "a/a/a/a/../../../../.."}},
         false},
        {"a link to the folder that holds the bundle", {{"Contents/up", "../.."}}, false},
        {"a chain whose last link climbs out",
         {{"Contents/one", "Resources/two"}, {"Contents/Resources/two", "../../.."}},
         false},
        {"through a link to a deeper folder, then up too far",
         {{"Contents/deep", "Resources"}, {"Contents/out", "deep/../../.."}},
         false},
        {"a loop", {{"Contents/loop", "loop"}}, false},
        {"two links naming each other", {{"Contents/x", "y"}, {"Contents/y", "x"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BundleSpec spec = newer();
        spec.links = c.links;
        const auto staging = createStagingFolder(installed);
        ASSERT_TRUE(staging.has_value());
        const auto bundle = unpackUpdate(archiveOf(spec), *staging, running);
        if (c.accepted) {
            // On success nothing else is checked here; the loop only needs unpackUpdate to accept
            // links whose target stays within the bundle.
            EXPECT_TRUE(bundle.has_value()) << bundle.error().description.toStdString();
        } else {
            ASSERT_FALSE(bundle.has_value());
            EXPECT_EQ(bundle.error().code, UpdateErrorCode::invalidBundle);
            // Every refused case must fail with this same wording, including the loops, which
            // never reach a final target.
            EXPECT_TRUE(bundle.error().description.contains(QStringLiteral("link that leads outside")))
                << bundle.error().description.toStdString();
        }
        removeStagingFolder(*staging);
    }
    // Even after refusals, no staging folder or unpacked file may be left in the install location.
    EXPECT_EQ(entriesOf(root.path()), QStringList{"Cindral.app"});
}

TEST_F(BundleInstallerTest, ReplacementExchangesTheBundleFolders) {
    // Runs the replacement once with the one-step exchange and once with two renames, and expects
    // both to end the same way.
    for (const bool exchange : {true, false}) {
        SCOPED_TRACE(exchange ? "one exchange" : "two renames");
        const auto staging = createStagingFolder(installed);
        ASSERT_TRUE(staging.has_value());
        const auto version = [](const QString& bundle) {
            // Reads CFBundleVersion from the bundle's Info.plist as loaded now, so it reflects
            // whatever the last replacement left at that path.
            return platform::Bundle::load(bundle)->infoValue("CFBundleVersion").toString();
        };
        const QString previous = version(installed);
        BundleSpec spec = newer();
        // Derived from the installed version, so the second pass, which starts from the copy the
        // first pass put in place, still offers a strictly newer bundle.
        spec.version = QString::number(previous.toInt() + 1);
        // The bundle is reloaded rather than using the fixture's running copy, whose version is
        // stale after the first pass.
        const auto bundle = unpackUpdate(archiveOf(spec), *staging, *platform::Bundle::load(installed));
        ASSERT_TRUE(bundle.has_value());

        ReplaceSteps steps;
        steps.exchange = exchange;
        ASSERT_TRUE(replaceBundle(installed, *bundle, steps).has_value());
        EXPECT_EQ(version(installed), spec.version);
        // After the swap the unpacked path holds the previous copy, which removing the staging
        // folder disposes of.
        EXPECT_EQ(version(*bundle), previous);  // the old copy, to be removed
        // bundleExecutable is expected to resolve to Contents/MacOS/<name> inside the bundle now
        // in place.
        EXPECT_EQ(bundleExecutable(installed), installed + "/Contents/MacOS/Cindral");
        removeStagingFolder(*staging);
        EXPECT_EQ(entriesOf(root.path()), QStringList{"Cindral.app"});
    }
}

TEST_F(BundleInstallerTest, TwoRenamesKilledBetweenThemLeaveTheWholeBundleForTheNextStartToPutBack) {
    const auto staging = createStagingFolder(installed);
    ASSERT_TRUE(staging.has_value());
    const auto bundle = unpackUpdate(archiveOf(newer()), *staging, running);
    ASSERT_TRUE(bundle.has_value());

    QProcess helper;
    // The helper process performs the two-rename swap of the installed bundle and the unpacked
    // one, and writes "between" to its output once the first rename is done.
    helper.start(testsupport::binaryPath("tests/platform/update/update_interrupt_helper"),
                 {QStringLiteral("swap"), installed, *bundle});
    ASSERT_TRUE(helper.waitForStarted());
    QByteArray said;
    // Polls the helper's output until it reports the midpoint or exits, so a helper that dies
    // early does not leave the wait hanging.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        said += helper.readAllStandardOutput();
        return said.contains("between") || helper.state() == QProcess::NotRunning;
    })) << helper.readAllStandardError().toStdString();
    ASSERT_TRUE(said.contains("between")) << helper.readAllStandardError().toStdString();
    ::kill(pid_t(helper.processId()), SIGKILL);
    ASSERT_TRUE(helper.waitForFinished());
    // At this point the old bundle sits aside in the staging folder and nothing stands at the
    // installed path.
    ASSERT_FALSE(QFileInfo::exists(installed)) << "killed with no bundle in place";

    // The next start.
    EXPECT_EQ(recoverInterruptedUpdates(root.path(), familyBundles()), QStringList{installed});
    EXPECT_EQ(entriesOf(root.path()), QStringList{"Cindral.app"});
    EXPECT_EQ(readFile(installed + "/Contents/Resources/marker.txt"), "old");
    EXPECT_EQ(bundleExecutable(installed), installed + "/Contents/MacOS/Cindral");
    EXPECT_TRUE(QFileInfo(bundleExecutable(installed)).isExecutable());
}

TEST_F(BundleInstallerTest, TheStartUpSweepTakesOnlyWhatInterruptedUpdatesLeft) {
    // Left by an update that was killed: the archive and the unpacked bundle.
    const auto leftover = createStagingFolder(installed);
    ASSERT_TRUE(leftover.has_value());
    ASSERT_TRUE(unpackUpdate(archiveOf(newer()), *leftover, running).has_value());
    // Held by an update running now (in this process or another).
    const auto busy = createStagingFolder(installed);
    ASSERT_TRUE(busy.has_value());
    // The lock is held until the end of the test, so the sweep below finds this staging folder in
    // use and must leave it.
    const StagingLock held(*busy);
    ASSERT_TRUE(held.holds());
    // Another bundle of the install folder, killed between its renames.
    const QString agentBundle = writeBundle(root.path(), agentSpec());
    const auto agentStaging = createStagingFolder(agentBundle);
    ASSERT_TRUE(agentStaging.has_value());
    ASSERT_TRUE(QDir().mkpath(*agentStaging + "/unpacked"));
    // Mimics a kill between renames for a second bundle of the same location: the bundle is gone
    // and sits aside under "<name>.app.previous" in its staging folder.
    ASSERT_TRUE(QDir().rename(agentBundle, *agentStaging + "/unpacked/Korvi Agent.app.previous"));
    // A bundle removed by hand, whose update folder holds no bundle that was moved aside.
    const auto orphan = createStagingFolder(root.filePath("Removed.app"));
    // A staging folder for a bundle that does not exist and holds no copy moved aside is expected
    // to be kept, not taken.
    ASSERT_TRUE(orphan.has_value());
    // Things that only look alike.
    ASSERT_TRUE(QDir(root.path()).mkdir(".Cindral.app.backup"));
    // The staging names these tests accept carry six-character suffixes; "toolong1" has eight and
    // must be treated as something else.
    ASSERT_TRUE(QDir(root.path()).mkdir(".Cindral.app.update-toolong1"));
    // A regular file with a well-formed staging name, which must not be taken for a staging
    // folder.
    writeBytes(root.filePath(".Cindral.app.update-aB3dE6"), "a file");
    // A link with a well-formed staging name; the sweep must neither follow it into the work
    // folder nor remove it.
    ASSERT_EQ(::symlink(QFile::encodeName(work.path()).constData(),
                        QFile::encodeName(root.filePath(".Cindral.app.update-LnK123")).constData()),
              0);

    // Only the agent bundle is put back; the leftover beside the still-installed bundle is
    // removed, and so is the agent's staging folder once its copy is back.
    EXPECT_EQ(recoverInterruptedUpdates(root.path(), familyBundles()), QStringList{agentBundle});
    const QStringList kept{".Cindral.app.backup",
                           ".Cindral.app.update-LnK123",
                           ".Cindral.app.update-aB3dE6",
                           ".Cindral.app.update-toolong1",
                           QFileInfo(*orphan).fileName(),
                           QFileInfo(*busy).fileName(),
                           "Cindral.app",
                           "Korvi Agent.app"};
    QStringList expected = kept;
    expected.sort();
    QStringList entries = entriesOf(root.path());
    entries.sort();
    EXPECT_EQ(entries, expected);
    // The link's target folder must still exist, showing the sweep did not remove through the
    // link.
    EXPECT_TRUE(QFileInfo::exists(work.path())) << "a link is never followed";
    EXPECT_EQ(readFile(agentBundle + "/Contents/Resources/marker.txt"), "old");
    EXPECT_EQ(readFile(installed + "/Contents/Resources/marker.txt"), "old");
}

TEST_F(BundleInstallerTest, OnlyThatProgramsWholeBundleReachedWithoutALinkGoesBack) {
    // Each time, Cindral.app is gone and its staging folder holds what a killed update would have
    // left at unpacked/Cindral.app.previous, or something else there.
    const BundleSpec agent = agentSpec();
    struct Case {
        const char* name;
        // Makes <unpacked>/Cindral.app.previous (or what stands there) in the staging folder; may use
        // `outside`, a folder beside the install location.
        std::function<void(const QString& unpacked, const QString& outside)> leave;
        bool putBack;
    };
    // Writes a bundle from spec into folder and renames it to the name a killed update leaves for
    // the previous copy.
    const auto asCindral = [](const QString& folder, const BundleSpec& spec) {
        ASSERT_TRUE(QDir().rename(writeBundle(folder, spec), folder + "/Cindral.app.previous"));
    };
    // Builds a case in which one part of an otherwise whole bundle is moved into the outside
    // folder and replaced by a link to it, so the bundle is complete only if links are followed.
    const auto linked = [&](const char* part) {
        // The part is a link to a copy of itself outside.
        return [&, part = QString::fromLatin1(part)](const QString& unpacked, const QString& outside) {
            asCindral(unpacked, BundleSpec{});
            const QString inside = unpacked + "/Cindral.app.previous/" + part;
            ASSERT_TRUE(QDir().rename(inside, outside + "/" + QFileInfo(part).fileName()));
            ASSERT_EQ(::symlink(QFile::encodeName(outside + "/" + QFileInfo(part).fileName()).constData(),
                                QFile::encodeName(inside).constData()),
                      0);
        };
    };
    // Only the first case is a whole copy of this program reached without any link; every other
    // case must be refused.
    const Case cases[] = {
        {"Cindral's whole bundle", [&](const QString& unpacked, const QString&) { asCindral(unpacked, BundleSpec{}); },
         true},
        {"another program's whole bundle", [&](const QString& unpacked, const QString&) { asCindral(unpacked, agent); },
         false},
        {"Cindral without its program",
         [&](const QString& unpacked, const QString&) {
             BundleSpec broken;
             broken.withExecutable = false;
             asCindral(unpacked, broken);
         },
         false},
        {"the bundle is a link",
         [&](const QString& unpacked, const QString& outside) {
             asCindral(outside, BundleSpec{});
             ASSERT_EQ(::symlink(QFile::encodeName(outside + "/Cindral.app.previous").constData(),
                                 QFile::encodeName(unpacked + "/Cindral.app.previous").constData()),
                       0);
         },
         false},
        {"Contents is a link", linked("Contents"), false},
        {"Info.plist is a link", linked("Contents/Info.plist"), false},
        {"MacOS is a link", linked("Contents/MacOS"), false},
        {"the program is a link", linked("Contents/MacOS/Cindral"), false},
        // A damaged Info.plist: one whose elements lie 60,000 deep is read no more than any other.
        {"Cindral with 60,000 nested arrays in its Info.plist",
         [&](const QString& unpacked, const QString&) {
             asCindral(unpacked, BundleSpec{});
             QByteArray plist = infoPlist(BundleSpec{});
             ASSERT_TRUE(plist.contains("</dict>"));
             // The deep nesting is placed under a new key just before the closing dict tag, so the
             // rest of the plist stays as the default spec wrote it.
             plist.replace("</dict>", "<key>Deep</key>" + QByteArray("<array>").repeated(60000) +
                                          QByteArray("</array>").repeated(60000) + "</dict>");
             writeBytes(unpacked + "/Cindral.app.previous/Contents/Info.plist", plist);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir location;
        QTemporaryDir outside;
        const QString bundle = location.filePath("Cindral.app");
        const auto staging = createStagingFolder(bundle);
        ASSERT_TRUE(staging.has_value());
        ASSERT_TRUE(QDir().mkpath(*staging + "/unpacked"));
        // leave builds its case under unpacked and may put things in outside, which is listed
        // before recovery so any change there can be detected.
        c.leave(*staging + "/unpacked", outside.path());
        const QStringList outsideBefore = entriesOf(outside.path());
        const QStringList left = entriesOf(*staging + "/unpacked");

        const QStringList restored = recoverInterruptedUpdates(location.path(), familyBundles());
        if (c.putBack) {
            EXPECT_EQ(restored, QStringList{bundle});
            EXPECT_EQ(entriesOf(location.path()), QStringList{"Cindral.app"});
            EXPECT_EQ(platform::Bundle::load(bundle)->identifier(), QStringLiteral("com.dravik.Cindral"));
        } else {
            // Nothing goes back; what waits stays where it is, and nothing outside moves.
            EXPECT_TRUE(restored.isEmpty());
            // QFileInfo::exists follows links and reports false for a dangling one, so isSymLink
            // is checked too to catch a link left at the bundle's name.
            EXPECT_FALSE(QFileInfo::exists(bundle) || QFileInfo(bundle).isSymLink());
            EXPECT_EQ(entriesOf(*staging + "/unpacked"), left);
            // A refused copy stays in place, and the staging folder holding it is kept rather than
            // removed.
            EXPECT_EQ(entriesOf(location.path()), QStringList{QFileInfo(*staging).fileName()});
        }
        // In every case, recovery must not move, remove or add anything in the outside folder.
        EXPECT_EQ(entriesOf(outside.path()), outsideBefore);
    }
}

TEST_F(BundleInstallerTest, AStagingFolderWhoseUnpackedFolderIsALinkPutsNothingBack) {
    // "unpacked" leads to a folder elsewhere that holds a whole Cindral: it is not moved in.
    QTemporaryDir location;
    QTemporaryDir outside;
    const QString bundle = location.filePath("Cindral.app");
    const auto staging = createStagingFolder(bundle);
    ASSERT_TRUE(staging.has_value());
    ASSERT_TRUE(QDir().rename(writeBundle(outside.path(), BundleSpec{}), outside.filePath("Cindral.app.previous")));
    // The "unpacked" entry itself is a link to the outside folder, so the whole copy waiting there
    // is only reachable through a link.
    ASSERT_EQ(
        ::symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(*staging + "/unpacked").constData()),
        0);
    EXPECT_TRUE(recoverInterruptedUpdates(location.path(), familyBundles()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(bundle));
    // The copy outside keeps its name and content: recovery neither moved it in nor removed it
    // through the link.
    EXPECT_EQ(entriesOf(outside.path()), QStringList{"Cindral.app.previous"});
    EXPECT_EQ(readFile(outside.filePath("Cindral.app.previous/Contents/Resources/marker.txt")), "old");
}

// A staging folder "<location>/.<name>.app.update-<suffix>" (0700) holding `spec`'s bundle at
// unpacked/<name>.app.previous, as an update killed between its renames leaves it.
QString leaveAside(const QString& location, const BundleSpec& spec, const QString& suffix) {
    // Builds the staging name the recovery code looks for, such as
    // "<location>/.Cindral.app.update-Plant1" for the default spec.
    const QString staging = location + "/." + spec.name + ".app.update-" + suffix;
    // EXPECT is used throughout because ASSERT macros return void and cannot be used in a function
    // that returns a value.
    EXPECT_TRUE(QDir().mkpath(staging + "/unpacked"));
    // Gives the folder mode 0700, as createStagingFolder makes it; some tests loosen it
    // afterwards.
    EXPECT_TRUE(QFile::setPermissions(staging, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    EXPECT_TRUE(
        QDir().rename(writeBundle(staging + "/unpacked", spec), staging + "/unpacked/" + spec.name + ".app.previous"));
    return staging;
}

// Exchanges two paths in one step.
bool exchange(const QString& a, const QString& b) {
    // renameat2 with RENAME_EXCHANGE swaps both paths in one atomic step on Linux; both must
    // already exist, and the result is true only when the call returns 0.
    return ::renameat2(AT_FDCWD, QFile::encodeName(a).constData(), AT_FDCWD, QFile::encodeName(b).constData(),
                       RENAME_EXCHANGE) == 0;
}

TEST_F(BundleInstallerTest, AKorviAgentGoesBackOnlyWithItsHost) {
    // The host is a nested bundle inside the agent's MacOS folder, and its executable must be
    // present and runnable for the agent to be put back.
    const QString host = "Contents/MacOS/Korvi Browser Host.app/Contents/MacOS/Korvi Browser Host";
    struct Case {
        const char* name;
        std::function<void(const QString& bundle, const QString& outside)> spoil;
        bool putBack;
    };
    const Case cases[] = {
        {"whole, with its host", [](const QString&, const QString&) {}, true},
        {"without its host",
         [&](const QString& bundle, const QString&) {
             // Removes the host's whole bundle, leaving the rest of the agent bundle untouched.
             ASSERT_TRUE(QDir(bundle + "/Contents/MacOS/Korvi Browser Host.app").removeRecursively());
         },
         false},
        {"a host that cannot be run",
         [&](const QString& bundle, const QString&) {
             // Mode 0644 clears every execute bit, so the host is present but cannot be run.
             ASSERT_EQ(::chmod(QFile::encodeName(bundle + "/" + host).constData(), 0644), 0);
         },
         false},
        {"the host's bundle is a link",
         [&](const QString& bundle, const QString& outside) {
             const QString inside = bundle + "/Contents/MacOS/Korvi Browser Host.app";
             // The host bundle is moved outside and a link left at its place, so the agent is
             // whole only through a link.
             ASSERT_TRUE(QDir().rename(inside, outside + "/Korvi Browser Host.app"));
             ASSERT_EQ(::symlink(QFile::encodeName(outside + "/Korvi Browser Host.app").constData(),
                                 QFile::encodeName(inside).constData()),
                       0);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir location;
        QTemporaryDir outside;
        const QString staging = leaveAside(location.path(), agentSpec(), "Agent1");
        c.spoil(staging + "/unpacked/Korvi Agent.app.previous", outside.path());
        // The MacOS listing taken after the spoiling is what a refused case must still find
        // afterwards.
        const QStringList left = entriesOf(staging + "/unpacked/Korvi Agent.app.previous/Contents/MacOS");

        const QStringList restored = recoverInterruptedUpdates(location.path(), familyBundles());
        const QString bundle = location.filePath("Korvi Agent.app");
        if (c.putBack) {
            EXPECT_EQ(restored, QStringList{bundle});
            EXPECT_EQ(entriesOf(location.path()), QStringList{"Korvi Agent.app"});
            // After a put-back the host executable inside the restored agent must still be
            // runnable.
            EXPECT_TRUE(QFileInfo(bundle + "/" + host).isExecutable());
        } else {
            EXPECT_TRUE(restored.isEmpty());
            EXPECT_FALSE(QFileInfo::exists(bundle) || QFileInfo(bundle).isSymLink());
            EXPECT_EQ(entriesOf(location.path()), QStringList{".Korvi Agent.app.update-Agent1"});
            EXPECT_EQ(entriesOf(staging + "/unpacked/Korvi Agent.app.previous/Contents/MacOS"), left);
        }
    }
}

TEST_F(BundleInstallerTest, AStagingFolderThisUserDidNotMakeIsLeftAsItIs) {
    struct Case {
        const char* name;
        // Set only by cases that give the staging folder to UID 65534, which needs root.
        std::optional<uid_t> owner;  // another user's
        mode_t mode;
        bool cindralInPlace;  // else Cindral.app is missing and a whole Cindral waits
    };
    // Mode 0770 lets the group write the folder and 0703 lets others write and enter it; either
    // must stop recovery, whether or not the program's bundle is in place.
    const Case cases[] = {
        {"another user's, Cindral missing", 65534, 0700, false},
        {"another user's, Cindral in place", 65534, 0700, true},
        {"writable by its group", std::nullopt, 0770, false},
        {"writable by others", std::nullopt, 0703, false},
        {"writable by others, Cindral in place", std::nullopt, 0703, true},
    };
    QStringList notRun;  // cases that need root, where the test does not run as root
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Changing a folder's owner needs root, so such cases are recorded and skipped when not
        // running as root.
        if (c.owner && ::geteuid() != 0) {
            notRun << QString::fromLatin1(c.name);
            continue;
        }
        QTemporaryDir location;
        BundleSpec planted;
        planted.marker = "planted";
        const QString staging = leaveAside(location.path(), planted, "Plant1");
        // When the program is in place, the planted copy would otherwise count as a leftover to
        // remove; the test expects it kept because the folder is not trusted.
        if (c.cindralInPlace) writeBundle(location.path(), BundleSpec{});
        if (c.owner) {
            // Only the owner changes; gid_t(-1) leaves the group as it is.
            ASSERT_EQ(::chown(QFile::encodeName(staging).constData(), *c.owner, gid_t(-1)), 0);
        }
        // The mode is set after any change of owner, so the bits the case asks for are the ones in
        // force.
        ASSERT_EQ(::chmod(QFile::encodeName(staging).constData(), c.mode), 0);
        const QStringList left = entriesOf(staging + "/unpacked/Cindral.app.previous/Contents");

        EXPECT_TRUE(recoverInterruptedUpdates(location.path(), familyBundles()).isEmpty());
        EXPECT_EQ(entriesOf(staging + "/unpacked/Cindral.app.previous/Contents"), left);
        // The planted copy's content must be unchanged, not just its file names.
        EXPECT_EQ(readFile(staging + "/unpacked/Cindral.app.previous/Contents/Resources/marker.txt"), "planted");
        if (c.cindralInPlace) {
            EXPECT_EQ(readFile(location.filePath("Cindral.app/Contents/Resources/marker.txt")), "old");
        } else {
            EXPECT_FALSE(QFileInfo::exists(location.filePath("Cindral.app")));
        }
    }
    // The skipped cases are reported once, by name, after the loop, instead of failing or skipping
    // silently.
    if (!notRun.isEmpty())
        KORVI_SKIP_OR_FAIL_WITHOUT_ROOT("only root gives a folder to another user; not run: " +
                                        notRun.join(QStringLiteral(", ")).toStdString());
}

TEST_F(BundleInstallerTest, WhatGoesBackIsReachedOnlyThroughFoldersNoOtherUserMayChange) {
    // The staging folder is this user's and no one else may write it, but what lies below it may be
    // open to others: another user could have put a whole Cindral of theirs there.
    struct Case {
        const char* name;
        mode_t unpackedMode;
        mode_t bundleMode;
        std::optional<uid_t> unpackedOwner;  // another user's
        std::optional<uid_t> bundleOwner;
        bool putBack;
    };
    // Group or other write on "unpacked" or on the copy aside, or another owner of either, must
    // stop recovery. The set-group-ID bit (02755) on the copy is not a write grant and must not.
    const Case cases[] = {
        {"unpacked writable by others", 0777, 0755, std::nullopt, std::nullopt, false},
        {"unpacked writable by its group", 0770, 0755, std::nullopt, std::nullopt, false},
        {"the bundle writable by others", 0700, 0757, std::nullopt, std::nullopt, false},
        {"the bundle writable by its group", 0700, 0775, std::nullopt, std::nullopt, false},
        {"unpacked another user's", 0700, 0755, 65534, std::nullopt, false},
        {"the bundle another user's", 0700, 0755, std::nullopt, 65534, false},
        {"both this user's, no one else may write them", 0700, 0755, std::nullopt, std::nullopt, true},
        {"the bundle set-group-ID, as a set-group-ID install root leaves it", 0755, 02755, std::nullopt, std::nullopt,
         true},
    };
    QStringList notRun;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if ((c.unpackedOwner || c.bundleOwner) && ::geteuid() != 0) {
            notRun << QString::fromLatin1(c.name);
            continue;
        }
        QTemporaryDir location;
        BundleSpec waiting;
        waiting.marker = "waiting";
        const QString staging = leaveAside(location.path(), waiting, "Open12");
        const QString unpacked = staging + "/unpacked";
        const QString aside = unpacked + "/Cindral.app.previous";
        // The staging folder is made 0755: readable by others but writable only by its owner, so
        // only the folders below it decide each case.
        ASSERT_EQ(::chmod(QFile::encodeName(staging).constData(), 0755), 0);
        bool asMeant = true;
        // Applies owner, then mode, to "unpacked" and then to the copy aside, and reads each mode
        // back.
        for (const auto& [path, mode, owner] :
             {std::tuple{unpacked, c.unpackedMode, c.unpackedOwner}, std::tuple{aside, c.bundleMode, c.bundleOwner}}) {
            if (owner) {
                // The owner is changed before the mode, so a chown cannot clear bits that chmod
                // set.
                ASSERT_EQ(::chown(QFile::encodeName(path).constData(), *owner, gid_t(-1)), 0);
            }
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
            struct stat status {};
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
            // 07777 keeps the set-user-ID, set-group-ID and sticky bits in the comparison. For
            // example 02755 must read back as 02755, not 0755.
            asMeant = asMeant && (status.st_mode & 07777) == mode;
        }
        if (!asMeant) {
            notRun << QString::fromLatin1(c.name);  // the system dropped a set-group-ID bit the user may not set
            continue;
        }

        const QStringList restored = recoverInterruptedUpdates(location.path(), familyBundles());
        const QString bundle = location.filePath("Cindral.app");
        if (c.putBack) {
            EXPECT_EQ(restored, QStringList{bundle});
            // The put-back copy is the one that waited aside, recognizable by its "waiting"
            // marker.
            EXPECT_EQ(readFile(bundle + "/Contents/Resources/marker.txt"), "waiting");
            EXPECT_EQ(entriesOf(location.path()), QStringList{"Cindral.app"});
        } else {
            EXPECT_TRUE(restored.isEmpty());
            EXPECT_FALSE(QFileInfo::exists(bundle) || QFileInfo(bundle).isSymLink());
            EXPECT_EQ(readFile(aside + "/Contents/Resources/marker.txt"), "waiting");
            EXPECT_EQ(entriesOf(location.path()), QStringList{QFileInfo(staging).fileName()});
        }
    }
    if (!notRun.isEmpty())
        KORVI_SKIP_OR_FAIL_WITHOUT_ROOT("not run (only root can): " + notRun.join(QStringLiteral(", ")).toStdString());
}

TEST_F(BundleInstallerTest, WhatGoesBackHoldsNothingAnotherUserCouldHaveChanged) {
    // The staging folder, "unpacked" and the bundle are this user's, no one else may write them and
    // anyone may enter them: what lies inside the bundle is what another user could have swapped.
    struct Case {
        const char* name;
        const char* entry;           // inside the bundle
        mode_t mode;                 // given to it, unless 0
        std::optional<uid_t> owner;  // another user's
        bool putBack;
    };
    // Write access for group or others on any entry inside the copy, or another owner of any
    // entry, must stop recovery. A sticky folder with mode 01755 and a link owned by this user
    // must not.
    const Case cases[] = {
        {"a folder inside others may write", "Contents/MacOS", 0777, std::nullopt, false},
        {"a folder inside its group may write", "Contents/Resources", 0775, std::nullopt, false},
        {"the program its group may write", "Contents/MacOS/Cindral", 0775, std::nullopt, false},
        {"a data file others may write", "Contents/Resources/marker.txt", 0646, std::nullopt, false},
        {"the program another user's", "Contents/MacOS/Cindral", 0, 65534, false},
        {"a folder inside another user's", "Contents/Resources", 0, 65534, false},
        {"a link inside another user's", "Contents/Resources/current", 0, 65534, false},
        {"everything this user's, with a link and a sticky folder", "Contents/Resources", 01755, std::nullopt, true},
    };
    QStringList notRun;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.owner && ::geteuid() != 0) {
            notRun << QString::fromLatin1(c.name);
            continue;
        }
        QTemporaryDir location;
        BundleSpec waiting;
        waiting.marker = "waiting";
        // Adds a link inside the copy so that a link owned by this user is part of every case and
        // must be accepted in the last one.
        waiting.links = {{QStringLiteral("Contents/Resources/current"), QStringLiteral("marker.txt")}};
        const QString staging = leaveAside(location.path(), waiting, "Deep01");
        const QString aside = staging + "/unpacked/Cindral.app.previous";
        // Opens the three folders above the copy to everyone for entering, while only their owner
        // may write them, so only entries inside the copy decide each case.
        for (const QString& folder : {staging, staging + "/unpacked", aside})
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        const QByteArray entry = QFile::encodeName(aside + "/" + c.entry);
        if (c.mode) {
            ASSERT_EQ(::chmod(entry.constData(), c.mode), 0);
        }
        if (c.owner) {
            // lchown changes the link itself rather than the file it points to, so the "link
            // inside" case is about who owns the link.
            ASSERT_EQ(::lchown(entry.constData(), *c.owner, gid_t(-1)), 0);
        }

        const QStringList restored = recoverInterruptedUpdates(location.path(), familyBundles());
        const QString bundle = location.filePath("Cindral.app");
        if (c.putBack) {
            EXPECT_EQ(restored, QStringList{bundle});
            // Reading through the link checks that it still leads to the marker file after the
            // move.
            EXPECT_EQ(readFile(bundle + "/Contents/Resources/current"), "waiting");
        } else {
            EXPECT_TRUE(restored.isEmpty());
            EXPECT_FALSE(QFileInfo::exists(bundle) || QFileInfo(bundle).isSymLink());
            EXPECT_EQ(readFile(aside + "/Contents/Resources/marker.txt"), "waiting");
            EXPECT_EQ(entriesOf(location.path()), QStringList{QFileInfo(staging).fileName()});
        }
    }
    if (!notRun.isEmpty())
        KORVI_SKIP_OR_FAIL_WITHOUT_ROOT("not run (only root can): " + notRun.join(QStringLiteral(", ")).toStdString());
}

TEST_F(BundleInstallerTest, OfTwoWholeCopiesTheNewestGoesBackAndTheOtherStaysWhereItIs) {
    struct Case {
        const char* name;
        const char* firstByName;  // the version in the staging folder whose name comes first
        const char* second;
    };
    // Each ordering of the two folder names is tried, so the newest copy must win whatever the
    // name order.
    const Case cases[] = {{"the older first by name", "1.0", "7.0"}, {"the newer first by name", "7.0", "1.0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir location;
        QString older;  // the staging folder of 1.0
        // AAAAAA sorts before ZZZZZZ, so the first pair's version is the one in the staging folder
        // that comes first by name.
        for (const auto& [suffix, version] : {std::pair{"AAAAAA", c.firstByName}, std::pair{"ZZZZZZ", c.second}}) {
            BundleSpec spec;
            spec.shortVersion = QString::fromLatin1(version);
            // The bundle version is the short version's first section: "7.0" gives "7" and "1.0"
            // gives "1".
            spec.version = spec.shortVersion.section('.', 0, 0);
            spec.marker = version;
            const QString staging = leaveAside(location.path(), spec, QString::fromLatin1(suffix));
            // Remembers which staging folder holds 1.0, whichever name it was given.
            if (spec.shortVersion == "1.0") older = staging;
        }

        const QString bundle = location.filePath("Cindral.app");
        EXPECT_EQ(recoverInterruptedUpdates(location.path(), familyBundles()), QStringList{bundle});
        EXPECT_EQ(readFile(bundle + "/Contents/Resources/marker.txt"), "7.0");
        // The other copy is where it was, whole; the staging folder 7.0 came from is gone.
        EXPECT_EQ(readFile(older + "/unpacked/Cindral.app.previous/Contents/Resources/marker.txt"), "1.0");
        EXPECT_TRUE(QFileInfo(older + "/unpacked/Cindral.app.previous/Contents/MacOS/Cindral").isExecutable());
        // Only the newest copy's staging folder is removed; the older one stays beside the
        // restored bundle.
        EXPECT_EQ(entriesOf(location.path()), (QStringList{QFileInfo(older).fileName(), "Cindral.app"}));
    }
}

TEST_F(BundleInstallerTest, WhatIsPutBackIsTheCopyCheckedWhateverChangesItOnTheWay) {
    // Between the check of the waiting Cindral and its move, something changes it.
    struct Case {
        const char* name;
        std::function<void(const QString& aside, const QString& outside)> change;
    };
    // Each change is applied after the copy aside has been checked and before it is moved: swapped
    // for another program's bundle, swapped for a copy with no executable, or stripped of its
    // executable.
    const Case cases[] = {
        {"exchanged with another program's whole bundle",
         [](const QString& aside, const QString& outside) {
             ASSERT_TRUE(exchange(aside, writeBundle(outside, agentSpec())));
         }},
        {"exchanged with a Cindral without its program",
         [](const QString& aside, const QString& outside) {
             BundleSpec broken;
             broken.withExecutable = false;
             ASSERT_TRUE(exchange(aside, writeBundle(outside, broken)));
         }},
        {"its program removed",
         [](const QString& aside, const QString&) { ASSERT_TRUE(QFile::remove(aside + "/Contents/MacOS/Cindral")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir location;
        QTemporaryDir outside;
        leaveAside(location.path(), BundleSpec{}, "Swap01");
        int changes = 0;
        RecoverySteps steps;
        // The hook receives the staging folder path; the counter proves it ran exactly once.
        steps.beforePutBack = [&](const QString& staging) {
            ++changes;
            c.change(staging + "/unpacked/Cindral.app.previous", outside.path());
        };

        const QString bundle = location.filePath("Cindral.app");
        const QStringList restored = recoverInterruptedUpdates(location.path(), familyBundles(), steps);
        // A count other than one would mean recovery ran its check and move again or never reached
        // the hook.
        EXPECT_EQ(changes, 1);
        // Nothing but a whole Cindral ever stands at its name, and only what stands there is claimed.
        EXPECT_TRUE(restored.isEmpty());
        // If something does stand at the bundle's name, its identifier is printed to show what
        // slipped through.
        EXPECT_FALSE(QFileInfo::exists(bundle) || QFileInfo(bundle).isSymLink())
            << (platform::Bundle::load(bundle) ? platform::Bundle::load(bundle)->identifier().toStdString() : "");
        // What changed waits in the staging folder, which stays.
        EXPECT_EQ(entriesOf(location.path()), QStringList{".Cindral.app.update-Swap01"});
    }
}

TEST_F(BundleInstallerTest, AStagingFolderIsRemovedThroughItsOwnDescriptorNeverThroughALink) {
    // A folder beside the install location whose files must stay.
    QTemporaryDir outside;
    // Twenty files give the removal plenty to delete if it ever followed the link into this
    // folder.
    for (int i = 0; i < 20; ++i) writeBytes(outside.filePath(QStringLiteral("keep-%1").arg(i)), "keep");
    const QStringList outsideFiles = entriesOf(outside.path());

    // Recovery: Cindral.app is in place, and a leftover staging folder is locked and checked; then
    // it is exchanged with a link to the outside folder before it is removed.
    const auto leftover = createStagingFolder(installed);
    ASSERT_TRUE(leftover.has_value());
    ASSERT_TRUE(unpackUpdate(archiveOf(newer()), *leftover, running).has_value());
    const QString moved = root.filePath("moved-aside");
    RecoverySteps steps;
    int removals = 0;
    // Called after the leftover is locked and checked: the folder is moved aside within the
    // install location and a link to the outside folder is left at its name.
    steps.beforeRemoval = [&](const QString& staging) {
        ++removals;
        ASSERT_TRUE(QDir().rename(staging, moved));
        ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(staging).constData()), 0);
    };
    // The program's bundle is in place, so nothing is put back; the only work is removing the
    // leftover.
    EXPECT_TRUE(recoverInterruptedUpdates(root.path(), familyBundles(), steps).isEmpty());
    EXPECT_EQ(removals, 1);
    EXPECT_EQ(entriesOf(outside.path()), outsideFiles);
    // What was removed is what was checked: the folder that was locked, now elsewhere.
    EXPECT_TRUE(entriesOf(moved).isEmpty());
    EXPECT_EQ(readFile(installed + "/Contents/Resources/marker.txt"), "old");

    // The updater's own removal of a staging folder that has become a link.
    const QString link = root.filePath(".Cindral.app.update-Link01");
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(link).constData()), 0);
    // Removing a path that is a link must leave the link's target and its files alone.
    removeStagingFolder(link);
    EXPECT_EQ(entriesOf(outside.path()), outsideFiles);
}

TEST_F(BundleInstallerTest, FailedReplacementLeavesBothFoldersAlone) {
    const auto staging = createStagingFolder(installed);
    ASSERT_TRUE(staging.has_value());
    const auto bundle = unpackUpdate(archiveOf(newer()), *staging, running);
    ASSERT_TRUE(bundle.has_value());

    // The target to replace does not exist, so replacement must fail before moving either folder.
    const auto missing = replaceBundle(root.filePath("Elsewhere.app"), *bundle);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code, UpdateErrorCode::installFailed);
    // The unpacked update stays where it was, still "new", and the installed copy stays "old".
    EXPECT_EQ(readFile(*bundle + "/Contents/Resources/marker.txt"), "new");
    EXPECT_EQ(readFile(installed + "/Contents/Resources/marker.txt"), "old");
    removeStagingFolder(*staging);
}

}  // namespace bundle_installer_test
