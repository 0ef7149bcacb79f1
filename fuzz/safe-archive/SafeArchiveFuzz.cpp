// Feeds the archive reader. The first byte picks how the rest is used:
//   0: the bytes are an archive file as it lies on disk;
//   1: the bytes are the compressed stream, sealed into valid records, so the inflater sees them;
//      when both inflaters (ISA-L's and zlib's) accept a stream, they must give the same plaintext;
//   2: the bytes are plaintext, sealed normally; one byte of the archive (chosen by the input) is
//      then changed, or none when the choice falls outside it, in which case it must open back.
#include <stdlib.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdint>
#include <cstring>

#include "main-app/safe/format/ArchiveStreams.h"
#include "main-app/safe/format/MyFileManager.h"
#include "platform/bundle/Bundle.h"
#include "platform/log/SystemLog.h"

namespace {

struct Fixture {
    QString folder;
    QString archive;
    platform::crypto::SymmetricKey key;

    Fixture() {
        platform::Bundle::setMain(platform::Bundle(QStringLiteral("/fuzz"), {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("fuzz.safe.archive")}}));
        platform::log::SystemLog::setSinks({});
        QByteArray pattern = QFile::encodeName(QDir(QFileInfo(QStringLiteral("/dev/shm")).isDir() ? QStringLiteral("/dev/shm") : QDir::tempPath())
                                                   .filePath(QStringLiteral("safe-archive-fuzz-XXXXXX")));
        if (!::mkdtemp(pattern.data())) abort();
        folder = QFile::decodeName(pattern);
        QDir(folder).mkpath(QStringLiteral("safe"));
        archive = folder + QStringLiteral("/safe/item.archive");
        key = platform::crypto::SymmetricKey::fromBytes(QByteArray(32, '\x42')).value();
    }
    ~Fixture() { QDir(folder).removeRecursively(); }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void write(const QString& path, const char* data, std::size_t size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) abort();
    file.write(data, qint64(size));
}

// Opens the archive with zlib's inflater, through the engine below MyFileManager.
QByteArray openWithZlib(bool* ok) {
    QFile in(fixture().archive), out(fixture().folder + QStringLiteral("/zlib.out"));
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::ReadWrite | QIODevice::Truncate)) abort();
    cindral::archive::Tuning tuning;
    tuning.inflater = cindral::archive::Inflater::zlib;
    *ok = bool(cindral::archive::open(in.handle(), true, out.handle(), fixture().key, tuning));
    out.seek(0);
    return *ok ? out.readAll() : QByteArray();
}

QByteArray openArchive(bool* ok) {
    auto plaintext = cindral::MyFileManager::decrypt(fixture().key, fixture().archive, QStringLiteral("fuzz.bin"));
    *ok = bool(plaintext);
    if (!plaintext) return {};
    QFile file(*plaintext);
    QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    cindral::MyFileManager::removeTemporaryFiles(*plaintext);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Fixture& f = fixture();
    const char* body = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;
    bool ok = false;
    switch (data[0] % 3) {
    case 0:
        write(f.archive, body, length);
        openArchive(&ok);
        break;
    case 1: {
        write(f.folder + QStringLiteral("/stream"), body, length);
        if (!cindral::MyFileManager::encryptStream(f.folder + QStringLiteral("/stream"), f.archive, f.key)) abort();
        const QByteArray opened = openArchive(&ok);
        bool zlibOk = false;
        const QByteArray zlibOpened = openWithZlib(&zlibOk);
        if (ok && zlibOk && opened != zlibOpened) abort();
        break;
    }
    default: {
        if (length < 4) return 0;
        std::uint32_t at;
        std::memcpy(&at, body, 4);
        const QByteArray plaintext(body + 4, qsizetype(length - 4));
        if (!cindral::MyFileManager::encrypt(plaintext, f.key, f.archive, QStringLiteral("fuzz.bin"))) abort();
        QFile file(f.archive);
        if (!file.open(QIODevice::ReadWrite)) abort();
        const bool damage = at < std::uint64_t(file.size());
        if (damage) {
            file.seek(at);
            char byte = 0;
            file.getChar(&byte);
            file.seek(at);
            file.putChar(char(byte ^ 0x01));
        }
        file.close();
        const QByteArray opened = openArchive(&ok);
        if (ok == damage) abort();                 // a changed byte must never open; an untouched archive must
        if (!damage && opened != plaintext) abort();
        break;
    }
    }
    // Nothing may be left in the private temporary area.
    if (!QDir(f.folder + QStringLiteral("/.TemporaryItems")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
        abort();
    return 0;
}
