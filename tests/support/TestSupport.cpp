/*
 * Shared helpers for the test suites. waitUntil and spin turn the Qt event loop in short rounds
 * instead of sleeping, so queued signals, timers and replies are delivered while a test waits. The
 * path helpers join a relative path to the source or build folder fixed at build time. The rest
 * answer small questions about the environment or a socket. Only waitUntil applies the time scale.
 */
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <sys/socket.h>

namespace testsupport {

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    timeout = scaled(timeout);
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        // On timeout the predicate gets one last check, so an event delivered in the final round
        // still counts as success.
        if (clock.elapsed() >= timeout.count()) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents does not run deleteLater deletions outside a running event loop, so they
        // are sent here; objects a test scheduled for deletion are gone by the next check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::usleep(500);
    }
    return true;
}

void spin(std::chrono::milliseconds duration) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < duration.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(500);
    }
}

QString sourcePath(const QString& relative) { return QDir(QStringLiteral(KORVI_SOURCE_DIR)).filePath(relative); }

QString binaryPath(const QString& relative) { return QDir(QStringLiteral(KORVI_BINARY_DIR)).filePath(relative); }

QString screenshotPath(const QString& relative) {
    // A second run of the same suites (the sanitized one) writes its renders apart.
    const QString folder = qEnvironmentVariableIsSet("KORVI_SCREENSHOT_DIR")
                               ? qEnvironmentVariable("KORVI_SCREENSHOT_DIR")
                               : QStringLiteral(KORVI_BINARY_DIR "/screenshots");
    const QString path = QDir(folder).filePath(relative);
    // Makes the parent folders so that saving the image cannot fail for want of them:
    // "kit/buttons/a.png" makes <folder>/kit/buttons.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return path;
}

std::string folderNames(const QString& folder) {
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot).join(QStringLiteral(", ")).toStdString();
}

bool rendersWithOpenGL() { return qgetenv("QT_QPA_PLATFORM") == "xcb"; }

QString systemPython() {
    if (QFileInfo::exists(QStringLiteral("/usr/bin/python3"))) return QStringLiteral("/usr/bin/python3");
    return QStringLiteral("python3");
}

int socketOption(qintptr socket, int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    // A failed getsockopt and a stored value of -1 give the same result.
    if (::getsockopt(int(socket), level, name, &value, &size) != 0) return -1;
    return value;
}

bool namespacesRequired() { return qEnvironmentVariableIntValue("KORVI_REQUIRE_NAMESPACES") == 1; }

bool rootRequired() { return qEnvironmentVariableIntValue("KORVI_REQUIRE_ROOT") == 1; }

}  // namespace testsupport
