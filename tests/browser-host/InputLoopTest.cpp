// The reader of the extension's frames, driven through a pipe pair: whatever the stream holds,
// the host answers what is a message, skips what is not and stops at the end of input.
#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <atomic>
#include <thread>

#include "browser-host/BrowserInput.h"
#include "browser-host/KvBrowserHostApp.h"
#include "browser-host/PrimeQRKeychain.h"
#include "common/phone/Framing.h"
#include "platform/deps/Dependencies.h"
#include "platform/dnssd/FakeServiceBrowser.h"
#include "platform/log/SystemLog.h"
#include "tests/browser-host/HostTestSupport.h"

namespace input_loop_test {  // this file's own names, apart from its unity batch's

namespace {

QByteArray header(std::uint32_t length) { return common::frameHeader(length); }

// A request the host answers at once (nothing is paired): GetPairingDataResponse, success false.
QByteArray request(const char* transaction) {
    return common::frame(QByteArray(R"({"transaction":")") + transaction +
                         R"(","rpc":{"type":"GetPairingDataRequest","browser":"safari"}})");
}

int unread(int fd) {
    int count = 0;
    ::ioctl(fd, FIONREAD, &count);
    return count;
}

struct Case {
    const char* name;
    std::vector<QByteArray> writes;        // each written once the host has taken the previous one
    std::vector<std::string> answered;     // transactions of the replies, in any order
    std::vector<std::string> otherFrames;  // rpc types of frames that are not replies to requests
    const char* logLine;                   // a line the case must produce
};

}  // namespace

TEST(HostInputLoop, FramingCasesOverAPipe) {
    const Case cases[] = {
        {"zero length", {header(0) + request("A")}, {"A"}, {}, "[KvBrowserHostApp] Reading input returned nil"},
        {"over the cap",
         {header(host::maximumInputLength + 1) + request("A")},
         {},
         {"ErrorResponse"},
         "[KvBrowserHostApp] Message length 67108865 is larger than the limit of 67108864 bytes"},
        {"length split across reads", {request("A").left(2), request("A").mid(2)}, {"A"}, {}, "[BrowserStreamService] Read byte length: "},
        {"body split across reads", {request("A").left(20), request("A").mid(20)}, {"A"}, {}, "[BrowserStreamService] Read byte length: "},
        {"two frames in one read", {request("A") + request("B")}, {"A", "B"}, {}, "[KvBrowserHostApp] Received message: "},
        {"truncated body",
         {header(100) + R"({"transaction":"A","rpc":{"type":"GetPairingDataRequest","browser":"safari"}})"},
         {},
         {},
         "[KvBrowserHostApp] Input ended inside a message: 77 of 100 bytes arrived"},
        {"invalid UTF-8", {common::frame("{\"transaction\":\"\xff\xfe\",\"rpc\":{}}") + request("B")}, {"B"}, {},
         "[MessageService] Failed to decode request due to error: "},
        {"non-object JSON", {common::frame("[1,2]") + request("B")}, {"B"}, {}, "[MessageService] Failed to decode request due to error: "},
        {"end inside the length", {QByteArray("\x05\x00", 2)}, {}, {}, "[KvBrowserHostApp] Input ended"},
        // Larger than any request can be: read past without being kept, and the stream stays in step.
        {"larger than a request", {header(2u << 20) + QByteArray(2 << 20, '[') + request("B")}, {"B"}, {},
         "[KvBrowserHostApp] Message length 2097152 is larger than the limit of 1048576 bytes; skipped"},
        {"larger than a request, input ends inside it", {header(2u << 20) + QByteArray(5000, '[')}, {}, {},
         "[KvBrowserHostApp] Input ended inside a message: 5000 of 2097152 bytes arrived"},
        // Deeper than any request: refused before anything is built from it.
        {"nested too deep",
         {common::frame(QByteArray(100, '[') + QByteArray(100, ']')) + request("B")},
         {"B"},
         {},
         "[MessageService] Failed to decode request due to error: dataCorrupted(): The message nests deeper than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::DependencyScope scope(platform::DependencyMode::test);
        hosttest::ExtensionOutput output;
        platform::log::ScopedLogCapture capture;
        host::AppState state;
        platform::dnssd::FakeServiceBrowserFactory browsers;
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        bool ended = false;
        {
            host::KvBrowserHostApp app(fds[0], browsers.factory(), state);
            QObject::connect(&app, &host::KvBrowserHostApp::inputEnded, [&] { ended = true; });
            app.start();
            for (size_t i = 0; i < c.writes.size(); ++i) {
                ASSERT_EQ(::write(fds[1], c.writes[i].constData(), size_t(c.writes[i].size())), c.writes[i].size());
                if (i + 1 < c.writes.size()) {
                    ASSERT_TRUE(testsupport::waitUntil([&] { return unread(fds[0]) == 0; }));
                }
            }
            ::close(fds[1]);
            ASSERT_TRUE(testsupport::waitUntil([&] { return ended; }));
            const size_t expected = c.answered.size() + c.otherFrames.size();
            ASSERT_TRUE(output.waitForFrames(expected));
            testsupport::waitUntil([] { return false; }, std::chrono::milliseconds(50));  // nothing more comes
        }
        ::close(fds[0]);

        std::vector<std::string> answered, others;
        for (const auto& frame : output.frames()) {
            if (frame["rpc"]["type"] == "GetPairingDataResponse") {
                EXPECT_EQ(frame["rpc"]["success"], false);
                answered.push_back(frame["transaction"]);
            } else {
                others.push_back(frame["rpc"]["type"]);
            }
        }
        std::sort(answered.begin(), answered.end());
        EXPECT_EQ(answered, c.answered);
        EXPECT_EQ(others, c.otherFrames);
        const QStringList lines = capture.messages();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const QString& line) { return line.startsWith(QString::fromUtf8(c.logLine)); }))
            << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(lines.contains(QStringLiteral("[KvBrowserHostApp] Input ended")));
    }
}

