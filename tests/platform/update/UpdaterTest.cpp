// The updater against the development backend over TLS: a real feed, real archives, a real
// install location in a temporary folder, and a driver that answers as each test says.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "platform/crypto/Base64.h"
#include "platform/instance/SingleInstance.h"
#include "platform/update/Updater.h"
#include "tests/platform/update/UpdateFixtures.h"
#include "tests/support/TestSupport.h"
#include "tools/dev-backend/testing/DevBackend.h"

namespace updater_test {  // this file's own names, apart from its unity batch's

using namespace platform::update;
using namespace updatetest;
using devbackend::testing::DevBackend;
using platform::crypto::Ed25519PrivateKey;

namespace {

// Lists every entry, hidden ones included, without . and .., sorted by name. Hidden entries matter
// because the staging folder beside the bundle starts with a dot. A test expecting only the bundle
// would miss that folder if hidden entries were left out.
QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// One backend serves the whole suite. Each test gets new temporary folders, a version-1 bundle, a
// new driver and in-memory defaults with automatic checks on. Backend files and requests are kept
// apart per test by putting the test's name into every path.
class UpdaterTest : public ::testing::Test {
protected:
    // If the backend fails to start, the ASSERT leaves here, and each test's SetUp then fails on a
    // null or stopped backend.
    static void SetUpTestSuite() {
        backend = new DevBackend;
        QString error;
        ASSERT_TRUE(backend->start(&error)) << error.toStdString();
    }
    static void TearDownTestSuite() {
        delete backend;
        backend = nullptr;
    }

    // The installed bundle uses BundleSpec's defaults, version 1 with marker old. Automatic checks
    // are switched on so that start does not ask for permission; the permission test removes the
    // key to reach that path.
    void SetUp() override {
        ASSERT_TRUE(backend && backend->isRunning());
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        prefix = QString::fromLatin1(info->name());
        installed = writeBundle(root.path(), BundleSpec{});
        driver = std::make_shared<RecordingDriver>();
        defaults = std::make_shared<platform::defaults::InMemoryDefaults>();
        defaults->setValue(Updater::automaticChecksKey, true);
    }

    QUrl address(const QString& name) const {
        return QUrl(QStringLiteral("https://%1/updates/%2/%3").arg(backend->host(), prefix, name));
    }
    QString path(const QString& name) const { return QStringLiteral("/updates/%1/%2").arg(prefix, name); }

    // The bundle is loaded from disk on each call, so calling options() after an install reads the
    // new Info.plist. relaunch and quit only record, so tests can check what would be relaunched
    // and how often quitting was asked for. relaunch always reports success.
    UpdaterOptions options() {
        UpdaterOptions o;
        o.hostBundle = *platform::Bundle::load(installed);
        o.feedUrl = address("appcast.xml");
        o.publicKey = platform::crypto::base64Encode(key.publicKey().raw());
        o.caCertificateFiles = {backend->caFile()};
        o.defaults = defaults;
        o.relaunch = [this](const QString& executable) {
            relaunched << executable;
            return true;
        };
        o.quit = [this] { ++quits; };
        return o;
    }

    // A failed start is reported with EXPECT, so the test goes on, and the updater is returned
    // even when it did not start.
    std::unique_ptr<Updater> startedUpdater() {
        auto updater = std::make_unique<Updater>(driver, options());
        const auto started = updater->start();
        EXPECT_TRUE(started.has_value()) << (started ? "" : started.error().description.toStdString());
        return updater;
    }

    // Seeds version 2 of the program (shaped by `shape`) and a feed naming it; returns the archive's bytes.
    SignedArchive seedRelease(const std::function<void(FeedItem&, SignedArchive&)>& adjust = {},
                              const std::function<void(BundleSpec&)>& shape = {}) {
        // The release defaults to version 2 with marker new, which is newer than the installed 1.
        // shape runs before the bundle is written, so it can change any field. adjust runs after
        // signing, so it can damage the bytes or the feed item without the signature being redone.
        // The backend serves whatever bytes adjust leaves.
        BundleSpec spec;
        spec.version = QStringLiteral("2");
        spec.shortVersion = QStringLiteral("2.0");
        spec.marker = "new";
        if (shape) shape(spec);
        SignedArchive archive = signedArchive(writeBundle(source.path(), spec), key);
        // The feed item starts out consistent: the archive's file name as a relative address next
        // to the feed, a length equal to the archive size, the real signature and no release
        // notes.
        FeedItem item{QStringLiteral("2"),  QStringLiteral("2.0"), QStringLiteral("Cindral-2.0.tar.gz"),
                      archive.bytes.size(), archive.signature,     {}};
        if (adjust) adjust(item, archive);
        // Both files are seeded under the test's prefix, so a case inside a loop seeds the same
        // two paths again.
        backend->seedUpdateFile(prefix + "/Cindral-2.0.tar.gz", archive.bytes);
        backend->seedUpdateFile(prefix + "/appcast.xml", appcastXml({item}), QStringLiteral("application/rss+xml"));
        return archive;
    }

