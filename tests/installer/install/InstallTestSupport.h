#pragma once
// What the installation suites share: small bundles with versions and a marker file, the fixed
// script placed beside an "install-root" file naming the test's install root, archives written
// entry by entry (so a test can hand the script what the installer never would), and running the
// script with an archive on its standard input.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <memory>
#include <optional>
#include <vector>

#include "tests/support/TimeScale.h"

namespace installtest {

inline void writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions = {}) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
    file.close();
    if (permissions) file.setPermissions(permissions);
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

constexpr QFile::Permissions ownerOnlyExecutable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions everyoneExecutable =
    ownerOnlyExecutable | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// The identifier a bundle of that name carries: the carried apps' own, "com.example.<name>" for others.
inline QString identifierOf(const QString& name) {
    if (name == QLatin1String("Cindral")) return QStringLiteral("com.dravik.Cindral");
    if (name == QLatin1String("Korvi Agent")) return QStringLiteral("com.dravik.KvAgent");
    return QStringLiteral("com.example.") + QString(name).remove(u' ');
}

// <folder>/<name>.app with Info.plist naming its identifier, versions and program, and the program
// Contents/MacOS/<name> holding a marker; Korvi Agent's also holds the browser host and the shared
// library, as the real one.
inline void makeBundle(const QString& folder, const QString& name, const QString& version, const QString& build) {
    const QString contents = folder + QLatin1Char('/') + name + QStringLiteral(".app/Contents");
    writeFile(contents + QStringLiteral("/Info.plist"),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                             "  <key>CFBundleIdentifier</key>\n  <string>%1</string>\n"
                             "  <key>CFBundleExecutable</key>\n  <string>%4</string>\n"
                             "  <key>CFBundleShortVersionString</key>\n  <string>%2</string>\n"
                             "  <key>CFBundleVersion</key>\n  <string>%3</string>\n</dict>\n</plist>\n")
                  .arg(identifierOf(name), version, build, name)
                  .toUtf8());
    writeFile(contents + QStringLiteral("/MacOS/") + name,
              (name + QLatin1Char(' ') + version + QLatin1Char(' ') + build).toUtf8(), ownerOnlyExecutable);
    if (name == QLatin1String("Korvi Agent")) {
        writeFile(contents + QStringLiteral("/MacOS/Korvi Browser Host.app/Contents/MacOS/Korvi Browser Host"), "host",
                  ownerOnlyExecutable);
        writeFile(contents + QStringLiteral("/Frameworks/libKvAgentShared.so"),
                  "the shared library " + version.toUtf8(), QFile::ReadOwner | QFile::WriteOwner);
    }
}

// Gives every entry under `bundle` the mode the install script leaves: folders and files that may
// be run 0755, other files 0644.
inline void asInstalled(const QString& bundle) {
    QDirIterator it(bundle, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QStringList entries{bundle};
    while (it.hasNext()) entries << it.next();
    for (const QString& entry : entries) {
        struct stat status {};
        if (::lstat(QFile::encodeName(entry).constData(), &status) != 0 || S_ISLNK(status.st_mode)) continue;
        const bool runnable = S_ISDIR(status.st_mode) || (status.st_mode & 0111) != 0;
        ::chmod(QFile::encodeName(entry).constData(), runnable ? 0755 : 0644);
    }
}

// What a run prints when both carried programs are installed whole already: nothing to do.
inline QStringList bothUpToDateLines() {
    return {QStringLiteral("Correct or newer version of Cindral.app is already installed. Skipping installation."),
            QStringLiteral("Correct or newer version of Korvi Agent.app is already installed. Skipping installation."),
            QStringLiteral("All applications are up-to-date. No installation needed.")};
}

// ` a0="" a1="" …`: `count` attributes with distinct names of at most five characters, as an
// element of an Info.plist may carry them.
inline QByteArray attributes(int count) {
    QByteArray text;
    for (int i = 0; i < count; ++i) text += " a" + QByteArray::number(i, 36) + "=\"\"";
    return text;
}

inline QString marker(const QString& appPath, const QString& name) {
    return QString::fromUtf8(readFile(appPath + QStringLiteral("/Contents/MacOS/") + name));
}

// The fixed script as the build configures it, copied into `folder` with the file "install-root"
// beside it naming `installRoot` (what the script uses when it runs as root and the folder is
// root's). Returns the script's path.
inline QString placeInstallScript(const QString& folder, const QString& installRoot) {
    QDir().mkpath(folder);
    const QString script = folder + QStringLiteral("/install-apps.sh");
    QFile::remove(script);
    EXPECT_TRUE(QFile::copy(QStringLiteral(INSTALL_SCRIPT), script));
    QFile(script).setPermissions(everyoneExecutable);
    writeFile(folder + QStringLiteral("/install-root"), installRoot.toUtf8() + '\n');
    return script;
}

// Every file, folder and link under `folder`, relative to it, sorted.
inline QStringList entriesUnder(const QString& folder) {
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) entries.append(QDir(folder).relativeFilePath(it.next()));
    entries.sort();
    return entries;
}

