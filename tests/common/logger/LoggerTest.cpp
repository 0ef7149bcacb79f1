/*
 * Tests the Logger in four parts: the text and number forms of categories and types, each type's
 * sign and system level, what each log and capture form writes and reports, and that logging stops
 * in a program whose bundle has no identifier. A final test checks that keys and tokens never
 * reach the log or a real HTTP crash reporter. The fixture swaps in a main bundle that has an
 * identifier and restores the old one afterwards. Each test reads the log and crash output back
 * through log_ and crash_.
 */
#include <gtest/gtest.h>

#include <QDebug>
#include <QHostInfo>
#include <functional>

#include "common/logger/Logger.h"
#include "platform/bundle/Bundle.h"
#include "platform/crash/HttpCrashReporter.h"
#include "platform/crypto/AesGcm.h"
#include "platform/crypto/Base64.h"
#include "platform/crypto/SecretBytes.h"
#include "platform/crypto/SymmetricKey.h"
#include "tests/platform/crash/FakeCollector.h"

namespace logger_test {  // this file's own names, apart from its unity batch's

using namespace common;
using platform::crash::RecordingCrashReporter;
using platform::crash::ReportedError;
using platform::log::LogLevel;
using Kind = RecordingCrashReporter::Event::Kind;
using namespace std::chrono_literals;

namespace {

// Every record the fixture captures is expected to carry this as its subsystem, because SetUp
// installs it as the main bundle's CFBundleIdentifier.
const QString bundleId = QStringLiteral("com.dravik.Cindral");

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The current bundle must be read before setMain replaces it, or TearDown would restore
        // the test bundle and leak it into later tests.
        previous_ = platform::Bundle::main();
        platform::Bundle::setMain(platform::Bundle("/x", {{"CFBundleIdentifier", bundleId}}));
    }
    void TearDown() override { platform::Bundle::setMain(previous_); }

    // The tests read written lines through records() and empty them between cases through
    // sink().clear().
    platform::log::ScopedLogCapture log_;
    // The tests read reported events through events() and reset them through recorder().clear().
    platform::crash::ScopedCrashRecorder crash_;

private:
    platform::Bundle previous_;
};

}  // namespace