    // Runs one cycle to its end; returns whether it installed.
    bool runCycle(Updater& updater, bool userInitiated = true) {
        // The spy exists before the check starts, so no emission of cycleFinished can be missed.
        QSignalSpy finished(&updater, &Updater::cycleFinished);
        if (userInitiated)
            updater.checkForUpdates();
        else
            updater.checkForUpdatesInBackground();
        // Waits up to 30 seconds. A timeout fails the expectation and also makes the function
        // return false.
        EXPECT_TRUE(testsupport::waitUntil([&] { return finished.count() > 0; }, std::chrono::seconds(30)));
        // The first argument of the first cycleFinished emission says whether the cycle installed.
        return finished.count() > 0 && finished.first().first().toBool();
    }

    // Scans the backend's whole request log. Only paths carrying this test's prefix match, so
    // other tests' requests never count.
    int requestsTo(const QString& name) const {
        int n = 0;
        for (const auto& request : backend->requests())
            if (request.path == path(name)) ++n;
        return n;
    }

    // Reads back the marker, which is old for the installed version and new for a seeded release.
    // It gives an empty array if the file is missing.
    QByteArray installedMarker() const { return readFile(installed + "/Contents/Resources/marker.txt"); }

    static DevBackend* backend;
    QString prefix;
    QTemporaryDir root;    // the install location
    QTemporaryDir source;  // where releases are built
    QString installed;
    // Each test instance gets a new key, so an archive signed in one test can't verify in another.
    Ed25519PrivateKey key = Ed25519PrivateKey::generate();
    std::shared_ptr<RecordingDriver> driver;
    std::shared_ptr<platform::defaults::InMemoryDefaults> defaults;
    QStringList relaunched;
    int quits = 0;
};

DevBackend* UpdaterTest::backend = nullptr;

}  // namespace

// Runs the whole successful path. It checks the order of rows, byte counts and extraction
// progress, the installed result, the relaunch path, a single quit, and that each file was fetched
// exactly once.
TEST_F(UpdaterTest, FindsDownloadsVerifiesAndInstallsANewerSignedRelease) {
    const SignedArchive archive = seedRelease();
    auto updater = startedUpdater();
    ASSERT_TRUE(updater->canCheckForUpdates());

    ASSERT_TRUE(runCycle(*updater));

    // What the user went through, in order.
    std::vector<Row> steps;
    // Progress rows repeat a varying number of times, so they are dropped and consecutive repeats
    // are collapsed. For example, expectedLength, dataReceived three times, extractionStarted,
    // then extractionProgress five times becomes expectedLength, extractionStarted.
    for (Row row : driver->rows)
        if (row != Row::dataReceived && row != Row::extractionProgress && (steps.empty() || steps.back() != row))
            steps.push_back(row);
    const std::vector<Row> expected{Row::checkStarted,   Row::updateFound,       Row::downloadStarted,
                                    Row::expectedLength, Row::extractionStarted, Row::readyToInstall,
                                    Row::installing,     Row::installed,         Row::cycleEnded};
    EXPECT_EQ(steps, expected);
    ASSERT_TRUE(driver->foundItem.has_value());
    EXPECT_EQ(driver->foundItem->versionString, "2");
    EXPECT_EQ(driver->foundItem->displayVersionString, "2.0");
    // The announced length and the bytes actually received both equal the size of the served
    // archive.
    EXPECT_EQ(driver->expectedBytes, quint64(archive.bytes.size()));
    EXPECT_EQ(driver->receivedBytes, quint64(archive.bytes.size()));
    ASSERT_FALSE(driver->extraction.empty());
    EXPECT_DOUBLE_EQ(driver->extraction.back(), 1.0);

    // The install location holds the new bundle and nothing else.
    EXPECT_EQ(installedMarker(), "new");
    EXPECT_EQ(platform::Bundle::load(installed)->infoValue("CFBundleVersion").toString(), "2");
    // No other entry remains beside the installed bundle, hidden ones included.
    EXPECT_EQ(entriesOf(root.path()), QStringList{"Cindral.app"});
    // Relaunch is given the new bundle's main executable at the install path, not a path inside
    // the staging folder.
    EXPECT_EQ(relaunched, QStringList{installed + "/Contents/MacOS/Cindral"});
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(requestsTo("appcast.xml"), 1);
    EXPECT_EQ(requestsTo("Cindral-2.0.tar.gz"), 1);
    // The updater can check again once the cycle is over.
    EXPECT_TRUE(updater->canCheckForUpdates());
}

// Given no relaunch of the test's, the updater starts the installed program itself: the new
// version, told which copy it replaces (this process), so that it waits for this one to end
// instead of handing over to it and leaving the user with none once this one quits.
TEST_F(UpdaterTest, ItsOwnRelaunchStartsTheNewVersionToWaitForThisCopyToEnd) {
    QTemporaryDir notes;
    const QString started = notes.filePath(QStringLiteral("started"));
    // Only the new version's program notes how it was started (its path, how many arguments, its
    // environment), into a file that appears whole.
    seedRelease({}, [&](BundleSpec& spec) {
        const QByteArray file = QFile::encodeName(started);
        spec.executableText = "#!/bin/sh\n{ printf '%s\\n' \"$0\" \"$#\"; env; } > '" + file + ".new' && mv '" + file +
                              ".new' '" + file + "'\n";
    });
    UpdaterOptions o = options();
    // Without a relaunch callback, the updater starts the new executable itself. quit stays a
    // counter, so this process keeps running and can read the notes.
    o.relaunch = nullptr;
    Updater updater(driver, o);
    ASSERT_TRUE(updater.start().has_value());

    ASSERT_TRUE(runCycle(updater));
    EXPECT_EQ(quits, 1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFileInfo::exists(started); }))
        << "the new version was not started";
    // The first line holds $0, the second $#, and the rest is the env output, one variable per
    // line.
    const QStringList lines = QString::fromLocal8Bit(readFile(started)).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0].toStdString(), (installed + "/Contents/MacOS/Cindral").toStdString());
    EXPECT_EQ(lines[1].toStdString(), "0") << "arguments were given";
    // Exactly one environment line may start with the relaunch variable, and it must carry this
    // process's id; for example NAME=4242 if getpid() returns 4242.
    const QString variable = QString::fromLatin1(platform::instance::SingleInstance::relaunchVariable) + '=';
    EXPECT_EQ(lines.filter(QRegularExpression(QLatin1Char('^') + variable)).join(QLatin1Char('\n')).toStdString(),
              (variable + QString::number(::getpid())).toStdString())
        << "the new version was not told which copy it replaces";
}

