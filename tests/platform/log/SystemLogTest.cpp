/*
 * Tests the process-wide system log: that a scoped capture stands in for the installed sinks and
 * keeps every line from concurrent writers, the exact line format of the stderr sink, the
 * environment switch that drops stderr from the default sinks, and the fields the journald sink
 * sends. StderrCapture redirects descriptor 2 into a temporary file so sink output can be compared
 * byte for byte. FakeJournal binds a datagram socket at journald's path when nothing is there,
 * parses the datagrams it receives, and on destruction removes the socket and any directories it
 * made. Tests that change sinks restore the defaults at the end.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <cstring>
#include <thread>

#include "platform/log/SystemLog.h"

namespace system_log_test {  // this file's own names, apart from its unity batch's

using namespace platform::log;

namespace {

// Redirects file descriptor 2 into a temporary file for its lifetime.
class StderrCapture {
public:
    // stderr is flushed before the swap so earlier buffered output reaches the real stream rather
    // than the capture file; dup keeps the original descriptor for restore().
    StderrCapture() {
        file_.open();
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        dup2(file_.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }
    // Restoring first flushes pending stdio output into the file before it is read from the start;
    // after this call nothing more is captured.
    QByteArray text() {
        restore();
        file_.seek(0);
        return file_.readAll();
    }

private:
    // saved_ of -1 marks stderr as already restored, so text() followed by the destructor restores
    // only once.
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
};

// Stands in for journald at its well-known socket when this machine has no journal and the path
// can be made. Reads the native protocol's datagrams: "NAME=value\n", or for values that hold a
// line break "NAME\n" + 64-bit little-endian length + value + "\n".
class FakeJournal {
public:
    static constexpr const char* socketPath = "/run/systemd/journal/socket";

    FakeJournal() {
        // An existing socket means a journal is already listening; fd_ stays -1, so usable()
        // reports false.
        if (QFile::exists(socketPath)) return;  // a real journal: leave it alone
        // Only missing directories are created, each inserted at the front so cleanUp removes a
        // child before its parent.
        for (const char* dir : {"/run/systemd", "/run/systemd/journal"}) {
            if (QDir(dir).exists()) continue;
            // On a failed mkdir, fd_ stays -1; directories made so far remain in madeDirs_ and the
            // destructor removes them.
            if (mkdir(dir, 0755) != 0) return;
            madeDirs_.insert(madeDirs_.begin(), dir);
        }
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copying at most size - 1 bytes leaves the last byte of the zero-initialised address as
        // the terminator.
        std::strncpy(address.sun_path, socketPath, sizeof(address.sun_path) - 1);
        // On a failed socket or bind, cleanUp undoes what was set up and leaves fd_ at -1.
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            cleanUp();
            return;
        }
        // The five-second receive timeout keeps nextEntry from blocking forever when the sink
        // sends nothing; recv then fails and nextEntry returns an empty map.
        timeval timeout{5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    }
    ~FakeJournal() { cleanUp(); }
    bool usable() const { return fd_ >= 0; }

    // The next entry whose SUBSYSTEM is `subsystem` (other programs may log meanwhile).
    std::map<std::string, std::string> nextEntry(const std::string& subsystem) {
        // Datagrams from other processes on the same socket are skipped; a timeout, error or empty
        // datagram ends with an empty map, whose lookups yield empty strings that fail the test's
        // expectations.
        for (;;) {
            char buffer[65536];
            const ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
            if (n <= 0) return {};
            auto fields = parse(std::string(buffer, size_t(n)));
            if (fields["SUBSYSTEM"] == subsystem) return fields;
        }
    }

private:
    // A line with '=' is a plain field; a line without one names a field followed by an 8-byte
    // length, the value and a newline. For "MESSAGE\n", length 13, "first\nsecond.", "\n", at
    // moves past 8 + 13 + 1 bytes. Text with no final newline ends parsing, and a repeated name
    // keeps its last value.
    static std::map<std::string, std::string> parse(const std::string& datagram) {
        std::map<std::string, std::string> fields;
        size_t at = 0;
        while (at < datagram.size()) {
            const size_t lineEnd = datagram.find('\n', at);
            if (lineEnd == std::string::npos) break;
            const std::string line = datagram.substr(at, lineEnd - at);
            const size_t eq = line.find('=');
            if (eq != std::string::npos) {
                fields[line.substr(0, eq)] = line.substr(eq + 1);
                at = lineEnd + 1;
                continue;
            }
            uint64_t length = 0;
            // The bytes are copied as they are, which reads the protocol's little-endian length
            // correctly only on a little-endian host.
            std::memcpy(&length, datagram.data() + lineEnd + 1, sizeof(length));  // little-endian host
            fields[line] = datagram.substr(lineEnd + 1 + sizeof(length), length);
            at = lineEnd + 1 + sizeof(length) + length + 1;
        }
        return fields;
    }
    // Called both after failed construction and from the destructor; the reset fd_ and emptied
    // list make a second call do nothing.
    void cleanUp() {
        if (fd_ >= 0) {
            close(fd_);
            unlink(socketPath);
            fd_ = -1;
        }
        for (const auto& dir : madeDirs_) rmdir(dir.c_str());
        madeDirs_.clear();
    }
    int fd_ = -1;
    std::vector<std::string> madeDirs_;
};

}  // namespace

// The outer sink is installed first; inside the scope all 4 × 50 = 200 lines must reach the
// capture, and after it only "after" may reach the outer sink.
TEST(SystemLog, CaptureReplacesTheSinksForItsLifetimeAndKeepsEveryLine) {
    auto outer = std::make_shared<CapturingLogSink>();
    SystemLog::setSinks({outer});
    {
        ScopedLogCapture capture;
        constexpr int threadCount = 4;
        constexpr int perThread = 50;
        std::vector<std::thread> threads;
        for (int t = 0; t < threadCount; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < perThread; ++i)
                    SystemLog::write(
                        {"com.dravik.Cindral", "UI", LogLevel::info, QStringLiteral("%1:%2").arg(t).arg(i)});
            });
        }
        for (auto& thread : threads) thread.join();

        const QStringList lines = capture.messages();
        ASSERT_EQ(lines.size(), threadCount * perThread);
        // next[t] is the index expected next from thread t; threads may interleave, but "2:7" must
        // follow "2:0" through "2:6".
        std::vector<int> next(threadCount, 0);
        for (const QString& line : lines) {  // each thread's lines arrive whole and in its order
            const auto parts = line.split(':');
            ASSERT_EQ(parts.size(), 2);
            const int t = parts[0].toInt();
            EXPECT_EQ(parts[1].toInt(), next[t]++);
        }
    }
    // Once the capture's scope ends, writes go to the previously set sink again.
    SystemLog::write({"s", "c", LogLevel::error, "after"});
    EXPECT_EQ(outer->messages(), QStringList{"after"});
    // Sinks are process-wide, so later tests get the defaults back.
    SystemLog::useDefaultSinks();
}

TEST(SystemLog, StderrSinkWritesOneLinePerRecord) {
    // Lines read "subsystem [category] level: message"; with an empty subsystem and category, the
    // application name set here takes the subsystem's place and the brackets are left out, and an
    // empty message still ends in ": " and a newline.
    QCoreApplication::setApplicationName("korvi-log-test");
    struct Case {
        LogRecord record;
        const char* line;
    };
    const Case cases[] = {
        {{"com.dravik.Cindral", "UI", LogLevel::debug, "Release notes downloaded.."},
         "com.dravik.Cindral [UI] debug: Release notes downloaded..\n"},
        {{"com.dravik.Cindral", "MessageHelper", LogLevel::error, "x."},
         "com.dravik.Cindral [MessageHelper] error: x.\n"},
        {{"com.dravik.Cindral", "SERVER", LogLevel::fault, ""}, "com.dravik.Cindral [SERVER] fault: \n"},
        {{"", "", LogLevel::defaultLevel, "[BonjourService] Bonjour browsing started"},
         "korvi-log-test default: [BonjourService] Bonjour browsing started\n"},
    };
    const auto sink = makeStderrSink();
    for (const auto& c : cases) {
        // A new capture per case means each comparison sees exactly one record's output.
        StderrCapture capture;
        sink->write(c.record);
        EXPECT_EQ(capture.text(), QByteArray(c.line));
    }
}

TEST(SystemLog, StderrCanBeLeftOutOfTheDefaultSinks) {
    // nullptr stands for the variable being unset; only "0" leaves stderr out, while "1" and unset
    // keep it.
    for (const char* setting : {"0", "1", static_cast<const char*>(nullptr)}) {
        if (setting) {
            qputenv("KORVI_LOG_STDERR", setting);
        } else {
            qunsetenv("KORVI_LOG_STDERR");
        }
        // Sinks are rebuilt after each change so the new setting applies to the nsLog call below.
        SystemLog::useDefaultSinks();
        StderrCapture capture;
        nsLog("[HostApp] ping");
        const bool written = capture.text().contains("[HostApp] ping");
        EXPECT_EQ(written, !setting || QByteArray(setting) != "0") << (setting ? setting : "(unset)");
    }
    qunsetenv("KORVI_LOG_STDERR");
    SystemLog::useDefaultSinks();
}

TEST(SystemLog, JournaldSinkSendsTheFields) {
    const auto sink = makeJournaldSink();
    FakeJournal journal;
    if (!journal.usable()) {
        // A real journal, or no way to stand in for one: the sink must still just work.
        sink->write({"com.dravik.korvi.tests", "UI", LogLevel::info, "journal line"});
        GTEST_SKIP() << "cannot stand in for journald here";
    }
    struct Case {
        LogLevel level;
        const char* priority;
    };
    // The expected PRIORITY value for each of the five levels.
    const Case cases[] = {{LogLevel::fault, "2"},
                          {LogLevel::error, "3"},
                          {LogLevel::defaultLevel, "5"},
                          {LogLevel::info, "6"},
                          {LogLevel::debug, "7"}};
    // The process ID in the subsystem lets nextEntry ignore entries from other processes and
    // concurrent runs sharing the socket.
    const std::string subsystem = "com.dravik.korvi.journal-test." + std::to_string(getpid());
    for (const auto& c : cases) {
        // A non-ASCII message checks that UTF-8 arrives intact; the subsystem must appear as
        // SYSLOG_IDENTIFIER and the category as CATEGORY.
        sink->write({QString::fromStdString(subsystem), "SERVER", c.level, QString::fromUtf8("\u2705 - done.")});
        auto fields = journal.nextEntry(subsystem);
        EXPECT_EQ(fields["PRIORITY"], c.priority);
        EXPECT_EQ(fields["MESSAGE"], "\u2705 - done.");
        EXPECT_EQ(fields["SYSLOG_IDENTIFIER"], subsystem);
        EXPECT_EQ(fields["CATEGORY"], "SERVER");
    }
    // A message with line breaks arrives whole.
    sink->write({QString::fromStdString(subsystem), "UI", LogLevel::error, "first\nsecond."});
    // The line break forces the length-prefixed form, read back by the parser's second branch.
    EXPECT_EQ(journal.nextEntry(subsystem)["MESSAGE"], "first\nsecond.");
}

// There is no assertion beyond returning normally; three writes show that repeated failed sends
// are harmless too.
TEST(SystemLog, JournaldSinkWithoutAJournalIsHarmless) {
    // On machines without journald the send fails; the caller must not notice.
    const auto sink = makeJournaldSink();
    for (int i = 0; i < 3; ++i) sink->write({"com.dravik.Cindral", "UI", LogLevel::error, "no journal here."});
    SUCCEED();
}

}  // namespace system_log_test
