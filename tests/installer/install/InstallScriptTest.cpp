// The fixed script on its own, given the bundles as an archive on its standard input: where it may
// install, what it refuses to unpack, who the installed bundles belong to, and how it keeps the old
// copy when a run does not get to the end. Run as pkexec runs it for another user (which needs
// root), it takes its install root from the "install-root" file beside it; run with the caller's
// own rights, from the destinations.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <map>
#include <random>

#include "installer/install/BundledAppsInstaller.h"
#include "platform/archive/Archive.h"
#include "platform/bundle/Bundle.h"
#include "tests/installer/install/InstallTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XmlEncodings.h"

namespace install_script_test {  // this file's own names, apart from its unity batch's

namespace {

using namespace installtest;
using Kind = ArchiveEntry::Kind;

constexpr uid_t nobodyId = 65534;

class InstallScriptTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        installRoot = root.filePath(QStringLiteral("install root"));
        outside = root.filePath(QStringLiteral("outside"));
        QDir().mkpath(outside);
        script = placeInstallScript(root.filePath(QStringLiteral("resources")), installRoot);
    }

    // An archive whose top folder holds A.app (and any other named bundles) at `version`.
    QString archiveOf(const QString& version, const QStringList& names = {QStringLiteral("A")}) {
        const QString staging = root.filePath(QStringLiteral("staging-") + version + QStringLiteral("/bundles"));
        for (const QString& name : names) makeBundle(staging, name, version, QStringLiteral("1"));
        const QString archive = root.filePath(QStringLiteral("bundles-") + version + QStringLiteral(".tar.gz"));
        EXPECT_TRUE(platform::archive::createTarGz(staging, archive));
        return archive;
    }
    QString app(const QString& name = QStringLiteral("A")) const {
        return installRoot + QLatin1Char('/') + name + QStringLiteral(".app");
    }
    // With `forNobody`, as pkexec runs it for the user nobody.
    ScriptRun install(const QStringList& destinations, const QString& archive, bool forNobody = false) {
        return runInstallScript(script, destinations, archive,
                                forNobody ? std::optional<uid_t>(nobodyId) : std::nullopt);
    }
    QStringList installRootEntries() const {
        return QDir(installRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // A way the script runs.
    struct Way {
        const char* name;
        std::optional<uid_t> forUser;  // as pkexec runs it for that user
        std::optional<uid_t> runAs;    // as that user, with its own rights
    };
    // Runs `body` once for each way the script runs: with the caller's own rights, and, where the test
    // is root, also as pkexec runs it for the user nobody and as nobody with its own rights. Each way
    // has an install root (its runner's), a folder `outside` beside it and a copy of the script of its
    // own, and `runner` is the user whose rights the script has. Ways only root can run (all of them
    // with `onlyRoot`) are named in a skip, or a failure under the test command, where the test is not
    // root.
    void forEachWay(bool onlyRoot, const std::function<void(const Way& way, uid_t runner)>& body) {
        const Way ways[] = {{"with the caller's own rights", std::nullopt, std::nullopt},
                            {"as root for another user", nobodyId, std::nullopt},
                            {"as another user", std::nullopt, nobodyId}};
        QStringList notRun;
        int number = 0;
        for (const Way& way : ways) {
            ++number;
            if ((way.forUser || way.runAs || onlyRoot) && !runningAsRoot()) {
                notRun << QString::fromLatin1(way.name);
                continue;
            }
            SCOPED_TRACE(way.name);
            installRoot = root.filePath(QStringLiteral("install root %1").arg(number));
            outside = root.filePath(QStringLiteral("outside %1").arg(number));
            ASSERT_TRUE(QDir().mkpath(outside));
            script = placeInstallScript(root.filePath(QStringLiteral("resources %1").arg(number)), installRoot);
            const uid_t runner = way.runAs ? *way.runAs : ::geteuid();
            if (way.runAs) {
                // The other user reaches the script and has an install root of its own.
                ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
                ASSERT_TRUE(QDir().mkpath(installRoot));
                ASSERT_EQ(::chown(QFile::encodeName(installRoot).constData(), runner, runner), 0);
                QProcess probe;
                probe.start(QStringLiteral("setpriv"),
                            asUser(runner, QStringLiteral("/bin/test"), {QStringLiteral("-x"), script}));
                ASSERT_TRUE(probe.waitForFinished(testsupport::scaledMs(10000)));
                if (probe.exitCode() != 0) {
                    if (qEnvironmentVariableIntValue("KORVI_REQUIRE_PRIVILEGED_INSTALL") == 1)
                        FAIL() << "nobody cannot run " << script.toStdString();
                    notRun << QString::fromLatin1(way.name);
                    continue;
                }
            }
            body(way, runner);
        }
        if (!notRun.isEmpty())
            KORVI_SKIP_OR_FAIL_WITHOUT_ROOT("not run (only root can): " +
                                            notRun.join(QStringLiteral(", ")).toStdString());
    }

    QTemporaryDir root;
    QString installRoot, outside, script;
};

struct ArgumentCase {
    const char* name;
    std::function<QStringList(const InstallScriptTest&)> arguments;
    bool forAnotherUser = false;  // with the caller's own rights, the caller's folder is the install root
};

class BadArguments : public InstallScriptTest, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(BadArguments, AreRefusedAndTouchNothing) {
    if (GetParam().forAnotherUser && !runningAsRoot())
        KORVI_SKIP_OR_FAIL_WITHOUT_ROOT("only root runs it for another user");
    const QString archive = archiveOf(QStringLiteral("2"));
    const ScriptRun run = install(GetParam().arguments(*this), archive, GetParam().forAnotherUser);
    EXPECT_NE(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.startsWith("install-apps: ")) << run.errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(app()));
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("A.app"))));
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadArguments,
    ::testing::Values(
        ArgumentCase{"NoDestination", [](const auto&) { return QStringList{}; }},
        ArgumentCase{"NotABundle", [](const auto& t) { return QStringList{t.installRoot + QStringLiteral("/A")}; }},
        ArgumentCase{"Relative", [](const auto&) { return QStringList{QStringLiteral("relative/A.app")}; }},
        ArgumentCase{"UpAndOut",
                     [](const auto& t) { return QStringList{t.installRoot + QStringLiteral("/../A.app")}; }},
        ArgumentCase{"Hidden", [](const auto& t) { return QStringList{t.installRoot + QStringLiteral("/.A.app")}; }},
        ArgumentCase{"LineBreak",
                     [](const auto& t) { return QStringList{t.installRoot + QStringLiteral("/A\nB.app")}; }},
        ArgumentCase{"Twice",
                     [](const auto& t) {
                         return QStringList{t.app(), t.app()};
                     }},
        ArgumentCase{"TwoFolders",
                     [](const auto& t) {
                         return QStringList{t.app(), t.outside + QStringLiteral("/A.app")};
                     }},
        ArgumentCase{"AnotherFolder", [](const auto& t) { return QStringList{t.outside + QStringLiteral("/A.app")}; },
                     true},
        ArgumentCase{"TheRootsParent",
                     [](const auto& t) { return QStringList{t.root.filePath(QStringLiteral("A.app"))}; }, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallScriptTest, ReplacesTheOldCopyOnlyOnceTheNewOneIsInPlace) {
    ASSERT_EQ(install({app()}, archiveOf(QStringLiteral("1"))).exitCode, 0);
    EXPECT_EQ(marker(app(), QStringLiteral("A")), QStringLiteral("A 1 1"));
    const ScriptRun run = install({app()}, archiveOf(QStringLiteral("2")));
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(marker(app(), QStringLiteral("A")), QStringLiteral("A 2 1"));
    EXPECT_EQ(installRootEntries(), QStringList{QStringLiteral("A.app")});
    // The archive the caller opened is left as it was.
    EXPECT_TRUE(QFileInfo::exists(root.filePath(QStringLiteral("staging-2/bundles/A.app/Contents/Info.plist"))));
}

TEST_F(InstallScriptTest, InstallsEveryNamedBundleOfOneArchive) {
    const QString archive = archiveOf(QStringLiteral("3"), {QStringLiteral("A"), QStringLiteral("B C")});
    const ScriptRun run = install({app(), app(QStringLiteral("B C"))}, archive);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(marker(app(), QStringLiteral("A")), QStringLiteral("A 3 1"));
    EXPECT_EQ(marker(app(QStringLiteral("B C")), QStringLiteral("B C")), QStringLiteral("B C 3 1"));
    EXPECT_EQ(installRootEntries(), (QStringList{QStringLiteral("A.app"), QStringLiteral("B C.app")}));
}

// What a run ended before its end left in the install root, mended at the start of the next run
// (here one that fails itself, so only the mending shows).
struct LeftoverCase {
    const char* name;
    bool newCopyInPlace;  // ended after the new copy was moved in, before the old one was removed
};

class Leftovers : public InstallScriptTest, public ::testing::WithParamInterface<LeftoverCase> {};

TEST_P(Leftovers, AreMendedBeforeAnythingElse) {
    const QString cindral = QStringLiteral("Cindral");
    const QString leftover = installRoot + QStringLiteral("/.incoming.Ab12Cd");
    makeBundle(leftover + QStringLiteral("/previous"), cindral, QStringLiteral("1"), QStringLiteral("1"));
    makeBundle(leftover + QStringLiteral("/unpacked"), QStringLiteral("B"), QStringLiteral("2"), QStringLiteral("1"));
    ASSERT_TRUE(QFile::setPermissions(leftover, ownerOnlyExecutable));
    if (GetParam().newCopyInPlace) makeBundle(installRoot, cindral, QStringLiteral("2"), QStringLiteral("1"));

    const QString notAnArchive = root.filePath(QStringLiteral("garbage"));
    writeFile(notAnArchive, "this is no archive");
    const ScriptRun run = install({app(cindral)}, notAnArchive);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.errors.contains("could not be unpacked")) << run.errors.toStdString();

    EXPECT_EQ(marker(app(cindral), cindral),
              GetParam().newCopyInPlace ? QStringLiteral("Cindral 2 1") : QStringLiteral("Cindral 1 1"));
    EXPECT_EQ(installRootEntries(), QStringList{QStringLiteral("Cindral.app")});
}

