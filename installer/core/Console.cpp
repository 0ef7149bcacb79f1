/*
 * Routes single diagnostic lines either to standard output or, while a ScopedConsoleCapture
 * exists, into one shared list guarded by a mutex. Capture objects do not nest: the first one
 * destroyed turns capture off and empties the list for all of them.
 */
#include "installer/core/Console.h"

#include <QMutex>
#include <cstdio>

namespace installer {

namespace {

struct Capture {
    QMutex mutex;
    bool active = false;
    QStringList lines;
};

Capture& capture() {
    static Capture instance;
    return instance;
}

}  // namespace

void Console::printLine(const QString& line) {
    Capture& c = capture();
    {
        QMutexLocker lock(&c.mutex);
        // The lock covers only the check and the append; the write to stdout happens outside it,
        // and the flush makes each line appear at once.
        if (c.active) {
            c.lines.append(line);
            return;
        }
    }
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

ScopedConsoleCapture::ScopedConsoleCapture() {
    QMutexLocker lock(&capture().mutex);
    capture().active = true;
    capture().lines.clear();
}

ScopedConsoleCapture::~ScopedConsoleCapture() {
    QMutexLocker lock(&capture().mutex);
    capture().active = false;
    capture().lines.clear();
}

QStringList ScopedConsoleCapture::lines() const {
    QMutexLocker lock(&capture().mutex);
    return capture().lines;
}

void ScopedConsoleCapture::clear() {
    QMutexLocker lock(&capture().mutex);
    capture().lines.clear();
}

}  // namespace installer
