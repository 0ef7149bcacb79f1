// The tray state and its menu.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <set>
#include <unistd.h>

#include "browser-host/AppState.h"
#include "browser-host/MenuBar.h"
#include "platform/bundle/Bundle.h"
#include "tests/support/TestSupport.h"

namespace menu_bar_test {  // this file's own names, apart from its unity batch's

using host::AppState;
using host::BrowserType;

// The icon name is the browser's prefix, or none, followed by "Kv", plus "Active" when connected.
// For example, edge with connected true gives "EdgeKvActive". Each name must also resolve to a
// non-null image.
TEST(AppState, IconFollowsBrowserAndConnection) {
    struct Case {
        std::optional<BrowserType> browser;
        bool connected;
        const char* icon;
    };
    const Case cases[] = {
        {std::nullopt, false, "Kv"},          {std::nullopt, true, "KvActive"},          {BrowserType::chrome, false, "ChromeKv"},
        {BrowserType::edge, true, "EdgeKvActive"}, {BrowserType::firefox, false, "FirefoxKv"}, {BrowserType::safari, true, "SafariKvActive"},
    };
    for (const auto& c : cases) {
        // A fresh state per case, so no browser or connection carries over from the previous case.
        AppState state;
        if (c.browser) state.setBrowser(*c.browser);
        state.setConnected(c.connected);
        EXPECT_EQ(state.iconName(), QString::fromLatin1(c.icon));
        EXPECT_FALSE(host::menuBarImage(state.iconName()).isNull());
    }
}

// The menu follows the state live. The two counters record how often each action callback runs.
TEST(MenuBarContent, ShowsTheBrowserAndTheConnectionInWords) {
    AppState state;
    host::MenuBarContent content(state);
    int about = 0, quit = 0;
    content.setActions([&] { ++about; }, [&] { ++quit; });
    // Only visible actions are listed, with separators as "---". The initial list therefore shows
    // two separators side by side, because no status line is visible.
    auto visibleTexts = [&] {
        QStringList texts;
        for (auto* action : content.menu()->actions())
            if (action->isVisible()) texts << (action->isSeparator() ? QStringLiteral("---") : action->text());
        return texts;
    };
    EXPECT_EQ(visibleTexts(), (QStringList{"Korvi Agent", "---", "---", "About", "Quit"}));
    state.setConnected(true);
    EXPECT_EQ(visibleTexts(), (QStringList{"Korvi Agent", "---", "Connected to your phone", "---", "About", "Quit"}));
    // Setting the browser twice checks that the last one set is the one shown.
    state.setBrowser(BrowserType::chrome);
    state.setBrowser(BrowserType::firefox);
    state.setConnected(false);
    EXPECT_EQ(visibleTexts(), (QStringList{"Korvi Agent", "---", "Running for Firefox", "---", "About", "Quit"}));
    // Each enabled action is triggered once, so each counter must end at exactly 1.
    for (auto* action : content.menu()->actions()) {
        if (action->text() == QLatin1String("About") || action->text() == QLatin1String("Quit")) {
            EXPECT_TRUE(action->isEnabled());
            action->trigger();
        } else if (!action->isSeparator()) {
            EXPECT_FALSE(action->isEnabled());  // text items are not selectable
        }
    }
    EXPECT_EQ(about, 1);
    EXPECT_EQ(quit, 1);
}

namespace {

// True only when the file opened and every byte was written.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Empty when the path is not a symbolic link.
QString linkTarget(const QString& path) { return QFileInfo(path).symLinkTarget(); }

}  // namespace

// "About" starts the agent that carries the host. The agent outlives the host and must not keep
// the browser's pipes (or anything else of the host) open.
TEST(MenuBarContent, AboutStartsTheAgentWithOnlyTheStandardDescriptors) {
    // Builds an agent bundle in a temporary directory, with the host bundle nested in its
    // Contents/MacOS folder, so that openAgent can find the agent by starting from the host.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString agent = root.filePath(QStringLiteral("Korvi Agent.app"));
    ASSERT_TRUE(QDir().mkpath(agent + QStringLiteral("/Contents/MacOS/Korvi Browser Host.app/Contents/MacOS")));
    ASSERT_TRUE(writeFile(agent + QStringLiteral("/Contents/Info.plist"),
                          R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
                          R"(<key>CFBundleIdentifier</key><string>com.dravik.KvAgent</string>)"
                          R"(<key>CFBundleExecutable</key><string>Korvi Agent</string></dict></plist>)"));
    const QString pidFile = root.filePath(QStringLiteral("agent.pid"));
    const QString executable = agent + QStringLiteral("/Contents/MacOS/Korvi Agent");
    // The script writes its PID and first argument to a temporary file and then renames it, so the
    // test never reads a half-written file. exec keeps the same PID for sleep.
    ASSERT_TRUE(writeFile(executable, QStringLiteral("#!/bin/sh\necho \"$$ $1\" > '%1.tmp' && mv '%1.tmp' '%1'\nexec /bin/sleep 30\n")
                                          .arg(pidFile)
                                          .toUtf8()));
    ASSERT_TRUE(QFile::setPermissions(executable, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    // The main bundle points at the nested host only for the openAgent call and is restored right
    // after.
    const platform::Bundle previous = platform::Bundle::main();
    platform::Bundle::setMain(platform::Bundle(agent + QStringLiteral("/Contents/MacOS/Korvi Browser Host.app"),
                                               {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.dravik.KvAgent.BrowserHost")}}));
    // These descriptors are not close-on-exec, so if openAgent let inherited descriptors through,
    // they would show up in the child's /proc/<pid>/fd.
    int open[2];  // like the browser's pipes: open in the host, not closed on exec
    ASSERT_EQ(::pipe(open), 0);
    host::MenuBarContent::openAgent();
    platform::Bundle::setMain(previous);

    ASSERT_TRUE(testsupport::waitUntil([&] { return QFile::exists(pidFile); }));
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> words = file.readAll().trimmed().split(' ');
    ASSERT_EQ(words.size(), 2);
    EXPECT_EQ(words[1], "/bin");
    const QString proc = QStringLiteral("/proc/") + QString::fromLatin1(words[0]);
    // Waits until the shell has become sleep, so the descriptor listing belongs to the process
    // that stays alive.
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFileInfo(linkTarget(proc + QStringLiteral("/exe"))).fileName() == QLatin1String("sleep"); }));
    // sleep may open a file of its own while it starts; what it inherited stays open for good.
    std::set<QString> descriptors;
    // Polled rather than checked once, and passes only when the set is exactly 0, 1 and 2.
    const bool onlyStandard = testsupport::waitUntil([&] {
        const QStringList names = QDir(proc + QStringLiteral("/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        descriptors = std::set<QString>(names.begin(), names.end());
        return descriptors == std::set<QString>{"0", "1", "2"};
    });
    // Read before the kill, while /proc still has the entry.
    const QString input = linkTarget(proc + QStringLiteral("/fd/0"));
    ::kill(pid_t(words[0].toInt()), SIGKILL);
    ::close(open[0]);
    ::close(open[1]);

    // These are EXPECTs placed after the cleanup, so the child is killed and the pipe closed even
    // when they fail.
    EXPECT_TRUE(onlyStandard) << QStringList(descriptors.begin(), descriptors.end()).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(input, QStringLiteral("/dev/null"));
}

}  // namespace menu_bar_test
