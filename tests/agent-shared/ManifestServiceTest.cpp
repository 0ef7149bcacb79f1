#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "agent-shared/ManifestService.h"
#include "platform/bundle/Bundle.h"
#include "platform/log/SystemLog.h"

namespace manifest_service_test {  // this file's own names, apart from its unity batch's

using kvshared::BrowserManifest;
using kvshared::ManifestService;

namespace {

const QString manifestName = QStringLiteral("com.dravik.kvagent.browserhost.json");

platform::Bundle bundleWith(const QString& path, const QString& identifier) {
    QVariantMap info;
    if (!identifier.isNull()) info.insert(QStringLiteral("CFBundleIdentifier"), identifier);
    return platform::Bundle(path, info);
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

ino_t inodeOf(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) return 0;
    return status.st_ino;
}

mode_t modeOf(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

// Points HOME at a fresh folder for the test and puts it back afterwards.
class ManifestServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        previousHome = qgetenv("HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        previousUmask = ::umask(022);
    }
    void TearDown() override {
        qputenv("HOME", previousHome);
        ::umask(previousUmask);
    }

    QString chromeFolder() const { return home.path() + QStringLiteral("/.config/google-chrome/NativeMessagingHosts"); }
    QString chromiumFolder() const { return home.path() + QStringLiteral("/.config/chromium/NativeMessagingHosts"); }
    QString edgeFolder() const { return home.path() + QStringLiteral("/.config/microsoft-edge/NativeMessagingHosts"); }
    QString firefoxFolder() const { return home.path() + QStringLiteral("/.mozilla/native-messaging-hosts"); }
    QString chromeFile() const { return chromeFolder() + QLatin1Char('/') + manifestName; }
    QString chromiumFile() const { return chromiumFolder() + QLatin1Char('/') + manifestName; }
    QString edgeFile() const { return edgeFolder() + QLatin1Char('/') + manifestName; }
    QString firefoxFile() const { return firefoxFolder() + QLatin1Char('/') + manifestName; }

    QTemporaryDir home;
    QByteArray previousHome;
    mode_t previousUmask = 022;
};

}  // namespace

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
        SCOPED_TRACE(c.identifier.toStdString());
        EXPECT_EQ(ManifestService::hostPath(bundleWith(c.bundlePath, c.identifier)), c.expected);
    }
    // Run from inside the agent's bundle, the host names the same executable the agent does.
    EXPECT_EQ(ManifestService::hostPath(bundleWith(agent, QStringLiteral("com.dravik.KvAgent"))),
              ManifestService::hostPath(bundleWith(host, QStringLiteral("com.dravik.KvAgent.BrowserHost"))));
}

TEST_F(ManifestServiceTest, UnknownCallerWritesNothingAndReportsTheError) {
    platform::log::ScopedLogCapture capture;
    auto result = ManifestService::setupBrowserManifests(bundleWith(QStringLiteral("/opt/x.app"), QStringLiteral("com.example")));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ManifestService::ManifestError::invalidBundleIdentifier);
    EXPECT_EQ(kvshared::toString(result.error()), QStringLiteral("invalidBundleIdentifier"));
    EXPECT_TRUE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    EXPECT_TRUE(capture.messages().isEmpty());
}

TEST_F(ManifestServiceTest, FirstRunWritesEachBrowsersManifestAndSecondRunSkipsThem) {
    const QString hostBundle = QStringLiteral("/opt/korvi/Korvi Agent.app/Contents/MacOS/Korvi Browser Host.app");
    const auto bundle = bundleWith(hostBundle, QStringLiteral("com.dravik.KvAgent.BrowserHost"));
    const QString hostPath = hostBundle + QStringLiteral("/Contents/MacOS/Korvi Browser Host");
    {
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
        EXPECT_EQ(QByteArray(rewritten[i]).replace("/opt/korvi/Contents/MacOS/Korvi Browser Host", "/opt/korvi/host"), shipped[i]);
        EXPECT_FALSE(rewritten[i].contains(testOrigin.toUtf8()));
    }

    // Without it, the next run puts Chromium's manifest back to the shipped one.
    ManifestService::setupBrowserManifests(hostPath);
    EXPECT_EQ(readAll(chromiumFile()), readAll(chromeFile()));
}

TEST_F(ManifestServiceTest, ExistingFilesThatDifferAreRewritten) {
    const QString hostPath = QStringLiteral("/opt/korvi/host");
    ManifestService::setupBrowserManifests(hostPath);
    const QByteArray expected = readAll(chromeFile());
    ASSERT_FALSE(expected.isEmpty());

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
        EXPECT_FALSE(capture.messages().contains(
            QStringLiteral("[ManifestService] Browser manifest file is unchanged - skipping: ") + chromeFile()));
    }
}

TEST_F(ManifestServiceTest, ReplacesTheFileWholeSoAReaderNeverSeesAPartialManifest) {
    ManifestService::setupBrowserManifests(QStringLiteral("/opt/old/host"));
    QFile reader(chromeFile());
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    ManifestService::setupBrowserManifests(QStringLiteral("/opt/new/host"));
    // The already open file still holds the whole old manifest; the name now gives the new one.
    auto old = BrowserManifest::decode(reader.readAll());
    ASSERT_TRUE(old);
    EXPECT_EQ(old->path, QStringLiteral("/opt/old/host"));
    EXPECT_EQ(BrowserManifest::decode(readAll(chromeFile()))->path, QStringLiteral("/opt/new/host"));
    EXPECT_TRUE(QDir(chromeFolder()).entryList(QDir::Files | QDir::Hidden) == QStringList{manifestName});
}

TEST_F(ManifestServiceTest, AFileInTheWayOfOneFolderSkipsOnlyThatBrowser) {
    writeFile(chromeFolder(), "not a folder");
    platform::log::ScopedLogCapture capture;
    ManifestService::setupBrowserManifests(QStringLiteral("/opt/korvi/host"));
    EXPECT_TRUE(capture.messages().contains(QStringLiteral("[ManifestService] Failed to create directory ") + chromeFolder() +
                                            QStringLiteral(": A file exists at the directory path: ") + chromeFolder()));
    EXPECT_EQ(readAll(chromeFolder()), QByteArray("not a folder"));
    EXPECT_TRUE(QFileInfo::exists(edgeFile()));
    EXPECT_TRUE(QFileInfo::exists(firefoxFile()));
}

TEST_F(ManifestServiceTest, AFileInTheWayHigherUpIsReportedWithoutCreatingAnything) {
    writeFile(home.path() + QStringLiteral("/.mozilla"), "");
    auto made = ManifestService::ensureDirectory(firefoxFolder());
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), QStringLiteral("A file exists at the directory path: ") + home.path() + QStringLiteral("/.mozilla"));
}

TEST(BrowserManifestCoding, ListsAreLeftOutWhenAbsentAndReadBack) {
    BrowserManifest manifest{QStringLiteral("n"), QStringLiteral("d"), QStringLiteral("/p a/t\"h"), QStringLiteral("stdio"),
                             std::nullopt, QStringList{QStringLiteral("x"), QStringLiteral("y")}};
    const QByteArray bytes = manifest.encode();
    EXPECT_FALSE(bytes.contains("allowed_origins"));
    EXPECT_EQ(bytes, manifest.encode());
    EXPECT_EQ(BrowserManifest::decode(bytes).value(), manifest);

    struct Bad {
        const char* json;
        const char* error;
    };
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
}

}  // namespace manifest_service_test
