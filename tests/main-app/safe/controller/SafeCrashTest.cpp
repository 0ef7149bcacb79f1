// Kills a helper that keeps importing, renaming and deleting at random moments, and reopens the
// safe each time: it must open, in the state the helper last reported or in the one its unfinished
// change was making, and every file entry must have its archive, whole.

#include <signal.h>

#include <QCryptographicHash>
#include <QProcess>
#include <QRandomGenerator>

#include "main-app/safe/Checksum.h"
#include "tests/main-app/safe/controller/ControllerDoubles.h"
#include "tests/support/TestSupport.h"

namespace controllertest {

namespace safe_crash_test {  // this file's own names, apart from its unity batch's
namespace {

QByteArray digest(const SecureFolderItemList& items) {
    QByteArray text;
    for (const auto& item : items)
        text += item->id().toByteArray() + '|' + item->name().toUtf8() + '|' + item->folderPath().value_or("-").toUtf8() + '\n';
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
}

TEST(SafeCrashTest, AKilledChangeLeavesTheOldOrTheNewSafe) {
    QTemporaryDir root;
    const QString safe = root.filePath("Documents/user");
    QDir().mkpath(safe);
    const auto key = SymmetricKey::generate();
    const auto storage = SafeStorage::inDirectory(safe);
    ASSERT_TRUE(storage.writeManifest(*SecureFolderManifest::make(), key));
    const QString helper = testsupport::binaryPath("tests/main-app/safe/controller/safe_churn_helper");
    auto* random = QRandomGenerator::global();

    int killedMidChange = 0, maxItems = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        QProcess process;
        process.start(helper, {safe});
        ASSERT_TRUE(process.waitForStarted());
        process.write(key.bytes().toByteArray().toHex() + "\n");
        process.closeWriteChannel();
        QByteArray output;
        // Let it make some changes, then kill it at a random moment.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            output += process.readAllStandardOutput();
            return output.count("state ") >= 2 || process.state() == QProcess::NotRunning;
        }));
        ASSERT_EQ(process.state(), QProcess::Running) << output.toStdString();
        testsupport::spin(std::chrono::milliseconds(random->bounded(5, 120)));
        ::kill(pid_t(process.processId()), SIGKILL);
        ASSERT_TRUE(process.waitForFinished());
        output += process.readAllStandardOutput();

        const QList<QByteArray> lines = output.trimmed().split('\n');
        QByteArray lastState;
        for (const auto& line : lines)
            if (line.startsWith("state ")) lastState = line.mid(6);
        const bool midChange = lines.last() == "pending";
        killedMidChange += midChange;

        auto reopened = storage.readManifest(key);
        ASSERT_TRUE(reopened) << reopened.error().toString().toStdString();
        const auto items = (*reopened)->items();
        maxItems = std::max(maxItems, int(items.size()));
        if (!midChange) {
            EXPECT_EQ(digest(items), lastState);
        }
        for (const auto& item : items) {
            if (item->isFolder()) continue;
            const auto crc = crc32OfFile(safe + "/" + SafeStorage::archiveName(*item));
            ASSERT_TRUE(crc) << item->name().toStdString() << " has no archive";
            EXPECT_EQ(crc, item->crc()) << item->name().toStdString() << " has a damaged archive";
        }
    }
    EXPECT_GT(maxItems, 0);
    RecordProperty("killedMidChange", killedMidChange);

    // No plaintext outlives a kill: what one during a decrypt leaves (a private folder holding the
    // plaintext) and whatever the kills above left go when the safe is started again, and what is
    // left while it is open goes when it locks.
    const QString area = root.filePath("Documents/.TemporaryItems");
    const auto plantLeftover = [&] {
        writeFile(area + "/Zz9Yy8/notes-decompress.txt", QByteArray(3 << 20, 'p'));
        writeFile(area + "/Zz9Yy8/manifest-decompress.archive", "{\"items\":[]}");
    };
    const auto filesIn = [](const QString& folder) {
        QStringList files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) files << it.next();
        return files;
    };
    plantLeftover();
    FakePhone phone;
    SecureFolderController::Services services{
        std::make_shared<FakeModel>(),
        phone.connection(),
        nullptr,
        nullptr,
        memoryDefaults(std::make_shared<QVariantMap>()),
        nullptr,
        nullptr,
        nullptr,
        storage,
        root.filePath("opened"),
        nullptr,
        std::make_shared<WorkRunner>(true),
    };
    auto restarted = finish(SecureFolderController::create(key, std::make_shared<FakeInteractor>(), services));
    ASSERT_TRUE(restarted->manifest());
    EXPECT_EQ(filesIn(area), QStringList()) << "plaintext left after a restart";
    plantLeftover();
    restarted.reset();
    EXPECT_EQ(filesIn(area), QStringList()) << "plaintext left after the lock";
}

}  // namespace

}  // namespace safe_crash_test
}  // namespace controllertest