// Parsing is exact: case, surrounding spaces and underscore-versus-space all matter, and the empty
// string gives nullopt. Each accepted text must also round-trip through rawValue.
TEST(LogVocabulary, CategoriesComeOnlyFromTheirExactText) {
    const std::pair<const char*, std::optional<LogCategory>> cases[] = {
        {"BUSINESS_RULE", LogCategory::businessRule},
        {"UI", LogCategory::ui},
        {"SERVER", LogCategory::server},
        {"ui", std::nullopt},
        {"Ui", std::nullopt},
        {"UI ", std::nullopt},
        {" SERVER", std::nullopt},
        {"business_rule", std::nullopt},
        {"BUSINESS RULE", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        // The text is quoted in the failure message so that leading or trailing spaces stay
        // visible.
        EXPECT_EQ(logCategoryFromRaw(QString::fromUtf8(text)), expected) << '"' << text << '"';
        if (expected) {
            EXPECT_EQ(rawValue(*expected), QString::fromUtf8(text));
        }
    }
}

// Only 0 through 3 map to a type. The cases -1 and 4 probe both edges of that range, and every
// accepted value must round-trip through rawValue.
TEST(LogVocabulary, TypesComeOnlyFromZeroToThree) {
    const std::pair<int, std::optional<LogType>> cases[] = {
        {-1, std::nullopt}, {0, LogType::fault}, {1, LogType::error},
        {2, LogType::info}, {3, LogType::debug}, {4, std::nullopt},
    };
    for (const auto& [raw, expected] : cases) {
        EXPECT_EQ(logTypeFromRaw(raw), expected) << raw;
        if (expected) {
            EXPECT_EQ(rawValue(*expected), raw);
        }
    }
}

// Pins each sign to exact code points and a UTF-8 length. For example, the error sign is U+26A0
// plus the variation selector U+FE0F, which is 3 + 3 = 6 bytes. The fault sign U+1F6D1 lies
// outside the BMP and takes 4 bytes.
TEST(LogVocabulary, SignsAndSystemLevels) {
    struct Case {
        LogType type;
        std::vector<char32_t> codePoints;
        int utf8Bytes;
        LogLevel level;
    };
    const Case cases[] = {
        {LogType::fault, {0x1F6D1}, 4, LogLevel::fault},
        {LogType::error, {0x26A0, 0xFE0F}, 6, LogLevel::error},
        {LogType::info, {0x2139, 0xFE0F}, 6, LogLevel::info},
        {LogType::debug, {0x2705}, 3, LogLevel::debug},
    };
    for (const auto& c : cases) {
        const QString sign = symbol(c.type);
        const auto points = sign.toUcs4();
        // toUcs4 returns a Qt list, so it is copied into a std::vector to compare with the table.
        EXPECT_EQ(std::vector<char32_t>(points.begin(), points.end()), c.codePoints) << rawValue(c.type);
        EXPECT_EQ(sign.toUtf8().size(), c.utf8Bytes) << rawValue(c.type);
        EXPECT_EQ(systemLevel(c.type), c.level) << rawValue(c.type);
    }
}

// Table-driven: each case makes one call and states its single expected line (or none) and its
// ordered crash events. The table shows these rules. Plain forms append a period and never report,
// even at error level. Signed forms prefix the sign and " - " and report only for LogType::error.
// capture writes no line.
TEST_F(LoggerTest, EveryFormWritesItsLineAndReportsWhatItShould) {
    const ReportedError error{"RequestError", "HTTP status 500"};
    const QString fault = symbol(LogType::fault), warning = symbol(LogType::error), information = symbol(LogType::info),
                  check = symbol(LogType::debug);
    struct Line {
        QString category;
        LogLevel level;
        QString message;
    };
    struct Event {
        Kind kind;
        QString text;  // the description for errors; for messages "{first id}" stands for the first event's id
    };
    struct Case {
        const char* name;
        std::function<void()> call;
        std::optional<Line> line;
        std::vector<Event> events;
    };
    // Some cases pin edge behaviour. "signed debug" ends in ".." because the period is appended
    // even when the message already ends with one. A missing message leaves the line as sign + " -
    // .". capture with an empty QString still sends a message event with an empty "Message: ",
    // while nullopt sends none.
    const Case cases[] = {
        {"plain",
         [] { Logger::log(LogCategory::ui, LogType::debug, "Release notes downloaded"); },
         Line{"UI", LogLevel::debug, "Release notes downloaded."},
         {}},
        {"plain info under SERVER",
         [] { Logger::log(LogCategory::server, LogType::info, "Ready"); },
         Line{"SERVER", LogLevel::info, "Ready."},
         {}},
        {"plain error is not reported",
         [] { Logger::log(LogCategory::businessRule, LogType::error, "Failed"); },
         Line{"BUSINESS_RULE", LogLevel::error, "Failed."},
         {}},
        {"plain empty message",
         [] { Logger::log(LogCategory::ui, LogType::fault, ""); },
         Line{"UI", LogLevel::fault, "."},
         {}},
        {"free category",
         [] { Logger::log("MessageHelper", LogLevel::error, "Could not decode: failedToDecodeFromBase64"); },
         Line{"MessageHelper", LogLevel::error, "Could not decode: failedToDecodeFromBase64."},
         {}},
        {"signed debug",
         [] { Logger::log(LogCategory::ui, LogType::debug, QString("Release notes downloaded."), std::nullopt); },
         Line{"UI", LogLevel::debug, check + " - Release notes downloaded.."},
         {}},
        {"signed info with an error is not reported",
         [&] { Logger::log(LogCategory::server, LogType::info, QString("Connected"), error); },
         Line{"SERVER", LogLevel::info, information + " - Connected."},
         {}},
        {"signed fault with an error is not reported",
         [&] { Logger::log(LogCategory::server, LogType::fault, QString("Lost"), error); },
         Line{"SERVER", LogLevel::fault, fault + " - Lost."},
         {}},
        {"signed error, message only",
         [] { Logger::log(LogCategory::server, LogType::error, QString("Both API and Bonjour failed"), std::nullopt); },
         Line{"SERVER", LogLevel::error, warning + " - Both API and Bonjour failed."},
         {{Kind::message, "Both API and Bonjour failed"}}},
        {"signed error, error only",
         [&] { Logger::log(LogCategory::server, LogType::error, std::nullopt, error); },
         Line{"SERVER", LogLevel::error, warning + " - ."},
         {{Kind::error, "HTTP status 500"}}},
        {"signed error, error and message",
         [&] { Logger::log(LogCategory::businessRule, LogType::error, QString("Item not found in Keychain"), error); },
         Line{"BUSINESS_RULE", LogLevel::error, warning + " - Item not found in Keychain."},
         {{Kind::error, "HTTP status 500"},
          {Kind::message, "HTTP status 500\nMessage: Item not found in Keychain\nSentry Error ID: {first id}"}}},
        {"signed error, neither",
         [] { Logger::log(LogCategory::ui, LogType::error, std::nullopt, std::nullopt); },
         Line{"UI", LogLevel::error, warning + " - ."},
         {}},
        {"capture with a message",
         [&] { Logger::capture(error, QString("Unable to create new backup - gone")); },
         std::nullopt,
         {{Kind::error, "HTTP status 500"},
          {Kind::message,
           "HTTP status 500\nMessage: Unable to create new backup - gone\nSentry Error ID: {first id}"}}},
        {"capture with an empty message",
         [&] { Logger::capture(error, QString()); },
         std::nullopt,
         {{Kind::error, "HTTP status 500"},
          {Kind::message, "HTTP status 500\nMessage: \nSentry Error ID: {first id}"}}},
        {"capture without a message",
         [&] { Logger::capture(error, std::nullopt); },
         std::nullopt,
         {{Kind::error, "HTTP status 500"}}},
        {"capture optional error, message only",
         [] { Logger::capture(std::optional<ReportedError>(), QString("[HexId] Could not get random bytes")); },
         std::nullopt,
         {{Kind::message, "[HexId] Could not get random bytes"}}},
        {"capture optional error, neither",
         [] { Logger::capture(std::optional<ReportedError>(), std::nullopt); },
         std::nullopt,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both captures are cleared per case so each case is checked only against its own output.
        log_.sink().clear();
        crash_.recorder().clear();
        c.call();

        const auto records = log_.records();
        // ASSERT rather than EXPECT, so records[0] is never read when no line was written.
        ASSERT_EQ(records.size(), c.line ? 1u : 0u);
        if (c.line) {
            EXPECT_EQ(records[0].subsystem, bundleId);
            EXPECT_EQ(records[0].category, c.line->category);
            EXPECT_EQ(records[0].level, c.line->level);
            EXPECT_EQ(records[0].message, c.line->message);
        }
        const auto events = crash_.events();
        // Stops before the loop indexes c.events past its end when the counts differ.
        ASSERT_EQ(events.size(), c.events.size());
        for (size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].kind, c.events[i].kind) << i;
            if (events[i].kind == Kind::error) {
                EXPECT_EQ(events[i].error.typeName, error.typeName);
                EXPECT_EQ(events[i].error.description, c.events[i].text);
            } else {
                QString expected = c.events[i].text;
                // The message event quotes the id of the error event sent just before it. That id
                // is only known at run time, so the placeholder is filled from events[0].
                expected.replace("{first id}", events[0].id);
                EXPECT_EQ(events[i].message, expected);
            }
        }
    }
}

