// The released Cindral program, not its test build, started for the first time in a session of its
// own against the development backend: it reaches the scan-QR screen and polls for the phone, logs
// no error but the keychain's "Key not found" lines of the items a first start does not have yet,
// and leaves an update feed and key named in its environment alone (the key every update is
// checked against is its Info.plist's, empty in this build: updates are off).
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>

#include "platform/crypto/Base64.h"
#include "platform/crypto/Ed25519.h"
#include "tests/e2e/run/CindralControl.h"
#include "tests/support/TestSupport.h"
#include "tools/dev-backend/testing/DevBackend.h"

namespace release_cindral_test {  // this file's own names, apart from its unity batch's

using namespace std::chrono_literals;

namespace {

QString releaseCindral() {
    return testsupport::binaryPath(QStringLiteral("main-app/Cindral.app/Contents/MacOS/Cindral"));
}

class ReleaseCindral : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no display to run Cindral on";
        QString error;
        ASSERT_TRUE(backend.start(&error)) << error.toStdString();
        QProcess prepare;
        prepare.start(e2e::runHelper(), {QStringLiteral("prepare-cindral"), backend.host()});
        ASSERT_TRUE(prepare.waitForFinished(testsupport::scaledMs(20000)) && prepare.exitCode() == 0)
            << prepare.readAllStandardError().toStdString();
        environment.insert(QStringLiteral("KORVI_EXTRA_CA_FILE"), backend.caFile());
        environment.insert(QStringLiteral("KORVI_SENTRY_DSN"), QString());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }
    void TearDown() override {
        if (program.state() == QProcess::NotRunning) return;
        program.terminate();
        if (!program.waitForFinished(testsupport::scaledMs(10000))) {
            program.kill();
            program.waitForFinished(testsupport::scaledMs(5000));
        }
    }

    int requestsUnder(const QString& prefix) {
        int n = 0;
        for (const auto& request : backend.requests()) n += request.path.startsWith(prefix);
        return n;
    }

    // Starts the program and waits until the scan-QR screen polls the backend for the phone.
    bool startAndWaitForThePairingPoll() {
        program.setProcessEnvironment(environment);
        program.start(releaseCindral(), {});
        if (!program.waitForStarted(testsupport::scaledMs(10000))) return false;
        return testsupport::waitUntil(
                   [&] {
                       return requestsUnder(QStringLiteral("/api/pairing")) > 0 ||
                              program.state() == QProcess::NotRunning;
                   },
                   40s) &&
               program.state() == QProcess::Running;
    }
    QString log() {
        log_ += QString::fromUtf8(program.readAllStandardOutput() + program.readAllStandardError());
        return log_;
    }

    devbackend::testing::DevBackend backend;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QProcess program;
    QString log_;
};

TEST_F(ReleaseCindral, AFirstStartLogsNoErrorButTheKeychainsKeyNotFoundLines) {
    ASSERT_TRUE(startAndWaitForThePairingPoll()) << log().toStdString();
    ASSERT_TRUE(testsupport::waitUntil([&] { return log().contains("Showing ScanQRView"); }));
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(testsupport::scaledMs(10000)));
    // The error lines a first start is meant to write: the keychain's for the items it has no
    // value for yet, and the scan-QR screen's poll while the phone has not answered.
    const QStringList meant{QStringLiteral("Key not found: "),
                            QStringLiteral("Retrieve Pairing response failed with: requestFailed(status: 404, ")};
    QStringList errors;
    for (const QString& line : log().split(QLatin1Char('\n'))) {
        const bool error = line.contains(QLatin1String(" error: ")) || line.contains(QLatin1String(" fault: "));
        if (error && std::none_of(meant.begin(), meant.end(), [&](const QString& m) { return line.contains(m); }))
            errors << line;
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(log().contains(QLatin1String("Binding loop"))) << log().toStdString();
}

TEST_F(ReleaseCindral, TakesNoUpdateFeedOrKeyFromItsEnvironment) {
    // A newer "Cindral" signed by someone else's key, on their feed, both named in the environment.
    const auto theirKey = platform::crypto::Ed25519PrivateKey::generate();
    const QByteArray archive = "not even an archive";
    const auto signature = platform::crypto::ed25519Sign(theirKey, archive);
    ASSERT_TRUE(signature);
    backend.seedUpdateFile(QStringLiteral("theirs/Cindral-99.tar.gz"), archive);
    backend.seedUpdateFile(
        QStringLiteral("theirs/appcast.xml"),
        QStringLiteral("<?xml version=\"1.0\"?><rss version=\"2.0\" "
                       "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel><item>"
                       "<sparkle:version>99</sparkle:version><sparkle:shortVersionString>99.0"
                       "</sparkle:shortVersionString><enclosure url=\"https://%1/updates/theirs/Cindral-99.tar.gz\" "
                       "length=\"%2\" sparkle:edSignature=\"%3\"/></item></channel></rss>")
            .arg(backend.host())
            .arg(archive.size())
            .arg(QString::fromLatin1(platform::crypto::base64Encode(*signature)))
            .toUtf8(),
        QStringLiteral("application/rss+xml"));
    environment.insert(QStringLiteral("KORVI_UPDATE_FEED_URL"),
                       QStringLiteral("https://%1/updates/theirs/appcast.xml").arg(backend.host()));
    environment.insert(QStringLiteral("KORVI_UPDATE_PUBLIC_KEY"),
                       QString::fromLatin1(platform::crypto::base64Encode(theirKey.publicKey().raw())));

    // The window was shown (and any update check asked for) before the entry flow polled.
    ASSERT_TRUE(startAndWaitForThePairingPoll()) << log().toStdString();
    EXPECT_EQ(requestsUnder(QStringLiteral("/updates/")), 0) << log().toStdString();
}

}  // namespace

}  // namespace release_cindral_test
