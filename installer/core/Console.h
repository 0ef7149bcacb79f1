#pragma once
// The installer's diagnostics that go to standard output rather than the log (installing the
// carried apps, browser and extension detection, a failed sealing of the client list): one line
// each. Tests capture the lines in place of standard output.

#include <QString>
#include <QStringList>
#include <functional>

namespace installer {

class Console {
public:
    // Writes the line and a line feed to standard output (or to the capture when one is active).
    static void printLine(const QString& line);
};

// Collects the printed lines for its lifetime; thread-safe.
class ScopedConsoleCapture {
public:
    ScopedConsoleCapture();
    ~ScopedConsoleCapture();
    ScopedConsoleCapture(const ScopedConsoleCapture&) = delete;
    ScopedConsoleCapture& operator=(const ScopedConsoleCapture&) = delete;

    QStringList lines() const;
    void clear();
};

}  // namespace installer