// Each case uses a new driver and seeds its release again. relaunched is never reset, so checking
// that it is empty in every case shows that no case installed.
TEST_F(UpdaterTest, ArchivesWithoutAValidSignatureAreNeverUnpacked) {
    struct Case {
        const char* name;
        std::function<void(FeedItem&, SignedArchive&)> adjust;
        UpdateErrorCode expected;
    };
    const Ed25519PrivateKey stranger = Ed25519PrivateKey::generate();
    const Case cases[] = {
        {"tampered archive",
         [](FeedItem&, SignedArchive& archive) {
             // Flips one bit (0x20) in the middle byte after signing, so the served bytes no
             // longer match the signature that the feed still carries.
             archive.bytes[archive.bytes.size() / 2] = char(archive.bytes[archive.bytes.size() / 2] ^ 0x20);
         },
         UpdateErrorCode::signatureInvalid},
        {"missing signature", [](FeedItem& item, SignedArchive&) { item.signature.clear(); },
         UpdateErrorCode::signatureMissing},
        {"signed by another key",
         [&](FeedItem& item, SignedArchive& archive) {
             // The signature is valid, but it was made with a key the updater was not given, so it
             // fails like a tampered archive.
             item.signature = platform::crypto::ed25519Sign(stranger, archive.bytes)->toBase64();
         },
         UpdateErrorCode::signatureInvalid},
    };
    for (const Case& c : cases) {
        driver = std::make_shared<RecordingDriver>();
        seedRelease(c.adjust);
        auto updater = startedUpdater();
        EXPECT_FALSE(runCycle(*updater)) << c.name;
        ASSERT_EQ(driver->errors.size(), 1u) << c.name;
        EXPECT_EQ(driver->errors.front().code, c.expected) << c.name;
        EXPECT_TRUE(driver->saw(Row::failed)) << c.name;
        // The failure must come before extraction starts, so unsigned bytes are never unpacked.
        EXPECT_FALSE(driver->saw(Row::extractionStarted)) << c.name;
        EXPECT_FALSE(driver->saw(Row::readyToInstall)) << c.name;
        EXPECT_EQ(driver->rows.back(), Row::cycleEnded) << c.name;
        EXPECT_EQ(installedMarker(), "old") << c.name;
        EXPECT_EQ(entriesOf(root.path()), QStringList{"Cindral.app"}) << c.name;
        EXPECT_TRUE(relaunched.isEmpty()) << c.name;
    }
}

