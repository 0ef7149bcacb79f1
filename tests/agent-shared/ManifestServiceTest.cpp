/*
 * Tests the service that writes the native-messaging host manifests into each browser's folder
 * under HOME. It covers which executable a calling bundle's identifier selects, the exact bytes
 * written, skipping files that are unchanged, replacing a file whole, and how FIFOs, links,
 * folders and oversized files at a manifest path, or blockers higher up, are handled without being
 * read or followed. The fixture points HOME at a fresh temporary folder with umask 022 for each
 * test, so every path the service derives lands inside it. The helpers read results back through
 * stat, lstat and inode numbers, and returnsWithin turns a blocking call into a test failure
 * instead of a stalled run.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "agent-shared/ManifestService.h"
#include "platform/bundle/Bundle.h"
#include "platform/log/SystemLog.h"
#include "tests/support/TimeScale.h"

namespace manifest_service_test {  // this file's own names, apart from its unity batch's

using kvshared::BrowserManifest;
using kvshared::ManifestService;

namespace {

// The one file name used in every browser's folder; the fixture's chromeFile(), edgeFile() and
// similar helpers join it to each folder path.
const QString manifestName = QStringLiteral("com.dravik.kvagent.browserhost.json");

// A null identifier leaves CFBundleIdentifier out of the Info dictionary entirely, which the last
// host-path case relies on for a bundle without one.
platform::Bundle bundleWith(const QString& path, const QString& identifier) {
    QVariantMap info;
    if (!identifier.isNull()) info.insert(QStringLiteral("CFBundleIdentifier"), identifier);
    return platform::Bundle(path, info);
}

// A missing or unreadable file reads as empty bytes, so a comparison against the expected manifest
// fails with a message instead of aborting the test.
QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// Parent folders are made first so a test can plant a file deep under HOME. A failed ASSERT here
// returns only from this helper, not from the calling test, and Truncate drops whatever the path
// held before.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Zero means no entry. The first-run test compares this number before and after a second run to
// show an unchanged file was left in place, not recreated.
ino_t inodeOf(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) return 0;
    return status.st_ino;
}

// Masks to the permission bits so the file-type bits do not enter the comparison with 0775.
mode_t modeOf(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

// The type of the entry itself (a link's, not its target's); 0 when there is none.
mode_t typeAt(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return 0;
    return status.st_mode & S_IFMT;
}

// Runs `call` on a thread of its own and waits at most `bound` (on the test command's scale) for it
// to return. False when it has not: a call blocked in the kernel or spinning cannot be stopped from
// outside, so its thread is left to the process's exit and the test fails instead of hanging.
bool returnsWithin(std::function<void()> call, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    // The promise is shared with the detached thread, so that thread can still set it after this
    // function has returned on a timeout and its own frame is gone.
    auto returned = std::make_shared<std::promise<void>>();
    std::future<void> future = returned->get_future();
    std::thread([call = std::move(call), returned] {
        call();
        returned->set_value();
    }).detach();
    // A future obtained from a promise does not block in its destructor, so a false result returns
    // at once while the thread may still be inside call.
    return future.wait_for(testsupport::scaled(bound)) == std::future_status::ready;
}

// Things a manifest's path may hold that are no manifest of ours. `make` puts one at `path`; links
// to "elsewhere" lead to <home>/outside.json (a file) or <home>/missing.json (nothing).
struct OddEntry {
    // Labels the case in SCOPED_TRACE and in failure messages.
    const char* what;
    std::function<void(const QString& path, const QString& home)> make;
    QString hashError;  // what hashing it answers
    // A write through this link would replace a system file (the tests may run as root).
    bool leadsOutOfTheHome = false;
};

// The target is used as given and need not exist, which is how the dangling and self-referencing
// links are built. symlink fails if something already sits at path, so callers clear it first.
void makeLink(const QString& target, const QString& path) {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
}

std::vector<OddEntry> oddEntries() {
    // All three links expect the same hash error whatever their target, since the error describes
    // the entry itself.
    const QString link = QStringLiteral("Not a regular file: a symbolic link");
    return {
        {"FIFO", [](const QString& path, const QString&) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0); },
         QStringLiteral("Not a regular file: a FIFO")},
        {"link to a file elsewhere",
         [](const QString& path, const QString& home) { makeLink(home + QStringLiteral("/outside.json"), path); }, link},
        {"link to nothing",
         [](const QString& path, const QString& home) { makeLink(home + QStringLiteral("/missing.json"), path); }, link},
        {"link to /dev/zero", [](const QString& path, const QString&) { makeLink(QStringLiteral("/dev/zero"), path); }, link,
         true},
        {"folder", [](const QString& path, const QString&) { ASSERT_TRUE(QDir().mkdir(path)); },
         QStringLiteral("Not a regular file: a folder")},
        {"file over the bound",
         [](const QString& path, const QString&) {
             QFile file(path);
             // resize grows the file to one byte past ManifestService::maxManifestBytes without
             // writing any data, which is a cheap way to get the over-the-bound case.
             ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(ManifestService::maxManifestBytes + 1));
         },
         QStringLiteral("Larger than 1048576 bytes")},
    };
}

// Points HOME at a fresh folder for the test and puts it back afterwards.
class ManifestServiceTest : public ::testing::Test {
protected:
    // HOME is swapped before the test body, so every folder the service derives lands in the
    // temporary one. Under umask 022 a folder made with mode 0777 would come out as 0755, so
    // seeing 0775 later shows the service sets the mode itself.
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        // Saved so TearDown can put HOME back for the tests that run later in the same process.
        previousHome = qgetenv("HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        // umask returns the mask it replaces, which TearDown restores.
        previousUmask = ::umask(022);
    }
    // This runs before the fixture's members are destroyed, so HOME is already restored when the
    // QTemporaryDir removes the temporary home.
    void TearDown() override {
        qputenv("HOME", previousHome);
        ::umask(previousUmask);
    }

    // Each path is spelled out from home.path() instead of being asked of the service, so the
    // tests check where it writes independently of how it computes that.
    QString chromeFolder() const { return home.path() + QStringLiteral("/.config/google-chrome/NativeMessagingHosts"); }
    QString chromiumFolder() const { return home.path() + QStringLiteral("/.config/chromium/NativeMessagingHosts"); }
    QString edgeFolder() const { return home.path() + QStringLiteral("/.config/microsoft-edge/NativeMessagingHosts"); }
    QString firefoxFolder() const { return home.path() + QStringLiteral("/.mozilla/native-messaging-hosts"); }
    QString chromeFile() const { return chromeFolder() + QLatin1Char('/') + manifestName; }
    QString chromiumFile() const { return chromiumFolder() + QLatin1Char('/') + manifestName; }
    QString edgeFile() const { return edgeFolder() + QLatin1Char('/') + manifestName; }
    QString firefoxFile() const { return firefoxFolder() + QLatin1Char('/') + manifestName; }

    // Made fresh for each test and removed with the fixture. SetUp asserts it is valid before
    // pointing HOME at it.
    QTemporaryDir home;
    QByteArray previousHome;
    mode_t previousUmask = 022;
};

}  // namespace

// Only an exact identifier selects an executable: a change of case, a trailing space, another
// identifier or none all give nullopt. The agent identifier appends the nested host bundle under
// Contents/MacOS, while the host identifier finds the executable directly in the given bundle.
TEST(ManifestHostPath, IsChosenByTheCallingBundlesIdentifier) {
    const QString agent = QStringLiteral("/opt/korvi/Korvi Agent.app");
    const QString host = QStringLiteral("/opt/korvi/Korvi Agent.app/Contents/MacOS/Korvi Browser Host.app");
    struct Case {
        QString bundlePath;
        QString identifier;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {agent, QStringLiteral("com.dravik.KvAgent"),
         agent + QStringLiteral("/Contents/MacOS/Korvi Browser Host.app/Contents/MacOS/Korvi Browser Host")},
        {host, QStringLiteral("com.dravik.KvAgent.BrowserHost"),
         host + QStringLiteral("/Contents/MacOS/Korvi Browser Host")},
        {agent, QStringLiteral("com.dravik.kvagent"), std::nullopt},
        {agent, QStringLiteral("com.dravik.KvAgent "), std::nullopt},
        {agent, QStringLiteral("com.dravik.Cindral"), std::nullopt},
        {agent, QString(), std::nullopt},
    };
    for (const auto& c : cases) {
        // All cases share one loop, so the trace names the identifier of whichever case failed.
        SCOPED_TRACE(c.identifier.toStdString());
        EXPECT_EQ(ManifestService::hostPath(bundleWith(c.bundlePath, c.identifier)), c.expected);
    }
    // Run from inside the agent's bundle, the host names the same executable the agent does.
    EXPECT_EQ(ManifestService::hostPath(bundleWith(agent, QStringLiteral("com.dravik.KvAgent"))),
              ManifestService::hostPath(bundleWith(host, QStringLiteral("com.dravik.KvAgent.BrowserHost"))));
}

// A rejected identifier must fail before anything is made. The home stays empty, hidden entries
// included, and nothing is logged.
TEST_F(ManifestServiceTest, UnknownCallerWritesNothingAndReportsTheError) {
    platform::log::ScopedLogCapture capture;
    auto result = ManifestService::setupBrowserManifests(bundleWith(QStringLiteral("/opt/x.app"), QStringLiteral("com.example")));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ManifestService::ManifestError::invalidBundleIdentifier);
    // toString gives the enumerator's own name as text for callers to log.
    EXPECT_EQ(kvshared::toString(result.error()), QStringLiteral("invalidBundleIdentifier"));
    EXPECT_TRUE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    EXPECT_TRUE(capture.messages().isEmpty());
}

TEST_F(ManifestServiceTest, FirstRunWritesEachBrowsersManifestAndSecondRunSkipsThem) {
    const QString hostBundle = QStringLiteral("/opt/korvi/Korvi Agent.app/Contents/MacOS/Korvi Browser Host.app");
    const auto bundle = bundleWith(hostBundle, QStringLiteral("com.dravik.KvAgent.BrowserHost"));
    const QString hostPath = hostBundle + QStringLiteral("/Contents/MacOS/Korvi Browser Host");
    {
        // Only the leaf NativeMessagingHosts folders are logged, one per browser in this order.
        // The exact list equality shows that the intermediate folders such as .config and .mozilla
        // get no line of their own.
        platform::log::ScopedLogCapture capture;
        ASSERT_TRUE(ManifestService::setupBrowserManifests(bundle));
        EXPECT_EQ(capture.messages(),
                  (QStringList{QStringLiteral("[ManifestService] Created directory: ") + chromeFolder(),
                               QStringLiteral("[ManifestService] Created directory: ") + chromiumFolder(),
                               QStringLiteral("[ManifestService] Created directory: ") + edgeFolder(),
                               QStringLiteral("[ManifestService] Created directory: ") + firefoxFolder()}));
    }

    // The exact bytes: sorted keys, two-space indentation, slashes and spaces kept as they are.
    const QByteArray chromeExpected =
        "{\n"
        "  \"allowed_origins\": [\n"
        "    \"chrome-extension://hcjnkbolfpaedmibgkcfjhnolapdegmb/\"\n"
        "  ],\n"
        "  \"description\": \"Korvi Agent Browser Host\",\n"
        "  \"name\": \"com.dravik.kvagent.browserhost\",\n"
        "  \"path\": \"" + hostPath.toUtf8() + "\",\n"
        "  \"type\": \"stdio\"\n"
        "}";
    EXPECT_EQ(readAll(chromeFile()), chromeExpected);
    // Chromium runs the Chrome extension: the same manifest in Chromium's folder.
    EXPECT_EQ(readAll(chromiumFile()), chromeExpected);

    const QByteArray firefoxExpected =
        "{\n"
        "  \"allowed_extensions\": [\n"
        "    \"{5e2f9a07-c1d4-4b83-9f6e-0a7b3c8d1e24}\"\n"
        "  ],\n"
        "  \"description\": \"Korvi Agent Browser Host\",\n"
        "  \"name\": \"com.dravik.kvagent.browserhost\",\n"
        "  \"path\": \"" + hostPath.toUtf8() + "\",\n"
        "  \"type\": \"stdio\"\n"
        "}";
    EXPECT_EQ(readAll(firefoxFile()), firefoxExpected);

    // Edge's manifest is checked by decoding, not by bytes. It carries its own extension origin
    // and no allowed_extensions member, and the absent list is not written out as a literal null.
    auto edge = BrowserManifest::decode(readAll(edgeFile()));
    ASSERT_TRUE(edge) << edge.error().toStdString();
    EXPECT_EQ(edge->allowedOrigins, QStringList{QStringLiteral("chrome-extension://gbmkpjcadhnfeoliphkbgdajmfeoncli/")});
    EXPECT_FALSE(edge->allowedExtensions);
    EXPECT_EQ(edge->path, hostPath);
    EXPECT_FALSE(readAll(edgeFile()).contains("null"));

    // Every folder the run made is 0775, whatever the umask.
    for (const QString& folder : {home.path() + QStringLiteral("/.config"), home.path() + QStringLiteral("/.config/google-chrome"),
                                  chromeFolder(), home.path() + QStringLiteral("/.config/chromium"), chromiumFolder(),
                                  edgeFolder(), home.path() + QStringLiteral("/.mozilla"), firefoxFolder()}) {
        EXPECT_EQ(modeOf(folder), mode_t(0775)) << folder.toStdString();
    }

    // The second run must keep this inode, showing that unchanged files are skipped and not
    // replaced by a new file with the same content.
    const ino_t chromeInode = inodeOf(chromeFile());
    platform::log::ScopedLogCapture capture;
    ASSERT_TRUE(ManifestService::setupBrowserManifests(bundle));
    EXPECT_EQ(capture.messages(),
              (QStringList{QStringLiteral("[ManifestService] Browser manifest file is unchanged - skipping: ") + chromeFile(),
                           QStringLiteral("[ManifestService] Browser manifest file is unchanged - skipping: ") + chromiumFile(),
                           QStringLiteral("[ManifestService] Browser manifest file is unchanged - skipping: ") + edgeFile(),
                           QStringLiteral("[ManifestService] Browser manifest file is unchanged - skipping: ") + firefoxFile()}));
    EXPECT_EQ(inodeOf(chromeFile()), chromeInode);
}

TEST_F(ManifestServiceTest, ATestsOwnExtensionIsAllowedInTheChromiumManifestOnly) {
    const QString hostPath = QStringLiteral("/opt/korvi/host");
    // The overload taking a host path writes the shipped manifests, kept so the later run can be
    // shown to differ from them only in the path.
    ManifestService::setupBrowserManifests(hostPath);
    const QByteArray shipped[] = {readAll(chromeFile()), readAll(edgeFile()), readAll(firefoxFile())};

    const QString testOrigin = QStringLiteral("chrome-extension://abcdefghijklmnopabcdefghijklmnop/");
    platform::log::ScopedLogCapture capture;
    ASSERT_TRUE(ManifestService::setupBrowserManifests(
        bundleWith(QStringLiteral("/opt/korvi"), QStringLiteral("com.dravik.KvAgent.BrowserHost")), {testOrigin}));
    // The host path changed with the bundle: every file is rewritten, only Chromium's gains the origin.
    auto chromium = BrowserManifest::decode(readAll(chromiumFile()));
    ASSERT_TRUE(chromium);
    EXPECT_EQ(chromium->allowedOrigins,
              (QStringList{QStringLiteral("chrome-extension://hcjnkbolfpaedmibgkcfjhnolapdegmb/"), testOrigin}));
    EXPECT_EQ(chromium->path, QStringLiteral("/opt/korvi/Contents/MacOS/Korvi Browser Host"));
    const QByteArray rewritten[] = {readAll(chromeFile()), readAll(edgeFile()), readAll(firefoxFile())};
    for (int i = 0; i < 3; ++i) {
        // Putting the old path back into each rewritten file must give the shipped bytes exactly,
        // so nothing but the path changed in these three manifests.
        EXPECT_EQ(QByteArray(rewritten[i]).replace("/opt/korvi/Contents/MacOS/Korvi Browser Host", "/opt/korvi/host"), shipped[i]);
        EXPECT_FALSE(rewritten[i].contains(testOrigin.toUtf8()));
    }

    // Without it, the next run puts Chromium's manifest back to the shipped one.
    ManifestService::setupBrowserManifests(hostPath);
    // With the extra origin no longer passed, Chromium's manifest again equals Chrome's byte for
    // byte.
    EXPECT_EQ(readAll(chromiumFile()), readAll(chromeFile()));
}

TEST_F(ManifestServiceTest, ExistingFilesThatDifferAreRewritten) {
    const QString hostPath = QStringLiteral("/opt/korvi/host");
    ManifestService::setupBrowserManifests(hostPath);
    const QByteArray expected = readAll(chromeFile());
    ASSERT_FALSE(expected.isEmpty());

    // The service compares bytes, not parsed JSON: a manifest that differs only in line endings
    // counts as changed, just like an empty file or a moved host.
    const QByteArray variants[] = {
        QByteArray(),                                                      // empty
        QByteArray(expected).replace("\n", "\r\n"),                       // same JSON, other whitespace
        QByteArray(expected).replace("/opt/korvi/host", "/opt/old/host"), // the host moved
    };
    for (const auto& old : variants) {
        SCOPED_TRACE(old.toStdString());
        writeFile(chromeFile(), old);
        platform::log::ScopedLogCapture capture;
        ManifestService::setupBrowserManifests(hostPath);
        EXPECT_EQ(readAll(chromeFile()), expected);
        // The missing skip line shows that each variant was treated as changed and rewritten.
        EXPECT_FALSE(capture.messages().contains(
            QStringLiteral("[ManifestService] Browser manifest file is unchanged - skipping: ") + chromeFile()));
    }
}

TEST_F(ManifestServiceTest, ReplacesTheFileWholeSoAReaderNeverSeesAPartialManifest) {
    ManifestService::setupBrowserManifests(QStringLiteral("/opt/old/host"));
    // Opened before the second run so it keeps reading whatever file the name referred to at that
    // moment.
    QFile reader(chromeFile());
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    ManifestService::setupBrowserManifests(QStringLiteral("/opt/new/host"));
    // The already open file still holds the whole old manifest; the name now gives the new one.
    auto old = BrowserManifest::decode(reader.readAll());
    ASSERT_TRUE(old);
    EXPECT_EQ(old->path, QStringLiteral("/opt/old/host"));
    EXPECT_EQ(BrowserManifest::decode(readAll(chromeFile()))->path, QStringLiteral("/opt/new/host"));
    // Only the manifest is left in the folder, hidden entries included, so no temporary file
    // remains after the replacement.
    EXPECT_TRUE(QDir(chromeFolder()).entryList(QDir::Files | QDir::Hidden) == QStringList{manifestName});
}

// Whatever sits at Chrome's manifest path is never read nor followed: the run returns at once,
// replaces it with the manifest (a folder stays, and the failed write is logged), leaves a link's
// target as it was, and writes the other browsers' manifests.
TEST_F(ManifestServiceTest, AnythingButASmallRegularFileAtAManifestPathIsReplacedUnread) {
    const QString hostPath = QStringLiteral("/opt/korvi/host");
    const QStringList files{chromeFile(), chromiumFile(), edgeFile(), firefoxFile()};
    ManifestService::setupBrowserManifests(hostPath);
    QList<QByteArray> expected;
    for (const QString& path : files) expected.append(readAll(path));
    const QString outsidePath = home.path() + QStringLiteral("/outside.json");
    const QByteArray outside = "{\"name\": \"someone else's\"}";
    // Becomes true once any entry has been written through its link; the guard below then skips
    // the /dev/zero case.
    bool wroteThroughALink = false;

    for (const auto& odd : oddEntries()) {
        SCOPED_TRACE(odd.what);
        // The links into the home come first: a run that writes through them is not given one into
        // /dev, where, run as root, it would replace /dev/zero itself.
        if (odd.leadsOutOfTheHome && wroteThroughALink) {
            ADD_FAILURE() << "not tried: the run writes through a link at a manifest's path";
            continue;
        }
        // Clears all four manifest paths, whether the previous case left a file or a folder, so
        // each case starts with only its odd entry present.
        for (const QString& path : files) ASSERT_TRUE(QFile::remove(path) || QDir(path).removeRecursively());
        // outside.json is restored and missing.json removed each round, so a write through either
        // link shows up afterwards as changed bytes or as a file that appeared.
        writeFile(outsidePath, outside);
        QFile::remove(home.path() + QStringLiteral("/missing.json"));
        odd.make(chromeFile(), home.path());

        // Opened right before the run so this entry's hash error can be found among the run's
        // messages.
        platform::log::ScopedLogCapture capture;
        // A run stuck here is left behind; the next entries still get their own runs.
        if (!returnsWithin([hostPath] { ManifestService::setupBrowserManifests(hostPath); })) {
            ADD_FAILURE() << "the run did not return: it is stuck on the " << odd.what << " at " << chromeFile().toStdString();
            continue;
        }

        // Every kind of entry first fails hashing, with the same error text that sha256OfFile
        // gives in the hashing test below.
        EXPECT_TRUE(capture.messages().contains(
            QStringLiteral("[ManifestService] Could not get SHA256 hash of existing browser manifest: ") + chromeFile() +
            QStringLiteral(": ") + odd.hashError))
            << capture.messages().join(QLatin1Char('\n')).toStdString();
        // A folder cannot be replaced by a file write, so it stays where it is and exactly one
        // write failure is logged. Every other entry ends up as the regular manifest file.
        if (QString::fromLatin1(odd.what) == QStringLiteral("folder")) {
            EXPECT_EQ(typeAt(chromeFile()), mode_t(S_IFDIR));
            EXPECT_EQ(capture.messages().filter(QStringLiteral("[ManifestService] Could not write JSON to browser manifest file: ")).size(), 1);
        } else {
            EXPECT_EQ(typeAt(chromeFile()), mode_t(S_IFREG));
            EXPECT_EQ(readAll(chromeFile()), expected[0]);
        }
        // Index 0 is chromeFile(), where the odd entry sat; the other three browsers must still
        // hold the manifests written before the loop.
        for (int i = 1; i < files.size(); ++i) EXPECT_EQ(readAll(files[i]), expected[i]) << files[i].toStdString();
        // Nothing was written through a link.
        const bool through = readAll(outsidePath) != outside || QFileInfo::exists(home.path() + QStringLiteral("/missing.json"));
        EXPECT_FALSE(through);
        wroteThroughALink = wroteThroughALink || through;
    }
}

TEST_F(ManifestServiceTest, AFileInTheWayOfOneFolderSkipsOnlyThatBrowser) {
    // A plain file sits where Chrome's NativeMessagingHosts folder belongs. Creating that folder
    // fails with a logged reason, the file keeps its contents, and the other browsers still get
    // their manifests.
    writeFile(chromeFolder(), "not a folder");
    platform::log::ScopedLogCapture capture;
    ManifestService::setupBrowserManifests(QStringLiteral("/opt/korvi/host"));
    EXPECT_TRUE(capture.messages().contains(QStringLiteral("[ManifestService] Failed to create directory ") + chromeFolder() +
                                            QStringLiteral(": A file exists at the directory path: ") + chromeFolder()));
    EXPECT_EQ(readAll(chromeFolder()), QByteArray("not a folder"));
    EXPECT_TRUE(QFileInfo::exists(edgeFile()));
    EXPECT_TRUE(QFileInfo::exists(firefoxFile()));
}

// Something in the way higher up is reported with its path and what it is, and nothing is made.
TEST_F(ManifestServiceTest, WhatIsInTheWayHigherUpIsReportedByItsPathWithoutCreatingAnything) {
    const QString mozilla = home.path() + QStringLiteral("/.mozilla");
    struct Case {
        const char* what;
        std::function<void()> make;
        QString error;
    };
    // A file and a dangling link are both reported as a file at the directory path, the link with
    // a note about its missing target. A link to itself fails resolution with ELOOP, reported
    // using the system's own message text.
    const Case cases[] = {
        {"a file", [&] { writeFile(mozilla, ""); }, QStringLiteral("A file exists at the directory path: ") + mozilla},
        {"a link to nothing (a dotfiles folder not there)",
         [&] { makeLink(home.path() + QStringLiteral("/dotfiles/mozilla"), mozilla); },
         QStringLiteral("A file exists at the directory path: ") + mozilla +
             QStringLiteral(" (a symbolic link to a missing target)")},
        {"a link to itself", [&] { makeLink(mozilla, mozilla); },
         mozilla + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(ELOOP))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // QFile::remove deletes the link itself, not its target, so each case starts with nothing
        // at .mozilla.
        QFile::remove(mozilla);
        c.make();
        auto made = ManifestService::ensureDirectory(firefoxFolder());
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error(), c.error);
        // No dotfiles folder appears, so the service never created the missing target of a link.
        EXPECT_FALSE(QFileInfo::exists(home.path() + QStringLiteral("/dotfiles")));
    }

    // In a run, the line names the browser's folder and what is in its way; the others are written.
    QFile::remove(mozilla);
    const QString chrome = home.path() + QStringLiteral("/.config/google-chrome");
    ASSERT_TRUE(QDir().mkpath(home.path() + QStringLiteral("/.config")));
    // In a full run the blocker is google-chrome, one level above the folder the log line names
    // first, and the message gives both paths.
    makeLink(home.path() + QStringLiteral("/dotfiles/google-chrome"), chrome);
    platform::log::ScopedLogCapture capture;
    ManifestService::setupBrowserManifests(QStringLiteral("/opt/korvi/host"));
    EXPECT_TRUE(capture.messages().contains(QStringLiteral("[ManifestService] Failed to create directory ") + chromeFolder() +
                                            QStringLiteral(": A file exists at the directory path: ") + chrome +
                                            QStringLiteral(" (a symbolic link to a missing target)")))
        << capture.messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(QFileInfo::exists(edgeFile()));
    EXPECT_TRUE(QFileInfo::exists(firefoxFile()));
}

TEST(BrowserManifestCoding, ListsAreLeftOutWhenAbsentAndReadBack) {
    // The origins list is absent while the extensions list is set, and the path carries a space, a
    // slash and a quote, so escaping and the omission of absent members are both exercised.
    BrowserManifest manifest{QStringLiteral("n"), QStringLiteral("d"), QStringLiteral("/p a/t\"h"), QStringLiteral("stdio"),
                             std::nullopt, QStringList{QStringLiteral("x"), QStringLiteral("y")}};
    const QByteArray bytes = manifest.encode();
    EXPECT_FALSE(bytes.contains("allowed_origins"));
    // Encoding twice gives equal bytes, so member order and layout do not vary from one call to
    // the next.
    EXPECT_EQ(bytes, manifest.encode());
    EXPECT_EQ(BrowserManifest::decode(bytes).value(), manifest);

    struct Bad {
        const char* json;
        const char* error;
    };
    // Each malformed document is reported by its problem: a missing member, a member that is not a
    // string, a list member of another type, or a top-level value that is not an object.
    const Bad bad[] = {
        {R"({"description":"d","path":"p","type":"t"})", "missing member \"name\""},
        {R"({"name":1,"description":"d","path":"p","type":"t"})", "member \"name\" is not a string"},
        {R"({"name":"n","description":"d","path":"p","type":"t","allowed_origins":"x"})", "member \"allowed_origins\" is not a list"},
        {R"([1])", "the manifest is not a JSON object"},
    };
    for (const auto& b : bad) {
        auto decoded = BrowserManifest::decode(b.json);
        ASSERT_FALSE(decoded) << b.json;
        EXPECT_EQ(decoded.error(), QString::fromUtf8(b.error));
    }
}

TEST_F(ManifestServiceTest, HashOfAFileIsItsSha256) {
    const QString path = home.path() + QStringLiteral("/f");
    QByteArray content(1000, 'a');  // more than one 64-byte block, and not a multiple of it
    writeFile(path, content);
    EXPECT_EQ(ManifestService::sha256OfFile(path).value().toHex(),
              QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
    EXPECT_FALSE(ManifestService::sha256OfFile(home.path() + QStringLiteral("/missing")));

    // A file of the bound itself is still read.
    QFile atBound(path);
    // A file exactly maxManifestBytes long, zero-filled by resize, is still hashed, so the bound
    // shuts out only larger files.
    ASSERT_TRUE(atBound.open(QIODevice::WriteOnly) && atBound.resize(ManifestService::maxManifestBytes));
    atBound.close();
    EXPECT_EQ(ManifestService::sha256OfFile(path).value(),
              QCryptographicHash::hash(QByteArray(ManifestService::maxManifestBytes, '\0'), QCryptographicHash::Sha256));
}

TEST_F(ManifestServiceTest, HashingReadsNothingButASmallRegularFileAndNeverWaits) {
    writeFile(home.path() + QStringLiteral("/outside.json"), "{}");
    int made = 0;
    for (const auto& odd : oddEntries()) {
        SCOPED_TRACE(odd.what);
        // Each entry gets its own numbered path, so nothing from an earlier entry needs removing
        // first.
        const QString path = home.path() + QStringLiteral("/odd-") + QString::number(++made);
        odd.make(path, home.path());
        // Shared with the thread so that a thread still running after a timeout writes into
        // storage that is still alive, not into this loop's frame.
        auto hashed = std::make_shared<platform::Expected<QByteArray, QString>>(QByteArray());
        if (!returnsWithin([path, hashed] { *hashed = ManifestService::sha256OfFile(path); })) {
            ADD_FAILURE() << "hashing did not return: it is stuck on the " << odd.what;
            continue;
        }
        // The error must begin with the path, matching the form of the run test's log line. A
        // success is turned into the word hashed so that it fails this comparison with a readable
        // message.
        EXPECT_EQ(*hashed ? std::string("hashed") : hashed->error().toStdString(),
                  (path + QStringLiteral(": ") + odd.hashError).toStdString());
    }
}

}  // namespace manifest_service_test
