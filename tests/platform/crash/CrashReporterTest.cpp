#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <cstdlib>
#include <thread>

#include "platform/bundle/Bundle.h"
#include "platform/crash/CrashReporter.h"
#include "platform/crash/HttpCrashReporter.h"
#include "tests/platform/crash/FakeCollector.h"

namespace crash_reporter_test {  // this file's own names, apart from its unity batch's

using namespace platform::crash;
using testsupport::FakeCollector;
using namespace std::chrono_literals;

namespace {

const QString collectorKey = QStringLiteral("0123456789abcdef0123456789abcdef");

bool isEventId(const QString& id) {
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
    return form.match(id).hasMatch();
}

QJsonObject eventOf(const FakeCollector::Request& request) { return QJsonDocument::fromJson(request.body).object(); }

QMap<QString, QJsonObject> eventsById(const FakeCollector& collector) {
    QMap<QString, QJsonObject> events;
    for (const auto& request : collector.requests()) {
        const QJsonObject event = eventOf(request);
        events.insert(event.value("event_id").toString(), event);
    }
    return events;
}

CrashReporterOptions optionsFor(const QString& dsn) {
    CrashReporterOptions options;
    options.dsn = dsn;
    options.environment = QStringLiteral("api.dev.example");
    options.release = QStringLiteral("com.dravik.Cindral@1.2.3");
    return options;
}

}  // namespace

TEST(Dsn, ParsesTheAcceptedForms) {
    struct Case {
        const char* text;
        const char* storeUrl;
        const char* authHeader;
    };
    const Case cases[] = {
        {"https://abc@o1.ingest.example.com/42", "https://o1.ingest.example.com/api/42/store/",
         "Sentry sentry_version=7, sentry_client=korvi-crash/1.0, sentry_key=abc"},
        {"https://abc@reports.example.com:8443/tenant/7", "https://reports.example.com:8443/tenant/api/7/store/",
         "Sentry sentry_version=7, sentry_client=korvi-crash/1.0, sentry_key=abc"},
        {"https://abc:shh@reports.example.com/7/", "https://reports.example.com/api/7/store/",
         "Sentry sentry_version=7, sentry_client=korvi-crash/1.0, sentry_key=abc, sentry_secret=shh"},
        {"  http://abc@127.0.0.1:9000/3 ", "http://127.0.0.1:9000/api/3/store/",
         "Sentry sentry_version=7, sentry_client=korvi-crash/1.0, sentry_key=abc"},
        {"http://abc@localhost/3", "http://localhost/api/3/store/",
         "Sentry sentry_version=7, sentry_client=korvi-crash/1.0, sentry_key=abc"},
    };
    for (const auto& c : cases) {
        const auto dsn = parseDsn(QString::fromUtf8(c.text));
        ASSERT_TRUE(dsn) << c.text;
        EXPECT_EQ(dsn->storeUrl().toString(), QString::fromUtf8(c.storeUrl)) << c.text;
        EXPECT_EQ(dsn->authHeader(), QString::fromUtf8(c.authHeader)) << c.text;
    }
}

TEST(Dsn, RejectsWhatCannotNameACollector) {
    for (const char* text : {
             "",
             "not a dsn",
             "https://reports.example.com/42",     // no key
             "https://abc@reports.example.com",    // no project
             "https://abc@reports.example.com/",   // no project
             "https://abc@/42",                    // no host
             "ftp://abc@reports.example.com/42",   // not HTTP
             "http://abc@reports.example.com/42",  // plain HTTP off this machine
             "http://abc@10.0.0.1/42",             // plain HTTP off this machine
             "https://abc@reports.example.com/42?x=1",
         }) {
        EXPECT_FALSE(parseDsn(QString::fromUtf8(text))) << text;
    }
}

TEST(HttpCrashReporter, PostsEventsToTheStoreEndpointWithTheAuthHeader) {
    FakeCollector collector;
    HttpCrashReporter reporter(optionsFor(collector.dsn(collectorKey, "42")));
    ASSERT_TRUE(reporter.isEnabled());

    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const QString errorId = reporter.captureError({"CryptoError", "authenticationFailure"});
    const QString messageId = reporter.captureMessage("Both API and Bonjour failed\nsecond line");
    EXPECT_TRUE(isEventId(errorId)) << errorId.toStdString();
    EXPECT_TRUE(isEventId(messageId)) << messageId.toStdString();
    EXPECT_NE(errorId, messageId);

    ASSERT_TRUE(reporter.flush(10s));
    const auto requests = collector.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/api/42/store/");
        EXPECT_EQ(request.headers.value("content-type"), "application/json");
        const QString auth = request.headers.value("x-sentry-auth");
        EXPECT_TRUE(auth.startsWith("Sentry ")) << auth.toStdString();
        EXPECT_TRUE(auth.contains("sentry_version=7")) << auth.toStdString();
        EXPECT_TRUE(auth.contains("sentry_key=" + collectorKey)) << auth.toStdString();
        EXPECT_TRUE(auth.contains("sentry_client=korvi-crash/1.0")) << auth.toStdString();

        const QJsonObject event = eventOf(request);
        // Only what was captured and the options travel: no machine context of any kind.
        QSet<QString> allowed{"event_id", "timestamp", "level",     "platform", "environment",
                              "release",  "sdk",       "exception", "message"};
        for (const QString& key : event.keys()) EXPECT_TRUE(allowed.contains(key)) << key.toStdString();
        EXPECT_EQ(event.value("platform").toString(), "native");
        EXPECT_EQ(event.value("environment").toString(), "api.dev.example");
        EXPECT_EQ(event.value("release").toString(), "com.dravik.Cindral@1.2.3");
        const QString timestamp = event.value("timestamp").toString();
        EXPECT_TRUE(timestamp.endsWith('Z')) << timestamp.toStdString();
        const QDateTime when = QDateTime::fromString(timestamp, Qt::ISODateWithMs);
        EXPECT_TRUE(when.isValid() && when >= before && when <= QDateTime::currentDateTimeUtc().addSecs(1))
            << timestamp.toStdString();
    }

