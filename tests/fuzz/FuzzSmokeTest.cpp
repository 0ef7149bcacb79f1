/*
 * Smoke-runs each fuzz target for a few seconds over a small hand-made corpus, so that a target
 * that crashes, leaks, aborts or won't start fails an ordinary test run. Each test makes a
 * temporary folder and writes seeds into it with addSeed. It then hands the folder to runBriefly,
 * which starts the binary found by fuzzer() as a child process and checks its exit and final
 * stats. The seeds are built to reach deep paths in each target: a real encrypted archive,
 * length-framed phone and host streams, and JSON records built from the phoneseeds constants. They
 * also cover edge cases such as overflowing numbers, empty frames and frames over a cap.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "main-app/safe/format/MyFileManager.h"
#include "platform/bundle/Bundle.h"
#include "tests/support/TestSupport.h"

namespace fuzz_smoke_test {  // this file's own names, apart from its unity batch's

namespace {

// The clang build that scripts/test makes next to the main build.
QString fuzzer(const QString& folder, const QString& name) {
    return testsupport::binaryPath(QStringLiteral("fuzz/fuzz/%1/%2").arg(folder, name));
}

// Writes one seed file; libFuzzer reads every file in the corpus folder as one input, so the file
// name is only a label.
void addSeed(const QString& corpus, const QString& name, const QByteArray& bytes) {
    QFile file(QDir(corpus).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Runs a fuzzer over the seeds for a few seconds; a crash, a leak or an abort fails the test.
void runBriefly(const QString& binary, const QString& corpus) {
    ASSERT_TRUE(QFileInfo(binary).isExecutable())
        << "fuzz target not built: " << binary.toStdString() << " (scripts/test builds it with clang)";
    QProcess run;
    // libFuzzer writes its stats and crash reports to stderr, so merging the channels puts them
    // into the output checked below.
    run.setProcessChannelMode(QProcess::MergedChannels);
    // libFuzzer stops at whichever limit it hits first, 4 seconds or 20000 inputs, treats memory
    // use over 1024 MB as a failure, and mutates inputs up to 20000 bytes long; the corpus folder
    // goes last as a positional argument.
    run.start(binary, {QStringLiteral("-max_total_time=4"), QStringLiteral("-runs=20000"), QStringLiteral("-rss_limit_mb=1024"),
                       QStringLiteral("-max_len=20000"), QStringLiteral("-print_final_stats=1"), corpus});
    // The wait is far longer than the 4-second run, so only a fuzzer that hangs or never exits
    // trips this assertion.
    ASSERT_TRUE(run.waitForFinished(testsupport::scaledMs(90000)));
    const QByteArray output = run.readAll();
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    // On a non-zero exit, the last 4000 characters are printed, which is where libFuzzer's report
    // of the failing input ends up.
    EXPECT_EQ(run.exitCode(), 0) << output.right(4000).toStdString();
    // This stat line comes from -print_final_stats=1, so its presence shows the fuzzer got as far
    // as its final report rather than stopping on bad arguments.
    EXPECT_TRUE(output.contains("stat::number_of_executed_units")) << output.right(2000).toStdString();
}

TEST(FuzzSmoke, ArchiveReader) {
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString corpus = work.filePath(QStringLiteral("corpus"));
    ASSERT_TRUE(QDir().mkpath(corpus));
    ASSERT_TRUE(QDir().mkpath(work.filePath(QStringLiteral("safe"))));
    // The main bundle is swapped for a fake with its own identifier only while the seed archive is
    // written.
    const platform::Bundle previous = platform::Bundle::main();
    platform::Bundle::setMain(platform::Bundle(QStringLiteral("/x"), {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("test.fuzz")}}));
    // A real archive under the fuzzer's key (mode 0), a short stream (mode 1) and plaintext (mode 2).
    const auto key = platform::crypto::SymmetricKey::fromBytes(QByteArray(32, '\x42')).value();
    const QString archive = work.filePath(QStringLiteral("safe/seed.archive"));
    ASSERT_TRUE(cindral::MyFileManager::encrypt(QByteArray("a seed for the archive reader, a seed for the archive reader"), key,
                                                archive, QStringLiteral("seed")));
    QFile sealed(archive);
    ASSERT_TRUE(sealed.open(QIODevice::ReadOnly));
    // The mode byte goes in front of the whole sealed file, exactly as encrypt wrote it to disk.
    addSeed(corpus, QStringLiteral("archive"), QByteArray(1, '\0') + sealed.readAll());
    addSeed(corpus, QStringLiteral("stream"), QByteArray(1, '\1') + QByteArray::fromHex("0300"));
    addSeed(corpus, QStringLiteral("plaintext"), QByteArray(1, '\2') + QByteArray::fromHex("ffffffff") + QByteArray("hello hello hello"));
    // The bundle is restored before the fuzzer starts; the fuzzer is a separate process, so only
    // the encrypt call above saw the fake.
    platform::Bundle::setMain(previous);
    runBriefly(fuzzer(QStringLiteral("safe-archive"), QStringLiteral("safe_archive_fuzz")), corpus);
}

TEST(FuzzSmoke, ManifestAndItemDecoders) {
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    // These seeds go straight into work.path(), which serves as the corpus itself, unlike the
    // separate corpus folder in ArchiveReader.
    addSeed(work.path(), QStringLiteral("manifest"),
            R"({"created":"2024-03-05T14:07:09+0100","modified":"2024-03-05T14:07:09+0100","items":[)"
            R"({"id":"8A1B2C3D-0000-4000-8000-000000000001","remoteId":null,"name":"report.pdf","folderPath":"Work/",)"
            R"("rootFolderId":null,"size":12,"created":"2024-03-05T14:07:09+0100","modified":null,"crc":123,"isFolder":false}]})");
    addSeed(work.path(), QStringLiteral("null"), "null");
    // 1e400 is beyond the range of a double, so the decoder has to cope with a number that
    // overflows when parsed.
    addSeed(work.path(), QStringLiteral("overflow"), R"({"items":[],"created":1e400})");
    runBriefly(fuzzer(QStringLiteral("safe-records"), QStringLiteral("safe_records_fuzz")), work.path());
}

namespace phoneseeds {

// Prefixes a 4-byte little-endian length; for a 300-byte body (0x12C), the header is 2C 01 00 00,
// and an empty body gets four zero bytes.
QByteArray framed(const QByteArray& body) {
    const auto length = quint32(body.size());
    QByteArray header(4, '\0');
    for (int i = 0; i < 4; ++i) header[i] = char((length >> (8 * i)) & 0xFF);
    return header + body;
}

// Embedded both in the phone stream's clientMessage and in the host's SendMessageRequest; the "\/"
// in payload is a JSON-escaped slash that the decoders must unescape.
const QByteArray phoneMessage =
    R"({"version":"1.1","transaction":"T","deviceId":"D","ble":false,"publicKey":"cGs=","signature":"c2ln","payload":"a\/b+c=="})";
// Reused by the host replies, the pairing records and the shared pairing item; its "type" and
// "browser" text must stay exactly as written, because SharedPairingItem replaces it verbatim.
const QByteArray deviceConfig =
    R"({"id":"A1","type":"extension","browser":"chrome","name":"Chrome on Linux","authenticationToken":"tok",)"
    R"("localNetworkConfig":{"name":"Phone","passcode":"1234"},"keys":{"client":{"ecdsa":{"public":"cHVi","private":"cHJpdg=="}},)"
    R"("phone":{"ecdh":{"public":"ZGg="},"ecdsa":{"public":"ZHNh"}}}})";

}  // namespace phoneseeds

TEST(FuzzSmoke, PhoneFramingAndMessages) {
    using namespace phoneseeds;
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    // The first byte picks the reader's cap (2^20 here); the rest is the stream.
    addSeed(work.path(), QStringLiteral("stream"),
            QByteArray(1, char(20)) + framed(R"({"version":"1.1","transaction":"T","signature":"s","payload":"p","dataVersionId":"v"})") +
                framed(R"({"initialize":{"clientId":"C"}})") +
                framed(R"({"event":{"type":{"clientMessage":{"messageId":"M","messageData":)" + phoneMessage + "}}}}") +
                framed(R"({"event":{"type":{"unknown":{"json":"{}"}}}})") + framed(R"({"type":"LockedEvent"})") + framed({}) +
                QByteArray::fromHex("0a00"));
    // With a first byte of 4, the cap is 2^4 = 16 bytes, so this 40-byte body is over it. The
    // stream seed above ends with an empty frame and two trailing bytes, too few for a whole
    // length header.
    addSeed(work.path(), QStringLiteral("over the cap"), QByteArray(1, char(4)) + framed(QByteArray(40, 'x')));
    runBriefly(fuzzer(QStringLiteral("phone-frames"), QStringLiteral("phone_frames_fuzz")), work.path());
}

TEST(FuzzSmoke, HostInputAndRpcDecoding) {
    using namespace phoneseeds;
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    // Host seeds start directly with a frame header and have no leading cap byte; an empty frame
    // sits between the first two requests.
    addSeed(work.path(), QStringLiteral("requests"),
            framed(R"({"transaction":"1","rpc":{"type":"GetPairingDataRequest","browser":"chrome"}})") + framed({}) +
                framed(R"({"transaction":"2","rpc":{"type":"SetBrowserRequest","browser":"edge"}})") +
                framed(R"({"transaction":"3","rpc":{"type":"ConnectLocalNetworkRequest","name":"N","passcode":"P","clientId":"C"}})") +
                framed(R"({"transaction":"4","rpc":{"type":"SendMessageRequest","message":)" + phoneMessage + "}}"));
    // A success, a failure, an error and an event, so each kind of reply branch has a seed.
    addSeed(work.path(), QStringLiteral("replies"),
            framed(R"({"transaction":"5","rpc":{"type":"GetPairingDataResponse","success":true,"config":)" + deviceConfig + "}}") +
                framed(R"({"transaction":"6","rpc":{"type":"SendMessageResponse","success":false}})") +
                framed(R"({"transaction":"7","rpc":{"type":"ErrorResponse","message":"m"}})") +
                framed(R"({"transaction":"8","rpc":{"type":"DisconnectedEvent"}})"));
    // Forty unclosed brackets to test nesting, an overflowing number inside an array, and a frame
    // of nothing but whitespace.
    addSeed(work.path(), QStringLiteral("odd"), framed(QByteArray(40, '[')) + framed("[1e400]") + framed(QByteArray(2000, ' ')));
    runBriefly(fuzzer(QStringLiteral("host-input"), QStringLiteral("host_input_fuzz")), work.path());
}

TEST(FuzzSmoke, PairingRecords) {
    using namespace phoneseeds;
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    // Each record shape gets its own seed file, so the target starts with one sample of each.
    addSeed(work.path(), QStringLiteral("config"), deviceConfig);
    addSeed(work.path(), QStringLiteral("payload"),
            R"({"ecdhPublicKey":"ZGg=","ecdsaPublicKey":"ZHNh","localNetworkConfig":{"name":"Phone","passcode":"1234"}})");
    addSeed(work.path(), QStringLiteral("response"), R"({"authenticationToken":"t","pairingPayload":"cA=="})");
    runBriefly(fuzzer(QStringLiteral("pairing-records"), QStringLiteral("pairing_records_fuzz")), work.path());
}

TEST(FuzzSmoke, SharedPairingItem) {
    using namespace phoneseeds;
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    QByteArray cindral = deviceConfig;
    // QByteArray::replace silently does nothing if the pattern is absent, so an edit to
    // deviceConfig's text would leave the "cindral" entry holding the extension config unchanged.
    cindral.replace(R"("type":"extension","browser":"chrome",)", R"("type":"cindral",)");
    addSeed(work.path(), QStringLiteral("item"),
            "{\"cindral\":" + cindral + ",\"extension-chrome\":" + deviceConfig + ",\"extension-chromeX\":" + deviceConfig + "}");
    // An object with no entries at all.
    addSeed(work.path(), QStringLiteral("empty"), "{}");
    runBriefly(fuzzer(QStringLiteral("pairing-item"), QStringLiteral("pairing_item_fuzz")), work.path());
}

}  // namespace

}  // namespace fuzz_smoke_test