INSTANTIATE_TEST_SUITE_P(Table, Leftovers,
                         ::testing::Values(LeftoverCase{"OldCopyMovedAside", false},
                                           LeftoverCase{"NewCopyInPlace", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A leftover previous copy of Korvi Agent goes back only when it is Korvi Agent's whole bundle (by
// the identifier of its Info.plist's top-level dictionary), reached without a link, from a folder a
// run of the script made, through folders no other user may change; anything else stays where it
// is. The run itself installs Cindral and succeeds. Each case runs in each way the script runs: with
// the caller's own rights, and, where the test is root, also as pkexec runs it for another user and
// as that other user with its own rights.
struct LeftoverCopyCase {
    const char* name;
    // Makes <leftover>/previous/Korvi Agent.app (or what stands there); `outside` is a folder
    // beside the install root.
    std::function<void(const QString& previous, const QString& outside)> leave;
    bool putBack;
    mode_t leftoverMode = 0700;
    // Then, once the leftover belongs to whoever runs the script: the modes of "previous" and of the
    // bundle when not 0, and whether the bundle goes to yet another user.
    mode_t previousMode = 0;
    mode_t bundleMode = 0;
    bool bundleOfAnotherUser = false;
    // Then changes the bundle in `previous` (only root may, with `onlyRoot`).
    std::function<void(const QString& kept)> spoil = {};
    bool onlyRoot = false;
};

class LeftoverCopies : public InstallScriptTest, public ::testing::WithParamInterface<LeftoverCopyCase> {};

const QString agent = QStringLiteral("Korvi Agent");
const QString hostProgram = QStringLiteral("Contents/MacOS/Korvi Browser Host.app/Contents/MacOS/Korvi Browser Host");
// A user that neither runs the script nor is root.
constexpr uid_t anotherUserId = 65533;

// `part` of the agent's bundle in `previous` replaced by a link to a copy of it outside.
std::function<void(const QString&, const QString&)> linkedAgentPart(const char* part) {
    return [part = QString::fromLatin1(part)](const QString& previous, const QString& outside) {
        makeBundle(previous, agent, QStringLiteral("1"), QStringLiteral("1"));
        const QString inside = previous + QStringLiteral("/Korvi Agent.app/") + part;
        const QString copy = outside + QLatin1Char('/') + QFileInfo(part).fileName();
        ASSERT_TRUE(QDir().rename(inside, copy));
        ASSERT_TRUE(QFile::link(copy, inside));
    };
}

// A whole Korvi Agent bundle whose Info.plist is `text`.
std::function<void(const QString&, const QString&)> agentWithInfoPlist(const QByteArray& text) {
    return [text](const QString& previous, const QString&) {
        makeBundle(previous, agent, QStringLiteral("1"), QStringLiteral("1"));
        writeFile(previous + QStringLiteral("/Korvi Agent.app/Contents/Info.plist"), text);
    };
}

// A whole Korvi Agent bundle whose Info.plist's top-level dictionary names `identifier`, and names
// the other one of the family's identifiers where `elsewhere` (with %1 for it) says; "@NUL@" there
// stands for a NUL byte.
std::function<void(const QString&, const QString&)> agentDeclaring(const char* identifier, const char* elsewhere) {
    const QString other = QLatin1String(identifier) == QLatin1String("com.dravik.KvAgent")
                              ? QStringLiteral("com.dravik.Cindral")
                              : QStringLiteral("com.dravik.KvAgent");
    return agentWithInfoPlist(
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                       "  <key>CFBundleIdentifier</key>\n  <string>%1</string>\n"
                       "  <key>CFBundleExecutable</key>\n  <string>Korvi Agent</string>\n"
                       "  <key>CFBundleShortVersionString</key>\n  <string>1</string>\n"
                       "  <key>CFBundleVersion</key>\n  <string>1</string>\n%2</dict>\n</plist>\n")
            .arg(QLatin1String(identifier), QString::fromLatin1(elsewhere).replace(QStringLiteral("%1"), other))
            .toUtf8()
            .replace("@NUL@", QByteArray(1, '\0')));
}

// The mode of `relative` inside the bundle set to `mode`.
std::function<void(const QString&)> modeInside(const char* relative, mode_t mode) {
    return [relative = QString::fromLatin1(relative), mode](const QString& kept) {
        ASSERT_EQ(::chmod(QFile::encodeName(kept + QLatin1Char('/') + relative).constData(), mode), 0);
    };
}

TEST_P(LeftoverCopies, OnlyThatProgramsWholeBundleGoesBack) {
    const LeftoverCopyCase& c = GetParam();
    forEachWay(c.bundleOfAnotherUser || c.onlyRoot, [&](const Way& way, uid_t runner) {
        const QString leftover = installRoot + QStringLiteral("/.incoming.Xy34Zw");
        const QString previous = leftover + QStringLiteral("/previous");
        const QString kept = previous + QStringLiteral("/Korvi Agent.app");
        ASSERT_TRUE(QDir().mkpath(previous));
        c.leave(previous, outside);
        if (runner != ::geteuid()) giveTreeTo(leftover, runner);
        ASSERT_EQ(::chmod(QFile::encodeName(leftover).constData(), c.leftoverMode), 0);
        if (c.previousMode) {
            ASSERT_EQ(::chmod(QFile::encodeName(previous).constData(), c.previousMode), 0);
        }
        if (c.bundleMode) {
            ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), c.bundleMode), 0);
        }
        if (c.bundleOfAnotherUser) giveTreeTo(kept, anotherUserId);
        if (c.spoil) c.spoil(kept);
        const QStringList outsideBefore = entriesUnder(outside);
        const QStringList leftBefore = entriesUnder(leftover);

        const ScriptRun run =
            runInstallScript(script, {app(QStringLiteral("Cindral"))},
                             archiveOf(QStringLiteral("2"), {QStringLiteral("Cindral")}), way.forUser, way.runAs);
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_EQ(marker(app(QStringLiteral("Cindral")), QStringLiteral("Cindral")), QStringLiteral("Cindral 2 1"));

        const QString agentApp = app(agent);
        if (c.putBack) {
            EXPECT_EQ(marker(agentApp, agent), QStringLiteral("Korvi Agent 1 1"));
            EXPECT_TRUE(QFileInfo(agentApp + QLatin1Char('/') + hostProgram).isExecutable());
            EXPECT_EQ(installRootEntries(),
                      (QStringList{QStringLiteral("Cindral.app"), QStringLiteral("Korvi Agent.app")}));
        } else {
            EXPECT_FALSE(QFileInfo::exists(agentApp) || QFileInfo(agentApp).isSymLink());
            EXPECT_EQ(entriesUnder(leftover), leftBefore);
            EXPECT_EQ(installRootEntries(),
                      (QStringList{QStringLiteral(".incoming.Xy34Zw"), QStringLiteral("Cindral.app")}));
        }
        EXPECT_EQ(entriesUnder(outside), outsideBefore);
    });
}

const auto wholeAgent = [](const QString& previous, const QString&) {
    makeBundle(previous, agent, QStringLiteral("1"), QStringLiteral("1"));
};

