#include <gtest/gtest.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <optional>

#include "platform/update/BundleInstaller.h"
#include "tests/platform/update/UpdateFixtures.h"
#include "tests/support/TestSupport.h"

namespace bundle_installer_test {  // this file's own names, apart from its unity batch's

using namespace platform::update;
using namespace updatetest;
using platform::crypto::Ed25519PrivateKey;

namespace {

QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// While it lives, this thread's file accesses are checked as those of the user nobody.
class FileAccessAsNobody {
public:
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
        installed = writeBundle(root.path(), BundleSpec{});
        running = *platform::Bundle::load(installed);
    }

    // A signed archive of a bundle made from `spec`, written to a file of the work folder.
    QString archiveOf(const BundleSpec& spec, QByteArray* signature = nullptr) {
        QTemporaryDir source;
        const SignedArchive archive = signedArchive(writeBundle(source.path(), spec), key);
        const QString path = work.filePath(QStringLiteral("update-%1.tar.gz").arg(++archives));
        writeBytes(path, archive.bytes);
        if (signature) *signature = archive.signature;
        return path;
    }

    QTemporaryDir root;  // the install location
    QTemporaryDir work;
    QString installed;
    platform::Bundle running;
    Ed25519PrivateKey key = Ed25519PrivateKey::generate();
    int archives = 0;
};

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
    EXPECT_TRUE(info.fileName().startsWith(QLatin1String(".Cindral.app.update-")));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(*staging).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    removeStagingFolder(*staging);
    EXPECT_EQ(entriesOf(root.path()), QStringList{"Cindral.app"});
}

TEST_F(BundleInstallerTest, StagingFolderFailsWhenTheInstallLocationIsNotWritable) {
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0555), 0);
    // Permissions do not bind root: as root, the folder is asked for with the rights of the user nobody.
    std::optional<FileAccessAsNobody> asNobody;
    if (::geteuid() == 0) {
        asNobody.emplace();
        ASSERT_EQ(::setfsuid(uid_t(-1)), 65534);
    }
    const auto staging = createStagingFolder(installed);
    asNobody.reset();
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);
    ASSERT_FALSE(staging.has_value());
    EXPECT_EQ(staging.error().code, UpdateErrorCode::installFailed);
    EXPECT_TRUE(staging.error().description.contains(root.path()));
}

TEST_F(BundleInstallerTest, StagingFolderFailsWhereNoFolderCanBeMade) {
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
    tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 0x01);
    const QString tamperedPath = work.filePath("tampered.tar.gz");
    writeBytes(tamperedPath, tampered);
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
    const auto bundle = unpackUpdate(archiveOf(newer()), *staging, running, [&](double f) { progress.push_back(f); });
    ASSERT_TRUE(bundle.has_value()) << bundle.error().description.toStdString();
    EXPECT_EQ(*bundle, *staging + "/unpacked/Cindral.app");
    EXPECT_EQ(readFile(*bundle + "/Contents/Resources/marker.txt"), "new");
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    removeStagingFolder(*staging);
}

TEST_F(BundleInstallerTest, RefusesArchivesThatHoldNoNewerCopyOfTheProgram) {
    BundleSpec otherProgram = newer();
    otherProgram.identifier = QStringLiteral("com.example.Other");
    BundleSpec sameVersion = newer();
    sameVersion.version = QStringLiteral("1");
    BundleSpec older = newer();
    older.version = QStringLiteral("0.9");
    BundleSpec noExecutable = newer();
    noExecutable.withExecutable = false;

    // Two bundles side by side in one archive.
    QTemporaryDir two;
    writeBundle(two.path(), newer());
    BundleSpec second = newer();
    second.name = QStringLiteral("Second");
    writeBundle(two.path(), second);
    const QString twoArchive = work.filePath("two.tar.gz");
    ASSERT_TRUE(platform::archive::createTarGz(two.path(), twoArchive)
                    .has_value());  // holds "<tmp>/Cindral.app", "<tmp>/Second.app"

    const QString notAnArchive = work.filePath("garbage.tar.gz");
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
    for (const Case& c : cases) {
        const auto staging = createStagingFolder(installed);
        ASSERT_TRUE(staging.has_value());
        const auto bundle = unpackUpdate(c.archive, *staging, running);
        ASSERT_FALSE(bundle.has_value()) << c.name;
        EXPECT_EQ(bundle.error().code, c.expected) << c.name << ": " << bundle.error().description.toStdString();
        removeStagingFolder(*staging);
    }
    EXPECT_EQ(readFile(installed + "/Contents/Resources/marker.txt"), "old");
}