TEST_F(UpdaterTest, ASignedArchiveWithALinkLeadingOutOfTheBundleIsRefusedBeforeReadyToInstall) {
    // "a" is the folder it lies in, so "b" climbs four levels from Contents: out of the bundle and
    // out of the staging folder, while its text alone seems to stay inside.
    seedRelease({}, [](BundleSpec& spec) {
        // a points to its own folder, so a/a/a/a still resolves to Contents. As text the target
        // reduces to .., the bundle itself. When resolved, though, each .. climbs upward from
        // Contents.
        spec.links = {{QStringLiteral("Contents/a"), QStringLiteral(".")},
                      {QStringLiteral("Contents/b"), QStringLiteral("a/a/a/a/../../../../..")}};
    });
    const QStringList before = entriesOf(installed + "/Contents");
    auto updater = startedUpdater();
    EXPECT_FALSE(runCycle(*updater));
    ASSERT_EQ(driver->errors.size(), 1u);
    EXPECT_EQ(driver->errors.front().code, UpdateErrorCode::invalidBundle);
    // The error must name the offending link by its path inside the bundle.
    EXPECT_TRUE(driver->errors.front().description.contains(QStringLiteral("Contents/b")))
        << driver->errors.front().description.toStdString();
    // Extraction does start, so the link is caught in the unpacked tree, and still before the user
    // is asked.
    EXPECT_TRUE(driver->saw(Row::extractionStarted));
    EXPECT_FALSE(driver->saw(Row::readyToInstall));
    EXPECT_EQ(driver->rows.back(), Row::cycleEnded);
    EXPECT_EQ(installedMarker(), "old");
    // The installed bundle's Contents listing is unchanged by the refused release.
    EXPECT_EQ(entriesOf(installed + "/Contents"), before);
    EXPECT_EQ(entriesOf(root.path()), QStringList{"Cindral.app"});
    EXPECT_TRUE(relaunched.isEmpty());
}

// Each case fails exactly one request to one file through a rule with times set to 1. clearRules
// at the end of each case keeps that rule from reaching the next one.
TEST_F(UpdaterTest, FailingServerEndsTheCycleWithAClearErrorAndLosesNothing) {
    struct Case {
        const char* name;
        const char* file;
        nlohmann::json rule;
        UpdateErrorCode expected;
    };
    const Case cases[] = {
        {"feed answers 500", "appcast.xml", {{"status", 500}, {"body", "oops"}}, UpdateErrorCode::feedUnavailable},
        {"feed connection dropped", "appcast.xml", {{"drop", true}}, UpdateErrorCode::feedUnavailable},
        {"feed cut in half", "appcast.xml", {{"truncate", true}}, UpdateErrorCode::feedMalformed},
        {"feed is not a feed",
         "appcast.xml",
         {{"status", 200}, {"body", "<html>maintenance</html>"}},
         UpdateErrorCode::feedMalformed},
        {"archive missing", "Cindral-2.0.tar.gz", {{"status", 404}, {"body", "{}"}}, UpdateErrorCode::downloadFailed},
        {"archive cut in half", "Cindral-2.0.tar.gz", {{"truncate", true}}, UpdateErrorCode::downloadFailed},
        {"archive connection dropped", "Cindral-2.0.tar.gz", {{"drop", true}}, UpdateErrorCode::downloadFailed},
    };
    for (const Case& c : cases) {
        driver = std::make_shared<RecordingDriver>();
        seedRelease();
        nlohmann::json rule = c.rule;
        rule["path"] = path(c.file).toStdString();
        rule["times"] = 1;
        backend->addRule(rule);
        auto updater = startedUpdater();
        EXPECT_FALSE(runCycle(*updater)) << c.name;
        ASSERT_EQ(driver->errors.size(), 1u) << c.name;
        EXPECT_EQ(driver->errors.front().code, c.expected)
            << c.name << ": " << driver->errors.front().description.toStdString();
        // Every failure must come with a description for the user.
        EXPECT_FALSE(driver->errors.front().description.isEmpty());
        EXPECT_FALSE(driver->saw(Row::extractionStarted)) << c.name;
        EXPECT_EQ(installedMarker(), "old") << c.name;
        EXPECT_EQ(entriesOf(root.path()), QStringList{"Cindral.app"}) << c.name;
        // After a failed cycle the updater must accept new checks.
        EXPECT_TRUE(updater->canCheckForUpdates()) << c.name;
        backend->clearRules();
    }
}

// With 10 bytes fewer announced than served, the download overruns the cap; with 10 more, it ends
// short. Both must end as downloadFailed before extraction, leaving the old bundle.
TEST_F(UpdaterTest, AnnouncedLengthIsTheDownloadsCap) {
    for (qint64 delta : {qint64(-10), qint64(10)}) {
        driver = std::make_shared<RecordingDriver>();
        seedRelease([delta](FeedItem& item, SignedArchive&) { item.length += delta; });
        auto updater = startedUpdater();
        EXPECT_FALSE(runCycle(*updater));
        ASSERT_EQ(driver->errors.size(), 1u);
        EXPECT_EQ(driver->errors.front().code, UpdateErrorCode::downloadFailed);
        EXPECT_FALSE(driver->saw(Row::extractionStarted));
        EXPECT_EQ(installedMarker(), "old");
    }
}

