/*
 * Tests MyFileManager's sealed archive format and the layers under it. An archive is a raw DEFLATE
 * stream cut into 4096-byte chunks, each sealed into a record of at most 4124 bytes, with the
 * nonce in its last 12 bytes. The ArchiveTest fixture gives each test a temporary root with a
 * "safe" folder, a fixed key, a replaced main bundle, and captured logs and crash reports. Tests
 * check its invariants: the exact record layout, round trips over many sizes, and an expected
 * error for each kind of damage. They also require that plaintext never reaches reports, that
 * temporary files and folders stay private and are cleaned up, and that an external Python tool
 * can read and write the format.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <functional>

#include "main-app/safe/format/ArchiveStreams.h"
#include "main-app/safe/format/MyFileManager.h"
#include "platform/bundle/Bundle.h"
#include "platform/crash/CrashReporter.h"
#include "platform/crypto/Random.h"
#include "platform/log/SystemLog.h"
#include "tests/support/TestSupport.h"

namespace my_file_manager_test {  // this file's own names, apart from its unity batch's

using namespace cindral;
using platform::crypto::SymmetricKey;

namespace {

// One sealed record: a 4096-byte chunk of the stream plus 28 bytes of overhead. Only the last
// record may be shorter, with at least 29 bytes for a 1-byte chunk.
constexpr qsizetype recordSize = 4124;

// The bytes are seed, seed+7, seed+14 and so on, wrapping in char. Seeds 1 and 2 therefore give
// two different keys, which the wrong-key test relies on.
SymmetricKey makeKey(char seed) {
    QByteArray bytes(32, Qt::Uninitialized);
    for (int i = 0; i < 32; ++i) bytes[i] = char(seed + i * 7);
    return SymmetricKey::fromBytes(bytes).value();
}

// Seeded, so every run gets the same bytes. They do not compress, so the compressor stores them in
// stored blocks.
QByteArray randomBytes(qsizetype size, quint32 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qsizetype i = 0; i < size; ++i) bytes[i] = char(generator.generate() & 0xff);
    return bytes;
}

// Text-like data that compresses well but not trivially.
QByteArray text(qsizetype size, quint32 seed) {
    static const char* words[] = {"safe ", "archive ", "record ", "phone ", "key ", "folder ", "manifest\n",
                                  "Cindral ", "stream ", "nonce ", "the ", "of ", "2024 ", "report.pdf "};
    QRandomGenerator generator(seed);
    QByteArray out;
    // The extra 16 bytes cover the overshoot of the last word appended, which is at most 10 bytes,
    // since the longest word is "report.pdf " at 11 bytes. truncate then cuts the data to exactly
    // size.
    out.reserve(size + 16);
    while (out.size() < size) out += words[generator.bounded(int(std::size(words)))];
    out.truncate(size);
    return out;
}

// An empty result stands both for a file that cannot be opened and for an empty file.
QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// An ASSERT failure here leaves only this helper. The calling test goes on, but the failure is
// still recorded.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QList<QByteArray> recordsOf(const QByteArray& archive) {
    QList<QByteArray> records;
    // Splits an archive into records by position alone. For example, 4153 bytes give one 4124-byte
    // record and one 29-byte record.
    for (qsizetype offset = 0; offset < archive.size(); offset += recordSize) records << archive.mid(offset, recordSize);
    return records;
}

// The raw DEFLATE stream inside an archive, opened record by record.
QByteArray streamOf(const QByteArray& archive, const SymmetricKey& key) {
    QByteArray stream;
    for (const QByteArray& record : recordsOf(archive)) {
        auto chunk = MyFileManager::openChunk(record, key);
        // Any record that fails to open gives an empty result. A real stream is never empty (even
        // empty input gives 2 bytes), so empty here always means a failure.
        if (!chunk) return {};
        stream += *chunk;
    }
    return stream;
}

// Builds the fixture's layout: root holds "safe", and the private temporary area ".TemporaryItems"
// is created beside it, in root.
class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The main bundle is global state. It is swapped for one with a test identifier and
        // restored in TearDown, so later tests see the original.
        previousBundle = platform::Bundle::main();
        platform::Bundle::setMain(platform::Bundle(QStringLiteral("/x"), {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("test.safe.format")}}));
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("safe")));
        safe = root.filePath(QStringLiteral("safe"));
    }

    void TearDown() override { platform::Bundle::setMain(previousBundle); }

    QString inSafe(const QString& name) const { return QDir(safe).filePath(name); }

    // Every file below the test's folder, hidden ones included, relative to it.
    QStringList allFiles() const {
        QStringList files;
        // QDir::Hidden and QDir::System make leftovers in the hidden temporary area, and symlinks,
        // show up in the listing.
        QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) files << QDir(root.path()).relativeFilePath(it.next());
        files.sort();
        return files;
    }

    // Folders inside the private temporary area (emptied folders must not pile up either).
    QStringList temporaryFolders() const {
        // Files left in temporary folders already show up in allFiles, but empty folders do not,
        // so they are checked here.
        return QDir(root.filePath(QStringLiteral(".TemporaryItems")))
            .entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // The expected list is sorted here, so callers may give it in any order.
    void expectOnlyFiles(const QStringList& expected) {
        QStringList sorted = expected;
        sorted.sort();
        EXPECT_EQ(allFiles(), sorted);
        EXPECT_TRUE(temporaryFolders().isEmpty()) << temporaryFolders().join(QLatin1Char(' ')).toStdString();
    }

    platform::Bundle previousBundle;
    QTemporaryDir root;
    QString safe;
    // Every archive in these tests is sealed under this key unless a test builds another with
    // makeKey.
    SymmetricKey key = makeKey(1);
    // Both scopes collect what the code under test logs and reports during one test. Damage tests
    // clear them after setup, so only the failing call's output is checked.
    platform::log::ScopedLogCapture logs;
    platform::crash::ScopedCrashRecorder crashes;
};

// ---- round trips over sizes ----

struct SizeCase {
    const char* name;
    std::function<QByteArray()> data;
    // For example, empty input gives 2, and 4091 random bytes give 4096.
    qsizetype streamSize;  // expected length of the compressed stream; -1 when not fixed
};

// gtest prints this name instead of dumping the std::function in the struct.
void PrintTo(const SizeCase& size, std::ostream* os) { *os << size.name; }

class RoundTrip : public ArchiveTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(RoundTrip, SealsIntoRecordsAndOpensBack) {
    const QByteArray plaintext = GetParam().data();
    const QString archive = inSafe(QStringLiteral("item.archive"));
    // Each size is sealed twice, from memory with encrypt and from a file with encryptFile. Both
    // must give the same layout and open back.
    for (bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "encryptFile" : "encrypt");
        if (fromFile) {
            const QString source = root.filePath(QStringLiteral("source.bin"));
            writeAll(source, plaintext);
            ASSERT_TRUE(MyFileManager::encryptFile(source, key, archive, QStringLiteral("report.pdf")));
            QFile::remove(source);
        } else {
            ASSERT_TRUE(MyFileManager::encrypt(plaintext, key, archive, QStringLiteral("report.pdf")));
        }
        const QByteArray sealed = readAll(archive);
        const QList<QByteArray> records = recordsOf(sealed);
        ASSERT_FALSE(records.isEmpty());
        // Every record except the last must be full, so a reader can split the file by position
        // alone.
        for (qsizetype i = 0; i + 1 < records.size(); ++i) {
            EXPECT_EQ(records[i].size(), recordSize);
        }
        // The smallest last record holds 1 stream byte plus 28 bytes of overhead.
        EXPECT_GE(records.last().size(), 29);

        const QByteArray stream = streamOf(sealed, key);
        if (GetParam().streamSize >= 0) {
            EXPECT_EQ(stream.size(), GetParam().streamSize);
        }
        // One record per started 4096-byte chunk of the stream. For example, a 4097-byte stream
        // gives (4097+4095)/4096 = 2 records.
        EXPECT_EQ(records.size(), (stream.size() + 4095) / 4096);

        // decrypt writes the plaintext to a temporary file named by the decompressed rule, and the
        // caller must remove it with removeTemporaryFiles.
        auto opened = MyFileManager::decrypt(key, archive, QStringLiteral("report.pdf"));
        ASSERT_TRUE(opened);
        EXPECT_TRUE(QFileInfo(*opened).fileName() == QStringLiteral("report-decompress.pdf"));
        EXPECT_TRUE(readAll(*opened) == plaintext);
        MyFileManager::removeTemporaryFiles(*opened);

        const QString exported = root.filePath(QStringLiteral("exported.pdf"));
        ASSERT_TRUE(MyFileManager::decryptFile(key, archive, exported, QStringLiteral("report.pdf")));
        EXPECT_TRUE(readAll(exported) == plaintext);
        QFile::remove(exported);
        // After both ways out, only the archive may remain. The temporary plaintext and its folder
        // must be gone.
        expectOnlyFiles({QStringLiteral("safe/item.archive")});
    }
    EXPECT_TRUE(crashes.events().empty());
}

// Each case is named by its own name string in the test list, instead of by its index.
INSTANTIATE_TEST_SUITE_P(
    Sizes, RoundTrip,
    ::testing::Values(
        // An empty input still gives a stream (an empty final block) and so one record.
        SizeCase{"empty", [] { return QByteArray(); }, 2},
        SizeCase{"oneByte", [] { return QByteArray("x"); }, -1},
        // Random bytes are stored: 5 bytes of block header, so 4091 bytes give a 4096-byte stream.
        SizeCase{"streamOf4096", [] { return randomBytes(4091, 7); }, 4096},
        SizeCase{"streamOf4097", [] { return randomBytes(4092, 8); }, 4097},
        SizeCase{"severalMegabytesOfText", [] { return text(5 * 1024 * 1024 + 123, 9); }, -1},
        SizeCase{"incompressible", [] { return randomBytes(3 * 1024 * 1024 + 77, 10); }, -1},
        SizeCase{"mixedBlocks",
                 [] {
                     QByteArray mixed;
                     for (int i = 0; i < 6; ++i) mixed += i % 2 ? randomBytes(300 * 1024, quint32(i)) : text(300 * 1024, quint32(i));
                     return mixed;
                 },
                 -1}),
    [](const auto& info) { return std::string(info.param.name); });

// Stored blocks make the sizes exact. 4091+5 gives a 4096-byte stream, which is one full record.
// 4092 bytes give 4097, so one more byte spills into a 1+28 = 29-byte record.
TEST_F(ArchiveTest, StreamOf4096BytesIsOneFullRecordAnd4097AddsA29ByteRecord) {
    ASSERT_TRUE(MyFileManager::encrypt(randomBytes(4091, 1), key, inSafe(QStringLiteral("a.archive")), QStringLiteral("a")));
    ASSERT_TRUE(MyFileManager::encrypt(randomBytes(4092, 2), key, inSafe(QStringLiteral("b.archive")), QStringLiteral("b")));
    EXPECT_EQ(QFileInfo(inSafe(QStringLiteral("a.archive"))).size(), 4124);
    EXPECT_EQ(QFileInfo(inSafe(QStringLiteral("b.archive"))).size(), 4124 + 29);
}

TEST_F(ArchiveTest, IncompressibleInputCostsOnlyStoredBlockHeaders) {
    const QByteArray plaintext = randomBytes(2 * 1024 * 1024, 3);
    ASSERT_TRUE(MyFileManager::encrypt(plaintext, key, inSafe(QStringLiteral("r.archive")), QStringLiteral("r")));
    const qsizetype stream = streamOf(readAll(inSafe(QStringLiteral("r.archive"))), key).size();
    // The stream may exceed the input by at most 0.1%: 2,097,152 bytes may grow to at most
    // 2,099,249.
    EXPECT_LE(stream, plaintext.size() + plaintext.size() / 1000);
}

// 600 KiB of random bytes is stored, so the stream is about 614,400 bytes, or about 150 records
// per file and 300 in total. Every record's last 12 bytes must be distinct, so a repeated nonce
// shrinks the set.
TEST_F(ArchiveTest, NoncesAreNeverRepeatedWithinOrAcrossFiles) {
    const QByteArray plaintext = randomBytes(600 * 1024, 4);
    QSet<QByteArray> nonces;
    qsizetype records = 0;
    for (const char* name : {"one.archive", "two.archive"}) {
        ASSERT_TRUE(MyFileManager::encrypt(plaintext, key, inSafe(QString::fromLatin1(name)), QStringLiteral("x")));
        for (const QByteArray& record : recordsOf(readAll(inSafe(QString::fromLatin1(name))))) {
            nonces.insert(record.right(12));
            ++records;
        }
    }
    // Guards against too few records to make the uniqueness check meaningful.
    EXPECT_GT(records, 200);
    EXPECT_EQ(nonces.size(), records);
}

// ---- damaged archives ----

struct Mutation {
    // Each damage case rewrites a good archive and gives the SecureFolderError that decrypt and
    // decryptFile must return. It also gives text that one captured crash message must contain.
    const char* name;
    std::function<QByteArray(const QByteArray&, const QByteArray& other)> apply;
    SecureFolderError expected;
    const char* report;  // text the crash reporter receives ("" for the log line of the decompressor)
};

// Toggles one bit of the byte at the given position, so any authenticated byte fails to verify.
QByteArray flip(QByteArray bytes, qsizetype at) {
    bytes[at] = char(bytes[at] ^ 0x40);
    return bytes;
}

void PrintTo(const Mutation& mutation, std::ostream* os) { *os << mutation.name; }

class Damage : public ArchiveTest, public ::testing::WithParamInterface<Mutation> {};

// Every mutation must fail in both decrypt and decryptFile with the same error, counted as damaged
// content. No output may remain, and the plaintext marker must never appear in crash reports or
// log lines.
TEST_P(Damage, FailsWithTheFormatsErrorAndLeavesNothingBehind) {
    // Distinctive text that compresses to several records.
    const QByteArray marker = "SECRET-PLAINTEXT-MARKER";
    QByteArray plaintext;
    while (plaintext.size() < 150000) plaintext += marker + text(97, quint32(plaintext.size()));
    const QString archive = inSafe(QStringLiteral("item.archive"));
    ASSERT_TRUE(MyFileManager::encrypt(plaintext, key, archive, QStringLiteral("notes.txt")));
    const QByteArray good = readAll(archive);
    // At least four records, so mutations can reach the second, third and fourth records.
    ASSERT_GE(recordsOf(good).size(), 4);
    // Another archive of exactly one full record.
    ASSERT_TRUE(MyFileManager::encrypt(randomBytes(4091, 99), key, inSafe(QStringLiteral("other.archive")), QStringLiteral("o")));
    const QByteArray other = readAll(inSafe(QStringLiteral("other.archive")));
    // A random 4091-byte input is stored as exactly one full record, whose stream is complete and
    // ends in the final block.
    ASSERT_EQ(other.size(), recordSize);
    QFile::remove(inSafe(QStringLiteral("other.archive")));
    // The good archive is replaced by its mutated form before any opening is tried.
    writeAll(archive, GetParam().apply(good, other));
    // Clears what the two encrypt calls recorded, so only reports from the failing opens are
    // counted.
    crashes.recorder().clear();
    logs.sink().clear();

    auto opened = MyFileManager::decrypt(key, archive, QStringLiteral("notes.txt"));
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error() == GetParam().expected) << opened.error().toString().toStdString();
    // isDamagedContent separates a broken file from a machine or file-system failure.
    EXPECT_TRUE(opened.error().isDamagedContent()) << "the file is at fault, not the machine";

    const QString exported = root.filePath(QStringLiteral("exported.txt"));
    auto written = MyFileManager::decryptFile(key, archive, exported, QStringLiteral("notes.txt"));
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error() == GetParam().expected);
    // decryptFile must not leave a partial export when a later record fails.
    EXPECT_FALSE(QFileInfo::exists(exported));
    expectOnlyFiles({QStringLiteral("safe/item.archive")});

    const QString report = QString::fromLatin1(GetParam().report);
    bool reported = false;
    // The marker check covers every crash event. The expected text only has to appear in one
    // message event.
    for (const auto& event : crashes.events()) {
        EXPECT_FALSE(event.message.contains(QString::fromLatin1(marker)));
        if (event.kind == platform::crash::RecordingCrashReporter::Event::Kind::message && event.message.contains(report))
            reported = true;
    }
    EXPECT_TRUE(reported) << "no report containing " << GetParam().report;
    for (const QString& line : logs.messages()) {
        EXPECT_FALSE(line.contains(QString::fromLatin1(marker)));
    }
}

// The cases fall into two groups. A record that fails to authenticate gives
// unableToCreateDecryptionContext: a bit flipped in the second record's last 12 bytes, in its
// body, or 20 bytes before its end; the archive's last byte; or a cut leaving a record of 10 or
// 500 bytes. A 10-byte record is below the 28-byte minimum, so openChunk reports insufficient
// data. When every record opens but the joined stream is wrong, the error is
// unableToCreateFileStream from the decompressor: a cut at a record boundary, no bytes, two
// records swapped, or a record placed after a complete stream. Records open in any order, so only
// the stream shows a swap.
INSTANTIATE_TEST_SUITE_P(
    Mutations, Damage,
    ::testing::Values(
        Mutation{"nonceByte", [](const QByteArray& a, const QByteArray&) { return flip(a, recordSize * 2 - 3); },
                 SecureFolderError::unableToCreateDecryptionContext, "Message: Decryption failed: "},
        Mutation{"ciphertextByte", [](const QByteArray& a, const QByteArray&) { return flip(a, recordSize + 100); },
                 SecureFolderError::unableToCreateDecryptionContext, "Message: Decryption failed: "},
        Mutation{"tagByte", [](const QByteArray& a, const QByteArray&) { return flip(a, recordSize * 2 - 20); },
                 SecureFolderError::unableToCreateDecryptionContext, "Message: Decryption failed: "},
        Mutation{"lastRecordByte", [](const QByteArray& a, const QByteArray&) { return flip(a, a.size() - 1); },
                 SecureFolderError::unableToCreateDecryptionContext, "Message: Decryption failed: "},
        Mutation{"cutInsideRecordBelow28Bytes",
                 [](const QByteArray& a, const QByteArray&) { return a.left(recordSize * 2 + 10); },
                 SecureFolderError::unableToCreateDecryptionContext,
                 "Decryption failed: invalidData(\"Insufficient data for decryption\")"},
        Mutation{"cutInsideRecord", [](const QByteArray& a, const QByteArray&) { return a.left(recordSize * 2 + 500); },
                 SecureFolderError::unableToCreateDecryptionContext, "Message: Decryption failed: "},
        Mutation{"cutAtRecordBoundary", [](const QByteArray& a, const QByteArray&) { return a.left(recordSize * 2); },
                 SecureFolderError::unableToCreateFileStream, "Error occurred during encoding: "},
        Mutation{"zeroBytes", [](const QByteArray&, const QByteArray&) { return QByteArray(); },
                 SecureFolderError::unableToCreateFileStream, "Error occurred during encoding: "},
        Mutation{"swapTwoRecords",
                 [](const QByteArray& a, const QByteArray&) {
                     // Swaps the first two records and keeps the rest in place.
                     return a.mid(recordSize, recordSize) + a.left(recordSize) + a.mid(recordSize * 2);
                 },
                 SecureFolderError::unableToCreateFileStream, "Error occurred during encoding: "},
        // A record of another archive under the same key opens, but follows the final block.
        Mutation{"recordAppendedToAnotherArchive",
                 [](const QByteArray& a, const QByteArray& o) { return o + a.left(recordSize); },
                 SecureFolderError::unableToCreateFileStream, "Error occurred during encoding: "},
        // A damaged stream early on does not hide a record that fails later.
        Mutation{"swapThenFlipLaterRecord",
                 [](const QByteArray& a, const QByteArray&) {
                     // Adds a flipped byte 5 bytes into the fourth record. The decryption error is
                     // expected even though the stream already breaks at the swap.
                     return flip(a.mid(recordSize, recordSize) + a.left(recordSize) + a.mid(recordSize * 2), recordSize * 3 + 5);
                 },
                 SecureFolderError::unableToCreateDecryptionContext, "Message: Decryption failed: "}),
    [](const auto& info) { return std::string(info.param.name); });

// The first record already fails under the other key, and no temporary file or folder remains.
TEST_F(ArchiveTest, WrongKeyFailsToOpenTheFirstRecord) {
    const QString archive = inSafe(QStringLiteral("m.archive"));
    ASSERT_TRUE(MyFileManager::encrypt(text(10000, 5), key, archive, QStringLiteral("manifest.archive")));
    auto opened = MyFileManager::decrypt(makeKey(2), archive, QStringLiteral("manifest.archive"));
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error() == SecureFolderError::unableToCreateDecryptionContext);
    expectOnlyFiles({QStringLiteral("safe/m.archive")});
}

// ---- encrypt and decryptFile around the destination ----

TEST_F(ArchiveTest, EncryptReplacesAnExistingArchive) {
    // Sealing over an existing archive must replace it, so only the second content opens back.
    const QString archive = inSafe(QStringLiteral("manifest.archive"));
    ASSERT_TRUE(MyFileManager::encrypt(QByteArray("first"), key, archive, QStringLiteral("manifest.archive")));
    ASSERT_TRUE(MyFileManager::encrypt(QByteArray("second"), key, archive, QStringLiteral("manifest.archive")));
    auto opened = MyFileManager::decrypt(key, archive, QStringLiteral("manifest.archive"));
    ASSERT_TRUE(opened);
    EXPECT_EQ(QFileInfo(*opened).fileName(), QStringLiteral("manifest-decompress.archive"));
    EXPECT_EQ(readAll(*opened), QByteArray("second"));
    MyFileManager::removeTemporaryFiles(*opened);
    expectOnlyFiles({QStringLiteral("safe/manifest.archive")});
}

// The archive keeps its old bytes while sealing fails. The test also requires that no temporary
// leftovers remain and that an encryption failure is reported to the crash reporter.
TEST_F(ArchiveTest, FailedSealingKeepsTheOldArchiveAndReportsIt) {
    const QString archive = inSafe(QStringLiteral("manifest.archive"));
    ASSERT_TRUE(MyFileManager::encrypt(QByteArray("old content"), key, archive, QStringLiteral("manifest.archive")));
    const QByteArray before = readAll(archive);
    {
        // While this scope is alive, the random source fails each request, so sealing cannot get
        // its random bytes. The old source comes back when the scope ends.
        platform::crypto::ScopedRandomSource failing([](unsigned char*, std::size_t) { return false; });
        auto result = MyFileManager::encrypt(text(20000, 1), key, archive, QStringLiteral("manifest.archive"));
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error() == SecureFolderError::unableToCreateFileStream);
    }
    EXPECT_EQ(readAll(archive), before);
    expectOnlyFiles({QStringLiteral("safe/manifest.archive")});
    bool reported = false;
    for (const auto& event : crashes.events()) reported |= event.message.contains(QStringLiteral("Message: Encryption failed: "));
    EXPECT_TRUE(reported);
}

TEST_F(ArchiveTest, EncryptIntoAMissingFolderFailsWithTheFileSystemError) {
    auto result = MyFileManager::encrypt(QByteArray("x"), key, root.filePath(QStringLiteral("nowhere/a.archive")),
                                         QStringLiteral("a"));
    ASSERT_FALSE(result);
    ASSERT_NE(result.error().fileSystemError(), nullptr);
    // The error carries the errno from the file system, so callers can tell a missing folder from
    // damaged content.
    EXPECT_EQ(result.error().fileSystemError()->code, ENOENT);
    expectOnlyFiles({});
}

TEST_F(ArchiveTest, EncryptFileOfASourceThatCannotBeOpenedFailsWithTheFileSystemError) {
    auto result = MyFileManager::encryptFile(root.filePath(QStringLiteral("gone.bin")), key, inSafe(QStringLiteral("a.archive")),
                                             QStringLiteral("gone.bin"));
    ASSERT_FALSE(result);
    ASSERT_NE(result.error().fileSystemError(), nullptr) << result.error().toString().toStdString();
    // The failing operation is recorded as "open" with ENOENT, and it does not count as damaged
    // content.
    EXPECT_EQ(result.error().fileSystemError()->operation, QStringLiteral("open"));
    EXPECT_EQ(result.error().fileSystemError()->code, ENOENT);
    EXPECT_FALSE(result.error().isDamagedContent());
    expectOnlyFiles({});
}

// A file that becomes shorter while it is sealed (written to by another program meanwhile) is
// reported as what happened, not as an input/output error; nothing is left behind.
TEST_F(ArchiveTest, EncryptFileOfASourceThatShrinksWhileReadSaysTheFileChanged) {
    const QString source = root.filePath(QStringLiteral("log.bin"));
    // More blocks than the workers read ahead of the first one written out, however many there are.
    writeAll(source, text(24 << 20, 11));
    bool truncated = false;
    // encryptFile calls the callback while it seals. The first call cuts the source to 1024 bytes,
    // and every call returns true, so the run is not cancelled.
    auto result = MyFileManager::encryptFile(source, key, inSafe(QStringLiteral("a.archive")),
                                             QStringLiteral("log.bin"), [&] {
                                                 // QFile::resize is tried until it succeeds once,
                                                 // then never again.
                                                 if (!truncated) truncated = QFile::resize(source, 1024);
                                                 return true;
                                             });
    ASSERT_TRUE(truncated);
    ASSERT_FALSE(result);
    const FileSystemError* error = result.error().fileSystemError();
    ASSERT_NE(error, nullptr) << result.error().toString().toStdString();
    EXPECT_EQ(error->description(), QStringLiteral("read: The file changed while it was read"));
    EXPECT_FALSE(result.error().isDamagedContent());
    EXPECT_FALSE(result.error().isCancelled());
    // Only the source remains: no archive and no temporary files.
    expectOnlyFiles({QStringLiteral("log.bin")});
}

TEST_F(ArchiveTest, DecryptFileOfAMissingArchiveCreatesNothing) {
    auto result = MyFileManager::decryptFile(key, inSafe(QStringLiteral("missing.archive")), root.filePath(QStringLiteral("out")),
                                             QStringLiteral("out"));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error() == SecureFolderError::archiveFileNotFound);
    // A missing archive is found before the temporary area is made, so even ".TemporaryItems" is
    // not created.
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral(".TemporaryItems"))));
    expectOnlyFiles({});
}

TEST_F(ArchiveTest, DecryptFileNeverReplacesAnExistingFile) {
    const QString archive = inSafe(QStringLiteral("a.archive"));
    ASSERT_TRUE(MyFileManager::encrypt(QByteArray("from the safe"), key, archive, QStringLiteral("a.txt")));
    const QString destination = root.filePath(QStringLiteral("a.txt"));
    writeAll(destination, "already here");
    auto result = MyFileManager::decryptFile(key, archive, destination, QStringLiteral("a.txt"));
    ASSERT_FALSE(result);
    ASSERT_NE(result.error().fileSystemError(), nullptr);
    // The export fails with EEXIST, and the existing file keeps its bytes.
    EXPECT_EQ(result.error().fileSystemError()->code, EEXIST);
    EXPECT_EQ(readAll(destination), QByteArray("already here"));
    expectOnlyFiles({QStringLiteral("a.txt"), QStringLiteral("safe/a.archive")});
}

// ---- temporaries ----

TEST(TemporaryFileName, FollowsTheNamingRule) {
    struct Case {
        const char* name;
        TemporaryFileMode mode;
        const char* expected;
    };
    // The rule these cases show: for compressed, decompressed and decrypted modes, the dots in the
    // part before the last dot are removed, then "-compress", "-decompress" or "-decrypt" is
    // added, then "." and the last part. A name without a dot is all last part, so "README"
    // becomes "-compress.README". Encrypted mode adds no tag, so "report.pdf" stays as it is.
    const Case cases[] = {
        {"report.pdf", TemporaryFileMode::compressed, "report-compress.pdf"},
        {"report.pdf", TemporaryFileMode::encrypted, "report.pdf"},
        {"report.final.pdf", TemporaryFileMode::compressed, "reportfinal-compress.pdf"},
        {"README", TemporaryFileMode::compressed, "-compress.README"},
        {"README", TemporaryFileMode::encrypted, ".README"},
        {"manifest.archive", TemporaryFileMode::decompressed, "manifest-decompress.archive"},
        {"a.b.c", TemporaryFileMode::compressed, "ab-compress.c"},
        {"name", TemporaryFileMode::decrypted, "-decrypt.name"},
        {"a.", TemporaryFileMode::compressed, "a-compress."},
        {"", TemporaryFileMode::compressed, "-compress."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MyFileManager::temporaryFileName(QString::fromUtf8(c.name), c.mode), QString::fromUtf8(c.expected))
            << c.name;
    }
}

TEST_F(ArchiveTest, TemporaryLocationsArePrivateFreshAndOnTheSafesVolume) {
    const QString reference = inSafe(QStringLiteral("manifest.archive"));
    // Two calls with the same arguments must get different folders, each holding a file with the
    // same temporary name.
    auto first = MyFileManager::temporaryURL(reference, TemporaryFileMode::decompressed, QStringLiteral("manifest.archive"));
    auto second = MyFileManager::temporaryURL(reference, TemporaryFileMode::decompressed, QStringLiteral("manifest.archive"));
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(QFileInfo(*first).absolutePath(), QFileInfo(*second).absolutePath());
    EXPECT_EQ(QFileInfo(*first).fileName(), QStringLiteral("manifest-decompress.archive"));
    // Beside the safe's folder, never inside it, and never in a shared folder.
    EXPECT_FALSE(QFileInfo(*first).absoluteFilePath().startsWith(safe + QLatin1Char('/')));
    EXPECT_TRUE(QFileInfo(*first).absoluteFilePath().startsWith(root.path() + QLatin1Char('/')));
    // Both the temporary area and each folder in it must have mode 0700. The folder must also be
    // on the safe's device, so a file can be renamed from it into the safe.
    struct stat folder {}, safeStat {}, area {};
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(*first).absolutePath()).constData(), &folder), 0);
    ASSERT_EQ(::stat(QFile::encodeName(root.filePath(QStringLiteral(".TemporaryItems"))).constData(), &area), 0);
    ASSERT_EQ(::stat(QFile::encodeName(safe).constData(), &safeStat), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(area.st_mode & 0777, 0700u);
    EXPECT_EQ(folder.st_dev, safeStat.st_dev);

    // removeTemporaryFiles takes several paths, and the folders it empties must go too, since
    // expectOnlyFiles finds nothing afterwards.
    writeAll(*first, "a");
    writeAll(*second, "b");
    MyFileManager::removeTemporaryFiles(*first, *second);
    expectOnlyFiles({});
    EXPECT_TRUE(crashes.events().empty());
}

TEST_F(ArchiveTest, FailuresOfTheMachineAreNotDamagedContent) {
    const QString archive = inSafe(QStringLiteral("m.archive"));
    ASSERT_TRUE(MyFileManager::encrypt(text(10000, 5), key, archive, QStringLiteral("m")));
    // No place for the plaintext: a file where the private temporary folders go.
    for (const QString& blocked :
         {root.filePath(QStringLiteral(".TemporaryItems")), inSafe(QStringLiteral(".TemporaryItems"))}) {
        // Both places are turned into plain files, so no temporary folder can be made under
        // either.
        QDir(blocked).removeRecursively();
        writeAll(blocked, "not a folder");
    }
    auto noRoom = MyFileManager::decrypt(key, archive, QStringLiteral("m"));
    ASSERT_FALSE(noRoom);
    // The failure carries a file-system error and is not counted as damaged content.
    EXPECT_TRUE(noRoom.error().fileSystemError());
    EXPECT_FALSE(noRoom.error().isDamagedContent());
    QFile::remove(root.filePath(QStringLiteral(".TemporaryItems")));
    QFile::remove(inSafe(QStringLiteral(".TemporaryItems")));
    // A folder in the archive's place cannot be read.
    const QString folder = inSafe(QStringLiteral("folder.archive"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Opening a folder as the archive fails without counting as damaged content, like the folder
    // case in the legacy test.
    auto unreadable = MyFileManager::decrypt(key, folder, QStringLiteral("m"));
    ASSERT_FALSE(unreadable);
    EXPECT_FALSE(unreadable.error().isDamagedContent());
    // The same archive under the right key opens.
    auto plain = MyFileManager::decrypt(key, archive, QStringLiteral("m"));
    ASSERT_TRUE(plain);
    MyFileManager::removeTemporaryFiles(*plain);
}

TEST_F(ArchiveTest, TheSweepRemovesOnlyLeftoversOfTemporaryFiles) {
    const QString area = root.filePath(QStringLiteral(".TemporaryItems"));
    // Work still going on in this process: its folder stays.
    auto inUse = MyFileManager::temporaryURL(inSafe(QStringLiteral("a.archive")), TemporaryFileMode::decompressed,
                                             QStringLiteral("a"));
    ASSERT_TRUE(inUse);
    writeAll(*inUse, "plaintext still being written");
    // What a killed run left: a folder with plaintext, one with a nested folder, and one holding
    // a link to a file outside, which must survive.
    const QString outside = root.filePath(QStringLiteral("outside.txt"));
    writeAll(outside, "not ours");
    for (const QString& leftover :
         {QStringLiteral("Ab12Cd"), QStringLiteral("Ef34Gh/deeper"), QStringLiteral("Ij56Kl")})
        ASSERT_TRUE(QDir(area).mkpath(leftover));
    writeAll(QDir(area).filePath(QStringLiteral("Ab12Cd/notes-decompress.txt")), QByteArray(3 << 20, 'p'));
    writeAll(QDir(area).filePath(QStringLiteral("Ef34Gh/deeper/x")), "p");
    ASSERT_TRUE(QFile::link(outside, QDir(area).filePath(QStringLiteral("Ij56Kl/link"))));
    // Not folders made for temporary files: left alone.
    writeAll(QDir(area).filePath(QStringLiteral("stray-file")), "s");
    ASSERT_TRUE(QFile::link(root.path(), QDir(area).filePath(QStringLiteral("link-to-root"))));

    // Three leftover folders are removed: one with a 3 MiB file, one with a nested folder, and one
    // with a link whose target outside is kept. The folder in use by this process, the stray file
    // and the link to root are left alone.
    EXPECT_EQ(MyFileManager::sweepTemporaryItems(safe), 3);
    QStringList left = QDir(area).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    left.sort();
    // The folder in use is known only by the path temporaryURL returned, so its name is taken from
    // that path.
    QStringList expected{QFileInfo(QFileInfo(*inUse).absolutePath()).fileName(), QStringLiteral("link-to-root"),
                         QStringLiteral("stray-file")};
    expected.sort();  // the folder in use has a random name
    EXPECT_EQ(left, expected);
    EXPECT_EQ(readAll(outside), QByteArray("not ours"));
    EXPECT_EQ(readAll(*inUse), QByteArray("plaintext still being written"));

    // Once its work is done, nothing of it is left either.
    MyFileManager::removeTemporaryFiles(*inUse);
    // After removeTemporaryFiles, its folder is already gone, so a second sweep finds nothing to
    // remove.
    EXPECT_EQ(MyFileManager::sweepTemporaryItems(safe), 0);
    left = QDir(area).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("link-to-root"), QStringLiteral("stray-file")}));
}

TEST_F(ArchiveTest, TheSweepDoesNotFollowALinkedTemporaryArea) {
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir(elsewhere).mkpath(QStringLiteral("Ab12Cd")));
    writeAll(QDir(elsewhere).filePath(QStringLiteral("Ab12Cd/file")), "kept");
    ASSERT_TRUE(QFile::link(elsewhere, root.filePath(QStringLiteral(".TemporaryItems"))));
    // The area itself is a symlink, so the sweep removes nothing, and the folder it points to
    // keeps its file.
    EXPECT_EQ(MyFileManager::sweepTemporaryItems(safe), 0);
    EXPECT_EQ(readAll(QDir(elsewhere).filePath(QStringLiteral("Ab12Cd/file"))), QByteArray("kept"));
}

TEST_F(ArchiveTest, TemporaryNamesStayInsideTheirFolder) {
    // A relative name, "..", and a 300-character name must all land in a fresh folder directly
    // inside ".TemporaryItems". None may escape it or fail.
    for (const QString& name : {QStringLiteral("../../escape"), QStringLiteral(".."), QString(QLatin1Char('x')).repeated(300)}) {
        auto path = MyFileManager::temporaryURL(inSafe(QStringLiteral("a.archive")), TemporaryFileMode::encrypted, name);
        ASSERT_TRUE(path);
        EXPECT_TRUE(QFileInfo(QFileInfo(*path).absolutePath()).absolutePath() == root.filePath(QStringLiteral(".TemporaryItems")));
        writeAll(*path, "x");
        MyFileManager::removeTemporaryFiles(*path);
    }
    expectOnlyFiles({});
}

TEST_F(ArchiveTest, RemovalStopsAtTheFirstFailureAndReportsIt) {
    auto second = MyFileManager::temporaryURL(inSafe(QStringLiteral("a")), TemporaryFileMode::compressed, QStringLiteral("a"));
    ASSERT_TRUE(second);
    writeAll(*second, "kept");
    // The first path never existed. Removal stops there and reports it, so the second file, though
    // temporary, is kept.
    MyFileManager::removeTemporaryFiles(root.filePath(QStringLiteral("never-made")), *second);
    EXPECT_TRUE(QFileInfo::exists(*second));
    ASSERT_FALSE(crashes.events().empty());
    EXPECT_TRUE(crashes.events().back().message.contains(QStringLiteral("Message: Error removing items: ")));
}

// ---- the layers below encrypt and decrypt ----

TEST_F(ArchiveTest, OpenChunkReportsShortAndForgedRecords) {
    // 27 bytes is below the 28-byte record overhead, so the record is rejected before any
    // decryption.
    auto tooShort = MyFileManager::openChunk(QByteArray(27, 'a'), key);
    ASSERT_FALSE(tooShort);
    EXPECT_EQ(toString(tooShort.error()), QStringLiteral("invalidData(\"Insufficient data for decryption\")"));

    ASSERT_TRUE(MyFileManager::encrypt(QByteArray(), key, inSafe(QStringLiteral("e.archive")), QStringLiteral("e")));
    const QByteArray record = readAll(inSafe(QStringLiteral("e.archive")));
    // Empty input gives the 2-byte stream plus 28 bytes of overhead.
    ASSERT_EQ(record.size(), 30);
    auto opened = MyFileManager::openChunk(record, key);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, QByteArray::fromHex("0300"));  // the empty raw DEFLATE stream
    // A record with one flipped bit in its first byte fails authentication instead of giving wrong
    // bytes.
    auto forged = MyFileManager::openChunk(flip(record, 0), key);
    ASSERT_FALSE(forged);
    EXPECT_TRUE(std::holds_alternative<platform::crypto::CryptoError>(forged.error()));
    EXPECT_EQ(std::get<platform::crypto::CryptoError>(forged.error()), platform::crypto::CryptoError::authenticationFailure);
}

TEST_F(ArchiveTest, CipherLayerAndCompressorRoundTripThroughFiles) {
    const QByteArray plaintext = text(700 * 1024, 12) + randomBytes(300 * 1024, 13);
    const QString plain = root.filePath(QStringLiteral("plain")), stream = root.filePath(QStringLiteral("stream")),
                  sealed = root.filePath(QStringLiteral("sealed")), opened = root.filePath(QStringLiteral("opened")),
                  back = root.filePath(QStringLiteral("back"));
    writeAll(plain, plaintext);
    ASSERT_TRUE(Compressor::process(plain, stream, Compressor::Operation::compress));
    ASSERT_TRUE(MyFileManager::encryptStream(stream, sealed, key));
    // For example, a 10,000-byte stream gives 3 records and 10,000 + 84 sealed bytes.
    EXPECT_EQ(QFileInfo(sealed).size(), QFileInfo(stream).size() + 28 * ((QFileInfo(stream).size() + 4095) / 4096));
    ASSERT_TRUE(MyFileManager::decryptStream(sealed, opened, key));
    EXPECT_TRUE(readAll(opened) == readAll(stream));
    ASSERT_TRUE(Compressor::process(opened, back, Compressor::Operation::decompress));
    EXPECT_TRUE(readAll(back) == plaintext);

    // One flipped bit fails decryptStream on its own, before any decompression.
    writeAll(sealed, flip(readAll(sealed), 5000));
    EXPECT_FALSE(MyFileManager::decryptStream(sealed, opened, key));
    // A stream cut to 1000 bytes makes the decompressor fail and log exactly one BUSINESS_RULE
    // line.
    writeAll(opened, readAll(stream).left(1000));
    logs.sink().clear();
    EXPECT_FALSE(Compressor::process(opened, back, Compressor::Operation::decompress));
    ASSERT_EQ(logs.records().size(), 1u);
    EXPECT_TRUE(logs.records()[0].category == QStringLiteral("BUSINESS_RULE"));
    EXPECT_TRUE(logs.records()[0].message.contains(QStringLiteral(" - Error occurred during encoding: ")));
    EXPECT_FALSE(Compressor::process(root.filePath(QStringLiteral("missing")), back, Compressor::Operation::compress));
}

// The parallel compressor's blocks must join into one stream whatever the tuning.
TEST_F(ArchiveTest, EveryTuningGivesAStandardStream) {
    // Text, random and text data mixed, so the parallel blocks include both compressed and stored
    // ones.
    const QByteArray plaintext = text(900 * 1024, 14) + randomBytes(200 * 1024, 15) + text(300 * 1024, 16);
    const QString plain = root.filePath(QStringLiteral("plain"));
    writeAll(plain, plaintext);
    const auto isal = archive::Deflater::fastest;
    // Threads are traced by the first Tuning field. The cases cover one, three and eight threads,
    // with zlib and with the fastest deflater.
    for (archive::Tuning tuning :
         {archive::Tuning{1, 64 * 1024, 6}, archive::Tuning{3, 64 * 1024, 1}, archive::Tuning{8, 100000, 9},
          archive::Tuning{1, 64 * 1024, 6, archive::Inflater::fastest, isal},
          archive::Tuning{3, 100000, 6, archive::Inflater::fastest, isal}}) {
        SCOPED_TRACE(tuning.threads);
        SCOPED_TRACE(tuning.deflater == isal ? "fastest deflater" : "zlib");
        QFile in(plain), out(root.filePath(QStringLiteral("stream")));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(archive::deflateFile(in.handle(), out.handle(), tuning));
        out.close();
        QFile stream(root.filePath(QStringLiteral("stream"))), back(root.filePath(QStringLiteral("back")));
        ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
        ASSERT_TRUE(back.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // zlib's inflater, the stricter reader, takes the stream as one.
        archive::Tuning zlib;
        zlib.inflater = archive::Inflater::zlib;
        // A default Tuning with only the inflater switched to zlib reads what every tuning wrote,
        // and the output must equal the plaintext.
        ASSERT_TRUE(archive::inflateFile(stream.handle(), back.handle(), zlib));
        back.close();
        EXPECT_TRUE(readAll(root.filePath(QStringLiteral("back"))) == plaintext);
    }
}

// ---- an independent implementation reads ours and writes for us ----

class Interop : public ArchiveTest {
protected:
    // The tool takes the key as hex text of its raw bytes.
    QString keyHex() const { return QString::fromLatin1(key.bytes().toByteArray().toHex()); }

    void runTool(const QStringList& arguments) {
        QProcess python;
        // Runs the script named by ARCHIVE_TOOL with the system Python. The run must end normally
        // with exit code 0 within a scaled 60 seconds, and stderr is shown if it fails.
        python.start(testsupport::systemPython(), QStringList{QStringLiteral(ARCHIVE_TOOL)} + arguments);
        ASSERT_TRUE(python.waitForFinished(testsupport::scaledMs(60000)));
        ASSERT_EQ(python.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    }
};

TEST_F(Interop, PythonOpensOurArchives) {
    // Empty input, exactly one full stored record, multi-megabyte text, and random bytes followed
    // by text.
    const QList<QByteArray> inputs = {QByteArray(), randomBytes(4091, 1), text(3 * 1024 * 1024, 2),
                                      randomBytes(1024 * 1024, 3) + text(700 * 1024, 4)};
    for (const QByteArray& plaintext : inputs) {
        SCOPED_TRACE(plaintext.size());
        const QString archive = inSafe(QStringLiteral("x.archive")), out = root.filePath(QStringLiteral("x.out"));
        ASSERT_TRUE(MyFileManager::encrypt(plaintext, key, archive, QStringLiteral("x")));
        runTool({QStringLiteral("open"), keyHex(), archive, out});
        EXPECT_TRUE(readAll(out) == plaintext);
    }
}

TEST_F(Interop, WeOpenArchivesPythonMade) {
    // Each input goes with the compression level passed to the tool: 6, 9 or 0.
    const QList<QPair<QByteArray, int>> inputs = {{QByteArray(), 6}, {text(4 * 1024 * 1024, 5), 6},
                                                  {randomBytes(200 * 1024, 6), 9}, {text(50000, 7), 0}};
    for (const auto& [plaintext, level] : inputs) {
        SCOPED_TRACE(plaintext.size());
        const QString source = root.filePath(QStringLiteral("y.in")), archive = inSafe(QStringLiteral("y.archive"));
        writeAll(source, plaintext);
        // The tool seals with "seal key source archive level", the counterpart of "open key
        // archive out".
        runTool({QStringLiteral("seal"), keyHex(), source, archive, QString::number(level)});
        auto opened = MyFileManager::decrypt(key, archive, QStringLiteral("y"));
        ASSERT_TRUE(opened) << opened.error().toString().toStdString();
        EXPECT_TRUE(readAll(*opened) == plaintext);
        MyFileManager::removeTemporaryFiles(*opened);
        // zlib's inflater, the one a build without ISA-L opens with, reads them too.
        QFile in(archive), out(root.filePath(QStringLiteral("y.zlib")));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        archive::Tuning tuning;
        tuning.inflater = archive::Inflater::zlib;
        // archive::open reads the Python-made archive straight from file handles, with zlib as the
        // inflater.
        ASSERT_TRUE(archive::open(in.handle(), true, out.handle(), key, tuning));
        out.close();
        EXPECT_TRUE(readAll(out.fileName()) == plaintext);
    }
}

}  // namespace

}  // namespace my_file_manager_test