TEST_F(BundleInstallerTest, EveryLinkIsJudgedByWhereItLeadsChainsIncluded) {
    using Links = QList<QPair<QString, QString>>;
    struct Case {
        const char* name;
        Links links;
        bool accepted;
    };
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
            EXPECT_TRUE(bundle.has_value()) << bundle.error().description.toStdString();
        } else {
            ASSERT_FALSE(bundle.has_value());
            EXPECT_EQ(bundle.error().code, UpdateErrorCode::invalidBundle);
            EXPECT_TRUE(bundle.error().description.contains(QStringLiteral("link that leads outside")))
                << bundle.error().description.toStdString();
        }
        removeStagingFolder(*staging);
    }
    EXPECT_EQ(entriesOf(root.path()), QStringList{"Cindral.app"});
}

TEST_F(BundleInstallerTest, ReplacementExchangesTheBundleFolders) {
    for (const bool exchange : {true, false}) {
        SCOPED_TRACE(exchange ? "one exchange" : "two renames");
        const auto staging = createStagingFolder(installed);
        ASSERT_TRUE(staging.has_value());
        const auto version = [](const QString& bundle) {
            return platform::Bundle::load(bundle)->infoValue("CFBundleVersion").toString();
        };
        const QString previous = version(installed);
        BundleSpec spec = newer();
        spec.version = QString::number(previous.toInt() + 1);
        const auto bundle = unpackUpdate(archiveOf(spec), *staging, *platform::Bundle::load(installed));
        ASSERT_TRUE(bundle.has_value());

        ReplaceSteps steps;
        steps.exchange = exchange;
        ASSERT_TRUE(replaceBundle(installed, *bundle, steps).has_value());
        EXPECT_EQ(version(installed), spec.version);
        EXPECT_EQ(version(*bundle), previous);  // the old copy, to be removed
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
    helper.start(testsupport::binaryPath("tests/platform/update/update_interrupt_helper"),
                 {QStringLiteral("swap"), installed, *bundle});
    ASSERT_TRUE(helper.waitForStarted());
    QByteArray said;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        said += helper.readAllStandardOutput();
        return said.contains("between") || helper.state() == QProcess::NotRunning;
    })) << helper.readAllStandardError().toStdString();
    ASSERT_TRUE(said.contains("between")) << helper.readAllStandardError().toStdString();
    ::kill(pid_t(helper.processId()), SIGKILL);
    ASSERT_TRUE(helper.waitForFinished());
    ASSERT_FALSE(QFileInfo::exists(installed)) << "killed with no bundle in place";

    // The next start.
    EXPECT_EQ(recoverInterruptedUpdates(root.path(), familyBundleIdentifiers()), QStringList{installed});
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
    const StagingLock held(*busy);
    ASSERT_TRUE(held.holds());
    // Another bundle of the install folder, killed between its renames.
    BundleSpec agent;
    agent.name = QStringLiteral("Korvi Agent");
    agent.identifier = QStringLiteral("com.dravik.KvAgent");
    const QString agentBundle = writeBundle(root.path(), agent);
    const auto agentStaging = createStagingFolder(agentBundle);
    ASSERT_TRUE(agentStaging.has_value());
    ASSERT_TRUE(QDir().mkpath(*agentStaging + "/unpacked"));
    ASSERT_TRUE(QDir().rename(agentBundle, *agentStaging + "/unpacked/Korvi Agent.app.previous"));
    // A bundle removed by hand, whose update folder holds no bundle that was moved aside.
    const auto orphan = createStagingFolder(root.filePath("Removed.app"));
    ASSERT_TRUE(orphan.has_value());
    // Things that only look alike.
    ASSERT_TRUE(QDir(root.path()).mkdir(".Cindral.app.backup"));
    ASSERT_TRUE(QDir(root.path()).mkdir(".Cindral.app.update-toolong1"));
    writeBytes(root.filePath(".Cindral.app.update-aB3dE6"), "a file");
    ASSERT_EQ(::symlink(QFile::encodeName(work.path()).constData(),
                        QFile::encodeName(root.filePath(".Cindral.app.update-LnK123")).constData()),
              0);

    EXPECT_EQ(recoverInterruptedUpdates(root.path(), familyBundleIdentifiers()), QStringList{agentBundle});
    const QStringList kept{".Cindral.app.backup", ".Cindral.app.update-LnK123", ".Cindral.app.update-aB3dE6",
                           ".Cindral.app.update-toolong1", QFileInfo(*orphan).fileName(),
                           QFileInfo(*busy).fileName(), "Cindral.app", "Korvi Agent.app"};
    QStringList expected = kept;
    expected.sort();
    QStringList entries = entriesOf(root.path());
    entries.sort();
    EXPECT_EQ(entries, expected);
    EXPECT_TRUE(QFileInfo::exists(work.path())) << "a link is never followed";
    EXPECT_EQ(readFile(agentBundle + "/Contents/Resources/marker.txt"), "old");
    EXPECT_EQ(readFile(installed + "/Contents/Resources/marker.txt"), "old");
}

