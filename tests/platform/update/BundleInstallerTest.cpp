#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/update/BundleInstaller.h"
#include "tests/platform/update/UpdateFixtures.h"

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
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0555), 0);
    const auto staging = createStagingFolder(installed);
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

TEST_F(BundleInstallerTest, ReplacementExchangesTheBundleFolders) {
    const auto staging = createStagingFolder(installed);
    ASSERT_TRUE(staging.has_value());
    const auto bundle = unpackUpdate(archiveOf(newer()), *staging, running);
    ASSERT_TRUE(bundle.has_value());

    ASSERT_TRUE(replaceBundle(installed, *bundle).has_value());
    EXPECT_EQ(readFile(installed + "/Contents/Resources/marker.txt"), "new");
    EXPECT_EQ(readFile(*bundle + "/Contents/Resources/marker.txt"), "old");  // the old copy, to be removed
    EXPECT_EQ(bundleExecutable(installed), installed + "/Contents/MacOS/Cindral");
    removeStagingFolder(*staging);
    EXPECT_EQ(entriesOf(root.path()), QStringList{"Cindral.app"});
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