TEST_F(UpdaterTest, NothingNewer) {
    // Neither offered version is newer than the installed 1, so neither archive is requested.
    backend->seedUpdateFile(prefix + "/appcast.xml", appcastXml({{"1", "1.0", "Cindral-1.0.tar.gz", 10, "c2ln", {}},
                                                                 {"0.9", "0.9", "old.tar.gz", 10, "c2ln", {}}}));
    auto updater = startedUpdater();
    EXPECT_FALSE(runCycle(*updater, /*userInitiated=*/true));
    // A check the user started reports that nothing was found.
    EXPECT_EQ(driver->rows, (std::vector<Row>{Row::checkStarted, Row::noUpdate, Row::cycleEnded}));

    driver->rows.clear();
    // A background check with nothing new shows nothing but the end of the cycle.
    EXPECT_FALSE(runCycle(*updater, /*userInitiated=*/false));
    EXPECT_EQ(driver->rows, std::vector<Row>{Row::cycleEnded});
}

TEST_F(UpdaterTest, BackgroundChecksShowOnlyAFoundUpdate) {
    seedRelease();
    auto updater = startedUpdater();
    // Dismissing the found update ends the cycle before any download.
    driver->answerFound = UpdateChoice::dismiss;
    EXPECT_FALSE(runCycle(*updater, /*userInitiated=*/false));
    EXPECT_EQ(driver->rows, (std::vector<Row>{Row::updateFound, Row::cycleEnded}));
    EXPECT_EQ(requestsTo("Cindral-2.0.tar.gz"), 0);  // dismissed: nothing downloaded

    // A failing feed in the background is logged, not shown.
    driver->rows.clear();
    // The rule fails only the next feed request with a 503.
    backend->addRule({{"path", path("appcast.xml").toStdString()}, {"status", 503}, {"body", "busy"}, {"times", 1}});
    EXPECT_FALSE(runCycle(*updater, /*userInitiated=*/false));
    EXPECT_EQ(driver->rows, std::vector<Row>{Row::cycleEnded});
    backend->clearRules();
}

TEST_F(UpdaterTest, NotNowAtReadyToInstallKeepsTheInstalledBundle) {
    seedRelease();
    auto updater = startedUpdater();
    // Dismissing at Ready to Install happens after download and unpacking, yet the install
    // location must still hold only the old bundle.
    driver->answerReady = UpdateChoice::dismiss;
    EXPECT_FALSE(runCycle(*updater));
    EXPECT_TRUE(driver->saw(Row::readyToInstall));
    EXPECT_FALSE(driver->saw(Row::installing));
    EXPECT_EQ(installedMarker(), "old");
    EXPECT_EQ(entriesOf(root.path()), QStringList{"Cindral.app"});
}

TEST_F(UpdaterTest, CancellingTheCheckOrTheDownloadEndsTheCycleQuietly) {
    seedRelease();
    // The feed answers slowly; the user cancels at once.
    backend->addRule({{"path", path("appcast.xml").toStdString()}, {"delayMs", 3000}, {"times", 1}});
    driver->onRow = [this](Row row) {
        // The cancel is posted through the event loop, so showCheckStarted returns before
        // cancelCheck is called.
        if (row == Row::checkStarted) QTimer::singleShot(0, [this] { driver->cancelCheck(); });
    };
    auto updater = startedUpdater();
    EXPECT_FALSE(runCycle(*updater));
    EXPECT_EQ(driver->rows, (std::vector<Row>{Row::checkStarted, Row::cycleEnded}));
    backend->clearRules();

    driver->rows.clear();
    // The second cycle reuses the updater with the rule cleared. count equals 1 only on the first
    // chunk, because the row is recorded before onRow runs. The cancel then happens mid-download.
    driver->onRow = [this](Row row) {
        if (row == Row::dataReceived && driver->count(Row::dataReceived) == 1) driver->cancelDownload();
    };
    EXPECT_FALSE(runCycle(*updater));
    // A cancelled download ends without a failure row and without unpacking.
    EXPECT_FALSE(driver->saw(Row::failed));
    EXPECT_FALSE(driver->saw(Row::extractionStarted));
    EXPECT_EQ(driver->rows.back(), Row::cycleEnded);
    EXPECT_EQ(installedMarker(), "old");
    EXPECT_EQ(entriesOf(root.path()), QStringList{"Cindral.app"});
}

