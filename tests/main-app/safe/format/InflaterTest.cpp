// Both inflaters behind the archive reader (ISA-L's, when the build has it, and zlib's) must read
// every standard raw DEFLATE stream alike and refuse the same damaged ones, whichever way the
// stream is cut into the pieces they are fed.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <thread>

#include "main-app/safe/format/ArchiveStreams.h"
#include "platform/crypto/SymmetricKey.h"


namespace cindral::archive {
void PrintTo(Inflater inflater, std::ostream* os) { *os << (inflater == Inflater::zlib ? "zlib" : "fastest"); }
}  // namespace cindral::archive

namespace inflater_test {  // this file's own names, apart from its unity batch's

using namespace cindral;

namespace {

// zlib's raw DEFLATE of `data`; with `flushAt`, the first bytes up to it end on a byte boundary
// (a sync flush: an empty stored block) before the rest follows.
QByteArray deflateRaw(const QByteArray& data, int level, qsizetype flushAt = -1) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size())) + 64), Qt::Uninitialized);
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    if (flushAt >= 0) {
        stream.avail_in = uInt(flushAt);
        deflate(&stream, Z_SYNC_FLUSH);
    }
    stream.avail_in = uInt(data.size() - (flushAt >= 0 ? flushAt : 0));
    const int rc = deflate(&stream, Z_FINISH);
    out.truncate(out.size() - qsizetype(stream.avail_out));
    deflateEnd(&stream);
    return rc == Z_STREAM_END ? out : QByteArray();
}

QByteArray words(qsizetype size) {
    static const char* list[] = {"safe ", "archive ", "record ", "phone ", "key ", "folder\n", "the ", "of "};
    QRandomGenerator generator(21);
    QByteArray out;
    while (out.size() < size) out += list[generator.bounded(int(std::size(list)))];
    out.truncate(size);
    return out;
}

QByteArray noise(qsizetype size) {
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator generator(22);
    for (char& c : out) c = char(generator.generate());
    return out;
}

const QByteArray text = words(300 * 1024);
const QByteArray noiseBytes = noise(70 * 1024);
const QByteArray textStream = deflateRaw(text, 6);
const QByteArray storedStream = deflateRaw(noiseBytes, 0);
const QByteArray emptyStream = QByteArray::fromHex("0300");

enum class Outcome { opens, damaged, trailing, truncated };

struct StreamCase {
    const char* name;
    QByteArray stream;
    Outcome outcome;
    QByteArray plaintext;  // for `opens`
};

const StreamCase streamCases[] = {
    {"compressed", textStream, Outcome::opens, text},
    {"stored", storedStream, Outcome::opens, noiseBytes},
    {"empty", emptyStream, Outcome::opens, {}},
    {"syncFlushInside", deflateRaw(text.left(50000), 9, 20001), Outcome::opens, text.left(50000)},
    // The bytes after a compressed final block can sit in the inflater's bit buffer.
    {"byteAfterCompressedEnd", textStream + QByteArray(1, '\0'), Outcome::trailing, {}},
    {"bytesAfterCompressedEnd", textStream + QByteArray("12345678901234567"), Outcome::trailing, {}},
    {"byteAfterStoredEnd", storedStream + QByteArray(1, 'x'), Outcome::trailing, {}},
    {"byteAfterEmptyStream", emptyStream + QByteArray(1, '\x07'), Outcome::trailing, {}},
    {"streamTwice", emptyStream + emptyStream, Outcome::trailing, {}},
    {"nothing", QByteArray(), Outcome::truncated, {}},
    {"cutShort", textStream.left(textStream.size() - 3), Outcome::truncated, {}},
    {"cutAtHalf", storedStream.left(storedStream.size() / 2), Outcome::truncated, {}},
    // A non-final stored block, empty (a sync flush), and no final block after it.
    {"noFinalBlock", QByteArray::fromHex("000000ffff"), Outcome::truncated, {}},
    {"reservedBlockType", QByteArray::fromHex("07000000"), Outcome::damaged, {}},
    {"distanceBeforeTheStart", QByteArray::fromHex("03020000"), Outcome::damaged, {}},
    {"storedLengthsDisagree", QByteArray::fromHex("0105000000") + "abcde", Outcome::damaged, {}},
};