// One entry of an archive written by writeArchive().
struct ArchiveEntry {
    enum class Kind { file, folder, symlink, hardlink, characterDevice, fifo };
    Kind kind = Kind::file;
    QString path;
    QByteArray data;  // a file's content
    QString target;   // a link's target
    int mode = 0644;
};

inline ArchiveEntry folderEntry(const QString& path) { return {ArchiveEntry::Kind::folder, path, {}, {}, 0755}; }
inline ArchiveEntry fileEntry(const QString& path, const QByteArray& data, int mode = 0644) {
    return {ArchiveEntry::Kind::file, path, data, {}, mode};
}

// A gzip-compressed tar archive of exactly these entries, in this order.
inline bool writeArchive(const QString& path, const std::vector<ArchiveEntry>& entries) {
    std::unique_ptr<struct archive, int (*)(struct archive*)> writer(archive_write_new(), archive_write_free);
    archive_write_add_filter_gzip(writer.get());
    archive_write_set_format_pax_restricted(writer.get());
    if (archive_write_open_filename(writer.get(), QFile::encodeName(path).constData()) != ARCHIVE_OK) return false;
    for (const ArchiveEntry& e : entries) {
        std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)> entry(archive_entry_new(),
                                                                                     archive_entry_free);
        archive_entry_set_pathname(entry.get(), QFile::encodeName(e.path).constData());
        archive_entry_set_perm(entry.get(), mode_t(e.mode));
        switch (e.kind) {
            case ArchiveEntry::Kind::file:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                archive_entry_set_size(entry.get(), e.data.size());
                break;
            case ArchiveEntry::Kind::folder:
                archive_entry_set_filetype(entry.get(), AE_IFDIR);
                break;
            case ArchiveEntry::Kind::symlink:
                archive_entry_set_filetype(entry.get(), AE_IFLNK);
                archive_entry_set_symlink(entry.get(), QFile::encodeName(e.target).constData());
                break;
            case ArchiveEntry::Kind::hardlink:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                archive_entry_set_hardlink(entry.get(), QFile::encodeName(e.target).constData());
                break;
            case ArchiveEntry::Kind::characterDevice:
                archive_entry_set_filetype(entry.get(), AE_IFCHR);
                archive_entry_set_rdev(entry.get(), makedev(1, 3));  // what /dev/null is
                break;
            case ArchiveEntry::Kind::fifo:
                archive_entry_set_filetype(entry.get(), AE_IFIFO);
                break;
        }
        if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK) return false;
        if (e.kind == ArchiveEntry::Kind::file && !e.data.isEmpty() &&
            archive_write_data(writer.get(), e.data.constData(), size_t(e.data.size())) != e.data.size())
            return false;
    }
    return archive_write_close(writer.get()) == ARCHIVE_OK;
}

struct ScriptRun {
    int exitCode = -1;
    QByteArray errors;
    QByteArray output;
};

// A program run as the user `user` (its group the same number), without supplementary groups,
// through setpriv (which only root may do).
inline QStringList asUser(uid_t user, const QString& program, const QStringList& arguments) {
    return QStringList{QStringLiteral("--reuid=%1").arg(user), QStringLiteral("--regid=%1").arg(user),
                       QStringLiteral("--clear-groups"), QStringLiteral("--"), program} +
           arguments;
}

// Runs `script` with `arguments` and the file `input` as its standard input; with `forUser`, as
// pkexec runs it for that user (an environment of its own naming the user in PKEXEC_UID); with
// `runAs`, as that user with its own rights.
inline ScriptRun runInstallScript(const QString& script, const QStringList& arguments, const QString& input,
                                  std::optional<uid_t> forUser = std::nullopt,
                                  std::optional<uid_t> runAs = std::nullopt) {
    QProcess process;
    process.setStandardInputFile(input);
    if (forUser) {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
        environment.insert(QStringLiteral("PKEXEC_UID"), QString::number(*forUser));
        process.setProcessEnvironment(environment);
    }
    if (runAs)
        process.start(QStringLiteral("setpriv"), asUser(*runAs, script, arguments));
    else
        process.start(script, arguments);
    ScriptRun run;
    if (!process.waitForFinished(testsupport::scaledMs(60000))) {
        process.kill();
        process.waitForFinished(testsupport::scaledMs(5000));
        return run;
    }
    run.errors = process.readAllStandardError();
    run.output = process.readAllStandardOutput();
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

inline bool runningAsRoot() { return ::geteuid() == 0; }

// Gives the file the capability to pass over file permissions (root only).
inline void giveCapabilities(const QString& path) {
    QProcess setcap;
    setcap.start(QStringLiteral("setcap"), {QStringLiteral("cap_dac_override+ep"), path});
    ASSERT_TRUE(setcap.waitForFinished(testsupport::scaledMs(10000))) << "setcap (libcap2-bin) did not run";
    ASSERT_EQ(setcap.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(setcap.exitCode(), 0) << setcap.readAllStandardError().toStdString();
}

// Gives `path` and, when it is a folder, everything in it to the user (and group) `user` (root only).
inline void giveTreeTo(const QString& path, uid_t user) {
    QStringList entries{path};
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) entries << it.next();
    for (const QString& entry : entries)
        ASSERT_EQ(::lchown(QFile::encodeName(entry).constData(), user, user), 0) << entry.toStdString();
}

}  // namespace installtest