TEST_F(UpdaterTest, ReleaseNotesAreFetchedWhileTheUserDecides) {
    backend->seedUpdateFile(prefix + "/notes.html", "<p>What is new</p>", "text/html");
    seedRelease([](FeedItem& item, SignedArchive&) { item.releaseNotes = QStringLiteral("notes.html"); });
    auto updater = startedUpdater();
    // The open update question keeps the cycle waiting, so the release notes can arrive and be
    // reported while it waits.
    driver->holdFoundAnswer = true;
    QSignalSpy finished(updater.get(), &Updater::cycleFinished);
    updater->checkForUpdatesInBackground();
    ASSERT_TRUE(testsupport::waitUntil([&] { return driver->saw(Row::releaseNotes); }));
    EXPECT_EQ(driver->releaseNotes, "<p>What is new</p>");
    // Dismissing through the parked reply is what lets the cycle finish.
    driver->pendingFound(UpdateChoice::dismiss);
    ASSERT_TRUE(testsupport::waitUntil([&] { return finished.count() > 0; }));

    // Notes that can't be fetched are told apart from the update itself.
    driver = std::make_shared<RecordingDriver>();
    driver->holdFoundAnswer = true;
    seedRelease([](FeedItem& item, SignedArchive&) { item.releaseNotes = QStringLiteral("missing-notes.html"); });
    auto second = startedUpdater();
    QSignalSpy secondFinished(second.get(), &Updater::cycleFinished);
    second->checkForUpdatesInBackground();
    ASSERT_TRUE(testsupport::waitUntil([&] { return driver->saw(Row::releaseNotesFailed); }));
    EXPECT_TRUE(driver->errors.front().description.contains("404"));
    driver->pendingFound(UpdateChoice::dismiss);
    ASSERT_TRUE(testsupport::waitUntil([&] { return secondFinished.count() > 0; }));
}

TEST_F(UpdaterTest, CanCheckFollowsTheCycle) {
    seedRelease();
    Updater updater(driver, options());
    // Before start, checking is disabled, and a check does nothing.
    EXPECT_FALSE(updater.canCheckForUpdates());
    updater.checkForUpdates();  // not started: nothing happens
    EXPECT_TRUE(driver->rows.empty());

    QSignalSpy changes(&updater, &Updater::canCheckForUpdatesChanged);
    ASSERT_TRUE(updater.start().has_value());
    driver->holdFoundAnswer = true;
    updater.checkForUpdates();
    EXPECT_FALSE(updater.canCheckForUpdates());
    ASSERT_TRUE(testsupport::waitUntil([&] { return driver->saw(Row::updateFound); }));
    // Only the check the user starts brings the running cycle forward. The background request adds
    // neither a row nor a second checkStarted.
    updater.checkForUpdates();  // a second request brings the running cycle forward
    updater.checkForUpdatesInBackground();
    EXPECT_EQ(driver->count(Row::bringToFront), 1);
    EXPECT_EQ(driver->count(Row::checkStarted), 1);
    driver->pendingFound(UpdateChoice::dismiss);
    ASSERT_TRUE(testsupport::waitUntil([&] { return updater.canCheckForUpdates(); }));
    // The change signal fires three times: true on start, false when the cycle begins, and true
    // when it ends.
    ASSERT_EQ(changes.count(), 3);
    EXPECT_EQ(changes[0].first().toBool(), true);
    EXPECT_EQ(changes[1].first().toBool(), false);
    EXPECT_EQ(changes[2].first().toBool(), true);
}

TEST_F(UpdaterTest, PermissionToCheckAutomaticallyIsAskedOnce) {
    seedRelease();
    // With the key removed, start asks the scripted permission question synchronously inside the
    // call.
    defaults->remove(Updater::automaticChecksKey);
    driver->permission = UpdatePermission{false, false};
    auto updater = startedUpdater();
    EXPECT_EQ(driver->rows, std::vector<Row>{Row::permission});
    EXPECT_FALSE(updater->automaticallyChecksForUpdates());
    updater->checkForUpdatesInBackground();  // automatic checks are off
    EXPECT_FALSE(updater->sessionInProgress());
    EXPECT_EQ(requestsTo("appcast.xml"), 0);

    // The second updater shares the same defaults, which keep the first answer, so it does not ask
    // again.
    auto again = startedUpdater();
    EXPECT_EQ(driver->count(Row::permission), 1);
    // Switching the key back on enables background checks without another question.
    defaults->setValue(Updater::automaticChecksKey, true);
    again->checkForUpdatesInBackground();
    EXPECT_TRUE(again->sessionInProgress());
    driver->answerFound = UpdateChoice::dismiss;
    ASSERT_TRUE(testsupport::waitUntil([&] { return !again->sessionInProgress(); }));
}

