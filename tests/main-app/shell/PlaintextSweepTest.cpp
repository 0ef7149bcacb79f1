// Plaintext a crash left on disk is removed at start; nothing else is touched.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "main-app/shell/PlaintextSweep.h"

namespace plaintext_sweep_test {  // this file's own names, apart from its unity batch's

namespace {

void writeFile(const QString& path) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("plaintext");
}

TEST(PlaintextSweep, LeftoverTemporaryFoldersAndOpenedCopiesGoTheSafesStay) {
    QTemporaryDir appData;
    const QDir root(appData.path());
    const QString documents = root.filePath("Documents");
    const QString opened = root.filePath("OpenedFiles");
    // What crashes left: temporary folders beside the documents folder and inside two users' safes.
    writeFile(root.filePath("Documents/.TemporaryItems/tmp-1/report-decrypt.pdf"));
    writeFile(root.filePath("Documents/user-1/.TemporaryItems/tmp-2/manifest-decompress.json"));
    writeFile(root.filePath("Documents/user-2/.TemporaryItems/tmp-3/photo.jpg"));
    writeFile(root.filePath("OpenedFiles/notes.txt"));
    // What must stay: the safes, and whatever a link in the documents folder points to.
    writeFile(root.filePath("Documents/user-1/manifest.archive"));
    writeFile(root.filePath("Documents/user-2/0A.archive"));
    QTemporaryDir elsewhere;
    writeFile(QDir(elsewhere.path()).filePath(".TemporaryItems/keep/file"));
    ASSERT_TRUE(QFile::link(elsewhere.path(), root.filePath("Documents/linked")));

    EXPECT_EQ(cindral::sweepPlaintextLeftovers(documents, opened), 3);

    EXPECT_FALSE(QFileInfo::exists(root.filePath("Documents/.TemporaryItems/tmp-1")));
    EXPECT_FALSE(QFileInfo::exists(root.filePath("Documents/user-1/.TemporaryItems/tmp-2")));
    EXPECT_FALSE(QFileInfo::exists(root.filePath("Documents/user-2/.TemporaryItems/tmp-3")));
    EXPECT_FALSE(QFileInfo::exists(opened));
    EXPECT_TRUE(QFileInfo::exists(root.filePath("Documents/user-1/manifest.archive")));
    EXPECT_TRUE(QFileInfo::exists(root.filePath("Documents/user-2/0A.archive")));
    EXPECT_TRUE(QFileInfo::exists(QDir(elsewhere.path()).filePath(".TemporaryItems/keep/file")));
}

TEST(PlaintextSweep, NoDocumentsFolderYetIsNothingToDo) {
    QTemporaryDir appData;
    EXPECT_EQ(cindral::sweepPlaintextLeftovers(QDir(appData.path()).filePath("Documents"), {}), 0);
    EXPECT_EQ(cindral::sweepPlaintextLeftovers({}, {}), 0);
}

}  // namespace

}  // namespace plaintext_sweep_test
