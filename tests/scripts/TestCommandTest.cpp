// The scripts as a user meets them: the test command's check of who runs it, and a user's tree on
// which root runs the test command (sudo scripts/test) while the user builds it (scripts/build, the
// first thing scripts/run does).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <chrono>

#include "tests/support/TestSupport.h"

namespace test_command_test {  // this file's own names, apart from its unity batch's

namespace {

using namespace std::chrono_literals;

constexpr uid_t nobody = 65534;
const QStringList asNobody = {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                              QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"), QStringLiteral("--")};

struct Run {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs `command` in `folder` with `environment`, and waits until it ends.
Run run(const QStringList& command, const QString& folder, const QProcessEnvironment& environment,
        std::chrono::milliseconds bound = 120s) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.start(command.first(), command.mid(1));
    Run result;
    result.finished = process.waitForFinished(int(testsupport::scaled(bound).count()));
    if (!result.finished) process.kill();
    process.waitForFinished();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

std::string describe(const Run& r) {
    return QStringLiteral("exit %1\n--- out:\n%2\n--- err:\n%3").arg(r.exitCode).arg(r.out, r.err).toStdString();
}

// This process's environment without what would point the scripts at this tree's own build.
QProcessEnvironment cleanEnvironment() {
    auto environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"KORVI_BUILD_DIR", "KORVI_TEST_NO_BUILD", "KORVI_SANITIZE", "KORVI_SERVICES_DIR"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

bool chownTo(const QString& path, uid_t uid) { return ::lchown(QFile::encodeName(path).constData(), uid, uid) == 0; }

// A folder of root's that every user may enter and read (0705).
bool openToAll(const QString& path) {
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                           QFileDevice::ReadOther | QFileDevice::ExeOther);
}

}  // namespace

// Root inside a user namespace (unshare -r), whoever made it, may make namespaces of its own but is
// not the machine's root: the test command stops before it does anything, with one line that says
// what it lacks.
TEST(TestCommand, RootInsideAUserNamespaceIsStoppedAtOnceWithOneLine) {
    if (::geteuid() != 0) KORVI_SKIP_OR_FAIL_WITHOUT_ROOT("only root can run the test command as another user");
    const QString script = testsupport::sourcePath(QStringLiteral("scripts/test"));
    const struct {
        const char* name;
        QStringList prefix;
    } cases[] = {
        {"made by root", {}},
        {"made by a user", asNobody},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir work;
        ASSERT_TRUE(work.isValid());
        ASSERT_TRUE(openToAll(work.path()));
        const auto inNamespace =
            run(c.prefix + QStringList{QStringLiteral("unshare"), QStringLiteral("-r"), QStringLiteral("true")},
                work.path(), cleanEnvironment());
        if (inNamespace.exitCode != 0)
            KORVI_SKIP_OR_FAIL_WITHOUT_NAMESPACE("no user namespace here: " + describe(inNamespace));
        if (run(c.prefix + QStringList{QStringLiteral("test"), QStringLiteral("-x"), script}, work.path(),
                cleanEnvironment())
                .exitCode != 0)
            KORVI_SKIP_OR_FAIL_WITHOUT_ROOT("this tree is out of the user nobody's reach");

        auto environment = cleanEnvironment();
        environment.insert(QStringLiteral("KORVI_TEST_NO_BUILD"), QStringLiteral("1"));
        environment.insert(QStringLiteral("KORVI_BUILD_DIR"), work.filePath(QStringLiteral("build")));
        environment.insert(QStringLiteral("KORVI_SERVICES_DIR"), work.filePath(QStringLiteral("services")));
        const auto tried = run(c.prefix + QStringList{QStringLiteral("unshare"), QStringLiteral("-r"), script},
                               work.path(), environment);
        ASSERT_TRUE(tried.finished) << describe(tried);
        EXPECT_EQ(tried.exitCode, 1) << describe(tried);
        EXPECT_TRUE(tried.out.isEmpty()) << describe(tried);
        const QStringList lines = tried.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 1) << describe(tried);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("test: "))) << describe(tried);
        EXPECT_TRUE(lines[0].contains(QStringLiteral("user namespace"))) << describe(tried);
        EXPECT_FALSE(QFileInfo::exists(work.filePath(QStringLiteral("services")))) << "the services were started";
    }
}

