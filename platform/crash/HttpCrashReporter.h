#pragma once
// The live crash reporter: our own client of the reporter's HTTP event protocol. Each capture
// becomes one JSON event POSTed to <scheme>://<host>[:port][/prefix]/api/<project>/store/ with the
// X-Sentry-Auth header. Sending happens on a worker thread: captures never block and never throw.
// TLS peer verification is always on; extra CA certificates come only from the options.
// The events hold only what is captured (type and description, or the message) plus the options'
// environment and release, and the user id the program set: nothing is read from the machine.

#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

#include "platform/crash/CrashReporter.h"

namespace platform::crash {

// https://<key>[:<secret>]@<host>[:port][/prefix]/<project>. Plain http is accepted only for a
// collector on this machine (loopback host).
struct Dsn {
    QString scheme;
    QString publicKey;
    QString secretKey;  // legacy DSNs only
    QString host;
    int port = -1;
    QString pathPrefix;  // "" or "/prefix"
    QString projectId;

    QUrl storeUrl() const;
    QString authHeader() const;  // the X-Sentry-Auth value
};

std::optional<Dsn> parseDsn(const QString& text);

// The sentry_client name this client announces.
inline constexpr const char* clientName = "korvi-crash/1.0";

class HttpCrashReporter : public CrashReporter {
public:
    // An empty or invalid DSN turns sending off; captures still return fresh ids.
    explicit HttpCrashReporter(CrashReporterOptions options);
    ~HttpCrashReporter() override;
    HttpCrashReporter(const HttpCrashReporter&) = delete;
    HttpCrashReporter& operator=(const HttpCrashReporter&) = delete;

    QString captureError(const ReportedError& error) override;
    QString captureMessage(const QString& message) override;
    void setUser(const QString& userId) override;

    bool isEnabled() const;
    // Waits until every event captured so far was sent or given up. False when time ran out.
    bool flush(std::chrono::milliseconds timeout);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::crash
