// Cindral's whole update path as a user meets it: the menu command, the driver's sheets and alerts
// clicked like a user would, and the updater against the development backend installing into a
// temporary install location.
#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "common/update/AppUserDriver.h"
#include "common/update/CheckForUpdatesView.h"
#include "platform/crypto/Base64.h"
#include "platform/update/Updater.h"
#include "tests/common/update/DriverTestSupport.h"
#include "tests/platform/update/UpdateFixtures.h"
#include "tools/dev-backend/testing/DevBackend.h"

namespace update_interface_test {  // this file's own names, apart from its unity batch's

using namespace common;
using namespace platform::update;
using namespace updatetest;
using devbackend::testing::DevBackend;

namespace {

// Fixture shared by both tests: one development backend serves the whole suite, while each test
// gets its own temporary install and source folders, a freshly generated signing key, and a signed
// archive of a version 2 bundle whose marker reads "new".
class UpdateInterfaceTest : public ::testing::Test {
protected:
    // The backend starts once for all tests; if it fails to start, SetUp's running check makes
    // each test fail at once instead of timing out on network calls.
    static void SetUpTestSuite() {
        backend = new DevBackend;
        QString error;
        ASSERT_TRUE(backend->start(&error)) << error.toStdString();
    }
    static void TearDownTestSuite() {
        delete backend;
        backend = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(backend && backend->isRunning());
        // The test name becomes the path prefix on the shared backend, so each test's appcast and
        // archive stay apart from the other's.
        prefix = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        installed = writeBundle(root.path(), BundleSpec{});
        // The freshly written bundle becomes the running one, which the updater takes as the host
        // it replaces; the load result is dereferenced unchecked, so writeBundle must produce a
        // loadable bundle.
        platform::Bundle::setMain(*platform::Bundle::load(installed));
        window = showKeyWindow();

        // Version "2" and "2.0" must agree with the appcast entry written by seed and with the
        // "2.0 (2)" text the first test expects in the alert.
        BundleSpec next;
        next.version = QStringLiteral("2");
        next.shortVersion = QStringLiteral("2.0");
        next.marker = "new";
        // Signed with `key`, whose public half startUpdater hands to the updater, so verification
        // passes unless the served bytes are altered.
        archive = signedArchive(writeBundle(source.path(), next), key);
    }
    void TearDown() override {
        // Closes any dialog still open, so a failed test leaves nothing for the next one to find.
        for (QMessageBox* box : visibleMessageBoxes()) box->close();
        // Resets the main bundle, since `installed` lies in a temporary folder that is removed
        // along with the fixture.
        platform::Bundle::setMain(platform::Bundle());
    }

    // The appcast always advertises the genuine archive's size and signature, whatever bytes are
    // served, so a same-length tampered copy fails only the signature check.
    void seed(const QByteArray& archiveBytes) {
        backend->seedUpdateFile(prefix + "/Cindral-2.0.tar.gz", archiveBytes);
        backend->seedUpdateFile(
            prefix + "/appcast.xml",
            appcastXml({{"2", "2.0", "Cindral-2.0.tar.gz", archive.bytes.size(), archive.signature, {}}}));
    }

    std::unique_ptr<Updater> startUpdater() {
        UpdaterOptions options;
        // Resolves to the "<prefix>/appcast.xml" path that seed writes.
        options.feedUrl = QUrl(QStringLiteral("https://%1/updates/%2/appcast.xml").arg(backend->host(), prefix));
        options.publicKey = platform::crypto::base64Encode(key.publicKey().raw());
        // Trusts the backend's own certificate authority so HTTPS to it succeeds.
        options.caCertificateFiles = {backend->caFile()};
        // Fresh in-memory defaults, so no updater state carries over between tests.
        options.defaults = std::make_shared<platform::defaults::InMemoryDefaults>();
        // Records the executable instead of launching it and reports success; quit does nothing,
        // so the test process keeps running after the install.
        options.relaunch = [this](const QString& executable) {
            relaunched = executable;
            return true;
        };
        options.quit = [] {};
        // The updater shares ownership of the driver; the raw pointer stays valid only while the
        // returned updater lives.
        auto driverObject = std::make_shared<AppUserDriver>();
        driver = driverObject.get();
        auto updater = std::make_unique<Updater>(driverObject, options);  // the host bundle is the running one
        // EXPECT rather than ASSERT, so the updater is still returned to the test even if start
        // fails.
        EXPECT_TRUE(updater->start().has_value());
        return updater;
    }

    QByteArray installedMarker() const { return readFile(installed + "/Contents/Resources/marker.txt"); }