INSTANTIATE_TEST_SUITE_P(
    Table, LeftoverCopies,
    ::testing::Values(
        LeftoverCopyCase{"TheAgentsWholeBundle", wholeAgent, true},
        LeftoverCopyCase{"AnotherProgramsBundle",
                         [](const QString& previous, const QString&) {
                             makeBundle(previous, QStringLiteral("Cindral"), QStringLiteral("1"), QStringLiteral("1"));
                             ASSERT_TRUE(QDir().rename(previous + QStringLiteral("/Cindral.app"),
                                                       previous + QStringLiteral("/Korvi Agent.app")));
                         },
                         false},
        LeftoverCopyCase{"ALinkToABundleOutside",
                         [](const QString& previous, const QString& outside) {
                             makeBundle(outside, agent, QStringLiteral("1"), QStringLiteral("1"));
                             ASSERT_TRUE(QFile::link(outside + QStringLiteral("/Korvi Agent.app"),
                                                     previous + QStringLiteral("/Korvi Agent.app")));
                         },
                         false},
        LeftoverCopyCase{"WithoutItsHost",
                         [](const QString& previous, const QString&) {
                             makeBundle(previous, agent, QStringLiteral("1"), QStringLiteral("1"));
                             ASSERT_TRUE(QFile::remove(previous + QStringLiteral("/Korvi Agent.app/") + hostProgram));
                         },
                         false},
        LeftoverCopyCase{"WithoutItsProgram",
                         [](const QString& previous, const QString&) {
                             makeBundle(previous, agent, QStringLiteral("1"), QStringLiteral("1"));
                             ASSERT_TRUE(QFile::remove(previous +
                                                       QStringLiteral("/Korvi Agent.app/Contents/MacOS/Korvi Agent")));
                         },
                         false},
        LeftoverCopyCase{"ContentsIsALink", linkedAgentPart("Contents"), false},
        LeftoverCopyCase{"InfoPlistIsALink", linkedAgentPart("Contents/Info.plist"), false},
        LeftoverCopyCase{"TheProgramIsALink", linkedAgentPart("Contents/MacOS/Korvi Agent"), false},
        LeftoverCopyCase{"TheHostsBundleIsALink", linkedAgentPart("Contents/MacOS/Korvi Browser Host.app"), false},
        LeftoverCopyCase{"PreviousIsALink",
                         [](const QString& previous, const QString& outside) {
                             makeBundle(outside + QStringLiteral("/previous"), agent, QStringLiteral("1"),
                                        QStringLiteral("1"));
                             ASSERT_TRUE(QDir().rmdir(previous));
                             ASSERT_TRUE(QFile::link(outside + QStringLiteral("/previous"), previous));
                         },
                         false},
        LeftoverCopyCase{"InAFolderOthersMayWrite", wholeAgent, false, 0777},
        // Another user could have put it there: its folder, or the bundle, is open to others' writes,
        // or the bundle is that user's.
        LeftoverCopyCase{"PreviousOthersMayWrite", wholeAgent, false, 0755, 0777},
        LeftoverCopyCase{"PreviousItsGroupMayWrite", wholeAgent, false, 0755, 0775},
        LeftoverCopyCase{"TheBundleOthersMayWrite", wholeAgent, false, 0755, 0, 0777},
        LeftoverCopyCase{"TheBundleOfAnotherUser", wholeAgent, false, 0755, 0, 0, true},
        // The identifier is the top-level dictionary's, whatever else the file holds.
        LeftoverCopyCase{
            "TheAgentsIdentifierOnlyInAComment",
            agentDeclaring("com.dravik.Cindral", "  <!-- <key>CFBundleIdentifier</key>\n  <string>%1</string> -->\n"),
            false},
        LeftoverCopyCase{"TheAgentsIdentifierOnlyInANestedDictionary",
                         agentDeclaring("com.dravik.Cindral",
                                        "  <key>Nested</key>\n  <dict>\n    <key>CFBundleIdentifier</key>\n"
                                        "    <string>%1</string>\n  </dict>\n"),
                         false},
        LeftoverCopyCase{
            "TheAgentsIdentifierWithAnotherInANestedDictionary",
            agentDeclaring("com.dravik.KvAgent",
                           "  <key>Nested</key>\n  <array>\n    <dict>\n      <key>CFBundleIdentifier</key>\n"
                           "      <string>%1</string>\n    </dict>\n  </array>\n"),
            true},
        // Nor where the programs cannot read the Info.plist at all.
        LeftoverCopyCase{"TheAgentsIdentifierAfterAStrayClosingTag",
                         agentDeclaring("com.dravik.Cindral",
                                        "  <key>Nested</key><dict></array><key>CFBundleIdentifier</key>"
                                        "<string>%1</string></dict>\n"),
                         false},
        LeftoverCopyCase{"TheAgentsIdentifierAfterTheDocument",
                         agentWithInfoPlist("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                            "<!DOCTYPE plist SYSTEM \"x><!--\">\n"
                                            "<plist version=\"1.0\">\n<dict>\n"
                                            "  <key>CFBundleIdentifier</key>\n  <string>com.dravik.Cindral</string>\n"
                                            "  <key>CFBundleExecutable</key>\n  <string>Korvi Agent</string>\n"
                                            "</dict>\n</plist>\n<!-- -->\n"
                                            "<plist version=\"1.0\"><dict>"
                                            "<key>CFBundleIdentifier</key><string>com.dravik.KvAgent</string>"
                                            "<key>CFBundleExecutable</key><string>Korvi Agent</string>"
                                            "</dict></plist>\n"),
                         false},
        LeftoverCopyCase{
            "TheAgentsIdentifierWithANul",
            agentDeclaring("com.dravik.Cindral",
                           "  <key>CFBundleIdentifier</key>\n  <string>com.dravik.Kv@NUL@Agent</string>\n"),
            false},
        // Nor where the programs refuse a namespace name reserved for the markup itself, or
        // elements deeper than they read.
        LeftoverCopyCase{
            "TheAgentsIdentifierInTheNamespaceOfNamespaces",
            agentWithInfoPlist("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                               "  <key>CFBundleIdentifier</key>\n"
                               "  <string xmlns=\"http://www.w3.org/2000/xmlns/\">com.dravik.KvAgent</string>\n"
                               "  <key>CFBundleExecutable</key>\n  <string>Korvi Agent</string>\n</dict>\n</plist>\n"),
            false},
        LeftoverCopyCase{
            "TheAgentsInfoPlistInTheXmlNamespace",
            agentWithInfoPlist("<plist version=\"1.0\" xmlns=\"http://www.w3.org/XML/1998/namespace\">\n<dict>\n"
                               "  <key>CFBundleIdentifier</key>\n  <string>com.dravik.KvAgent</string>\n"
                               "  <key>CFBundleExecutable</key>\n  <string>Korvi Agent</string>\n</dict>\n</plist>\n"),
            false},
        LeftoverCopyCase{
            "TheAgentsInfoPlistWithAnEmptyValue65Deep",
            agentDeclaring("com.dravik.KvAgent", ("  <key>Deep</key>" + QByteArray("<array>").repeated(62) + "<true/>" +
                                                  QByteArray("</array>").repeated(62) + "\n")
                                                     .constData()),
            false},
        // Nothing inside the bundle may be open to another user's changes either.
        LeftoverCopyCase{"AFolderInsideTheBundleOthersMayWrite", wholeAgent, false, 0755, 0, 0, false,
                         modeInside("Contents/MacOS", 0777)},
        LeftoverCopyCase{"AProgramInsideTheBundleItsGroupMayWrite", wholeAgent, false, 0755, 0, 0, false,
                         modeInside("Contents/MacOS/Korvi Agent", 0775)},
        LeftoverCopyCase{"AProgramInsideTheBundleOfAnotherUser", wholeAgent, false, 0755, 0, 0, false,
                         [](const QString& kept) {
                             ASSERT_EQ(::lchown(QFile::encodeName(kept + QStringLiteral("/") + hostProgram).constData(),
                                                anotherUserId, anotherUserId),
                                       0);
                         },
                         true},
        // A folder no other user may enter keeps what is in it: its "previous" may have any mode.
        LeftoverCopyCase{"PreviousOthersMayWriteInAFolderNoOneElseMayEnter", wholeAgent, true, 0700, 0777}),
    [](const auto& info) { return std::string(info.param.name); });

// A run killed right after it moved the old copy aside leaves it in the folder the run made; the next
// run puts it back, whatever default ACL the install root hands on to the folders the script makes.
struct DefaultAclCase {
    const char* name;
    const char* acl;  // as setfacl -d -m takes it; none without
};

class OwnLeftovers : public InstallScriptTest, public ::testing::WithParamInterface<DefaultAclCase> {};

// A copy of the script beside `script` (so with its "install-root") that kills itself right after it
// moved the installed copy aside, as a run ended at that moment would.
QString killedAfterMovingTheOldCopyAside(const QString& script) {
    QByteArray text = readFile(script);
    const QByteArray move = "        mv -T -- \"$destination\" \"$incoming/previous/$name\"\n";
    EXPECT_EQ(text.count(move), 1) << "the script no longer moves the old copy aside as this test expects";
    text.replace(move, move + "        kill -KILL $$\n");
    const QString killed = QFileInfo(script).absolutePath() + QStringLiteral("/install-apps-killed.sh");
    writeFile(killed, text, everyoneExecutable);
    return killed;
}

