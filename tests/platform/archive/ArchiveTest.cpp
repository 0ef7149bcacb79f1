/*
 * Checks createTarGz and extract. A real folder packed and unpacked keeps its contents, permission
 * bits and relative links. Archives built entry by entry with libarchive through writeTar, whose
 * paths, links or file types reach outside the destination or are not plain files, must fail as
 * unsafeEntry. Size limits, damaged input and bad paths each map to their own ArchiveError.
 * writeTar exists because createTarGz only packs what a real folder holds, so it cannot produce
 * these hostile entries.
 */
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "platform/archive/Archive.h"

namespace archive_test {  // this file's own names, apart from its unity batch's

using namespace platform::archive;

namespace {

// One entry as writeTar writes it. content is the file's bytes for a regular file, the target for
// a symlink, or an earlier entry's name when hardlink is set; a hard link ignores type and carries
// no data.
struct Entry {
    std::string name;
    mode_t type = AE_IFREG;
    std::string content;     // file data, or the target of a link
    mode_t perm = 0644;
    bool hardlink = false;
};

// Writes a tar.gz holding exactly `entries`, as a hostile archive could.
QString writeTar(const QString& path, const std::vector<Entry>& entries) {
    struct archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    archive_write_open_filename(a, QFile::encodeName(path).constData());
    for (const Entry& e : entries) {
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_perm(entry, e.perm);
        // A hard link is written as a regular entry naming another path, with no size or data of
        // its own.
        if (e.hardlink) {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, e.content.c_str());
        } else {
            archive_entry_set_filetype(entry, e.type);
            if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.content.c_str());
            if (e.type == AE_IFREG) archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        }
        archive_write_header(a, entry);
        // Data follows the header only for regular files that aren't hard links, matching the size
        // set above; directories, links and special files carry none.
        if (e.type == AE_IFREG && !e.hardlink) archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    return path;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    // Empty when the file cannot be opened, so a missing file fails any comparison with non-empty
    // expected content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TEST(Archive, BundleRoundTripKeepsFilesModesAndLinks) {
    QTemporaryDir work;
    const QString bundle = work.filePath("Cindral.app");
    QDir().mkpath(bundle + "/Contents/MacOS");
    QFile exe(bundle + "/Contents/MacOS/Cindral");
    ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
    exe.write("#!/bin/sh\necho hi\n");
    exe.close();
    ::chmod(QFile::encodeName(exe.fileName()).constData(), 04755);  // set-id is dropped on the way out
    QFile lib(bundle + "/Contents/lib.so.1");
    ASSERT_TRUE(lib.open(QIODevice::WriteOnly));
    lib.write(QByteArray(200000, 'x'));
    lib.close();
    // A relative symlink; after extraction it must still name its sibling, compared as absolute
    // paths.
    ASSERT_TRUE(QFile::link("lib.so.1", bundle + "/Contents/lib.so"));

    const QString archive = work.filePath("bundle.tar.gz");
    ASSERT_TRUE(createTarGz(bundle, archive).has_value());
    QTemporaryDir out;
    ASSERT_TRUE(extract(archive, out.path()).has_value());

