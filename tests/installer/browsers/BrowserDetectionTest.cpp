// Detection of browsers and of the extension in them, over fake machines: install paths under a
// fake system root, profile folders under a fake home.
#include <gtest/gtest.h>

#include <functional>

#include "installer/browsers/Browser.h"
#include "installer/browsers/BrowserExtensionChecker.h"
#include "installer/core/Console.h"
#include "tests/installer/browsers/FakeTree.h"

namespace browser_detection_test {  // this file's own names, apart from its unity batch's

using namespace installer;
using browserstest::FakeTree;

namespace {

// The test IDs come from the same constants the installer uses, so a changed store ID doesn't
// break these fake trees.
const QString chromeId = QString::fromLatin1(chromeExtensionId);
const QString edgeId = QString::fromLatin1(edgeExtensionId);
const QString firefoxId = QString::fromLatin1(firefoxAddonId);

// Builds a minimal Firefox extensions.json. For example, {"a","b"} gives
// {"schemaVersion":35,"addons":[{"id":"a","active":false},{"id":"b","active":false}]}. The cases
// that expect installed show that "active":false does not stop a match.
QByteArray extensionsJson(const QStringList& ids) {
    QByteArray list;
    for (const QString& id : ids)
        list += (list.isEmpty() ? "" : ",") + QByteArray("{\"id\":\"") + id.toUtf8() + "\",\"active\":false}";
    return "{\"schemaVersion\":35,\"addons\":[" + list + "]}";
}

// One fake machine: setUp builds the files, the three statuses are the expected results per
// browser, and printed holds the expected console output.
struct DetectionCase {
    const char* name;
    // Gets the tree after it is created and before the checker exists, so it can lay out any
    // install paths and profile folders.
    std::function<void(const FakeTree&)> setUp;
    ExtensionStatus chrome;
    ExtensionStatus firefox;
    ExtensionStatus edge;
    QStringList printed;  // lines that start with these, in order (a "%H" stands for the fake home)
};

class DetectionTable : public ::testing::TestWithParam<DetectionCase> {};

TEST_P(DetectionTable, StatusesAndPrintedLines) {
    const DetectionCase& c = GetParam();
    FakeTree tree;
    c.setUp(tree);
    // Capture starts after setUp, so only what the checker prints is compared against printed.
    ScopedConsoleCapture console;
    const BrowserExtensionChecker checker(tree.paths());
    EXPECT_EQ(checker.checkChrome(chromeId), c.chrome);
    EXPECT_EQ(checker.checkFirefox(firefoxId), c.firefox);
    EXPECT_EQ(checker.checkEdge(edgeId), c.edge);
    // No case creates a Safari install path, so Safari is browserNotInstalled on every fake
    // machine.
    EXPECT_EQ(checker.checkSafari(), ExtensionStatus::browserNotInstalled);

    const QStringList lines = console.lines();
    // The counts must match exactly, so any line the checker prints but the case doesn't list
    // fails the test; the full output is shown on failure.
    ASSERT_EQ(lines.size(), c.printed.size()) << lines.join(QLatin1Char('\n')).toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString expected = c.printed[i];
        // Replaces %H with the fake home, cleaned the same way as the paths in the messages. Lines
        // are matched by prefix only, because messages such as parse errors end with text that
        // varies.
        expected.replace(QStringLiteral("%H"), QDir::cleanPath(tree.root.filePath(QStringLiteral("home"))));
        EXPECT_TRUE(lines[i].startsWith(expected)) << lines[i].toStdString() << " / " << expected.toStdString();
    }
}

// Relative to the fake home; the Firefox cases build profiles.ini and profile folders under it.
const QString firefoxFolder = QStringLiteral(".mozilla/firefox");

// googletest requires each case name to be unique and made only of letters, digits and
// underscores, because the name lambda at the end uses it as the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    FakeHomes, DetectionTable,
    ::testing::Values(
        DetectionCase{"NothingInstalled",
                      [](const FakeTree&) {},
                      ExtensionStatus::browserNotInstalled,
                      ExtensionStatus::browserNotInstalled,
                      ExtensionStatus::browserNotInstalled,
                      {}},
        DetectionCase{"ChromeWithoutItsDataFolder",
                      [](const FakeTree& t) { t.file(t.system(QStringLiteral("opt/google/chrome/chrome"))); },
                      ExtensionStatus::notInstalled,
                      ExtensionStatus::browserNotInstalled,
                      ExtensionStatus::browserNotInstalled,
                      {QStringLiteral("Failed to read Chrome user data directory: ")}},
        DetectionCase{"ExtensionOnlyInProfile3",
                      [](const FakeTree& t) {
                          // Default holds only an unrelated extension, so installed can only come
                          // from Profile 3; every numbered profile folder is searched, not just
                          // Default.
                          t.file(t.system(QStringLiteral("usr/bin/google-chrome")));
                          t.folder(t.home(QStringLiteral(".config/google-chrome/Default/Extensions/other")));
                          // The extension's folder has a version subfolder inside it, as a real
                          // install does; the match is on the ID folder.
                          t.folder(t.home(QStringLiteral(".config/google-chrome/Profile 3/Extensions/") + chromeId +
                                          QStringLiteral("/1.0_0")));
                      },
                      ExtensionStatus::installed,
                      ExtensionStatus::browserNotInstalled,
                      ExtensionStatus::browserNotInstalled,
                      {}},
        DetectionCase{
            "SystemAndGuestProfilesAreNotExamined",
            [](const FakeTree& t) {
                t.file(t.system(QStringLiteral("opt/google/chrome/chrome")));
                // Both folders hold the right ID, yet the expected result is notInstalled, so
                // these two profile names are skipped.
                t.folder(t.home(QStringLiteral(".config/google-chrome/System Profile/Extensions/") + chromeId));
                t.folder(t.home(QStringLiteral(".config/google-chrome/Guest Profile/Extensions/") + chromeId));
            },
            ExtensionStatus::notInstalled,
            ExtensionStatus::browserNotInstalled,
            ExtensionStatus::browserNotInstalled,
            {}},
        DetectionCase{"AFolderNamedJustProfileIsExamined",
                      [](const FakeTree& t) {
                          t.file(t.system(QStringLiteral("opt/microsoft/msedge/msedge")));
                          // The profile folder is named just "Profile", with no number, and is
                          // still searched.
                          t.folder(t.home(QStringLiteral(".config/microsoft-edge/Profile/Extensions/") + edgeId));
                      },
                      ExtensionStatus::browserNotInstalled,
                      ExtensionStatus::browserNotInstalled,
                      ExtensionStatus::installed,
                      {}},
        DetectionCase{"ChromeStoreIdDoesNotCountForEdge",
                      [](const FakeTree& t) {
                          t.file(t.system(QStringLiteral("usr/bin/microsoft-edge")));
                          // Edge is checked with edgeId, so a folder named after the Chrome store
                          // ID in Edge's profile gives notInstalled.
                          t.folder(t.home(QStringLiteral(".config/microsoft-edge/Default/Extensions/") + chromeId));
                      },
                      ExtensionStatus::browserNotInstalled,
                      ExtensionStatus::browserNotInstalled,
                      ExtensionStatus::notInstalled,
                      {}},
        DetectionCase{"ChromiumCountsAsChrome",
                      [](const FakeTree& t) {
                          // The only install path is Chromium's, and its data folder is enough for
                          // Chrome's status to be installed.
                          t.file(t.system(QStringLiteral("usr/lib/chromium/chromium")));
                          t.folder(t.home(QStringLiteral(".config/chromium/Default/Extensions/") + chromeId));
                      },
                      ExtensionStatus::installed,
                      ExtensionStatus::browserNotInstalled,
                      ExtensionStatus::browserNotInstalled,
                      {}},
        DetectionCase{"ChromeInstalledExtensionOnlyInChromiumWhichIsNot",
                      [](const FakeTree& t) {
                          t.file(t.system(QStringLiteral("opt/google/chrome/chrome")));
                          // Chrome's own Default folder exists, so its data folder can be read
                          // and, unlike ChromeWithoutItsDataFolder, nothing is printed.
                          t.folder(t.home(QStringLiteral(".config/google-chrome/Default")));
                          // The extension is only in Chromium's folder while only Chrome's binary
                          // exists, and the result is notInstalled, so Chromium's data folder does
                          // not count here.
                          t.folder(t.home(QStringLiteral(".config/chromium/Default/Extensions/") + chromeId));
                      },
                      ExtensionStatus::notInstalled,
                      ExtensionStatus::browserNotInstalled,
                      ExtensionStatus::browserNotInstalled,
                      {}},
        DetectionCase{"InstallPathThatIsADanglingLinkCounts",
                      [](const FakeTree& t) {
                          // Creates usr/bin by making the parent folder of a placeholder path; the
                          // placeholder file itself is never made.
                          QDir().mkpath(QFileInfo(t.system(QStringLiteral("usr/bin/x"))).absolutePath());
                          // The link's target never exists, yet Firefox counts as installed, so
                          // the presence check accepts a dangling link at the install path.
                          QFile::link(QStringLiteral("/etc/alternatives/nowhere-korvi-test"),
                                      t.system(QStringLiteral("usr/bin/firefox-esr")));
                      },
                      ExtensionStatus::browserNotInstalled,
                      ExtensionStatus::notInstalled,
                      ExtensionStatus::browserNotInstalled,
                      {QStringLiteral("profiles.ini not found at path: %H/.mozilla/firefox/profiles.ini")}},
        DetectionCase{
            "FirefoxRelativeProfileWithCrlfLines",
            [](const FakeTree& t) {
                t.file(t.system(QStringLiteral("usr/lib/firefox-esr/firefox-esr")));
                // Lines end in CRLF and profiles sit under section headers; the relative Path
                // resolves against the Firefox folder.
                t.file(t.home(firefoxFolder + QStringLiteral("/profiles.ini")),
                       "[General]\r\nStartWithLastProfile=1\r\n\r\n[Profile0]\r\nName=default\r\nIsRelative=1\r\n"
                       "Path=Profiles/abc.default\r\nDefault=1\r\n");
                t.file(t.home(firefoxFolder + QStringLiteral("/Profiles/abc.default/extensions.json")),
                       extensionsJson({firefoxId}));
            },
            ExtensionStatus::browserNotInstalled,
            ExtensionStatus::installed,
            ExtensionStatus::browserNotInstalled,
            {}},
        DetectionCase{"FirefoxSecondOfSeveralProfilesAbsolutePath",
                      [](const FakeTree& t) {
                          t.file(t.system(QStringLiteral("usr/bin/firefox")));
                          const QString absolute = t.home(QStringLiteral("elsewhere/work"));
                          // The first profile is relative and holds only another add-on; the
                          // second, with IsRelative=0, is an absolute path outside the Firefox
                          // folder, so installed shows every profile is searched.
                          t.file(t.home(firefoxFolder + QStringLiteral("/profiles.ini")),
                                 "[Profile0]\nIsRelative=1\nPath=Profiles/a.default\n[Profile1]\nIsRelative=0\nPath=" +
                                     absolute.toUtf8() + "\n");
                          t.file(t.home(firefoxFolder + QStringLiteral("/Profiles/a.default/extensions.json")),
                                 extensionsJson({"other@x"}));
                          t.file(absolute + QStringLiteral("/extensions.json"), extensionsJson({"other@x", firefoxId}));
                      },
                      ExtensionStatus::browserNotInstalled,
                      ExtensionStatus::installed,
                      ExtensionStatus::browserNotInstalled,
                      {}},
        DetectionCase{"MissingProfileStillResetsTheRelativeMarker",
                      [](const FakeTree& t) {
                          t.file(t.system(QStringLiteral("usr/bin/firefox")));
                          // The second path is relative only if the marker survived the missing first one.
                          t.file(t.home(firefoxFolder + QStringLiteral("/profiles.ini")),
                                 "IsRelative=1\nPath=gone\nPath=Profiles/b\n");
                          // The extension sits where a relative Path=Profiles/b would point, and
                          // the expected notInstalled shows the marker set before the first Path
                          // was not carried over to the second.
                          t.file(t.home(firefoxFolder + QStringLiteral("/Profiles/b/extensions.json")),
                                 extensionsJson({firefoxId}));
                      },
                      ExtensionStatus::browserNotInstalled,
                      ExtensionStatus::notInstalled,
                      ExtensionStatus::browserNotInstalled,
                      {}},
        DetectionCase{"IsRelativeOneWithATrailingSpaceIsNotRelative",
                      [](const FakeTree& t) {
                          t.file(t.system(QStringLiteral("usr/bin/firefox")));
                          // "1 " with a trailing space doesn't count as 1, so the path is taken as
                          // absolute and the profile under the Firefox folder isn't found.
                          t.file(t.home(firefoxFolder + QStringLiteral("/profiles.ini")),
                                 "IsRelative=1 \nPath=Profiles/c\n");
                          t.file(t.home(firefoxFolder + QStringLiteral("/Profiles/c/extensions.json")),
                                 extensionsJson({firefoxId}));
                      },
                      ExtensionStatus::browserNotInstalled,
                      ExtensionStatus::notInstalled,
                      ExtensionStatus::browserNotInstalled,
                      {}},
        DetectionCase{"ExtensionsJsonWithoutAnAddonsArrayOrWithStrings",
                      [](const FakeTree& t) {
                          t.file(t.system(QStringLiteral("usr/bin/firefox")));
                          t.file(t.home(firefoxFolder + QStringLiteral("/profiles.ini")),
                                 "IsRelative=1\nPath=p1\nIsRelative=1\nPath=p2\n");
                          // addons is an object, not an array, so this profile gives no match.
                          t.file(t.home(firefoxFolder + QStringLiteral("/p1/extensions.json")), "{\"addons\":{}}");
                          // A bare string equal to the ID and an entry whose id is a number both
                          // fail to match; only an object with a string id counts.
                          t.file(t.home(firefoxFolder + QStringLiteral("/p2/extensions.json")),
                                 "{\"addons\":[\"" + firefoxId.toUtf8() + "\",{\"id\":7}]}");
                      },
                      ExtensionStatus::browserNotInstalled,
                      ExtensionStatus::notInstalled,
                      ExtensionStatus::browserNotInstalled,
                      {}},
        DetectionCase{"ExtensionsJsonThatIsNotJson",
                      [](const FakeTree& t) {
                          t.file(t.system(QStringLiteral("usr/bin/firefox")));
                          t.file(t.home(firefoxFolder + QStringLiteral("/profiles.ini")), "IsRelative=1\nPath=p\n");
                          // Truncated JSON prints one parse error line and leaves the status at
                          // notInstalled rather than failing the check.
                          t.file(t.home(firefoxFolder + QStringLiteral("/p/extensions.json")), "{\"addons\":[");
                      },
                      ExtensionStatus::browserNotInstalled,
                      ExtensionStatus::notInstalled,
                      ExtensionStatus::browserNotInstalled,
                      {QStringLiteral("Error parsing extensions.json: ")}},
        DetectionCase{"EverythingAtOnce",
                      [](const FakeTree& t) {
                          // Chrome has the extension, and Edge has a readable Default folder but
                          // no extension. Firefox has no profiles.ini, which gives the only
                          // printed line.
                          t.file(t.system(QStringLiteral("opt/google/chrome/chrome")));
                          t.file(t.system(QStringLiteral("opt/microsoft/msedge/msedge")));
                          t.file(t.system(QStringLiteral("usr/bin/firefox")));
                          t.folder(t.home(QStringLiteral(".config/google-chrome/Default/Extensions/") + chromeId));
                          t.folder(t.home(QStringLiteral(".config/microsoft-edge/Default")));
                      },
                      ExtensionStatus::installed,
                      ExtensionStatus::notInstalled,
                      ExtensionStatus::notInstalled,
                      {QStringLiteral("profiles.ini not found at path: ")}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every Browser round-trips through its raw value. Matching is exact, so "Chrome" fails, and
// "chromium" is not a Browser even though Chromium counts as Chrome in detection.
TEST(BrowserVocabulary, RawValuesAreExactAndCaseSensitive) {
    for (Browser browser : {Browser::safari, Browser::chrome, Browser::firefox, Browser::edge})
        EXPECT_EQ(browserFromRaw(rawValue(browser)), browser);
    EXPECT_EQ(browserFromRaw(QStringLiteral("Chrome")), std::nullopt);
    EXPECT_EQ(browserFromRaw(QStringLiteral("chromium")), std::nullopt);
    EXPECT_EQ(browserFromRaw({}), std::nullopt);
}

TEST(BrowserApps, RowsComeInPairingOrderAndFollowTheInstallPaths) {
    FakeTree tree;
    const BrowserExtensionChecker checker(tree.paths());
    // On an empty fake tree every row must report no install path present.
    auto rows = checker.browserApps();
    // The row order chrome, safari, firefox, edge differs from the enum order used in the loop
    // above.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].rawValue, QStringLiteral("chrome"));
    EXPECT_EQ(rows[1].rawValue, QStringLiteral("safari"));
    EXPECT_EQ(rows[2].rawValue, QStringLiteral("firefox"));
    EXPECT_EQ(rows[3].rawValue, QStringLiteral("edge"));
    EXPECT_EQ(rows[0].displayName, QStringLiteral("Chrome"));
    for (const auto& row : rows) EXPECT_FALSE(row.isPresent()) << row.rawValue.toStdString();

    // The rows look again each time they are asked.
    tree.file(tree.system(QStringLiteral("usr/bin/firefox")));
    // The same row object now sees the Firefox binary added after it was built, so isPresent
    // checks the file system on each call.
    EXPECT_TRUE(rows[2].isPresent());
    EXPECT_FALSE(rows[0].isPresent());
}

TEST(ProfilesIni, UnreadableFileGivesNoProfilesAndAProfileListedTwiceComesTwice) {
    FakeTree tree;
    EXPECT_TRUE(
        FirefoxBrowserChecker::parseProfilesIni(tree.home(QStringLiteral("none.ini")), tree.home({})).isEmpty());
    tree.folder(tree.home(QStringLiteral("ff/p")));
    // The second section header doesn't stop parsing, and the duplicate Path is kept, so the list
    // has the same folder twice.
    tree.file(tree.home(QStringLiteral("ff/profiles.ini")), "IsRelative=1\nPath=p\n[Other]\nIsRelative=1\nPath=p\n");
    const QStringList profiles = FirefoxBrowserChecker::parseProfilesIni(tree.home(QStringLiteral("ff/profiles.ini")),
                                                                         tree.home(QStringLiteral("ff")));
    // Relative paths are joined to the given base folder with a single slash.
    EXPECT_EQ(profiles, (QStringList{tree.home(QStringLiteral("ff")) + QStringLiteral("/p"),
                                     tree.home(QStringLiteral("ff")) + QStringLiteral("/p")}));
}

}  // namespace

}  // namespace browser_detection_test