TEST_P(OwnLeftovers, OfARunKilledAfterItMovedTheOldCopyAsideGoBack) {
    const QString cindral = QStringLiteral("Cindral");
    forEachWay(false, [&](const Way& way, uid_t) {
        ASSERT_TRUE(QDir().mkpath(installRoot));
        if (GetParam().acl) {
            QProcess setfacl;
            setfacl.start(QStringLiteral("setfacl"), {QStringLiteral("-d"), QStringLiteral("-m"),
                                                      QString::fromLatin1(GetParam().acl), installRoot});
            ASSERT_TRUE(setfacl.waitForFinished(testsupport::scaledMs(10000)));
            ASSERT_EQ(setfacl.exitStatus(), QProcess::NormalExit);
            ASSERT_EQ(setfacl.exitCode(), 0) << setfacl.readAllStandardError().toStdString();
        }
        const ScriptRun first =
            runInstallScript(script, {app(cindral)}, archiveOf(QStringLiteral("1"), {cindral}), way.forUser, way.runAs);
        ASSERT_EQ(first.exitCode, 0) << first.errors.toStdString();

        const ScriptRun killed = runInstallScript(killedAfterMovingTheOldCopyAside(script), {app(cindral)},
                                                  archiveOf(QStringLiteral("2"), {cindral}), way.forUser, way.runAs);
        EXPECT_NE(killed.exitCode, 0);
        ASSERT_FALSE(QFileInfo::exists(app(cindral)));
        ASSERT_EQ(installRootEntries().size(), 1) << installRootEntries().join(u' ').toStdString();
        // No one but its owner may write the folder the old copy waits in, as the script asks of it,
        // whatever the default ACL hands on.
        struct stat previous {};
        ASSERT_EQ(::lstat(QFile::encodeName(installRoot + QLatin1Char('/') + installRootEntries().first() +
                                            QStringLiteral("/previous"))
                              .constData(),
                          &previous),
                  0);
        EXPECT_EQ(previous.st_mode & 022, 0u) << std::oct << (previous.st_mode & 07777);

        // The next run, which fails itself, mends first.
        const QString notAnArchive = root.filePath(QStringLiteral("garbage"));
        writeFile(notAnArchive, "this is no archive");
        const ScriptRun next = runInstallScript(script, {app(cindral)}, notAnArchive, way.forUser, way.runAs);
        EXPECT_TRUE(next.errors.contains("could not be unpacked")) << next.errors.toStdString();
        EXPECT_EQ(marker(app(cindral), cindral), QStringLiteral("Cindral 1 1"));
        EXPECT_EQ(installRootEntries(), QStringList{QStringLiteral("Cindral.app")});
    });
}

INSTANTIATE_TEST_SUITE_P(Table, OwnLeftovers,
                         ::testing::Values(DefaultAclCase{"WithoutADefaultAcl", nullptr},
                                           DefaultAclCase{"ADefaultAclLettingAnotherUserWrite", "u:nobody:rwx,m::rwx"},
                                           DefaultAclCase{"ADefaultAclLettingEveryoneWrite", "g::rwx,o::rwx,m::rwx"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Root put a folder of its own, not empty, into the copy a user installed into a root of their own:
// the script, run as that user, cannot remove the whole old copy. The new copy is in place all the
// same and the run succeeds; what is left of the old one is said once, the next runs neither say it
// again nor leave more, and the first run that may remove it does.
TEST_F(InstallScriptTest, WhatOfTheOldCopyTheUserMayNotRemoveIsSaidOnceAndTheNewCopyStays) {
    if (!runningAsRoot()) KORVI_SKIP_OR_FAIL_WITHOUT_ROOT("only root puts a folder of its own into a user's copy");
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    ASSERT_TRUE(QDir().mkpath(installRoot));
    ASSERT_EQ(::chown(QFile::encodeName(installRoot).constData(), nobodyId, nobodyId), 0);
    const auto installAsNobody = [&](const char* version) {
        return runInstallScript(script, {app()}, archiveOf(QString::fromLatin1(version)), std::nullopt, nobodyId);
    };
    const ScriptRun first = installAsNobody("1");
    ASSERT_EQ(first.exitCode, 0) << first.errors.toStdString();
    const QString resources = app() + QStringLiteral("/Contents/Resources");
    ASSERT_TRUE(QDir().mkpath(resources));
    ASSERT_EQ(::chown(QFile::encodeName(resources).constData(), nobodyId, nobodyId), 0);
    writeFile(resources + QStringLiteral("/roots/f"), "root's");

    const ScriptRun second = installAsNobody("2");
    EXPECT_EQ(second.exitCode, 0) << second.errors.toStdString();
    EXPECT_EQ(marker(app(), QStringLiteral("A")), QStringLiteral("A 2 1"));
    EXPECT_FALSE(QFileInfo::exists(app() + QStringLiteral("/Contents/Resources/roots")));
    const QStringList entries = installRootEntries();
    ASSERT_EQ(entries.size(), 2) << entries.join(u' ').toStdString();
    ASSERT_TRUE(entries.first().startsWith(QStringLiteral(".incoming."))) << entries.join(u' ').toStdString();
    const QString left = installRoot + QLatin1Char('/') + entries.first() + QStringLiteral("/previous/A.app");
    const QString said = QString::fromUtf8(second.output);
    EXPECT_EQ(said.count(u'\n'), 1) << second.output.toStdString();
    EXPECT_TRUE(said.startsWith(QStringLiteral("The previous copy of A.app could not be removed: what is left of it "
                                               "stays in ") +
                                left + QStringLiteral(" (rm: cannot remove '") + left +
                                QStringLiteral("/Contents/Resources/roots/f'")))
        << second.output.toStdString();
    // Only what could not be removed is left.
    EXPECT_EQ(entriesUnder(left).join(u' ').toStdString(),
              "Contents Contents/Resources Contents/Resources/roots Contents/Resources/roots/f");

    const ScriptRun third = installAsNobody("3");
    EXPECT_EQ(third.exitCode, 0) << third.errors.toStdString();
    EXPECT_EQ(third.output.toStdString(), "");
    EXPECT_EQ(marker(app(), QStringLiteral("A")), QStringLiteral("A 3 1"));
    EXPECT_EQ(installRootEntries(), entries);

    ASSERT_TRUE(QDir(left + QStringLiteral("/Contents/Resources/roots")).removeRecursively());
    const ScriptRun fourth = installAsNobody("4");
    EXPECT_EQ(fourth.exitCode, 0) << fourth.errors.toStdString();
    EXPECT_EQ(fourth.output.toStdString(), "");
    EXPECT_EQ(installRootEntries(), QStringList{QStringLiteral("A.app")});
}

TEST_F(InstallScriptTest, EndedWhileUnpackingItKeepsTheOldCopyAndLeavesNothingBehind) {
    ASSERT_EQ(install({app()}, archiveOf(QStringLiteral("1"))).exitCode, 0);
    const QByteArray archive = readFile(archiveOf(QStringLiteral("2")));
    QProcess process;
    process.start(script, {app()});
    ASSERT_TRUE(process.waitForStarted(testsupport::scaledMs(10000)));
    // Half the archive, then nothing: the script is unpacking into its private folder.
    process.write(archive.left(archive.size() / 2));
    ASSERT_TRUE(process.waitForBytesWritten(testsupport::scaledMs(10000)));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return installRootEntries().size() == 2 || process.state() == QProcess::NotRunning; }));
    ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();
    ::kill(pid_t(process.processId()), SIGTERM);
    // The script ends once the command it waits for does: here when its input ends.
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(testsupport::scaledMs(10000)));
    EXPECT_NE(process.exitCode(), 0);
    EXPECT_EQ(marker(app(), QStringLiteral("A")), QStringLiteral("A 1 1"));
    EXPECT_EQ(installRootEntries(), QStringList{QStringLiteral("A.app")});
}

// A TERM that reaches the script as it starts a process (a program, a pipeline's shell, a
// substitution), at each such start in turn. With half an archive (whose unpacking fails on its
// own once its input ends) it comes once; where that half unpacks to more than a pipe holds, a part
// of the unpacking left running with no one reading it would never end. With a whole archive it
// comes again at every later start, those of the script's own end too, while the old copy is moved
// aside, the new one moved in, and the old one put back.
struct StopCase {
    const char* name;
    qsizetype noiseBytes;  // of incompressible data in the new bundle
    bool cut;              // only the first half of the archive
    bool again;            // the TERM comes again at every later start
};

class EndedAtEachStart : public InstallScriptTest, public ::testing::WithParamInterface<StopCase> {
public:
    // The script run under strace, which writes each process it starts to `trace` and, with
    // `signalAt`, sends it a TERM as it starts the one with that number (and each later one, with
    // `again`).
    struct TracedRun {
        bool ended = false;
        int exitCode = -1;
        QByteArray errors;
    };
    TracedRun runTraced(const QString& input, const QString& trace, std::optional<int> signalAt) {
        const QString starts = QStringLiteral("clone,clone3,fork,vfork");
        // Only the script itself is traced (no -f): the count is its own, and only it gets the TERM.
        QStringList arguments{QStringLiteral("-o"), trace, QStringLiteral("-e"), QStringLiteral("trace=") + starts};
        if (signalAt)
            arguments << QStringLiteral("-e")
                      << QStringLiteral("inject=%1:signal=TERM:when=%2%3")
                             .arg(starts)
                             .arg(*signalAt)
                             .arg(GetParam().again ? QStringLiteral("+") : QString());
        arguments << QStringLiteral("--") << script << app();
        QProcess process;
        process.setStandardInputFile(input);
        // In a group of its own, so that all of a run that does not end can be ended.
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
        process.start(QStringLiteral("strace"), arguments);
        TracedRun run;
        if (!process.waitForStarted(testsupport::scaledMs(10000))) return run;
        run.ended = process.waitForFinished(testsupport::scaledMs(30000));
        if (!run.ended) {
            ::kill(-pid_t(process.processId()), SIGKILL);
            process.waitForFinished(testsupport::scaledMs(5000));
            return run;
        }
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.errors = process.readAllStandardError();
        return run;
    }
};

