#include <gtest/gtest.h>

#include <QProcess>

#include "tests/support/TestSupport.h"

// The main thread's network manager runs HTTP in a thread of its own. When the application
// object goes, that thread must be gone too: left running, it delivers its connection's events
// while the application is torn down, and the process crashes on its way out. A transfer still in
// flight then is abandoned, and the process ends cleanly.
TEST(NetworkTeardown, TheMainThreadsManagerStopsItsThreadWhenTheApplicationGoes) {
    QProcess helper;
    helper.start(testsupport::binaryPath("tests/common/network/network_teardown_helper"), {});
    ASSERT_TRUE(helper.waitForStarted());
    ASSERT_TRUE(helper.waitForFinished(60000));
    const QByteArray output = helper.readAllStandardOutput();
    EXPECT_TRUE(output.contains("network threads while the application lives: 1")) << output.toStdString();
    EXPECT_TRUE(output.contains("a request in flight as the application goes")) << output.toStdString();
    EXPECT_TRUE(output.contains("network threads left: 0\n")) << output.toStdString();
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit) << helper.readAllStandardError().toStdString();
    EXPECT_EQ(helper.exitCode(), 0);
}
