#pragma once
// Small helpers shared by the test suites.

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <string>

#include "tests/support/TimeScale.h"

namespace testsupport {

// Runs the Qt event loop until `done` returns true or `timeout`, on the test command's scale
// (scaled()), passes; returns `done()`.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs the event loop for `duration` (not scaled: a time in which nothing is to happen).
void spin(std::chrono::milliseconds duration);

// Absolute path of a file in the source tree, e.g. sourcePath("tests/data/x.bin").
QString sourcePath(const QString& relative);

// Absolute path of a file in the build tree, e.g. the path of a built program.
QString binaryPath(const QString& relative);

// Where a view test writes its renders: <build>/screenshots/<relative> (or under KORVI_SCREENSHOT_DIR),
// folders made as needed.
QString screenshotPath(const QString& relative);

// The names of the folders in `folder`, sorted and joined by ", " ("Cindral, Korvi Agent").
std::string folderNames(const QString& folder);

// Whether views render on a real X display with OpenGL (a VIEWS suite under the test command).
bool rendersWithOpenGL();

// Python interpreter with the `cryptography` package (Debian's, not a user's virtualenv).
QString systemPython();

// An integer option of a socket (getsockopt), or -1 where the socket does not answer.
int socketOption(qintptr socket, int level, int name);

// Whether the test command asked tests that need a namespace of their own (a private network or
// private mounts, which take root) to fail, not skip, where they cannot have one
// (KORVI_REQUIRE_NAMESPACES=1).
bool namespacesRequired();

// Whether the test command asked cases that only root can run to fail, not skip, where the test
// does not run as root (KORVI_REQUIRE_ROOT=1).
bool rootRequired();

}  // namespace testsupport

// In a test body, where a namespace the test needs cannot be had: fails under the test command,
// skips elsewhere.
#define KORVI_SKIP_OR_FAIL_WITHOUT_NAMESPACE(reason)                    \
    do {                                                                \
        if (::testsupport::namespacesRequired()) FAIL() << (reason);    \
        GTEST_SKIP() << (reason);                                       \
    } while (false)

// In a test body, where a case needs root and the test does not run as root: fails under the test
// command, skips elsewhere.
#define KORVI_SKIP_OR_FAIL_WITHOUT_ROOT(reason)                   \
    do {                                                          \
        if (::testsupport::rootRequired()) FAIL() << (reason);    \
        GTEST_SKIP() << (reason);                                 \
    } while (false)