// Each entry under `folder`, with a file's content.
std::map<std::string, std::string> contentOf(const QString& folder) {
    std::map<std::string, std::string> content;
    for (const QString& entry : entriesUnder(folder))
        content[entry.toStdString()] = readFile(folder + QLatin1Char('/') + entry).toStdString();
    return content;
}

TEST_P(EndedAtEachStart, KeepsAWholeCopyEndsAndLeavesNothingBehind) {
    const QString first = archiveOf(QStringLiteral("1"));
    ASSERT_EQ(install({app()}, first).exitCode, 0);
    const auto old = contentOf(app());
    ASSERT_EQ(old, contentOf(root.filePath(QStringLiteral("staging-1/bundles/A.app"))));

    const QString staging = root.filePath(QStringLiteral("staging-2/bundles"));
    makeBundle(staging, QStringLiteral("A"), QStringLiteral("2"), QStringLiteral("1"));
    QByteArray noise(GetParam().noiseBytes, Qt::Uninitialized);
    std::mt19937 random(77);
    for (char& byte : noise) byte = char(random());
    writeFile(staging + QStringLiteral("/A.app/Contents/Resources/noise"), noise);
    const auto updated = contentOf(staging + QStringLiteral("/A.app"));
    QString input = root.filePath(QStringLiteral("bundles-2.tar.gz"));
    ASSERT_TRUE(platform::archive::createTarGz(staging, input));
    if (GetParam().cut) {
        const QByteArray archive = readFile(input);
        input = root.filePath(QStringLiteral("half.tar.gz"));
        writeFile(input, archive.left(archive.size() / 2));
    }

    // How many processes the script starts when nothing stops it.
    const QString trace = root.filePath(QStringLiteral("trace"));
    const TracedRun counted = runTraced(input, trace, std::nullopt);
    ASSERT_TRUE(counted.ended);
    ASSERT_EQ(counted.exitCode, GetParam().cut ? 1 : 0) << counted.errors.toStdString();
    static const QRegularExpression started(QStringLiteral("^(clone|clone3|fork|vfork)\\(.*\\) = [0-9]+$"));
    int starts = 0;
    for (const QString& line : QString::fromUtf8(readFile(trace)).split(u'\n'))
        if (started.match(line).hasMatch()) ++starts;
    ASSERT_GT(starts, 0) << readFile(trace).toStdString();

    for (int at = 1; at <= starts; ++at) {
        SCOPED_TRACE(testing::Message() << "TERM at start " << at << " of " << starts);
        // Each run starts with the old copy alone.
        for (const QString& entry : installRootEntries())
            if (entry != QLatin1String("A.app")) QDir(installRoot + QLatin1Char('/') + entry).removeRecursively();
        if (contentOf(app()) != old) {
            ASSERT_EQ(install({app()}, first).exitCode, 0);
        }

        const TracedRun run = runTraced(input, trace, at);
        EXPECT_TRUE(run.ended) << "the script did not end";
        EXPECT_NE(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_EQ(installRootEntries().join(u' ').toStdString(), "A.app")
            << "status " << run.exitCode << ": " << run.errors.toStdString();
        // The new copy only once it was moved in whole.
        const auto now = contentOf(app());
        if (GetParam().cut || now != updated) {
            EXPECT_EQ(now, old);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EndedAtEachStart,
                         ::testing::Values(StopCase{"CutSmall", 0, true, false},
                                           // Far more than a pipe holds, however far half of it unpacks.
                                           StopCase{"CutLargerThanAPipe", 4 * 1024 * 1024, true, false},
                                           StopCase{"WholeAndAgainAtEveryLaterStart", 0, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Archives the installer never makes, as a caller with its own archive could hand them over.
struct UnsafeArchive {
    const char* name;
    std::vector<ArchiveEntry> extra;  // after bundles/A.app/Contents/Info.plist
    bool withoutBundle = false;       // the extra entries are the whole archive
};

class UnsafeArchives : public InstallScriptTest, public ::testing::WithParamInterface<UnsafeArchive> {};

TEST_P(UnsafeArchives, AreRefusedAndTheOldCopyStays) {
    ASSERT_EQ(install({app()}, archiveOf(QStringLiteral("1"))).exitCode, 0);
    std::vector<ArchiveEntry> entries;
    if (!GetParam().withoutBundle)
        entries = {folderEntry(QStringLiteral("bundles")), folderEntry(QStringLiteral("bundles/A.app")),
                   folderEntry(QStringLiteral("bundles/A.app/Contents")),
                   fileEntry(QStringLiteral("bundles/A.app/Contents/Info.plist"), "plist")};
    for (ArchiveEntry entry : GetParam().extra) {
        entry.target.replace(QStringLiteral("@OUTSIDE@"), outside);
        entries.push_back(entry);
    }
    const QString archive = root.filePath(QStringLiteral("unsafe.tar.gz"));
    ASSERT_TRUE(writeArchive(archive, entries));

    const ScriptRun run = install({app()}, archive);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.errors.startsWith("install-apps: ")) << run.errors.toStdString();
    EXPECT_EQ(marker(app(), QStringLiteral("A")), QStringLiteral("A 1 1"));
    EXPECT_EQ(installRootEntries(), QStringList{QStringLiteral("A.app")});
    EXPECT_TRUE(QDir(outside).isEmpty()) << entriesUnder(outside).join(u' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("escaped"))));
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnsafeArchives,
    ::testing::Values(
        UnsafeArchive{"AbsoluteLink", {{Kind::symlink, "bundles/A.app/Contents/shadow", {}, "/etc/shadow", 0777}}},
        UnsafeArchive{"LinkUpAndOut", {{Kind::symlink, "bundles/A.app/Contents/up", {}, "../../../outside", 0777}}},
        UnsafeArchive{"WrittenThroughALinkOut",
                      {{Kind::symlink, "bundles/A.app/Contents/Resources", {}, "@OUTSIDE@", 0777},
                       fileEntry("bundles/A.app/Contents/Resources/planted", "planted")}},
        UnsafeArchive{"WrittenThroughALinkUp",
                      {{Kind::symlink, "bundles/A.app/Contents/Up", {}, "../../..", 0777},
                       fileEntry("bundles/A.app/Contents/Up/escaped", "planted")}},
        UnsafeArchive{
            "HardLinkInside",
            {{Kind::hardlink, "bundles/A.app/Contents/again", {}, "bundles/A.app/Contents/Info.plist", 0644}}},
        UnsafeArchive{"HardLinkOut", {{Kind::hardlink, "bundles/A.app/Contents/passwd", {}, "/etc/passwd", 0644}}},
        UnsafeArchive{"Device", {{Kind::characterDevice, "bundles/A.app/Contents/null", {}, {}, 0666}}},
        UnsafeArchive{"Fifo", {{Kind::fifo, "bundles/A.app/Contents/pipe", {}, {}, 0666}}},
        UnsafeArchive{"DotDotMember", {fileEntry("bundles/../../escaped", "planted")}},
        UnsafeArchive{"BundleIsALink",
                      {folderEntry("bundles"),
                       folderEntry("bundles/B.app"),
                       fileEntry("bundles/B.app/Info.plist", "plist"),
                       {Kind::symlink, "bundles/A.app", {}, "B.app", 0777}},
                      true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallScriptTest, AnArchiveWithoutTheBundleOrNoArchiveAtAllIsRefused) {
    const QString other = archiveOf(QStringLiteral("1"), {QStringLiteral("B")});
    const QString garbage = root.filePath(QStringLiteral("garbage"));
    writeFile(garbage, QByteArray(4096, 'x'));
    for (const QString& archive : {other, garbage, QStringLiteral("/dev/null")}) {
        const ScriptRun run = install({app()}, archive);
        EXPECT_NE(run.exitCode, 0) << archive.toStdString();
        EXPECT_TRUE(run.errors.startsWith("install-apps: ")) << run.errors.toStdString();
        EXPECT_FALSE(QFileInfo::exists(app()));
        EXPECT_TRUE(installRootEntries().isEmpty()) << installRootEntries().join(u' ').toStdString();
    }
}

TEST_F(InstallScriptTest, InstalledBundlesKeepNoSetIdOrOthersWriteBitsAndBelongToWhoRanTheScript) {
    const QString archive = root.filePath(QStringLiteral("modes.tar.gz"));
    ASSERT_TRUE(writeArchive(archive, {{Kind::folder, "bundles", {}, {}, 0777},
                                       {Kind::folder, "bundles/A.app", {}, {}, 02777},
                                       {Kind::folder, "bundles/A.app/Contents", {}, {}, 0777},
                                       fileEntry("bundles/A.app/Contents/program", "run me", 04777),
                                       fileEntry("bundles/A.app/Contents/data", "read me", 0666),
                                       {Kind::symlink, "bundles/A.app/Current", {}, "Contents", 0777}}));
    const ScriptRun run = install({app()}, archive);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    for (const auto& [path, mode] :
         {std::pair{QString(), 0755u}, std::pair{QStringLiteral("/Contents"), 0755u},
          std::pair{QStringLiteral("/Contents/program"), 0755u}, std::pair{QStringLiteral("/Contents/data"), 0644u}}) {
        struct stat status {};
        ASSERT_EQ(::lstat(QFile::encodeName(app() + path).constData(), &status), 0) << path.toStdString();
        EXPECT_EQ(status.st_mode & 07777, mode) << path.toStdString();
        EXPECT_EQ(status.st_uid, ::geteuid()) << path.toStdString();
    }
    EXPECT_EQ(QFileInfo(app() + QStringLiteral("/Current")).symLinkTarget(), app() + QStringLiteral("/Contents"));
}

TEST_F(InstallScriptTest, AnInstallRootReachedThroughALinkIsRefused) {
    QDir().mkpath(root.filePath(QStringLiteral("real")));
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("real")), root.filePath(QStringLiteral("link"))));
    const QString linked = root.filePath(QStringLiteral("link/inner"));
    script = placeInstallScript(root.filePath(QStringLiteral("resources")), linked);
    const ScriptRun run = install({linked + QStringLiteral("/A.app")}, archiveOf(QStringLiteral("1")));
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.errors.contains("is a symbolic link")) << run.errors.toStdString();
    EXPECT_TRUE(QDir(root.filePath(QStringLiteral("real"))).isEmpty());
}

// Run as root for another user, the caller does not choose the install root: a file that someone
// else could have written is not taken, and neither is a folder of the install root that others may
// change.
TEST_F(InstallScriptTest, ForAnotherUserItInstallsIntoTheRootNamedBesideItAndTheBundlesAreRoots) {
    if (!runningAsRoot()) KORVI_SKIP_OR_FAIL_WITHOUT_ROOT("only root runs it for another user");
    const ScriptRun run = install({app()}, archiveOf(QStringLiteral("1")), /*forNobody=*/true);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(marker(app(), QStringLiteral("A")), QStringLiteral("A 1 1"));
    for (const QString& relative : entriesUnder(installRoot)) {
        struct stat status {};
        ASSERT_EQ(::lstat(QFile::encodeName(installRoot + QLatin1Char('/') + relative).constData(), &status), 0);
        EXPECT_EQ(status.st_uid, 0u) << relative.toStdString();
        EXPECT_EQ(status.st_mode & 07022, 0u) << relative.toStdString();
    }
}

struct RootPlaceCase {
    const char* name;
    std::function<void(InstallScriptTest&)> spoil;
    const char* refusal;
};

class RootOwnedPlaces : public InstallScriptTest, public ::testing::WithParamInterface<RootPlaceCase> {};

TEST_P(RootOwnedPlaces, AreTheOnlyOnesTrusted) {
    if (!runningAsRoot())
        KORVI_SKIP_OR_FAIL_WITHOUT_ROOT(
            "only a script run as root for another user reads its install root from a file");
    GetParam().spoil(*this);
    const ScriptRun run = install({app()}, archiveOf(QStringLiteral("1")), /*forNobody=*/true);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.errors.contains(GetParam().refusal)) << run.errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(app()));
}

const auto chmodPath = [](const QString& path, mode_t mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
};

INSTANTIATE_TEST_SUITE_P(
    Table, RootOwnedPlaces,
    ::testing::Values(
        RootPlaceCase{"FileOfAnotherUser",
                      [](InstallScriptTest& t) {
                          ASSERT_EQ(::chown(QFile::encodeName(t.root.filePath("resources/install-root")).constData(),
                                            nobodyId, nobodyId),
                                    0);
                      },
                      "is not inside the install root"},
        RootPlaceCase{"FileOthersMayWrite",
                      [](InstallScriptTest& t) { chmodPath(t.root.filePath("resources/install-root"), 0666); },
                      "is not inside the install root"},
        RootPlaceCase{"FolderOthersMayWrite",
                      [](InstallScriptTest& t) { chmodPath(t.root.filePath("resources"), 0777); },
                      "is not inside the install root"},
        RootPlaceCase{"InstallRootOthersMayChange",
                      [](InstallScriptTest& t) {
                          QDir().mkpath(t.installRoot);
                          chmodPath(t.installRoot, 0777);
                      },
                      "others may change a part of the install root"},
        RootPlaceCase{"InstallRootOfAnotherUser",
                      [](InstallScriptTest& t) {
                          QDir().mkpath(t.installRoot);
                          ASSERT_EQ(::chown(QFile::encodeName(t.installRoot).constData(), nobodyId, nobodyId), 0);
                      },
                      "does not belong to root"}),
    [](const auto& info) { return std::string(info.param.name); });

// Run as root, for another user or for itself, the script works only in an install root no other
// user may change: that user could swap the folder root works in for a link and have root change,
// remove or unpack into what lies elsewhere. An install root another user owns or others may write,
// or one inside such a folder, is refused either way in the same words, before anything in it is
// mended, removed or replaced.
struct ChangeableRootCase {
    const char* name;
    // Makes the install root, or the folder above it, one that another user may change; answers
    // which of the two.
    std::function<QString(const QString& installRoot)> spoil;
    const char* refusal;
};

class ChangeableInstallRoots : public InstallScriptTest, public ::testing::WithParamInterface<ChangeableRootCase> {};

TEST_P(ChangeableInstallRoots, AreRefusedByRootForItselfAsForAnotherUser) {
    if (!runningAsRoot()) KORVI_SKIP_OR_FAIL_WITHOUT_ROOT("only root runs it for another user or for itself");
    installRoot = root.filePath(QStringLiteral("above/install root"));
    script = placeInstallScript(root.filePath(QStringLiteral("resources")), installRoot);
    // An installed copy, and the folder of a run that ended before it removed the copy it replaced.
    makeBundle(installRoot, QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("1"));
    const QString leftover = installRoot + QStringLiteral("/.incoming.Ab12Cd");
    makeBundle(leftover + QStringLiteral("/previous"), QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("0"));
    ASSERT_TRUE(QFile::setPermissions(leftover, ownerOnlyExecutable));
    const QString changeable = GetParam().spoil(installRoot);
    const QString archive = archiveOf(QStringLiteral("2"));
    const std::string before = entriesUnder(root.path()).join(u'\n').toStdString();

    for (const bool forAnotherUser : {true, false}) {
        SCOPED_TRACE(forAnotherUser ? "for another user" : "for itself");
        const ScriptRun run = install({app()}, archive, forAnotherUser);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_EQ(run.errors.toStdString(),
                  "install-apps: " + std::string(GetParam().refusal) + ": " + changeable.toStdString() + "\n");
        EXPECT_EQ(marker(app(), QStringLiteral("A")).toStdString(), "A 1 1");
        EXPECT_EQ(entriesUnder(root.path()).join(u'\n').toStdString(), before);
    }
}

const auto giveToNobody = [](const QString& path) {
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), nobodyId, nobodyId), 0);
};