// A user's clone (here the user nobody's, in a folder of its own) holding this tree's scripts and a
// small project whose one test writes into the build tree, as the test command's records do. Root
// runs the test command on it first, the way the README has a user run it (sudo scripts/test), then
// the user builds (what scripts/run does first), root tests again and the user builds again. Each
// run succeeds, and the whole build tree, what the tests wrote included, stays the user's.
TEST(TestCommand, RootsTestsAndTheUsersBuildsShareTheUsersTreeInEitherOrder) {
    if (::geteuid() != 0) KORVI_SKIP_OR_FAIL_WITHOUT_ROOT("only root can run the test command on another user's tree");
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    ASSERT_TRUE(openToAll(work.path()));
    const QString clone = work.filePath(QStringLiteral("clone"));
    ASSERT_TRUE(QDir().mkpath(clone + QStringLiteral("/scripts")));
    for (const char* name : {"test", "build", "setup", "services", "packages.txt"}) {
        const QString to = clone + QStringLiteral("/scripts/") + QString::fromLatin1(name);
        ASSERT_TRUE(QFile::copy(testsupport::sourcePath(QStringLiteral("scripts/")) + QString::fromLatin1(name), to))
            << name;
    }
    // The fuzz targets the test command builds, as empty targets.
    QFile testScript(testsupport::sourcePath(QStringLiteral("scripts/test")));
    ASSERT_TRUE(testScript.open(QIODevice::ReadOnly));
    QStringList fuzzTargets;
    for (const auto& match : QRegularExpression(QStringLiteral("\\b[a-z][a-z_]*_fuzz\\b"))
                                 .globalMatch(QString::fromUtf8(testScript.readAll())))
        if (!fuzzTargets.contains(match.captured())) fuzzTargets << match.captured();
    ASSERT_FALSE(fuzzTargets.isEmpty());
    QFile project(clone + QStringLiteral("/CMakeLists.txt"));
    ASSERT_TRUE(project.open(QIODevice::WriteOnly));
    project.write(QStringLiteral(R"(cmake_minimum_required(VERSION 3.20)
project(clone NONE)
enable_testing()
foreach(target IN ITEMS %1)
  add_custom_target(${target})
endforeach()
add_custom_command(OUTPUT built COMMAND "${CMAKE_COMMAND}" -E touch built)
add_custom_target(product ALL DEPENDS built)
add_test(NAME records COMMAND sh -c "mkdir -p records && touch records/tested" WORKING_DIRECTORY "${CMAKE_BINARY_DIR}")
)")
                      .arg(fuzzTargets.join(QLatin1Char(' ')))
                      .toUtf8());
    project.close();
    QDirIterator made(clone, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                      QDirIterator::Subdirectories);
    while (made.hasNext()) ASSERT_TRUE(chownTo(made.next(), nobody));
    ASSERT_TRUE(chownTo(clone, nobody));
    ASSERT_TRUE(QFile::setPermissions(clone, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    auto environment = cleanEnvironment();
    environment.insert(QStringLiteral("KORVI_SERVICES_DIR"), work.filePath(QStringLiteral("services")));
    environment.insert(QStringLiteral("KORVI_JOBS"), QStringLiteral("2"));
    environment.insert(QStringLiteral("KORVI_TEST_JOBS"), QStringLiteral("1"));
    const QString build = clone + QStringLiteral("/build");
    const auto rootTests = [&] {
        const auto tested = run({clone + QStringLiteral("/scripts/test")}, clone, environment);
        EXPECT_EQ(tested.exitCode, 0) << describe(tested);
        EXPECT_TRUE(tested.out.contains(QStringLiteral("100% tests passed"))) << describe(tested);
    };
    const auto usersBuild = [&] {
        // A changed project: the build runs CMake again, which rewrites the tree's own files.
        ASSERT_EQ(run(asNobody + QStringList{QStringLiteral("touch"), clone + QStringLiteral("/CMakeLists.txt")}, clone,
                      environment)
                      .exitCode,
                  0);
        const auto built = run(asNobody + QStringList{clone + QStringLiteral("/scripts/build")}, clone, environment);
        EXPECT_EQ(built.exitCode, 0) << describe(built);
    };
    const auto allTheUsers = [&] {
        QStringList others;
        QDirIterator entries(build, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                             QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            const QString path = entries.next();
            struct stat info {};
            if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || info.st_uid != nobody) others << path;
        }
        EXPECT_TRUE(others.isEmpty()) << "not the user's:\n" << others.join(QLatin1Char('\n')).toStdString();
    };

    ASSERT_NO_FATAL_FAILURE(rootTests());
    ASSERT_NO_FATAL_FAILURE(usersBuild());
    ASSERT_NO_FATAL_FAILURE(rootTests());
    ASSERT_NO_FATAL_FAILURE(usersBuild());
    allTheUsers();
    // What the tests wrote into the tree is there, the user's.
    EXPECT_TRUE(QFileInfo::exists(build + QStringLiteral("/records/tested")));
    EXPECT_TRUE(QFileInfo::exists(build + QStringLiteral("/Testing/Temporary/LastTest.log")));
}

}  // namespace test_command_test