TEST(HostInputLoop, LoggedBodiesHideThePasscode) {
    struct Case {
        QByteArray body;
        QString logged;
    };
    const QByteArray deep = QByteArray(300, '[') + R"({"passcode":"SECRET","config":{"id":"SECRET"}})" + QByteArray(300, ']');
    const Case cases[] = {
        {R"({"rpc":{"name":"N","passcode":"SECRET","clientId":"C"}})", QStringLiteral(R"({"rpc":{"clientId":"C","name":"N","passcode":"<private>"}})")},
        // The key as the parser reads it, however it is escaped.
        {R"({"rpc":{"name":"N","pass\u0063ode":"SECRET"}})", QStringLiteral(R"({"rpc":{"name":"N","passcode":"<private>"}})")},
        // A device configuration sent back by the extension is never logged.
        {R"({"transaction":"T","rpc":{"type":"GetPairingDataResponse","success":true,"config":{"id":"I","keys":{}}}})",
         QStringLiteral(R"({"rpc":{"config":"<private>","success":true,"type":"GetPairingDataResponse"},"transaction":"T"})")},
        {R"([{"authenticationToken":"SECRET","keys":{"client":{"ecdsa":{"private":"SECRET","public":"P"}}}}])",
         QStringLiteral(R"([{"authenticationToken":"<private>","keys":{"client":{"ecdsa":{"private":"<private>","public":"P"}}}}])")},
        // What does not parse as a message shows only its length.
        {R"({"rpc":{"passcode" : "SEC\"RET", "name":)", QStringLiteral("<40 bytes that are not a message>")},
        {R"({"passcode":"SECRET)", QStringLiteral("<19 bytes that are not a message>")},
        {"ab\xff" "c", QStringLiteral("<4 bytes that are not a message>")},
        {"{\"n\":\"\xff\"}", QStringLiteral("<9 bytes that are not a message>")},
        {deep, QStringLiteral("<%1 bytes that are not a message>").arg(deep.size())},
        {R"({"pass\u0063ode":"SECRET)" + QByteArray(400, '['), QStringLiteral("<424 bytes that are not a message>")},
    };
    for (const auto& c : cases) EXPECT_EQ(host::loggableBody(c.body), c.logged) << c.body.left(60).constData();
}

namespace {

// Waits for `done` without turning the event loop, so nothing the reader posts is handled meanwhile.
bool waitWithoutEvents(const std::function<bool()>& done) {
    for (int i = 0; i < 10000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

}  // namespace

TEST(HostInputLoop, TheReaderWaitsWhileReadMessagesWaitForTheMainThread) {
    platform::DependencyScope scope(platform::DependencyMode::test);
    hosttest::ExtensionOutput output;
    platform::log::ScopedLogCapture capture;
    host::AppState state;
    platform::dnssd::FakeServiceBrowserFactory browsers;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Each message is close to the largest a request can be; together far more than may wait.
    constexpr int count = 12;
    const std::string padding(900 * 1024, 'p');
    QByteArray stream;
    for (int i = 0; i < count; ++i)
        stream += common::frame(QByteArray::fromStdString(
            nlohmann::json{{"transaction", QStringLiteral("T%1").arg(i).toStdString()},
                           {"rpc", {{"type", "GetPairingDataRequest"}, {"browser", "safari"}, {"padding", padding}}}}
                .dump()));
    std::atomic<bool> written{false};
    bool ended = false;
    {
        host::KvBrowserHostApp app(fds[0], browsers.factory(), state);
        QObject::connect(&app, &host::KvBrowserHostApp::inputEnded, [&] { ended = true; });
        app.start();
        std::thread writer([&] {
            for (qsizetype at = 0; at < stream.size();) {
                const ssize_t n = ::write(fds[1], stream.constData() + at, size_t(stream.size() - at));
                if (n <= 0) break;
                at += n;
            }
            written = true;
            ::close(fds[1]);
        });
        const QString waiting = QStringLiteral("[KvBrowserHostApp] Waiting for earlier messages to be handled");
        auto received = [&] { return capture.messages().filter(QStringLiteral("[KvBrowserHostApp] Received message: ")).size(); };
        // The main thread takes nothing: the reader stops once enough waits for it.
        EXPECT_TRUE(waitWithoutEvents([&] { return capture.messages().contains(waiting) || written; }));
        EXPECT_TRUE(capture.messages().contains(waiting));
        EXPECT_FALSE(written);
        EXPECT_LE(received(), host::maximumQueuedInput / qsizetype(padding.size()));
        // Once the main thread handles them, the rest follows and every request is answered.
        EXPECT_TRUE(testsupport::waitUntil([&] { return ended; }, std::chrono::seconds(30)));
        writer.join();
        EXPECT_TRUE(output.waitForFrames(count));
    }
    ::close(fds[0]);
    EXPECT_EQ(output.ofType("GetPairingDataResponse").size(), size_t(count));
}

}  // namespace input_loop_test
