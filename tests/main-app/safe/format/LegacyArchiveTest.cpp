/*
 * Checks that the legacy reader's manifestData and decryptItem fail on inputs the older format
 * cannot open, and with which SecureFolderError. The inputs are a current-format archive under the
 * right and a wrong key, a file of plain bytes, a missing path and a folder. Each case sets the
 * error expected from each entry point, and decryptItem must never leave a destination file
 * behind.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "main-app/safe/format/LegacyArchive.h"
#include "main-app/safe/format/MyFileManager.h"
#include "platform/bundle/Bundle.h"

namespace legacy_archive_test {  // this file's own names, apart from its unity batch's

using namespace cindral;

namespace {

// Whatever the current-format reader could not open ends here; the outcome is the older reader's.
TEST(LegacyArchive, FailureMapping) {
    // Every input file lives in this directory, so nothing outlives the test.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Two different keys, so the current-format case can be tried under both. Even the right key
    // is expected to fail, because the older reader does not read the current format.
    const auto key = platform::crypto::SymmetricKey::fromBytes(QByteArray(32, '\x07')).value();
    const auto otherKey = platform::crypto::SymmetricKey::fromBytes(QByteArray(32, '\x08')).value();
    const QString current = root.filePath(QStringLiteral("current.archive"));
    ASSERT_TRUE(MyFileManager::encrypt(QByteArray(R"({"items":[]})"), key, current, QStringLiteral("manifest.archive")));
    const QString garbage = root.filePath(QStringLiteral("garbage.archive"));
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("AEA1 not really an archive");
    file.close();
    const QString unreadable = root.filePath(QStringLiteral("folder.archive"));
    ASSERT_TRUE(QDir().mkpath(unreadable));  // a folder cannot be opened as a file stream

    // A missing file gives different errors from the two entry points: unableToCreateFileStream
    // from manifestData, but archiveFileNotFound from decryptItem.
    struct Case {
        const char* name;
        QString file;
        const platform::crypto::SymmetricKey* key;
        SecureFolderError manifestError;
        SecureFolderError itemError;
    };
    const Case cases[] = {
        {"current format, wrong key", current, &otherKey, SecureFolderError::unableToCreateDecryptionContext,
         SecureFolderError::unableToCreateDecryptionContext},
        {"current format, right key", current, &key, SecureFolderError::unableToCreateDecryptionContext,
         SecureFolderError::unableToCreateDecryptionContext},
        {"not an archive", garbage, &key, SecureFolderError::unableToCreateDecryptionContext,
         SecureFolderError::unableToCreateDecryptionContext},
        {"missing", root.filePath(QStringLiteral("missing.archive")), &key, SecureFolderError::unableToCreateFileStream,
         SecureFolderError::archiveFileNotFound},
        {"cannot be opened", unreadable, &key, SecureFolderError::unableToCreateFileStream,
         SecureFolderError::unableToCreateFileStream},
    };
    // One destination is shared by all cases, so a file left by an earlier case would also fail
    // the check in later cases.
    const QString destination = root.filePath(QStringLiteral("out.bin"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each call must fail. The error is compared first and printed with toString only when the
        // comparison fails.
        auto manifest = LegacyArchive::manifestData(*c.key, c.file);
        ASSERT_FALSE(manifest);
        EXPECT_TRUE(manifest.error() == c.manifestError) << manifest.error().toString().toStdString();
        auto item = LegacyArchive::decryptItem(c.file, destination, *c.key);
        ASSERT_FALSE(item);
        EXPECT_TRUE(item.error() == c.itemError) << item.error().toString().toStdString();
        // A failed decryptItem must not create the destination, even a partial one.
        EXPECT_FALSE(QFile::exists(destination));
    }
}

}  // namespace

}  // namespace legacy_archive_test