    const QString unpacked = out.filePath("Cindral.app");
    EXPECT_EQ(readAll(unpacked + "/Contents/MacOS/Cindral"), QByteArray("#!/bin/sh\necho hi\n"));
    EXPECT_EQ(readAll(unpacked + "/Contents/lib.so.1").size(), 200000);
    EXPECT_EQ(QFileInfo(unpacked + "/Contents/lib.so").symLinkTarget(), QFileInfo(unpacked + "/Contents/lib.so.1").absoluteFilePath());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(unpacked + "/Contents/MacOS/Cindral").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST(Archive, RefusesEntriesThatLeaveTheDestination) {
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        ArchiveError error;
    };
    // "write through link" points inside, but the later path goes through the link and climbs two
    // levels, so extraction has to account for links it has already made; the hard link is refused
    // even though its target is inside.
    const std::vector<Case> cases = {
        {"parent path", {{"../escape", AE_IFREG, "x"}}, ArchiveError::unsafeEntry},
        {"parent inside path", {{"a/../../escape", AE_IFREG, "x"}}, ArchiveError::unsafeEntry},
        {"absolute path", {{"/tmp/korvi-archive-escape", AE_IFREG, "x"}}, ArchiveError::unsafeEntry},
        {"absolute link", {{"link", AE_IFLNK, "/etc"}}, ArchiveError::unsafeEntry},
        {"climbing link", {{"a/link", AE_IFLNK, "../../etc"}}, ArchiveError::unsafeEntry},
        {"write through link", {{"link", AE_IFLNK, "sub"}, {"sub", AE_IFDIR, ""}, {"link/../../x", AE_IFREG, "x"}},
         ArchiveError::unsafeEntry},
        {"hard link", {{"a", AE_IFREG, "x"}, {"b", AE_IFREG, "a", 0644, true}}, ArchiveError::unsafeEntry},
        {"fifo", {{"pipe", AE_IFIFO, ""}}, ArchiveError::unsafeEntry},
        {"character device", {{"dev", AE_IFCHR, ""}}, ArchiveError::unsafeEntry},
    };
    // Fresh folders per case, so one case's files cannot affect another; besides the error,
    // nothing may appear beside the destination.
    for (const Case& c : cases) {
        QTemporaryDir work;
        QTemporaryDir out;
        const QString archive = writeTar(work.filePath("a.tar.gz"), c.entries);
        const auto result = extract(archive, out.path());
        ASSERT_FALSE(result.has_value()) << c.what;
        EXPECT_EQ(result.error(), c.error) << c.what;
        EXPECT_FALSE(QFileInfo::exists(work.filePath("escape"))) << c.what;
        EXPECT_FALSE(QFileInfo::exists(QDir(out.path()).filePath("../escape"))) << c.what;
    }
    EXPECT_FALSE(QFileInfo::exists("/tmp/korvi-archive-escape"));
}

TEST(Archive, LinksInsideTheArchiveAreKept) {
    QTemporaryDir work;
    QTemporaryDir out;
    // Every link resolves inside the destination, Top only once its ".." step is undone, so none
    // is refused and reading through them gives the target's bytes.
    const QString archive = writeTar(work.filePath("a.tar.gz"), {{"Lib", AE_IFDIR, ""},
                                                                 {"Lib/real.so", AE_IFREG, "code"},
                                                                 {"Lib/alias.so", AE_IFLNK, "real.so"},
                                                                 {"Top", AE_IFLNK, "Lib/../Lib/real.so"}});
    ASSERT_TRUE(extract(archive, out.path()).has_value());
    EXPECT_EQ(readAll(out.filePath("Lib/alias.so")), QByteArray("code"));
    EXPECT_EQ(readAll(out.filePath("Top")), QByteArray("code"));
}

TEST(Archive, LimitsAndBadInput) {
    QTemporaryDir work;
    QTemporaryDir out;
    // 5000 bytes of data against a 4096-byte total limit.
    const QString big = writeTar(work.filePath("big.tar.gz"), {{"a", AE_IFREG, std::string(5000, 'a')}});
    ExtractLimits small;
    small.maxTotalBytes = 4096;
    EXPECT_EQ(extract(big, out.path(), small).error(), ArchiveError::tooLarge);

    // Three entries against a limit of two, also reported as tooLarge.
    const QString many = writeTar(work.filePath("many.tar.gz"), {{"a", AE_IFREG, "1"}, {"b", AE_IFREG, "2"}, {"c", AE_IFREG, "3"}});
    ExtractLimits few;
    few.maxEntries = 2;
    EXPECT_EQ(extract(many, out.path(), few).error(), ArchiveError::tooLarge);

    QFile garbage(work.filePath("garbage.tar.gz"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(3000, '\x7f'));
    garbage.close();
    EXPECT_EQ(extract(garbage.fileName(), out.path()).error(), ArchiveError::corrupt);

    // The first half of a valid archive, extracted into its own folder so leftovers from earlier
    // attempts don't matter.
    QByteArray truncated = readAll(big);
    truncated.truncate(truncated.size() / 2);
    QFile cut(work.filePath("cut.tar.gz"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(truncated);
    cut.close();
    QTemporaryDir out2;
    EXPECT_EQ(extract(cut.fileName(), out2.path()).error(), ArchiveError::corrupt);

    // A missing archive and a missing destination fail before any entry is read, each with its own
    // error.
    EXPECT_EQ(extract(work.filePath("missing.tar.gz"), out.path()).error(), ArchiveError::cannotOpen);
    EXPECT_EQ(extract(big, work.filePath("no-such-folder")).error(), ArchiveError::destinationInvalid);
}

}  // namespace archive_test