const char* expectedText(Outcome outcome) {
    switch (outcome) {
    case Outcome::opens: return "";
    case Outcome::damaged: return "the compressed data is damaged";
    case Outcome::trailing: return "data follows the end of the compressed stream";
    case Outcome::truncated: return "the compressed stream ends before its final block";
    }
    return "";
}

struct Feed {
    const char* name;
    qsizetype piece;  // 0: from a regular file, read in large blocks
};

const Feed feeds[] = {{"wholeFile", 0}, {"bytes", 1}, {"fiveBytes", 5}, {"records", 4096}};

class InflaterTest : public ::testing::TestWithParam<archive::Inflater> {
protected:
    archive::Tuning tuning() const {
        archive::Tuning tuning;
        tuning.inflater = GetParam();
        return tuning;
    }

    // Inflates `stream` read from a regular file, or from a socket that hands it over in pieces of
    // exactly `piece` bytes; the plaintext is left in `out`.
    archive::Result inflate(const QByteArray& stream, qsizetype piece, QByteArray& out) {
        QFile output(folder.filePath(QStringLiteral("out")));
        EXPECT_TRUE(output.open(QIODevice::ReadWrite | QIODevice::Truncate));
        archive::Result result;
        if (piece == 0) {
            QFile input(folder.filePath(QStringLiteral("in")));
            EXPECT_TRUE(input.open(QIODevice::ReadWrite | QIODevice::Truncate));
            input.write(stream);
            input.seek(0);
            result = archive::inflateFile(input.handle(), output.handle(), tuning());
        } else {
            int pair[2];
            EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
            std::thread writer([&] {
                for (qsizetype at = 0; at < stream.size(); at += piece) {
                    const qsizetype n = std::min(piece, stream.size() - at);
                    if (::send(pair[1], stream.constData() + at, std::size_t(n), MSG_NOSIGNAL) != n) break;
                }
                ::close(pair[1]);
            });
            result = archive::inflateFile(pair[0], output.handle(), tuning());
            ::shutdown(pair[0], SHUT_RD);  // a reader that stopped early releases the writer
            writer.join();
            ::close(pair[0]);
        }
        output.seek(0);
        out = output.readAll();
        return result;
    }

    QTemporaryDir folder;
};

TEST_P(InflaterTest, ReadsAndRefusesStreamsWhateverThePieces) {
    for (const StreamCase& c : streamCases) {
        for (const Feed& feed : feeds) {
            SCOPED_TRACE(std::string(c.name) + " / " + feed.name);
            QByteArray out;
            const archive::Result result = inflate(c.stream, feed.piece, out);
            if (c.outcome == Outcome::opens) {
                ASSERT_TRUE(result) << result.description.toStdString();
                EXPECT_TRUE(out == c.plaintext);
                EXPECT_EQ(result.streamBytes, std::uint64_t(c.stream.size()));
            } else {
                ASSERT_FALSE(result);
                EXPECT_EQ(result.failure, archive::Failure::stream);
                EXPECT_TRUE(result.description.startsWith(QLatin1String(expectedText(c.outcome))))
                    << result.description.toStdString();
            }
        }
    }
}

// The same streams sealed into records and opened the way the safe opens its archives.
TEST_P(InflaterTest, OpensSealedStreams) {
    const auto key = platform::crypto::SymmetricKey::fromBytes(QByteArray(32, '\x3c')).value();
    for (const StreamCase& c : streamCases) {
        SCOPED_TRACE(c.name);
        QFile sealed(folder.filePath(QStringLiteral("sealed"))), opened(folder.filePath(QStringLiteral("opened")));
        ASSERT_TRUE(sealed.open(QIODevice::ReadWrite | QIODevice::Truncate));
        ASSERT_TRUE(opened.open(QIODevice::ReadWrite | QIODevice::Truncate));
        ASSERT_TRUE(archive::seal(archive::Input::memory(c.stream), false, sealed.handle(), key));
        const archive::Result result = archive::open(sealed.handle(), true, opened.handle(), key, tuning());
        opened.seek(0);
        if (c.outcome == Outcome::opens) {
            ASSERT_TRUE(result) << result.description.toStdString();
            EXPECT_TRUE(opened.readAll() == c.plaintext);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.failure, archive::Failure::stream);
            EXPECT_TRUE(result.description.startsWith(QLatin1String(expectedText(c.outcome))))
                << result.description.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Inflaters, InflaterTest, ::testing::Values(archive::Inflater::fastest, archive::Inflater::zlib),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

}  // namespace

}  // namespace inflater_test