TEST_F(UpdaterTest, StartNeedsAFeedAddressAKeyAndABundle) {
    struct Case {
        const char* name;
        std::function<void(UpdaterOptions&)> adjust;
    };
    // Each case breaks one option. The short key has 31 bytes, one fewer than an Ed25519 public
    // key's 32.
    const Case cases[] = {
        {"plain HTTP feed", [](UpdaterOptions& o) { o.feedUrl = QUrl("http://127.0.0.1/appcast.xml"); }},
        {"no feed", [](UpdaterOptions& o) { o.feedUrl = QUrl(); }},
        {"key not Base64", [](UpdaterOptions& o) { o.publicKey = QByteArray("not a key"); }},
        {"key of the wrong length", [](UpdaterOptions& o) { o.publicKey = QByteArray(31, 'k').toBase64(); }},
        {"no key", [](UpdaterOptions& o) { o.publicKey = QByteArray(); }},
        {"no bundle", [](UpdaterOptions& o) { o.hostBundle = platform::Bundle(); }},
    };
    for (const Case& c : cases) {
        UpdaterOptions o = options();
        c.adjust(o);
        Updater updater(driver, o);
        const auto started = updater.start();
        ASSERT_FALSE(started.has_value()) << c.name;
        // Every broken setup fails with notConfigured and leaves checking disabled.
        EXPECT_EQ(started.error().code, UpdateErrorCode::notConfigured) << c.name;
        EXPECT_FALSE(updater.canCheckForUpdates()) << c.name;
        updater.checkForUpdates();
        EXPECT_FALSE(updater.sessionInProgress()) << c.name;
    }
    // No case reaches the driver at all.
    EXPECT_TRUE(driver->rows.empty());
}

TEST_F(UpdaterTest, FeedAddressAndKeyComeFromTheInfoPlist) {
    seedRelease();
    BundleSpec spec;
    spec.extraInfo = {
        {Updater::feedUrlKey, address("appcast.xml").toString()},
        {Updater::publicKeyKey, QString::fromLatin1(platform::crypto::base64Encode(key.publicKey().raw()))}};
    QTemporaryDir other;
    const QString bundle = writeBundle(other.path(), spec);
    UpdaterOptions o = options();
    o.hostBundle = *platform::Bundle::load(bundle);
    // With both options cleared, start has to take the feed and key from the bundle's Info.plist,
    // written through extraInfo.
    o.feedUrl.reset();
    o.publicKey.reset();
    Updater updater(driver, o);
    ASSERT_TRUE(updater.start().has_value());
    driver->answerFound = UpdateChoice::dismiss;
    EXPECT_FALSE(runCycle(updater));
    EXPECT_TRUE(driver->saw(Row::updateFound));
}

// The environment variables point at a second feed whose release is signed with another key. Only
// a bundle with both Info.plist entries may start, and it must find version 2 on its own feed.
TEST_F(UpdaterTest, TheEnvironmentNamesNeitherTheFeedNorTheKey) {
    // Someone else's release, signed with their key, on their feed.
    seedRelease();
    const Ed25519PrivateKey otherKey = Ed25519PrivateKey::generate();
    {
        BundleSpec spec;
        spec.version = QStringLiteral("9");
        spec.shortVersion = QStringLiteral("9.0");
        spec.marker = "theirs";
        QTemporaryDir theirs;
        const SignedArchive archive = signedArchive(writeBundle(theirs.path(), spec), otherKey);
        backend->seedUpdateFile(prefix + "/theirs.tar.gz", archive.bytes);
        backend->seedUpdateFile(prefix + "/their-appcast.xml",
                                appcastXml({FeedItem{QStringLiteral("9"), QStringLiteral("9.0"),
                                                     QStringLiteral("theirs.tar.gz"), archive.bytes.size(),
                                                     archive.signature, {}}}),
                                QStringLiteral("application/rss+xml"));
    }
    // Set in the constructor and removed in the destructor, so the variables are gone at the end
    // of the test even when an assertion leaves early.
    struct Variables {
        Variables(const QByteArray& feed, const QByteArray& key) {
            ::setenv("KORVI_UPDATE_FEED_URL", feed.constData(), 1);
            ::setenv("KORVI_UPDATE_PUBLIC_KEY", key.constData(), 1);
        }
        ~Variables() {
            ::unsetenv("KORVI_UPDATE_FEED_URL");
            ::unsetenv("KORVI_UPDATE_PUBLIC_KEY");
        }
    } variables(address("their-appcast.xml").toEncoded(), platform::crypto::base64Encode(otherKey.publicKey().raw()));

    struct Case {
        const char* name;
        bool feedInInfo;
        bool keyInInfo;
    };
    for (const Case& c : {Case{"a configured release", true, true}, Case{"a release without a key", true, false},
                          Case{"a release without a feed", false, true}}) {
        SCOPED_TRACE(c.name);
        BundleSpec spec;
        if (c.feedInInfo) spec.extraInfo.append({Updater::feedUrlKey, address("appcast.xml").toString()});
        if (c.keyInInfo)
            spec.extraInfo.append(
                {Updater::publicKeyKey, QString::fromLatin1(platform::crypto::base64Encode(key.publicKey().raw()))});
        QTemporaryDir folder;
        UpdaterOptions o = options();
        o.hostBundle = *platform::Bundle::load(writeBundle(folder.path(), spec));
        o.feedUrl.reset();
        o.publicKey.reset();
        driver = std::make_shared<RecordingDriver>();
        driver->answerFound = UpdateChoice::dismiss;
        Updater updater(driver, o);
        const auto started = updater.start();
        // If either entry is missing from the Info.plist, start fails instead of taking the value
        // from the environment.
        EXPECT_EQ(started.has_value(), c.feedInInfo && c.keyInInfo);
        if (started) {
            EXPECT_FALSE(runCycle(updater));
            ASSERT_TRUE(driver->foundItem);
            EXPECT_EQ(driver->foundItem->versionString, "2");
        }
    }
    // Their feed is never requested in any case.
    EXPECT_EQ(requestsTo("their-appcast.xml"), 0);
}

