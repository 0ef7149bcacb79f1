// Each suite of tests/sanitize/suites, built with AddressSanitizer and UndefinedBehaviorSanitizer:
// it must pass, and the sanitizers must report nothing (a report ends the run with an error).
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

// One suite from the list: a folder and a target, which together locate the sanitized binary under
// sanitize/tests.
struct Suite {
    QString folder;
    QString target;
};

// Reads the list one line at a time and skips blank lines and lines starting with '#'. A line must
// split on spaces into exactly two words, or it is dropped. A list that will not open gives no
// suites.
std::vector<Suite> listedSuites() {
    std::vector<Suite> suites;
    QFile list(testsupport::sourcePath(QStringLiteral("tests/sanitize/suites")));
    if (!list.open(QIODevice::ReadOnly)) return suites;
    while (!list.atEnd()) {
        const QString line = QString::fromUtf8(list.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const auto parts = line.split(u' ', Qt::SkipEmptyParts);
        if (parts.size() == 2) suites.push_back({parts[0], parts[1]});
    }
    return suites;
}

class SanitizedSuite : public ::testing::TestWithParam<Suite> {};

TEST_P(SanitizedSuite, PassesWithoutASanitizerReport) {
    const Suite& suite = GetParam();
    const QString binary =
        testsupport::binaryPath(QStringLiteral("sanitize/tests/%1/%2").arg(suite.folder, suite.target));
    // Fails at once when the sanitized binary has not been built, so the test never silently runs
    // nothing.
    ASSERT_TRUE(QFileInfo(binary).isExecutable())
        << "sanitized suite not built: " << binary.toStdString() << " (scripts/test builds it)";
    QProcess run;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       QStringLiteral("detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1"));
    environment.insert(QStringLiteral("UBSAN_OPTIONS"), QStringLiteral("print_stacktrace=1:halt_on_error=1"));
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(binary, {});
    // Waits up to 800 seconds; a suite still running after that fails the test.
    ASSERT_TRUE(run.waitForFinished(800'000)) << "the suite did not end";
    const QByteArray output = run.readAll();
    // Only the last 6000 bytes of the merged output go into failure messages.
    const auto tail = output.right(6000).toStdString();
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << tail;
    EXPECT_EQ(run.exitCode(), 0) << tail;
    // An exit code of zero is not enough on its own: the output must also show gtest's pass banner
    // and contain none of the sanitizers' error headers.
    EXPECT_TRUE(output.contains("[  PASSED  ]")) << tail;
    EXPECT_FALSE(output.contains("ERROR: AddressSanitizer")) << tail;
    EXPECT_FALSE(output.contains("ERROR: LeakSanitizer")) << tail;
    EXPECT_FALSE(output.contains("runtime error:")) << tail;
}

// Each listed suite becomes one test named after its target, so targets must be unique and valid
// as gtest names.
INSTANTIATE_TEST_SUITE_P(Listed, SanitizedSuite, ::testing::ValuesIn(listedSuites()),
                         [](const ::testing::TestParamInfo<Suite>& info) { return info.param.target.toStdString(); });

}  // namespace
