// The watch on the machine's time zone file: the system's date settings replace the link
// /etc/localtime with one to another zone (or rewrite a copied zone file); the watch tells its
// listeners when the zone changed, and nothing when other files of the folder change or the same
// zone is written again.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cstdio>

#include "main-app/mainscreen/views/SystemTimeZone.h"
#include "tests/support/TestSupport.h"

namespace system_time_zone_test {  // this file's own names, apart from its unity batch's

using cindral::SystemTimeZone;

namespace {

class ZoneFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        QDir().mkpath(root.filePath("zoneinfo"));
        writeZone("Europe/Paris", "TZif paris");
        writeZone("Asia/Tokyo", "TZif tokyo");
        ASSERT_TRUE(QDir().mkpath(root.filePath("etc")));
        pointTo("Europe/Paris");
    }

    void writeZone(const QString& name, const QByteArray& content) {
        const QString path = root.filePath("zoneinfo/" + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // As the date settings do it: a new link beside the old one, renamed over it.
    void pointTo(const QString& zone) {
        const QString next = root.filePath("etc/localtime.new");
        QFile::remove(next);
        ASSERT_TRUE(QFile::link(root.filePath("zoneinfo/" + zone), next));
        ASSERT_EQ(::rename(QFile::encodeName(next).constData(), QFile::encodeName(localtime()).constData()), 0);
    }

    QString localtime() const { return root.filePath("etc/localtime"); }

    // Lets the watch see what happened so far (bounded).
    static void settle() { testsupport::waitUntil([] { return false; }, std::chrono::milliseconds(300)); }

    QTemporaryDir root;
};

TEST_F(ZoneFolder, TellsOncePerChangeOfTheZone) {
    SystemTimeZone watch(localtime());
    QSignalSpy changed(&watch, &SystemTimeZone::changed);

    pointTo("Asia/Tokyo");
    ASSERT_TRUE(testsupport::waitUntil([&] { return changed.size() >= 1; }));
    settle();
    EXPECT_EQ(changed.size(), 1);

    // The link replaced again, by one to the same zone; another file of the folder written.
    pointTo("Asia/Tokyo");
    QFile other(root.filePath("etc/hostname"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("box\n");
    other.close();
    settle();
    EXPECT_EQ(changed.size(), 1);

    // Back to Paris: the watch still follows the new link.
    pointTo("Europe/Paris");
    ASSERT_TRUE(testsupport::waitUntil([&] { return changed.size() == 2; }));
}

TEST_F(ZoneFolder, TellsWhenTheZoneFileIsRewrittenInPlace) {
    // A zone file copied rather than linked, then overwritten with another zone's content.
    QFile::remove(localtime());
    ASSERT_TRUE(QFile::copy(root.filePath("zoneinfo/Europe/Paris"), localtime()));
    SystemTimeZone watch(localtime());
    QSignalSpy changed(&watch, &SystemTimeZone::changed);
    QFile file(localtime());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("TZif tokyo");
    file.close();
    // (The emptied file may be seen on the way: told once or twice.)
    ASSERT_TRUE(testsupport::waitUntil([&] { return changed.size() >= 1; }));
}

}  // namespace

}  // namespace system_time_zone_test