// Destroying the updater while Ready to Install is still open must remove the staging folder and
// leave the old bundle.
TEST_F(UpdaterTest, QuittingWhileReadyToInstallIsAskedLeavesNothingBeside) {
    seedRelease();
    auto updater = startedUpdater();
    driver->holdReadyAnswer = true;
    updater->checkForUpdates();
    ASSERT_TRUE(testsupport::waitUntil([&] { return driver->saw(Row::readyToInstall); }, std::chrono::seconds(30)));
    EXPECT_EQ(entriesOf(root.path()).size(), 2) << "the staging folder beside the bundle";
    // Destroying the updater ends the open cycle without any answer from the driver.
    updater.reset();
    EXPECT_EQ(entriesOf(root.path()), QStringList{"Cindral.app"});
    EXPECT_EQ(installedMarker(), "old");
}

// A helper process runs the update up to the open Ready to Install question and is then killed, so
// none of its cleanup runs. The next start must sweep the folder it left, but not while the helper
// is still alive.
TEST_F(UpdaterTest, AnUpdateKilledAtReadyToInstallIsSweptAtTheNextStart) {
    seedRelease();
    QProcess helper;
    helper.start(testsupport::binaryPath("tests/platform/update/update_interrupt_helper"),
                 {QStringLiteral("ready"), installed, address("appcast.xml").toString(),
                  QString::fromLatin1(platform::crypto::base64Encode(key.publicKey().raw())), backend->caFile()});
    ASSERT_TRUE(helper.waitForStarted());
    QByteArray said;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            // Output is accumulated because one read can return only part of "ready". The wait
            // also ends if the helper exits early, and its stderr then explains why.
            said += helper.readAllStandardOutput();
            return said.contains("ready") || helper.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(30)));
    ASSERT_TRUE(said.contains("ready")) << helper.readAllStandardError().toStdString();
    // While it runs, another start leaves its folder alone.
    auto meanwhile = startedUpdater();
    meanwhile.reset();
    // The staging folder starts with a dot followed by the bundle's name and .update-, and holds
    // the unpacked new bundle.
    QStringList staged = entriesOf(root.path()).filter(QStringLiteral(".Cindral.app.update-"));
    ASSERT_EQ(staged.size(), 1);
    EXPECT_TRUE(QFileInfo(root.filePath(staged.front() + "/unpacked/Cindral.app")).isDir());
    ::kill(pid_t(helper.processId()), SIGKILL);
    ASSERT_TRUE(helper.waitForFinished());
    EXPECT_EQ(entriesOf(root.path()).size(), 2) << "a killed update leaves its folder";

    // Starting a new updater is enough to remove the folder left by the killed update.
    auto next = startedUpdater();
    EXPECT_EQ(entriesOf(root.path()), QStringList{"Cindral.app"});
    EXPECT_EQ(installedMarker(), "old");
}

TEST_F(UpdaterTest, UnwritableInstallLocationIsReportedBeforeDownloading) {
    seedRelease();
    // A bundle in a folder where nobody, not even root, can make a folder.
    UpdaterOptions o = options();
    // Keeps the real Info.plist but gives the bundle a path under /proc/self.
    o.hostBundle = platform::Bundle(QStringLiteral("/proc/self/Cindral.app"), platform::Bundle::load(installed)->info());
    Updater updater(driver, o);
    ASSERT_TRUE(updater.start().has_value());
    EXPECT_FALSE(runCycle(updater));
    ASSERT_EQ(driver->errors.size(), 1u);
    EXPECT_EQ(driver->errors.front().code, UpdateErrorCode::installFailed);
    // The error must name the location that can't be written.
    EXPECT_TRUE(driver->errors.front().description.contains("/proc/self")) << driver->errors.front().description.toStdString();
    // The check happens before the archive is requested, so nothing is downloaded for an install
    // that can't succeed.
    EXPECT_EQ(requestsTo("Cindral-2.0.tar.gz"), 0);
    EXPECT_TRUE(relaunched.isEmpty());
}

}  // namespace updater_test
