// The lock landing while the controller's disk work is half done, on the thread pool as in the
// program: an import, an export and an open are held between two chunks of a large file, the safe
// locks, and the work then ends without leaving half an item, a temporary file or a holder of the
// key behind.

#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSemaphore>
#include <atomic>
#include <functional>

#include "tests/main-app/safe/controller/ControllerDoubles.h"
#include "tests/support/TestSupport.h"

namespace controllertest {

namespace controller_lock_test {  // this file's own names, apart from its unity batch's
namespace {

const auto* const bundleEnvironment = ::testing::AddGlobalTestEnvironment(new BundleEnvironment);

// Random bytes do not compress: every chunk of the file costs its full size.
QByteArray noise(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// Every path below a folder, files and folders, relative to it.
QStringList pathsUnder(const QString& folder) {
    QStringList paths;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) paths << QDir(folder).relativeFilePath(it.next());
    paths.sort();
    return paths;
}

class ControllerLockTest : public ControllerFixture {
protected:
    std::atomic<int> chunks{0};
    std::atomic<int> holdAt{0};  // the chunk to stop at; 0: none
    std::atomic<bool> holding{false};
    QSemaphore resume;
    QString documents;

    void SetUp() override {
        ControllerFixture::SetUp();
        documents = root.filePath("Documents");
        work = std::make_shared<WorkRunner>(false);
        work->betweenChunks = [this] {
            if (++chunks != holdAt.load()) return;
            holding = true;
            resume.tryAcquire(1, 60000);  // bounded, should the test go wrong
        };
        writeSafe({});
        open();
    }

    void TearDown() override { resume.release(); }

    // A folder "Big" with a small file and, after it, a file of several chunks.
    QString bigFolder() {
        const QString folder = root.filePath("drop/Big");
        writeFile(folder + "/a-small.txt", "small");
        writeFile(folder + "/b-large.bin", noise(4 << 20));
        return folder;
    }

    // Holds the work at the fifth chunk from now: inside the large file, whatever the work.
    void holdSoon() {
        holding = false;
        holdAt = chunks.load() + 5;
    }

    // The lock as the main window does it: the controller forgets the key and is let go.
    void lockNow() {
        controller->lock();
        model->setController({});
        controller.reset();
    }
};

TEST_F(ControllerLockTest, TheLockStopsWorkHalfDoneAndLeavesNoHalfItem) {
    // What is in the safe before the work starts, and a folder to export.
    const QString big = bigFolder();
    ASSERT_TRUE(finish(controller->archiveFiles(big, key, nullptr)));
    const FolderPtr stored = Folder::make(*controller->manifest()->items().front());
    SecureFolderItemPtr large;
    for (const auto& item : controller->manifest()->items())
        if (item->name() == "b-large.bin") large = item;
    ASSERT_TRUE(large);
    const QString exports = root.filePath("exports");
    QDir().mkpath(exports);

    struct Case {
        const char* what;
        std::function<QCoro::Task<bool>(SecureFolderController&)> start;
    };
    const Case cases[] = {
        {"an import of a folder",
         [&](SecureFolderController& safe) { return safe.archiveFiles(big, key, nullptr); }},
        {"an export of a folder",
         [&](SecureFolderController& safe) {
             model->selectedFolders_ = {stored};
             model->selectedFiles_ = {};
             panels->directory = {ExportPanels::Outcome::chosen, exports};
             return [](SecureFolderController& safe) -> QCoro::Task<bool> {
                 auto outcome = co_await safe.downloadSelectedItems(CindralMessageType::downloadItems);
                 co_return outcome.value_or(false);
             }(safe);
         }},
        {"an open of a file",
         [&](SecureFolderController& safe) -> QCoro::Task<bool> {
             return [](SecureFolderController& safe, SecureFolderItemPtr item) -> QCoro::Task<bool> {
                 auto opened = co_await safe.openFile(item, CindralMessageType::openFile);
                 co_return opened && *opened;
             }(safe, large);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!controller) open();
        const QStringList before = pathsUnder(documents);
        const auto manifestBefore = readFile(safe + "/manifest.archive");
        const auto shownBefore = model->allItems_.size();
        openedInApplication.clear();

        holdSoon();
        auto task = c.start(*controller);
        ASSERT_TRUE(testsupport::waitUntil([&] { return holding.load(); }, std::chrono::seconds(30)));
        EXPECT_NE(pathsUnder(documents), before) << "the work was writing when the lock came";

        const std::weak_ptr<SecureFolderController> weak = controller;
        lockNow();
        resume.release();
        EXPECT_FALSE(finish(std::move(task)));

        // Nothing of the work stayed: no entry, no archive, no temporary, no plaintext.
        EXPECT_EQ(pathsUnder(documents), before);
        EXPECT_EQ(readFile(safe + "/manifest.archive"), manifestBefore) << "the manifest was written after the lock";
        EXPECT_EQ(model->allItems_.size(), shownBefore);
        EXPECT_TRUE(pathsUnder(exports).isEmpty());
        EXPECT_TRUE(openedInApplication.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(opened) && !QDir(opened).isEmpty());
        // No holder of the key is left: the work's own copies went with it.
        EXPECT_TRUE(weak.expired()) << "something still holds the locked safe";
    }
}

}  // namespace

}  // namespace controller_lock_test
}  // namespace controllertest
