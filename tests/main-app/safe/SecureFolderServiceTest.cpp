// The safe's storage on real folders: where the safe lies, the sealed manifest, removing item
// archives and emptying the safe.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include "main-app/account/KeychainClients.h"
#include "main-app/safe/SafeJson.h"
#include "main-app/safe/SecureFolderService.h"
#include "main-app/safe/format/MyFileManager.h"
#include "platform/bundle/Bundle.h"
#include "platform/crash/CrashReporter.h"
#include "platform/deps/Dependencies.h"
#include "platform/log/SystemLog.h"
#include "tests/main-app/safe/SafeTestSupport.h"

namespace secure_folder_service_test {  // this file's own names, apart from its unity batch's

using cindral::SecureFolderError;
using cindral::SecureFolderManifest;
using cindral::SecureFolderService;
using platform::crypto::SymmetricKey;

namespace {

// Returns empty bytes when the file cannot be opened, so a missing file and an empty one read the
// same.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed open is a fatal failure, but it returns only from this helper; the calling test goes
// on.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Each test gets a fresh temporary root whose Documents path is handed to the service through a
// test dependency scope. That folder is not made here, so creating it is left to the code under
// test. Log output and crash reports are captured, and a new 256-bit key is used for sealing.
class SafeStorage : public ::testing::Test {
protected:
    SafeStorage() : scope(platform::DependencyMode::test) {
        platform::Bundle::setMain(platform::Bundle(QStringLiteral("/opt/korvi/Cindral.app"),
                                                   {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.dravik.Cindral")}}));
        documents = root.filePath(QStringLiteral("Documents"));
        // Every call reads the member, so the path the service sees is always this fixture's
        // Documents folder.
        scope.set<cindral::DocumentsDirectoryKey>([this] { return std::optional<QString>(documents); });
    }

    // The service finds the safe from the current user's id, so signing in again switches which
    // safe is used.
    void signIn(const QString& userId) {
        platform::Dependencies::get<cindral::UserKeychainKey>().saveCurrentUser(cindral::User{userId, true, {}, {}});
    }
    // The folder the service is expected to use for a user: Documents/<userId>.
    QString safe(const QString& userId = QStringLiteral("user-1")) const { return QDir(documents).filePath(userId); }

    // Every regular file below the documents folder, relative to it.
    QStringList filesOnDisk() const {
        QStringList files;
        // Hidden and System are included so dot-files and symbolic links count as files left on
        // disk.
        QDirIterator it(documents, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) files << QDir(documents).relativeFilePath(it.next());
        files.sort();
        return files;
    }

    // The three items are added folder first, then the file inside it, then a top-level file, so
    // index 1 is report.pdf.
    cindral::SecureFolderManifestPtr sampleManifest() {
        auto manifest = SecureFolderManifest::make();
        const auto work = safetest::folder("Work");
        manifest->addItems({work, safetest::file("report.pdf", 4124, work->id()), safetest::file("top.txt", 29)});
        manifest->setModified(safetest::utc(2024, 3, 5, 13, 7, 9));
        return manifest;
    }

    // Declared first, so it is destroyed last, after the dependency scope that points into it.
    QTemporaryDir root;
    QString documents;
    platform::log::ScopedLogCapture log;
    platform::crash::ScopedCrashRecorder crashes;
    platform::DependencyScope scope;
    SymmetricKey key = SymmetricKey::generate(256);
};

// With no user, no documents folder, or a user id that is empty, a dot path, contains a slash or
// is absolute, every entry point fails with unableToGetDocumentDirectory and nothing is written,
// neither inside the root nor outside it.
TEST_F(SafeStorage, WithoutAUsableUserOrDocumentsFolderThereIsNoSafe) {
    struct Case {
        const char* name;
        std::optional<QString> userId;
        bool documentsFolder;
    };
    for (const auto& c : std::vector<Case>{{"no current user", std::nullopt, true},
                                           {"no documents folder", QStringLiteral("user-1"), false},
                                           {"user id ..", QStringLiteral(".."), true},
                                           {"user id .", QStringLiteral("."), true},
                                           {"empty user id", QString(), true},
                                           {"user id with a slash", QStringLiteral("../escape"), true},
                                           {"absolute user id", QStringLiteral("/tmp/escape"), true}}) {
        SCOPED_TRACE(c.name);
        // This inner scope overrides the documents provider for this case only; the lambda
        // captures the case by reference.
        platform::DependencyScope inner(platform::DependencyMode::test);
        inner.set<cindral::DocumentsDirectoryKey>([&] {
            return c.documentsFolder ? std::optional<QString>(documents) : std::optional<QString>();
        });
        if (c.userId) signIn(*c.userId);
        const auto manifest = SecureFolderManifest::make();
        const auto item = safetest::file("a");

        EXPECT_FALSE(SecureFolderService::userDirectory());
        EXPECT_FALSE(SecureFolderService::manifestExists());
        EXPECT_EQ(SecureFolderService::manifestURL().error(), SecureFolderError::unableToGetDocumentDirectory);
        EXPECT_EQ(SecureFolderService::remoteManifestURL().error(), SecureFolderError::unableToGetDocumentDirectory);
        EXPECT_EQ(SecureFolderService::readManifest(key, false).error(), SecureFolderError::unableToGetDocumentDirectory);
        EXPECT_EQ(SecureFolderService::writeManifest(*manifest, key, false).error(), SecureFolderError::unableToGetDocumentDirectory);
        EXPECT_EQ(SecureFolderService::deleteItemArchive(*item).error(), SecureFolderError::unableToGetDocumentDirectory);
        EXPECT_EQ(SecureFolderService::clearUserDirectory().error(), SecureFolderError::unableToGetDocumentDirectory);
    }
    // Nothing was created under Documents in any case, and neither "escape" path exists.
    EXPECT_TRUE(filesOnDisk().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root.filePath("escape")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/escape")));
}

// manifestExists answers false but has already made the user's folder as a side effect; the two
// manifest paths lie in that folder.
TEST_F(SafeStorage, AskingWhetherAManifestExistsMakesTheUsersFolder) {
    signIn("user-1");
    EXPECT_FALSE(SecureFolderService::manifestExists());
    EXPECT_TRUE(QFileInfo(safe()).isDir());
    EXPECT_EQ(SecureFolderService::manifestURL().value(), QDir(safe()).filePath("manifest.archive"));
    EXPECT_EQ(SecureFolderService::remoteManifestURL().value(), QDir(safe()).filePath("remote-manifest.archive"));
}

// The archive is sealed: the item name does not appear in its bytes, and reading leaves no
// plaintext or temporary file behind. Items come back in the same order with the same modified
// date.
TEST_F(SafeStorage, TheManifestIsSealedOnDiskAndReadsBack) {
    signIn("user-1");
    const auto manifest = sampleManifest();
    ASSERT_TRUE(SecureFolderService::writeManifest(*manifest, key, false));
    EXPECT_TRUE(SecureFolderService::manifestExists());
    EXPECT_EQ(filesOnDisk(), QStringList{"user-1/manifest.archive"}) << "no plaintext or temporary is left behind";
    EXPECT_FALSE(readAll(QDir(safe()).filePath("manifest.archive")).contains("report.pdf"));

    const auto read = SecureFolderService::readManifest(key, false);
    ASSERT_TRUE(read) << read.error().toString().toStdString();
    EXPECT_TRUE(cindral::sameItems((*read)->items(), manifest->items()));
    EXPECT_EQ((*read)->items()[1]->name(), QStringLiteral("report.pdf"));
    EXPECT_EQ((*read)->modified(), manifest->modified());
    EXPECT_EQ(filesOnDisk(), QStringList{"user-1/manifest.archive"});

    // A second write replaces the first.
    manifest->remove(*manifest->items()[2]);
    ASSERT_TRUE(SecureFolderService::writeManifest(*manifest, key, false));
    EXPECT_EQ(SecureFolderService::readManifest(key, false).value()->items().size(), 2u);
}

// The remote flag selects remote-manifest.archive. Writing it leaves the local archive
// byte-for-byte unchanged, and each flag reads its own copy.
TEST_F(SafeStorage, TheRemoteCopyIsASeparateFile) {
    signIn("user-1");
    ASSERT_TRUE(SecureFolderService::writeManifest(*sampleManifest(), key, false));
    const QByteArray local = readAll(QDir(safe()).filePath("manifest.archive"));

    const auto remote = SecureFolderManifest::make();
    remote->add(safetest::file("from-backup.txt"));
    ASSERT_TRUE(SecureFolderService::writeManifest(*remote, key, true));
    EXPECT_EQ(readAll(QDir(safe()).filePath("manifest.archive")), local);

    EXPECT_EQ(safetest::names(SecureFolderService::readManifest(key, true).value()->items()),
              std::vector<QString>{"from-backup.txt"});
    EXPECT_EQ(SecureFolderService::readManifest(key, false).value()->items().size(), 3u);
}

// Each user id has its own folder, so user-2 sees no manifest until one is written, and user-1's
// safe is still there on return.
TEST_F(SafeStorage, EachUserHasASafeOfTheirOwn) {
    signIn("user-1");
    ASSERT_TRUE(SecureFolderService::writeManifest(*sampleManifest(), key, false));
    signIn("user-2");
    EXPECT_FALSE(SecureFolderService::manifestExists());
    EXPECT_EQ(SecureFolderService::readManifest(key, false).error(), SecureFolderError::manifestArchiveFileNotFound);
    signIn("user-1");
    EXPECT_TRUE(SecureFolderService::manifestExists());
}

// Every fault in the file's content is reported as unableToCreateDecryptionContext and flagged as
// damaged. A missing file has its own error, and a machine-side fault (a folder at the path, no
// place for the temporary plaintext) carries the file system's error with no safe error at all.
// Note that a sealed literal null fails here, though the decoder alone accepts it as "no
// manifest".
TEST_F(SafeStorage, AManifestThatCannotBeReadFailsWithTheOlderFormatsError) {
    signIn("user-1");
    const QString path = QDir(safe()).filePath("manifest.archive");
    // Where the temporary plaintext would go; a file in their place leaves no room for it.
    const QStringList temporaryRoots{QDir(documents).filePath(".TemporaryItems"),
                                     QDir(safe()).filePath(".TemporaryItems")};
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::optional<SymmetricKey> readKey;
        std::optional<SecureFolderError> expected;  // none: the file system's error
        bool damaged;                               // the file is at fault, not the machine
    };
    // Seals arbitrary plaintext with the fixture key at the manifest path, so content that
    // writeManifest would never produce can be read.
    const auto seal = [&](const QByteArray& plaintext) {
        ASSERT_TRUE(cindral::MyFileManager::encrypt(plaintext, key, path, "manifest.archive"));
    };
    const std::vector<Case> cases{
        {"missing file, any key", [&] { QFile::remove(path); }, SymmetricKey::generate(256),
         SecureFolderError::manifestArchiveFileNotFound, false},
        {"wrong key", [&] { ASSERT_TRUE(SecureFolderService::writeManifest(*sampleManifest(), key, false)); },
         SymmetricKey::generate(256), SecureFolderError::unableToCreateDecryptionContext, true},
        {"sealed literal null", [&] { seal("null"); }, std::nullopt, SecureFolderError::unableToCreateDecryptionContext,
         true},
        {"sealed JSON that is no manifest", [&] { seal(R"({"entries":[]})"); }, std::nullopt,
         SecureFolderError::unableToCreateDecryptionContext, true},
        {"sealed text that is not JSON", [&] { seal("manifest"); }, std::nullopt,
         SecureFolderError::unableToCreateDecryptionContext, true},
        {"a file that is no archive", [&] { writeAll(path, "plain bytes"); }, std::nullopt,
         SecureFolderError::unableToCreateDecryptionContext, true},
        {"an empty file", [&] { writeAll(path, ""); }, std::nullopt, SecureFolderError::unableToCreateDecryptionContext,
         true},
        {"a folder in its place: it cannot be read",
         [&] {
             // A directory at the manifest path can be opened by name but not read as a file.
             QFile::remove(path);
             QDir().mkpath(path);
         },
         std::nullopt, std::nullopt, false},
        {"no room for the plaintext",
         [&] {
             // A good archive is written first, so the only thing that can fail is making the
             // temporary plaintext: both .TemporaryItems folders are replaced by plain files.
             ASSERT_TRUE(SecureFolderService::writeManifest(*sampleManifest(), key, false));
             for (const QString& blocked : temporaryRoots) {
                 QDir(blocked).removeRecursively();
                 writeAll(blocked, "not a folder");
             }
         },
         std::nullopt, std::nullopt, false},
    };
    // Cases run in order on one safe; each prepare sets up the path itself, and the cleanup at the
    // end of the loop undoes what the last case placed there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        // A case with no key of its own reads with the fixture key that sealed the file.
        const auto read = SecureFolderService::readManifest(c.readKey ? *c.readKey : key, false);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().secureFolderError(), c.expected) << read.error().toString().toStdString();
        EXPECT_EQ(read.error().isDamagedContent(), c.damaged);
        // Apart from the archive and the blockers this case placed, nothing may remain, so a
        // failed read leaves no plaintext behind.
        QStringList left = filesOnDisk();
        left.removeAll("user-1/manifest.archive");
        for (const QString& blocked : temporaryRoots) left.removeAll(QDir(documents).relativeFilePath(blocked));
        EXPECT_TRUE(left.isEmpty()) << left.join(", ").toStdString();
        // Removes a directory left at the manifest path and the blocker files, so the next case
        // starts from a plain file or none.
        QDir(path).removeRecursively();
        for (const QString& blocked : temporaryRoots) QFile::remove(blocked);
    }
}

// A file sits where Documents should be. userDirectory still returns the path and reports one
// crash message, and writing the manifest fails with a file-system error, reports its own message
// and leaves the blocking file unchanged.
TEST_F(SafeStorage, AFolderThatCannotBeMadeIsReportedAndAFailedWriteIsReturned) {
    using Kind = platform::crash::RecordingCrashReporter::Event::Kind;
    // Only message events are kept, so other recorded kinds do not affect the counts.
    const auto messages = [&] {
        QStringList texts;
        for (const auto& event : crashes.events())
            if (event.kind == Kind::message) texts << event.message;
        return texts;
    };
    signIn("user-1");
    writeAll(documents, "a file where the documents folder should be");

    const auto directory = SecureFolderService::userDirectory();
    ASSERT_TRUE(directory) << "the path is still handed back";
    EXPECT_EQ(*directory, safe());
    EXPECT_EQ(messages().filter("Message: Could not create user directory inside app documents folder").size(), 1)
        << messages().join("|").toStdString();

    // Cleared, so the next count holds only the messages from the write.
    crashes.recorder().clear();
    const auto written = SecureFolderService::writeManifest(*sampleManifest(), key, false);
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().fileSystemError());
    EXPECT_TRUE(messages().filter("Message: Error writing manifest: ").size() == 1) << messages().join("|").toStdString();
    EXPECT_EQ(readAll(documents), QByteArray("a file where the documents folder should be"));
}

// The archive name is the id's upper-case text without braces, plus ".archive". Deleting is
// idempotent, a folder has nothing to delete, and other items' archives are untouched.
TEST_F(SafeStorage, DeletingAnItemArchiveRemovesOnlyThatFile) {
    signIn("user-1");
    ASSERT_TRUE(SecureFolderService::userDirectory());
    const auto file = safetest::file("a.txt");
    const auto other = safetest::file("b.txt");
    const QString archive = QDir(safe()).filePath(SecureFolderService::archiveFileName(file->id()));
    EXPECT_TRUE(archive.endsWith(cindral::safejson::uuidText(file->id()) + ".archive"));
    EXPECT_EQ(SecureFolderService::archiveFileName(QUuid("{6f1c2a3b-4d5e-4f60-8172-93a4b5c6d7e8}")),
              QStringLiteral("6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8.archive"));
    writeAll(archive, "sealed");
    writeAll(QDir(safe()).filePath(SecureFolderService::archiveFileName(other->id())), "sealed");

    ASSERT_TRUE(SecureFolderService::deleteItemArchive(*file));
    EXPECT_FALSE(QFileInfo::exists(archive));
    EXPECT_TRUE(SecureFolderService::deleteItemArchive(*file)) << "already gone is fine";
    EXPECT_TRUE(SecureFolderService::deleteItemArchive(*safetest::folder("Work"))) << "folders have no archive";
    // Only b.txt's archive remains, since no manifest was written in this test.
    EXPECT_EQ(filesOnDisk().size(), 1);
}

// Clearing removes the manifest, hidden files, nested folders and both links, including a dangling
// one, but keeps the safe folder itself. The file a link pointed to outside the safe is left
// intact.
TEST_F(SafeStorage, ClearingEmptiesTheSafeButKeepsItsFolderAndWhatLinksPointTo) {
    signIn("user-1");
    ASSERT_TRUE(SecureFolderService::writeManifest(*sampleManifest(), key, false));
    const QDir dir(safe());
    writeAll(dir.filePath(".hidden"), "x");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("nested/deeper")));
    writeAll(dir.filePath("nested/deeper/file"), "x");
    const QString outside = root.filePath("outside.txt");
    writeAll(outside, "keep me");
    ASSERT_TRUE(QFile::link(outside, dir.filePath("link")));
    ASSERT_TRUE(QFile::link(root.filePath("nowhere"), dir.filePath("dangling")));

    ASSERT_TRUE(SecureFolderService::clearUserDirectory());
    EXPECT_TRUE(dir.exists());
    EXPECT_TRUE(dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ(readAll(outside), QByteArray("keep me"));
    // With the archive gone, the safe reads as having no manifest.
    EXPECT_FALSE(SecureFolderService::manifestExists());
}

}  // namespace

}  // namespace secure_folder_service_test