TEST_F(BundleInstallerTest, OnlyThatProgramsWholeBundleReachedWithoutALinkGoesBack) {
    // Each time, Cindral.app is gone and its staging folder holds what a killed update would have
    // left at unpacked/Cindral.app.previous, or something else there.
    BundleSpec agent;
    agent.name = QStringLiteral("Korvi Agent");
    agent.identifier = QStringLiteral("com.dravik.KvAgent");
    struct Case {
        const char* name;
        // Makes <unpacked>/Cindral.app.previous (or what stands there) in the staging folder; may use
        // `outside`, a folder beside the install location.
        std::function<void(const QString& unpacked, const QString& outside)> leave;
        bool putBack;
    };
    const auto asCindral = [](const QString& folder, const BundleSpec& spec) {
        ASSERT_TRUE(QDir().rename(writeBundle(folder, spec), folder + "/Cindral.app.previous"));
    };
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir location;
        QTemporaryDir outside;
        const QString bundle = location.filePath("Cindral.app");
        const auto staging = createStagingFolder(bundle);
        ASSERT_TRUE(staging.has_value());
        ASSERT_TRUE(QDir().mkpath(*staging + "/unpacked"));
        c.leave(*staging + "/unpacked", outside.path());
        const QStringList outsideBefore = entriesOf(outside.path());
        const QStringList left = entriesOf(*staging + "/unpacked");

        const QStringList restored = recoverInterruptedUpdates(location.path(), familyBundleIdentifiers());
        if (c.putBack) {
            EXPECT_EQ(restored, QStringList{bundle});
            EXPECT_EQ(entriesOf(location.path()), QStringList{"Cindral.app"});
            EXPECT_EQ(platform::Bundle::load(bundle)->identifier(), QStringLiteral("com.dravik.Cindral"));
        } else {
            // Nothing goes back; what waits stays where it is, and nothing outside moves.
            EXPECT_TRUE(restored.isEmpty());
            EXPECT_FALSE(QFileInfo::exists(bundle) || QFileInfo(bundle).isSymLink());
            EXPECT_EQ(entriesOf(*staging + "/unpacked"), left);
            EXPECT_EQ(entriesOf(location.path()), QStringList{QFileInfo(*staging).fileName()});
        }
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
    ASSERT_EQ(
        ::symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(*staging + "/unpacked").constData()),
        0);
    EXPECT_TRUE(recoverInterruptedUpdates(location.path(), familyBundleIdentifiers()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(bundle));
    EXPECT_EQ(entriesOf(outside.path()), QStringList{"Cindral.app.previous"});
    EXPECT_EQ(readFile(outside.filePath("Cindral.app.previous/Contents/Resources/marker.txt")), "old");
}

TEST_F(BundleInstallerTest, FailedReplacementLeavesBothFoldersAlone) {
    const auto staging = createStagingFolder(installed);
    ASSERT_TRUE(staging.has_value());
    const auto bundle = unpackUpdate(archiveOf(newer()), *staging, running);
    ASSERT_TRUE(bundle.has_value());

    const auto missing = replaceBundle(root.filePath("Elsewhere.app"), *bundle);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code, UpdateErrorCode::installFailed);
    EXPECT_EQ(readFile(*bundle + "/Contents/Resources/marker.txt"), "new");
    EXPECT_EQ(readFile(installed + "/Contents/Resources/marker.txt"), "old");
    removeStagingFolder(*staging);
}

}  // namespace bundle_installer_test
