#include "platform/crash/CrashReporter.h"

#include <QCoreApplication>
#include <QUuid>
#include <utility>

#include "platform/bundle/Bundle.h"
#include "platform/crash/HttpCrashReporter.h"

namespace platform::crash {

namespace {

// Sends nothing; every capture still gets a fresh id.
class OffReporter : public CrashReporter {
public:
    QString captureError(const ReportedError&) override { return newEventId(); }
    QString captureMessage(const QString&) override { return newEventId(); }
};

struct CurrentReporter {
    std::mutex mutex;
    std::shared_ptr<CrashReporter> reporter = std::make_shared<OffReporter>();
};

CurrentReporter& holder() {
    static CurrentReporter instance;
    return instance;
}

// Runs while the application object is destroyed: gives the live reporter a moment to send what
// is in flight and stops its thread while Qt is still there.
void shutDownLiveReporter() {
    auto reporter = currentShared();
    if (auto* live = dynamic_cast<HttpCrashReporter*>(reporter.get())) live->flush(std::chrono::seconds(2));
    reporter.reset();
    setCurrent(std::make_shared<OffReporter>());
}

}  // namespace

QString newEventId() { return QUuid::createUuid().toString(QUuid::Id128); }

QString configuredDsn() {
    if (qEnvironmentVariableIsSet("KORVI_SENTRY_DSN")) return qEnvironmentVariable("KORVI_SENTRY_DSN").trimmed();
    return platform::Bundle::main().infoValue(QStringLiteral("SentryDSN")).toString().trimmed();
}

CrashReporter& current() { return *currentShared(); }

std::shared_ptr<CrashReporter> currentShared() {
    auto& h = holder();
    std::lock_guard lock(h.mutex);
    return h.reporter;
}

void setCurrent(std::shared_ptr<CrashReporter> reporter) {
    if (!reporter) reporter = std::make_shared<OffReporter>();
    std::shared_ptr<CrashReporter> previous;
    {
        auto& h = holder();
        std::lock_guard lock(h.mutex);
        previous = std::exchange(h.reporter, std::move(reporter));
    }
    // `previous` is released here, outside the lock: a live reporter's destructor waits for its thread.
}

void start(const CrashReporterOptions& options) {
    setCurrent(std::make_shared<HttpCrashReporter>(options));
    static std::once_flag registered;
    std::call_once(registered, [] { qAddPostRoutine(&shutDownLiveReporter); });
}

QString RecordingCrashReporter::captureError(const ReportedError& error) {
    const QString id = newEventId();
    std::lock_guard lock(mutex_);
    events_.push_back(Event{Event::Kind::error, id, error, QString(), user_});
    return id;
}

QString RecordingCrashReporter::captureMessage(const QString& message) {
    const QString id = newEventId();
    std::lock_guard lock(mutex_);
    events_.push_back(Event{Event::Kind::message, id, ReportedError{}, message, user_});
    return id;
}

void RecordingCrashReporter::setUser(const QString& userId) {
    std::lock_guard lock(mutex_);
    user_ = userId;
}

QString RecordingCrashReporter::user() const {
    std::lock_guard lock(mutex_);
    return user_;
}

std::vector<RecordingCrashReporter::Event> RecordingCrashReporter::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

void RecordingCrashReporter::clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

ScopedCrashRecorder::ScopedCrashRecorder()
    : recorder_(std::make_shared<RecordingCrashReporter>()), previous_(currentShared()) {
    setCurrent(recorder_);
}

ScopedCrashRecorder::~ScopedCrashRecorder() { setCurrent(std::move(previous_)); }

}  // namespace platform::crash