    static DevBackend* backend;
    QString prefix;
    QTemporaryDir root;
    QTemporaryDir source;
    QString installed;
    std::unique_ptr<QWidget> window;
    platform::crypto::Ed25519PrivateKey key = platform::crypto::Ed25519PrivateKey::generate();
    SignedArchive archive;
    AppUserDriver* driver = nullptr;
    QString relaunched;
};

DevBackend* UpdateInterfaceTest::backend = nullptr;

}  // namespace

TEST_F(UpdateInterfaceTest, UserInstallsANewVersionFromTheMenu) {
    seed(archive.bytes);
    auto updater = startUpdater();
    CheckForUpdatesView command(*updater);
    ASSERT_TRUE(command.action()->isEnabled());
    QSignalSpy finished(updater.get(), &Updater::cycleFinished);
    StdoutCapture output;

    command.action()->trigger();
    ASSERT_NE(driver->currentAlert(), nullptr);
    EXPECT_EQ(driver->currentAlert()->messageText(), "Checking for Updates");

    QMessageBox* found = waitForMessageBox();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->informativeText(),
              "Cindral 2.0 (2) is now available - you have 1.0 (1). Would you like to download it now?");
    ASSERT_TRUE(clickButton(found, "Install and Relaunch"));

    ASSERT_TRUE(testsupport::waitUntil(
        [] {
            const auto boxes = visibleMessageBoxes();
            return boxes.size() == 1 && boxes.first()->text() == "Ready to Install";
        },
        std::chrono::seconds(30)));
    // After a finished download the progress maximum and value both equal the archive length.
    ASSERT_TRUE(driver->progressIndicator().has_value());
    EXPECT_EQ(driver->progressIndicator()->maximum, double(archive.bytes.size()));
    EXPECT_EQ(driver->progressIndicator()->value, double(archive.bytes.size()));
    EXPECT_EQ(installedMarker(), "old");  // nothing replaced before the user agrees
    ASSERT_TRUE(clickButton(visibleMessageBoxes().first(), "Install and Relaunch"));

    ASSERT_TRUE(testsupport::waitUntil([&] { return finished.count() == 1; }, std::chrono::seconds(30)));
    EXPECT_TRUE(finished.first().first().toBool());
    EXPECT_EQ(installedMarker(), "new");
    // Hidden entries are listed too, so any staging or backup copy left beside the installed
    // bundle would fail this check.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"Cindral.app"});
    EXPECT_EQ(relaunched, installed + "/Contents/MacOS/Cindral");
    const QString lines = output.text();
    EXPECT_TRUE(lines.startsWith("Starting extraction of the update.\n")) << lines.toStdString();
    EXPECT_TRUE(lines.endsWith("Extraction progress: 100.0%\n")) << lines.toStdString();
    // The menu command is enabled again once the cycle ends.
    EXPECT_TRUE(command.action()->isEnabled());
}

TEST_F(UpdateInterfaceTest, TamperedArchiveIsRefusedWithTheFailureAlert) {
    QByteArray tampered = archive.bytes;
    // Flips one bit 40 bytes from the end; the length is unchanged, so only the signature check
    // can reject the archive.
    tampered[tampered.size() - 40] = char(tampered[tampered.size() - 40] ^ 0x01);
    seed(tampered);
    auto updater = startUpdater();
    QSignalSpy finished(updater.get(), &Updater::cycleFinished);
    StdoutCapture output;

    // The background check reaches the same update alert without the menu command.
    updater->checkForUpdatesInBackground();
    QMessageBox* found = waitForMessageBox();
    ASSERT_NE(found, nullptr);
    ASSERT_TRUE(clickButton(found, "Install and Relaunch"));

    ASSERT_TRUE(testsupport::waitUntil(
        [] {
            const auto boxes = visibleMessageBoxes();
            return boxes.size() == 1 && boxes.first()->icon() == QMessageBox::Warning;
        },
        std::chrono::seconds(30)));
    QMessageBox* failure = visibleMessageBoxes().first();
    EXPECT_EQ(failure->text(), toString(UpdateErrorCode::signatureInvalid));
    ASSERT_TRUE(clickButton(failure, "OK"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return finished.count() == 1; }));
    EXPECT_FALSE(finished.first().first().toBool());
    // Empty output shows extraction never started after verification failed.
    EXPECT_EQ(output.text(), "");  // never unpacked
    EXPECT_EQ(installedMarker(), "old");
    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"Cindral.app"});
    EXPECT_TRUE(relaunched.isEmpty());
}

}  // namespace update_interface_test