    const auto events = eventsById(collector);
    ASSERT_TRUE(events.contains(errorId));
    ASSERT_TRUE(events.contains(messageId));
    const QJsonObject error = events[errorId];
    EXPECT_EQ(error.value("level").toString(), "error");
    EXPECT_FALSE(error.contains("message"));
    const QJsonArray values = error.value("exception").toObject().value("values").toArray();
    ASSERT_EQ(values.size(), 1);
    EXPECT_EQ(values[0].toObject().value("type").toString(), "CryptoError");
    EXPECT_EQ(values[0].toObject().value("value").toString(), "authenticationFailure");

    const QJsonObject message = events[messageId];
    EXPECT_FALSE(message.contains("exception"));
    EXPECT_EQ(message.value("message").toObject().value("formatted").toString(),
              "Both API and Bonjour failed\nsecond line");
}

TEST(HttpCrashReporter, EventsAfterAUserWasSetCarryItsIdOnly) {
    FakeCollector collector;
    HttpCrashReporter reporter(optionsFor(collector.dsn(collectorKey, "42")));
    const QString before = reporter.captureMessage("before");
    reporter.setUser("user-7");
    const QString after = reporter.captureError({"SafeError", "diskFull"});
    ASSERT_TRUE(reporter.flush(10s));
    const auto events = eventsById(collector);
    ASSERT_EQ(events.size(), 2);
    EXPECT_FALSE(events[before].contains("user"));
    EXPECT_EQ(events[after].value("user").toObject(), (QJsonObject{{"id", "user-7"}}));
}

TEST(HttpCrashReporter, CapturesFromThreadsWithoutAnEventLoopAreSent) {
    FakeCollector collector;
    HttpCrashReporter reporter(optionsFor(collector.dsn(collectorKey, "42")));
    constexpr int threadCount = 3;
    constexpr int perThread = 8;
    std::vector<QStringList> ids(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                ids[t] << reporter.captureMessage(QStringLiteral("t%1 #%2").arg(t).arg(i));
        });
    }
    for (auto& thread : threads) thread.join();

    ASSERT_TRUE(reporter.flush(10s));
    const auto events = eventsById(collector);
    ASSERT_EQ(events.size(), threadCount * perThread);
    for (int t = 0; t < threadCount; ++t) {
        for (int i = 0; i < perThread; ++i) {
            const QString id = ids[t][i];
            ASSERT_TRUE(events.contains(id));
            EXPECT_EQ(events[id].value("message").toObject().value("formatted").toString(),
                      QStringLiteral("t%1 #%2").arg(t).arg(i));
        }
    }
}

TEST(HttpCrashReporter, WithoutAUsableDsnSendsNothingButStillGivesIds) {
    for (const char* dsn : {"", "   ", "not a dsn", "http://abc@reports.example.com/42"}) {
        HttpCrashReporter reporter(optionsFor(QString::fromUtf8(dsn)));
        EXPECT_FALSE(reporter.isEnabled()) << dsn;
        const QString first = reporter.captureError({"E", "broken"});
        const QString second = reporter.captureMessage("text");
        EXPECT_TRUE(isEventId(first) && isEventId(second)) << dsn;
        EXPECT_NE(first, second) << dsn;
        EXPECT_TRUE(reporter.flush(0ms)) << dsn;  // nothing was queued
    }
}