// The threadsafe style re-runs the test binary for the dying child. setMain inside the block
// therefore changes only the child's bundle and never the parent's.
TEST(LoggerDeathTest, AProgramWithoutABundleIdentifierStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            platform::Bundle::setMain(platform::Bundle("/x", {}));
            Logger::log(LogCategory::ui, LogType::info, "never written");
        },
        "Bundle Required");
}

// ---- Secrets ------------------------------------------------------------------------------------

namespace {

// What a request layer's error looks like: a kind for the text, and the server's answer kept for
// the caller (it may hold credentials).
struct RequestFailure {
    // Only this field reaches the text form; the body is kept for callers and may hold a token.
    int status;
    QByteArray responseBody;
};
// Builds the text from the status alone, e.g. 401 gives "HTTP status 401", so the body never
// enters a message or description.
QString toString(const RequestFailure& failure) { return QStringLiteral("HTTP status %1").arg(failure.status); }

template <class T>
concept Reportable = requires(const T& value) {
    platform::crash::reportedError(value, "T");
};
template <class T>
concept Printable = requires(QDebug debug, const T& value) {
    debug << value;
};

using platform::crypto::SecretBytes;
using platform::crypto::SymmetricKey;

// Secrets have no text of their own, so they cannot be logged or reported by accident.
static_assert(!std::is_constructible_v<QString, const SecretBytes&>);
static_assert(!std::is_convertible_v<const SecretBytes&, QByteArray>);
static_assert(!std::is_convertible_v<const SecretBytes&, QByteArrayView>);
static_assert(!Printable<SecretBytes> && !Printable<SymmetricKey>);
static_assert(!Reportable<SecretBytes> && !Reportable<SymmetricKey>);
// Positive checks: without them, a concept that never compiled for any type would make the
// negative asserts above pass for the wrong reason.
static_assert(Reportable<RequestFailure> && Reportable<platform::crypto::CryptoError>);

}  // namespace