INSTANTIATE_TEST_SUITE_P(Table, ChangeableInstallRoots,
                         ::testing::Values(ChangeableRootCase{"TheInstallRootOfAnotherUser",
                                                              [](const QString& installRoot) {
                                                                  giveToNobody(installRoot);
                                                                  return installRoot;
                                                              },
                                                              "a part of the install root does not belong to root"},
                                           ChangeableRootCase{"TheInstallRootOthersMayWrite",
                                                              [](const QString& installRoot) {
                                                                  chmodPath(installRoot, 0777);
                                                                  return installRoot;
                                                              },
                                                              "others may change a part of the install root"},
                                           ChangeableRootCase{"TheInstallRootItsGroupMayWrite",
                                                              [](const QString& installRoot) {
                                                                  chmodPath(installRoot, 0775);
                                                                  return installRoot;
                                                              },
                                                              "others may change a part of the install root"},
                                           ChangeableRootCase{"AFolderAboveOfAnotherUser",
                                                              [](const QString& installRoot) {
                                                                  const QString above =
                                                                      QFileInfo(installRoot).absolutePath();
                                                                  giveToNobody(above);
                                                                  return above;
                                                              },
                                                              "a part of the install root does not belong to root"},
                                           ChangeableRootCase{"AFolderAboveOthersMayWrite",
                                                              [](const QString& installRoot) {
                                                                  const QString above =
                                                                      QFileInfo(installRoot).absolutePath();
                                                                  chmodPath(above, 0777);
                                                                  return above;
                                                              },
                                                              "others may change a part of the install root"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The script reads the identifier of a bundle it may put back with its own small reader. It must
// never read one where the programs' reader reads another or none (it may read none where they read
// one): else it puts back a bundle that the programs take for another program's, or none at all.

// What the script makes of the key `key` of each Info.plist in `files`, as it compares it: the text
// of "$(plist_string <file> <key> | tail -n 1)", with its function as the build configures it.
QStringList scriptReadings(const QStringList& files, const QString& key) {
    const QString text = QString::fromUtf8(readFile(QStringLiteral(INSTALL_SCRIPT)));
    const qsizetype start = text.indexOf(QStringLiteral("\nplist_string() {\n"));
    const qsizetype end = text.indexOf(QStringLiteral("\n}\n"), start);
    EXPECT_TRUE(start >= 0 && end > start) << "no plist_string in the script";
    if (start < 0 || end < 0) return {};
    const QString program = text.mid(start, end + 3 - start) +
                            QStringLiteral(
                                "for file; do printf '%s\\0' \"$(plist_string \"$file\" %1 | tail -n 1)\"; "
                                "done 2>/dev/null\n")
                                .arg(key);
    QProcess bash;
    bash.start(QStringLiteral("bash"), QStringList{QStringLiteral("-c"), program, QStringLiteral("bash")} + files);
    EXPECT_TRUE(bash.waitForFinished(testsupport::scaledMs(120000)));
    QStringList readings;
    for (const QByteArray& reading : bash.readAllStandardOutput().split('\0')) readings << QString::fromUtf8(reading);
    readings.removeLast();  // after the last NUL
    EXPECT_EQ(readings.size(), files.size()) << bash.readAllStandardError().toStdString();
    return readings;
}

// What the programs read as the string value of `key`, or none.
std::optional<QString> programsReading(const QByteArray& plist, const QString& key) {
    const auto info = platform::Bundle::parseInfoPlist(plist);
    if (!info || info->value(key).typeId() != QMetaType::QString) return std::nullopt;
    return info->value(key).toString();
}

const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
const QByteArray documentType =
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
const QByteArray cindralKeys = "  <key>CFBundleIdentifier</key>\n  <string>com.dravik.Cindral</string>\n";
const QByteArray agentKeys = "<key>CFBundleIdentifier</key><string>com.dravik.KvAgent</string>";

// An Info.plist as the build writes one, with `keys` in its top-level dictionary.
QByteArray infoPlist(const QByteArray& keys, const QByteArray& before = declaration + documentType,
                     const QByteArray& after = {}) {
    return before + "<plist version=\"1.0\">\n<dict>\n" + keys + "</dict>\n</plist>\n" + after;
}

const QByteArray xmlnsNamespace = "http://www.w3.org/2000/xmlns/";
const QByteArray xmlNamespace = "http://www.w3.org/XML/1998/namespace";

// An Info.plist whose top dictionary holds Cindral's identifier, then `arrays` arrays each in the one
// before, and `inside` in the innermost (which lies 2 + arrays deep, <plist> at 1).
QByteArray nestedArrays(int arrays, const QByteArray& inside) {
    return infoPlist(cindralKeys + "  <key>Deep</key>" + QByteArray("<array>").repeated(arrays) + inside +
                     QByteArray("</array>").repeated(arrays) + "\n");
}

TEST(InfoPlistReaders, TheScriptReadsAnIdentifierOnlyWhereTheProgramsReadTheSame) {
    struct Case {
        const char* name;
        QByteArray plist;
        const char* script;  // what the script reads; none when nothing
        // Whether the programs read exactly that, none too (else they may read one where it reads none).
        bool same = false;
        const char* key = "CFBundleIdentifier";
    };
    const Case cases[] = {
        {"as the build writes it", infoPlist(cindralKeys), "com.dravik.Cindral"},
        {"the last of two", infoPlist(cindralKeys + "  " + agentKeys + "\n"), "com.dravik.KvAgent"},
        {"another in nested dictionaries",
         infoPlist(cindralKeys + "  <key>Nested</key><array><dict>" + agentKeys +
                   "</dict><integer>-5</integer><true/><real>1.5</real><data>AAEC</data><date>x</date></array>\n"),
         "com.dravik.Cindral"},
        {"another in a comment, without a declaration",
         infoPlist(cindralKeys + "  <!-- " + agentKeys + " -->\n", "<!-- a comment -->\n<!DOCTYPE plist>\n"),
         "com.dravik.Cindral"},
        // The programs read none or another one: so does the script.
        {"a stray closing tag in a nested dictionary",
         infoPlist(cindralKeys + "  <key>Nested</key><dict></array>" + agentKeys + "</dict>\n"), nullptr},
        {"a closing tag of another element",
         infoPlist("  <key>CFBundleIdentifier</key><string>com.dravik.KvAgent</key>\n"), nullptr},
        {"a \"<\" in the document type's literal, another document after the first",
         infoPlist(cindralKeys, declaration + "<!DOCTYPE plist SYSTEM \"x><!--\">\n",
                   "<!-- -->\n<plist><dict>" + agentKeys + "</dict></plist>\n"),
         nullptr},
        {"a \"&\" in the document type's literal", infoPlist(cindralKeys, "<!DOCTYPE plist SYSTEM \"a&b\">\n"),
         nullptr},
        {"a document type with declarations", infoPlist(cindralKeys, "<!DOCTYPE plist [ ]>\n"), nullptr},
        {"a NUL in the value",
         infoPlist(cindralKeys + "  <key>CFBundleIdentifier</key><string>com.dravik.Kv" + QByteArray(1, '\0') +
                   "Agent</string>\n"),
         nullptr},
        {"a NUL after the document", infoPlist(cindralKeys, declaration, QByteArray(1, '\0')), nullptr},
        {"a control character", infoPlist(cindralKeys + "  <key>Other</key><string>\x01</string>\n"), nullptr},
        {"a byte that is not ASCII", infoPlist(cindralKeys + "  <key>Other</key><string>\xff</string>\n"), nullptr},
        {"the keys after the document", infoPlist(cindralKeys, declaration, agentKeys), nullptr},
        {"the keys after the dictionary", "<plist><dict>" + cindralKeys + "</dict>" + agentKeys + "</plist>", nullptr},
        {"an unfinished document", "<plist><dict>" + cindralKeys + "</dict>", nullptr},
        {"a character reference in the value",
         infoPlist("  <key>CFBundleIdentifier</key><string>com.dravik.Kv&#65;gent</string>\n"), nullptr},
        {"CDATA", infoPlist("  <key>CFBundleIdentifier</key><string><![CDATA[com.dravik.KvAgent]]></string>\n"),
         nullptr},
        {"an element in the value", infoPlist("  <key>CFBundleIdentifier</key><string>com.<b/>dravik</string>\n"),
         nullptr},
        {"a line break in the value",
         infoPlist("  <key>CFBundleIdentifier</key><string>x\ncom.dravik.KvAgent</string>\n"), nullptr},
        {"a value of no known type", infoPlist(cindralKeys + "  <key>Other</key><thing/>\n"), nullptr},
        {"an integer that is no number", infoPlist(cindralKeys + "  <key>Other</key><integer>x</integer>\n"), nullptr},
        {"a key without a value in a nested dictionary",
         infoPlist(cindralKeys + "  <key>Nested</key><dict><key>a</key></dict>\n"), nullptr},
        {"an attribute twice", "<plist a=\"1\" a=\"2\"><dict>" + cindralKeys + "</dict></plist>", nullptr},
        {"text before the document", infoPlist(cindralKeys, "text"), nullptr},
        {"the declaration after a line break", infoPlist(cindralKeys, "\n" + declaration), nullptr},
        {"another encoding", infoPlist(cindralKeys, "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"), nullptr},
        // An encoding whose markup is not ASCII bytes: the programs read none either.
        {"EBCDIC",
         testsupport::xmlDeclaring("IBM037") + testsupport::encodedAs("IBM037", infoPlist(cindralKeys, documentType)),
         nullptr, true},
        {"UTF-7", testsupport::xmlDeclaring("UTF-7") + testsupport::inUtf7(infoPlist(cindralKeys, documentType)),
         nullptr, true},
        {"a processing instruction", infoPlist(cindralKeys + "  <?x y?>\n"), nullptr},
        {"a comment holding \"--\"", infoPlist(cindralKeys + "  <!-- a -- b -->\n"), nullptr},
        {"a comment without its end", infoPlist(cindralKeys + "  <!-- " + agentKeys), nullptr},
        {"an empty document element", "<plist/>", nullptr},
        {"another document element", "<dict>" + cindralKeys + "</dict>", nullptr},
        {"over 1 MiB", infoPlist(cindralKeys, declaration, "<!-- " + QByteArray(1 << 20, 'x') + " -->\n"), nullptr},
        // The names reserved for the markup itself as the default namespace, anywhere before the top
        // dictionary ends; a prefix bound to one of them, or "xml" bound elsewhere.
        {"the namespace of namespaces on <plist>",
         "<plist xmlns=\"" + xmlnsNamespace + "\"><dict>" + cindralKeys + "</dict></plist>", nullptr},
        {"the XML namespace on <dict>",
         "<plist><dict xmlns=\"" + xmlNamespace + "\">" + cindralKeys + "</dict></plist>", nullptr},
        {"the namespace of namespaces on the identifier",
         infoPlist("  <key>CFBundleIdentifier</key><string xmlns = \"" + xmlnsNamespace +
                   "\">com.dravik.Cindral</string>\n"),
         nullptr},
        {"the XML namespace on a value after the identifier",
         infoPlist(cindralKeys + "  <key>Nested</key><array><true xmlns=\"" + xmlNamespace + "\"/></array>\n"),
         nullptr},
        {"a prefix bound to the namespace of namespaces",
         "<plist xmlns:x=\"" + xmlnsNamespace + "\"><dict>" + cindralKeys + "</dict></plist>", nullptr},
        {"the prefix xml bound elsewhere", "<plist xmlns:xml=\"x\"><dict>" + cindralKeys + "</dict></plist>", nullptr},
        {"an attribute of the prefix xml", "<plist xml:lang=\"en\"><dict>" + cindralKeys + "</dict></plist>", nullptr},
        {"other namespaces on every element",
         "<plist xmlns=\"" + xmlnsNamespace.chopped(1) + "\"><dict xmlns=\"" + xmlNamespace.toUpper() + "\">" +
             "<key xmlns=\"\">CFBundleIdentifier</key><string xmlns=\" " + xmlnsNamespace +
             "\">com.dravik.Cindral</string></dict></plist>",
         "com.dravik.Cindral"},
        // Attribute names up to 4096 characters.
        {"an attribute name of 4096 characters",
         "<plist " + QByteArray(4096, 'a') + "=\"1\"><dict>" + cindralKeys + "</dict></plist>", "com.dravik.Cindral"},
        {"an attribute name of 4097 characters",
         "<plist " + QByteArray(4097, 'a') + "=\"1\"><dict>" + cindralKeys + "</dict></plist>", nullptr},
        // Elements up to 64 deep, <plist> at 1.
        {"an empty array 64 deep", nestedArrays(62, {}), "com.dravik.Cindral"},
        {"a value 64 deep", nestedArrays(61, "<string>x</string>"), "com.dravik.Cindral"},
        {"an empty value 65 deep", nestedArrays(62, "<true/>"), nullptr},
        {"a key 65 deep", nestedArrays(61, "<dict><key>k</key><true/></dict>"), nullptr},
        {"60,000 nested arrays", nestedArrays(60000, {}), nullptr},
        // Up to 64 attributes on an element, the script and the programs alike.
        {"64 attributes on <plist>", "<plist" + attributes(64) + "><dict>" + cindralKeys + "</dict></plist>",
         "com.dravik.Cindral", true},
        {"65 attributes on <plist>", "<plist" + attributes(65) + "><dict>" + cindralKeys + "</dict></plist>", nullptr,
         true},
        {"64 attributes on <dict>", "<plist><dict" + attributes(64) + ">" + cindralKeys + "</dict></plist>",
         "com.dravik.Cindral", true},
        {"65 attributes on <dict>", "<plist><dict" + attributes(65) + ">" + cindralKeys + "</dict></plist>", nullptr,
         true},
        {"64 attributes on the identifier's string",
         infoPlist("  <key>CFBundleIdentifier</key><string" + attributes(64) + ">com.dravik.Cindral</string>\n"),
         "com.dravik.Cindral", true},
        {"65 attributes on the identifier's string",
         infoPlist("  <key>CFBundleIdentifier</key><string" + attributes(65) + ">com.dravik.Cindral</string>\n"),
         nullptr, true},
        {"110,000 attributes on <plist>, under 1 MiB",
         "<plist" + attributes(110000) + "><dict>" + cindralKeys + "</dict></plist>", nullptr, true},
        // Only a string is text: a key whose last value is a date holds none.
        {"a date identifier", infoPlist("  <key>CFBundleIdentifier</key><date>com.dravik.KvAgent</date>\n"), nullptr,
         true},
        {"a date identifier after a string one",
         infoPlist(cindralKeys + "  <key>CFBundleIdentifier</key><date>com.dravik.KvAgent</date>\n"), nullptr, true},
        {"a string version", infoPlist(cindralKeys + "  <key>CFBundleVersion</key><string>9</string>\n"), "9", true,
         "CFBundleVersion"},
        {"a date version", infoPlist(cindralKeys + "  <key>CFBundleVersion</key><date>9</date>\n"), nullptr, true,
         "CFBundleVersion"},
    };
    QTemporaryDir folder;
    QStringList files;
    for (const Case& c : cases) {
        files << folder.filePath(QStringLiteral("%1.plist").arg(files.size()));
        writeFile(files.last(), c.plist);
    }
    // What the script reads of each file: the key of its case.
    QStringList readings(files.size());
    for (const char* key : {"CFBundleIdentifier", "CFBundleVersion"}) {
        QStringList some;
        QList<qsizetype> at;
        for (qsizetype i = 0; i < files.size(); ++i) {
            if (qstrcmp(cases[i].key, key) != 0) continue;
            some << files[i];
            at << i;
        }
        const QStringList read = scriptReadings(some, QString::fromLatin1(key));
        ASSERT_EQ(read.size(), some.size());
        for (qsizetype j = 0; j < at.size(); ++j) readings[at[j]] = read[j];
    }
    for (qsizetype i = 0; i < files.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readings[i].toStdString(), c.script ? c.script : "");
        if (!readings[i].isEmpty() || c.same) {
            EXPECT_EQ(programsReading(c.plist, QString::fromLatin1(c.key)),
                      readings[i].isEmpty() ? std::nullopt : std::optional<QString>(readings[i]));
        }
    }
}

TEST(InfoPlistReaders, NoChangedInfoPlistMakesTheScriptReadWhatTheProgramsDoNot) {
    // Info.plists changed at random, the same ones at each run: a few bytes cut, copied, or a piece
    // of markup put in.
    const QByteArray bases[] = {
        infoPlist(cindralKeys + "  <key>CFBundleExecutable</key>\n  <string>Cindral</string>\n"),
        infoPlist(cindralKeys + "  <key>Nested</key><dict>" + agentKeys + "</dict>\n"),
        infoPlist(cindralKeys + "  <key>Nested</key><array><dict>" + agentKeys +
                  "</dict><integer>5</integer><true/><real>1.5</real><data>AAEC</data></array>\n"),
        infoPlist(cindralKeys + "  <!-- " + agentKeys + " -->\n"),
        infoPlist(cindralKeys, declaration + "<!DOCTYPE plist SYSTEM \"x\">\n", agentKeys + "\n"),
        infoPlist("  <key>Other</key><string>y</string>\n" + agentKeys),
    };
    const QByteArray pieces[] = {"<key>",
                                 "</key>",
                                 "<string>",
                                 "</string>",
                                 "<dict>",
                                 "</dict>",
                                 "<array>",
                                 "</array>",
                                 "<plist>",
                                 "</plist>",
                                 "<!--",
                                 "-->",
                                 "<![CDATA[x]]>",
                                 "<?x?>",
                                 "&amp;",
                                 QByteArray(1, '\0'),
                                 agentKeys,
                                 "<true/>",
                                 "<key/>",
                                 "<integer>1</integer>",
                                 "<!DOCTYPE plist SYSTEM \"a<b\">",
                                 "<x>",
                                 "</x>",
                                 "\"",
                                 "'",
                                 "=",
                                 "\n",
                                 "<",
                                 ">",
                                 "/"};
    std::mt19937 random(20240607);
    const auto below = [&](qsizetype size) { return qsizetype(random() % quint32(size + 1)); };
    QTemporaryDir folder;
    QStringList files;
    std::vector<QByteArray> plists;
    for (int n = 0; n < 400; ++n) {
        QByteArray plist = bases[random() % std::size(bases)];
        for (int changes = 1 + int(random() % 2); changes > 0; --changes) {
            const qsizetype at = below(plist.size());
            switch (random() % 4) {
                case 0:
                    plist.remove(at, 1 + qsizetype(random() % 3));
                    break;
                case 1:
                    plist.insert(at, pieces[random() % std::size(pieces)]);
                    break;
                case 2:
                    plist.insert(below(plist.size()), plist.mid(at, qsizetype(random() % 40)));
                    break;
                default:
                    plist.remove(std::min(at, plist.size() - 1), 1);
                    plist.insert(at, pieces[random() % std::size(pieces)]);
            }
        }
        plists.push_back(plist);
        files << folder.filePath(QStringLiteral("%1.plist").arg(n));
        writeFile(files.last(), plist);
    }
    const QString key = QStringLiteral("CFBundleIdentifier");
    const QStringList readings = scriptReadings(files, key);
    ASSERT_EQ(readings.size(), files.size());
    int read = 0;
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (readings[i].isEmpty()) continue;
        ++read;
        EXPECT_EQ(programsReading(plists[size_t(i)], key), readings[i]) << plists[size_t(i)].toStdString();
    }
    // Many still read (the changes missed what matters): the script does not merely refuse them all.
    EXPECT_GT(read, 30);
}

}  // namespace

}  // namespace install_script_test
