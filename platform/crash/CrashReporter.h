#pragma once
// The crash reporter the loggers report errors to. A capture returns the event's id; its text
// form is 32 lower-case hexadecimal digits. The live reporter speaks the reporter's HTTP event
// protocol to the DSN given in its options; an empty DSN turns it off (captures still return ids).

#include <QString>
#include <QStringList>
#include <concepts>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::crash {

// The reporter's product name, used in "<name> Error ID: " labels.
inline constexpr const char* reporterName = "Sentry";

// An error as the reporter receives it: its type name and its description (how the error
// renders as text).
struct ReportedError {
    QString typeName;
    QString description;
};

struct CrashReporterOptions {
    QString dsn;  // empty: nothing is sent
    bool debug = false;
    QString environment;  // e.g. the stored backend host
    double tracesSampleRate = 1.0;
    QString release;                 // "<bundle id>@<version>"
    QStringList caCertificateFiles;  // extra trusted CAs (tests only)
};

class CrashReporter {
public:
    virtual ~CrashReporter() = default;
    virtual QString captureError(const ReportedError& error) = 0;
    virtual QString captureMessage(const QString& message) = 0;
    // Later events carry this user id (an empty id: none). A reporter may ignore it.
    virtual void setUser(const QString& userId) { (void)userId; }
};

// A fresh event id: 32 lower-case hexadecimal digits of a random UUID.
QString newEventId();

// The DSN setting: the environment variable KORVI_SENTRY_DSN when it is set (even empty), else the
// main bundle's Info.plist key "SentryDSN"; empty (reporting off) when neither is there.
QString configuredDsn();

// The process's reporter: a reporter that sends nothing until start() or setCurrent() is called.
// current() returns a reference that setCurrent() may invalidate; code that can run while the
// reporter is replaced (other threads) holds currentShared() instead.
CrashReporter& current();
std::shared_ptr<CrashReporter> currentShared();
void setCurrent(std::shared_ptr<CrashReporter> reporter);
// Starts the live HTTP reporter with these options and makes it current. When the application
// object goes away, events still in flight get up to two seconds to be sent.
void start(const CrashReporterOptions& options);

// Records every capture in order (tests).
class RecordingCrashReporter : public CrashReporter {
public:
    struct Event {
        enum class Kind { error, message } kind;
        QString id;
        ReportedError error;  // for errors
        QString message;      // for messages
        QString user;         // the user set when it was captured
    };
    QString captureError(const ReportedError& error) override;
    QString captureMessage(const QString& message) override;
    void setUser(const QString& userId) override;
    QString user() const;
    std::vector<Event> events() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
    QString user_;
};

// Makes a RecordingCrashReporter current for its lifetime.
class ScopedCrashRecorder {
public:
    ScopedCrashRecorder();
    ~ScopedCrashRecorder();
    ScopedCrashRecorder(const ScopedCrashRecorder&) = delete;
    ScopedCrashRecorder& operator=(const ScopedCrashRecorder&) = delete;
    RecordingCrashReporter& recorder() { return *recorder_; }
    std::vector<RecordingCrashReporter::Event> events() const { return recorder_->events(); }

private:
    std::shared_ptr<RecordingCrashReporter> recorder_;
    std::shared_ptr<CrashReporter> previous_;
};

// Builds a ReportedError from any error enumeration that has a toString(E) found by lookup. Only
// that text travels: whatever else an error value holds is never part of a report.
template <class E>
requires requires(const E& e) {
    { toString(e) } -> std::convertible_to<QString>;
}
ReportedError reportedError(const E& error, const char* typeName) {
    return ReportedError{QString::fromLatin1(typeName), toString(error)};
}

}  // namespace platform::crash