// Uses a real HttpCrashReporter posting to a fake collector. It feeds the token through failed
// decryption and a failed request, then searches every log message and every request body and
// header for the secrets in several encodings.
TEST_F(LoggerTest, KeysAndTokensReachNeitherTheLogNorTheReporter) {
    using namespace platform::crypto;
    const SymmetricKey key = SymmetricKey::generate();
    const SymmetricKey otherKey = SymmetricKey::generate();
    // The token's tail is random hex, so a match in the output can only come from this token.
    const SecretBytes token(QByteArray("ya29.a0Af-") + SymmetricKey::generate(128).bytes().toByteArray().toHex());
    // Where a token sits in a running program: its environment and the payloads it handles.
    qputenv("KORVI_TEST_ACCESS_TOKEN", token.toByteArray());

    testsupport::FakeCollector collector;
    platform::crash::CrashReporterOptions options;
    options.dsn = collector.dsn("0123456789abcdef0123456789abcdef", "7");
    auto live = std::make_shared<platform::crash::HttpCrashReporter>(options);
    // The reporter current before the swap is kept and restored after the flush, so later tests
    // report to it again.
    const auto recorder = platform::crash::currentShared();
    platform::crash::setCurrent(live);

    // A reply holding the token, opened with the wrong key.
    const auto sealed = aesgcm::sealCombined(key, "{\"accessToken\":\"" + token.toByteArray() + "\"}");
    ASSERT_TRUE(sealed);
    // Opening with a different key must fail. This drives the error path while the sealed payload
    // holds the token.
    const auto opened = aesgcm::openCombined(otherKey, *sealed);
    ASSERT_FALSE(opened);
    const auto cryptoError = platform::crash::reportedError(opened.error(), "CryptoError");
    Logger::log(LogCategory::server, LogType::error,
                QString("[MessageHelper] Could not open the reply: " + toString(opened.error())), cryptoError);
    // Both this capture and the error log above produce an error event followed by a message
    // event.
    Logger::capture(cryptoError, QString("[ScanQRReducer] Could not decrypt payload - " + toString(opened.error())));

    // A request that failed after the server echoed the token back.
    const RequestFailure failure{401, "{\"error\":\"expired\",\"token\":\"" + token.toByteArray() + "\"}"};
    Logger::log(LogCategory::server, LogType::error, QString("Request failed: " + toString(failure)),
                platform::crash::reportedError(failure, "RequestError"));
    // A debug line states only the key's bit count. Debug is never reported, so this adds a log
    // line and no request.
    Logger::log(LogCategory::businessRule, LogType::debug, QStringLiteral("Key of %1 bits stored").arg(key.bitCount()));

    // Flushing first ensures every request has reached the collector before it is read. ASSERT
    // stops the test from checking a partial set.
    ASSERT_TRUE(live->flush(10s));
    platform::crash::setCurrent(recorder);
    qunsetenv("KORVI_TEST_ACCESS_TOKEN");

    QByteArrayList everything;
    for (const auto& record : log_.records()) everything << record.message.toUtf8();
    for (const auto& request : collector.requests()) {
        everything << request.body;
        for (const QString& value : request.headers) everything << value.toUtf8();
    }
    // Three lines: the two error logs and the debug log. capture writes none.
    ASSERT_EQ(log_.records().size(), 3u);
    ASSERT_EQ(collector.requests().size(), 6u);  // two errors with messages, two captures each

    // Covers the raw token plus each key's byte forms likely to appear in text: hex in both cases,
    // standard Base64 and URL-safe Base64 without padding.
    const QByteArray secretForms[] = {
        token.toByteArray(),
        key.bytes().toByteArray().toHex(),
        key.bytes().toByteArray().toHex().toUpper(),
        base64Encode(key.bytes().view()),
        key.bytes().toByteArray().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals),
        otherKey.bytes().toByteArray().toHex(),
        base64Encode(otherKey.bytes().view()),
    };
    // Every collected text is checked against every secret form, and the failing text is printed
    // so the leak can be located.
    for (const QByteArray& text : everything) {
        for (const QByteArray& secret : secretForms) EXPECT_FALSE(text.contains(secret)) << text.toStdString();
    }
    // What was reported is what the callers chose to say.
    const QByteArray description = toString(opened.error()).toUtf8();
    // Positive check: the caller's own description must appear somewhere, so the search cannot
    // pass just because nothing was sent.
    EXPECT_TRUE(std::any_of(everything.begin(), everything.end(),
                            [&](const QByteArray& text) { return text.contains(description); }));
}

}  // namespace logger_test