TEST(HttpCrashReporter, FailingCollectorsDoNotStopLaterEvents) {
    FakeCollector collector;
    HttpCrashReporter reporter(optionsFor(collector.dsn(collectorKey, "42")));

    collector.respondWith(500);
    reporter.captureMessage("first");
    ASSERT_TRUE(reporter.flush(10s));
    collector.respondWith(200);
    const QString second = reporter.captureMessage("second");
    ASSERT_TRUE(reporter.flush(10s));
    EXPECT_EQ(collector.requests().size(), 2u);
    EXPECT_TRUE(eventsById(collector).contains(second));

    // Nobody listening at all: the capture returns at once and the attempt ends.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    HttpCrashReporter unreachable(optionsFor(QStringLiteral("http://k@127.0.0.1:%1/1").arg(port)));
    EXPECT_TRUE(isEventId(unreachable.captureError({"E", "x"})));
    EXPECT_TRUE(unreachable.flush(10s));
}

TEST(HttpCrashReporter, GoingAwayWithEventsInFlightIsSafe) {
    FakeCollector collector;
    for (int round = 0; round < 5; ++round) {
        HttpCrashReporter reporter(optionsFor(collector.dsn(collectorKey, "42")));
        for (int i = 0; i < 10; ++i) reporter.captureMessage(QStringLiteral("event %1").arg(i));
    }  // destroyed at once, without waiting for the sends
    SUCCEED();
}

TEST(HttpCrashReporter, HoldsBackWhileTheCollectorAsksToRetryLater) {
    FakeCollector collector;
    HttpCrashReporter reporter(optionsFor(collector.dsn(collectorKey, "42")));
    collector.respondWith(429, {{"Retry-After", "60"}});
    reporter.captureMessage("first");
    ASSERT_TRUE(reporter.flush(10s));
    collector.respondWith(200);
    reporter.captureMessage("dropped");
    ASSERT_TRUE(reporter.flush(10s));
    EXPECT_EQ(collector.requests().size(), 1u);
}

TEST(HttpCrashReporter, TlsCollectorIsTrustedOnlyThroughTheConfiguredCertificate) {
    FakeCollector collector(FakeCollector::Transport::tls);

    HttpCrashReporter untrusting(optionsFor(collector.dsn(collectorKey, "42")));
    untrusting.captureMessage("must not arrive");
    ASSERT_TRUE(untrusting.flush(10s));
    EXPECT_TRUE(collector.requests().empty());

    CrashReporterOptions options = optionsFor(collector.dsn(collectorKey, "42"));
    options.caCertificateFiles = {collector.certificateFile()};
    HttpCrashReporter trusting(options);
    const QString id = trusting.captureMessage("arrives");
    ASSERT_TRUE(trusting.flush(10s));
    ASSERT_EQ(collector.requests().size(), 1u);
    EXPECT_EQ(eventOf(collector.requests()[0]).value("event_id").toString(), id);
}

TEST(CurrentReporter, RecorderIsScopedAndKeepsOrder) {
    const auto outer = currentShared();
    {
        ScopedCrashRecorder recorder;
        EXPECT_EQ(currentShared().get(), &recorder.recorder());
        const QString a = current().captureError({"E", "one"});
        const QString b = current().captureMessage("two");
        const auto events = recorder.events();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].kind, RecordingCrashReporter::Event::Kind::error);
        EXPECT_EQ(events[0].id, a);
        EXPECT_EQ(events[0].error.description, "one");
        EXPECT_EQ(events[1].kind, RecordingCrashReporter::Event::Kind::message);
        EXPECT_EQ(events[1].id, b);
        EXPECT_EQ(events[1].message, "two");
        EXPECT_TRUE(isEventId(a) && isEventId(b) && a != b);
    }
    EXPECT_EQ(currentShared(), outer);

    setCurrent(nullptr);  // falls back to a reporter that sends nothing
    EXPECT_TRUE(isEventId(current().captureMessage("x")));
    setCurrent(outer);
}

TEST(CrashReporterSettings, DsnComesFromTheEnvironmentOrTheBundle) {
    const platform::Bundle previous = platform::Bundle::main();
    struct Case {
        const char* env;    // nullptr: unset
        const char* plist;  // nullptr: key absent
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, ""},
        {nullptr, "https://k@reports.example.com/1", "https://k@reports.example.com/1"},
        {"https://e@127.0.0.1/2", "https://k@reports.example.com/1", "https://e@127.0.0.1/2"},
        {"", "https://k@reports.example.com/1", ""},  // set but empty: reporting off
    };
    for (const auto& c : cases) {
        QVariantMap info{{"CFBundleIdentifier", "com.dravik.Cindral"}};
        if (c.plist) info.insert("SentryDSN", QString::fromUtf8(c.plist));
        platform::Bundle::setMain(platform::Bundle("/x", info));
        if (c.env) {
            qputenv("KORVI_SENTRY_DSN", c.env);
        } else {
            qunsetenv("KORVI_SENTRY_DSN");
        }
        EXPECT_EQ(configuredDsn(), QString::fromUtf8(c.expected)) << (c.env ? c.env : "(unset)");
    }
    qunsetenv("KORVI_SENTRY_DSN");
    platform::Bundle::setMain(previous);
}

}  // namespace crash_reporter_test
