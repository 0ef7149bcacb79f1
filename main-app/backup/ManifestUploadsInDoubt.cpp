#include "main-app/backup/ManifestUploadsInDoubt.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "common/logger/Logger.h"
#include "main-app/account/KeychainClients.h"
#include "main-app/safe/SecureFolderService.h"
#include "platform/core/RegularFile.h"
#include "platform/core/UniqueDescriptor.h"
#include "platform/deps/Dependencies.h"

namespace cindral {

namespace {

using Json = nlohmann::json;
using Since = QHash<QString, qint64>;  // archive id -> ms since the epoch

// Where an earlier version kept the record: the Drive keychain item, this account.
constexpr const char* keychainAccount = "manifestUploads";

std::atomic<std::int64_t> landingBoundMs{60 * 60 * 1000};

// `name` is in doubt since `moment`, unless `since` has it in doubt since a later one already.
void keepLatest(Since& since, const QString& name, qint64 moment) {
    qint64& held = since[name];
    held = std::max(held, moment);
}

void logError(const QString& text) {
    common::Logger::log(common::LogCategory::businessRule, common::LogType::error, text, std::nullopt);
}

// What the record's file holds: the archives in doubt, and the latest moment until which an upload
// in doubt may land, where one was given.
struct Stored {
    Since since;
    std::optional<qint64> mayLandUntil;
};

// What is written: the archives in doubt and the uploads under way, as they were at one moment.
struct Snapshot {
    QString path;
    Since since;
    std::vector<std::pair<qint64, QSet<QString>>> underWay;
    std::optional<qint64> mayLandUntil;
    quint64 generation = 0;  // later snapshots have larger ones
};

// Each archive once, grouped by the moment it is in doubt since.
QByteArray encode(const Snapshot& snapshot) {
    Since since = snapshot.since;
    for (const auto& [sentAt, names] : snapshot.underWay)
        for (const QString& name : names) keepLatest(since, name, sentAt);
    std::map<qint64, std::vector<const QString*>> byMoment;
    for (auto it = since.cbegin(); it != since.cend(); ++it) byMoment[it.value()].push_back(&it.key());
    // Written by hand: a Drive id is plain letters, digits, "-" and "_", and goes in as it is; any
    // other name is escaped as JSON escapes it.
    const auto plain = [](const QString& name) {
        return std::all_of(name.begin(), name.end(), [](QChar c) {
            return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
                   c == u'_';
        });
    };
    QByteArray text;
    text.reserve(since.size() * 40 + 64);
    text += "{\"inDoubtSince\":[";
    bool firstGroup = true;
    for (const auto& [at, names] : byMoment) {
        text += firstGroup ? "" : ",";
        firstGroup = false;
        text += "{\"since\":" + QByteArray::number(at) + ",\"archives\":[";
        bool first = true;
        for (const QString* name : names) {
            text += first ? "" : ",";
            first = false;
            if (plain(*name))
                text += '"' + name->toLatin1() + '"';
            else
                text += QByteArray::fromStdString(Json(name->toStdString()).dump());
        }
        text += "]}";
    }
    text += "]";
    if (snapshot.mayLandUntil) text += ",\"mayLandUntil\":" + QByteArray::number(*snapshot.mayLandUntil);
    text += "}";
    return text;
}

// The writes, one at a time, and the generation of the last one: a write waited for may run before
// one asked for earlier, which then has nothing newer to say and is left out.
QMutex writeLock;
quint64 lastGeneration = 0;     // of the snapshots made, under the record's lock
quint64 writtenGeneration = 0;  // of the last write, under writeLock

// Writes `bytes` as the file at `path` by replacing the path itself: a new file beside it, on disk
// before it takes the path's place (a link there is replaced, never written through), then the
// folder on disk too. A crash leaves the old file or the new one, whole. What failed, if anything.
std::optional<QString> replaceFile(const QString& path, const QByteArray& bytes) {
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = target + ".new";
    const auto create = [&] {
        return ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    };
    int fd = create();
    // What a write that did not finish left there goes (whatever it is: a link goes itself).
    if (fd < 0 && errno == EEXIST && ::unlink(temporary.constData()) == 0) fd = create();
    if (fd < 0) return platform::systemErrorText(errno);
    platform::UniqueDescriptor out(fd);
    const auto failed = [&](int error) {
        out.close();
        ::unlink(temporary.constData());
        return platform::systemErrorText(error);
    };
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t written = ::write(out.get(), bytes.constData() + done, std::size_t(bytes.size() - done));
        if (written < 0) {
            if (errno == EINTR) continue;
            return failed(errno);
        }
        done += written;
    }
    if (::fsync(out.get()) != 0) return failed(errno);
    if (!out.close()) return failed(errno);
    if (::rename(temporary.constData(), target.constData()) != 0) return failed(errno);
    const platform::UniqueDescriptor folder(
        ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid() || ::fsync(folder.get()) != 0) return platform::systemErrorText(errno);
    return std::nullopt;
}

bool write(const Snapshot& snapshot) {
    QMutexLocker lock(&writeLock);
    if (snapshot.generation <= writtenGeneration) return true;
    writtenGeneration = snapshot.generation;
    const std::optional<QString> failure = replaceFile(snapshot.path, encode(snapshot));
    if (!failure) return true;
    logError(QStringLiteral("The record of manifest uploads in doubt could not be stored: ") + snapshot.path +
             QStringLiteral(": ") + *failure);
    return false;
}

// Called on the writer's thread before each write.
QMutex hookLock;
std::function<void()> writeHook;

void beforeWrite() {
    std::function<void()> hook;
    {
        QMutexLocker lock(&hookLock);
        hook = writeHook;
    }
    if (hook) hook();
}

// Each entry of `list` that holds a moment under `at` and names under `names`: those names, in
// doubt since that moment (the latest, for a name given more than once), into `since`. Anything
// else is passed over.
void gather(const Json& list, const char* at, const char* names, Since& since) {
    for (const Json& entry : list) {
        if (!entry.is_object() || !entry.value(at, Json()).is_number_integer() ||
            !entry.value(names, Json()).is_array())
            continue;
        const qint64 moment = entry[at].get<qint64>();
        for (const Json& name : entry[names])
            if (name.is_string()) keepLatest(since, QString::fromStdString(name.get<std::string>()), moment);
    }
}

// Thrown by the parser's callback at a value nested too deeply: the parse ends there.
struct NestedTooDeeply {};

// The record as the file at `path` holds it; none when nothing is there. Anyone may have put
// anything at the path: a link there is not followed, opening a FIFO does not wait for a writer,
// and only a regular file of the record's size is read, once. Anything else, and a file that holds
// no record, counts as an empty record, which is logged with the path and what is wrong there.
std::optional<Stored> readFile(const QString& path) {
    const auto unreadable = [&](const QString& reason) {
        logError(QStringLiteral("The record of manifest uploads in doubt cannot be read: ") + path +
                 QStringLiteral(": ") + reason);
        return Stored{};
    };
    QByteArray data;
    const auto failed = platform::readRegularFile(path, ManifestUploadsInDoubt::maxFileBytes, 64 * 1024,
                                                  [&](QByteArrayView block) { data.append(block); });
    if (failed && failed->error == ENOENT) return std::nullopt;
    if (failed) return unreadable(failed->reason);
    const auto notTooDeep = [](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= ManifestUploadsInDoubt::maxFileDepth)
            throw NestedTooDeeply{};
        return true;
    };
    Json stored;
    try {
        stored = Json::parse(data.constData(), data.constData() + data.size(), notTooDeep, false);
    } catch (const NestedTooDeeply&) {
        return unreadable(QStringLiteral("Nested deeper than ") +
                          QString::number(ManifestUploadsInDoubt::maxFileDepth) + QStringLiteral(" levels"));
    }
    if (!stored.is_object() || !stored.contains("inDoubtSince") || !stored["inDoubtSince"].is_array())
        return unreadable(QStringLiteral("Not a record of manifest uploads in doubt"));
    Stored record;
    gather(stored["inDoubtSince"], "since", "archives", record.since);
    if (const auto until = stored.find("mayLandUntil"); until != stored.end() && until->is_number_integer())
        record.mayLandUntil = until->get<qint64>();
    return record;
}

// The record an earlier version kept in the Drive keychain item: each upload's names, in doubt
// since the moment it holds.
Since readKeychain() {
    Since since;
    const auto store = platform::Dependencies::get<GoogleDriveKeychainKey>().simple;
    if (!store) return since;
    const auto data = store->readData(QString::fromLatin1(keychainAccount));
    if (!data) return since;
    const Json stored = Json::parse(data->constData(), data->constData() + data->size(), nullptr, false);
    if (!stored.is_object() || !stored.contains("uploads") || !stored["uploads"].is_array()) return since;
    gather(stored["uploads"], "inDoubtSince", "names", since);
    return since;
}

// An upload under way, with the names of the uploads under way when it was sent: those may land
// after it, whatever Drive answered them meanwhile.
struct UnderWay {
    ManifestUploadsInDoubt::Upload upload;
    std::vector<QSet<QString>> underWayWhenSent;
};

struct Record {
    QMutex lock;
    std::function<QDateTime()> clock;
    // The record of `path` (none: of no file) is loaded.
    bool loaded = false;
    std::optional<QString> path;
    Since since;
    // No value of `since` is earlier than this (the earliest one left may be later): until this
    // moment is a bound ago, nothing in `since` can have stopped being able to land.
    qint64 earliest = std::numeric_limits<qint64>::max();
    // The latest moment until which an upload in doubt may land; none once an upload sent at or
    // after it was applied. It outlasts what `since` holds: the manifest in Drive may be an older
    // one than the last that went up until a newer one lands after every upload in doubt.
    std::optional<qint64> mayLandUntil;
    std::map<quint64, UnderWay> underWay;
    quint64 lastId = 0;
    QFuture<void> lastWrite;
};

Record& record() {
    static Record instance;
    return instance;
}

// One write at a time, in the order they were asked for; the process ends once the last is done.
QThreadPool& writer() {
    static QThreadPool pool;
    static const bool oneThread = [] {
        pool.setMaxThreadCount(1);
        return true;
    }();
    (void)oneThread;
    return pool;
}

qint64 nowMs(const Record& r) { return (r.clock ? r.clock() : QDateTime::currentDateTimeUtc()).toMSecsSinceEpoch(); }

void scheduleWrite(Record& r) {
    if (!r.path) return;
    Snapshot snapshot{*r.path, r.since, {}, r.mayLandUntil, ++lastGeneration};
    for (const auto& [id, entry] : r.underWay)
        snapshot.underWay.emplace_back(entry.upload.sentAt.toMSecsSinceEpoch(), entry.upload.names);
    r.lastWrite = QtConcurrent::run(&writer(), [snapshot = std::move(snapshot)]() mutable {
        beforeWrite();
        (void)write(snapshot);
        // Let go of what it shares with the record before the write is reported done, so that the
        // next change on the caller's thread does not copy it.
        snapshot = Snapshot{};
    });
}

// The moment by which what can no longer land goes: now, or, while uploads are under way, when the
// first of them was sent. What could land after an upload went stays until Drive answered it.
qint64 dropsBy(const Record& r, qint64 now) {
    qint64 cut = now;
    for (const auto& [id, entry] : r.underWay) cut = std::min(cut, entry.upload.sentAt.toMSecsSinceEpoch());
    return cut;
}

// Drops what can no longer land by `cut`; whether anything went. `dropping`, when given, is told of
// each archive that goes, with the moment it was in doubt since.
bool prune(Record& r, qint64 cut, const std::function<void(const QString&, qint64)>& dropping = {}) {
    const qint64 bound = landingBoundMs.load();
    if (r.since.isEmpty() || r.earliest > cut - bound) return false;
    qint64 earliest = std::numeric_limits<qint64>::max();
    const bool dropped = r.since.removeIf([&](Since::iterator it) {
        if (it.value() + bound <= cut) {
            if (dropping) dropping(it.key(), it.value());
            return true;
        }
        earliest = std::min(earliest, it.value());
        return false;
    }) > 0;
    r.earliest = earliest;
    return dropped;
}

// The earliest moment `since` holds, looked for again.
void findEarliest(Record& r) {
    r.earliest = std::numeric_limits<qint64>::max();
    for (auto it = r.since.cbegin(); it != r.since.cend(); ++it) r.earliest = std::min(r.earliest, it.value());
}

// What was read, as of `now`: a moment later than now counts as now (a clock set back, or a file
// from elsewhere, never keeps an archive for longer than the bound from now), and an upload in
// doubt since a moment may land until the bound after it.
void take(Record& r, Stored stored, qint64 now) {
    const qint64 bound = landingBoundMs.load();
    r.since = std::move(stored.since);
    r.mayLandUntil = stored.mayLandUntil;
    qint64 latest = std::numeric_limits<qint64>::min();
    for (auto it = r.since.begin(); it != r.since.end(); ++it) {
        if (it.value() > now) it.value() = now;
        latest = std::max(latest, it.value());
    }
    if (!r.since.isEmpty()) r.mayLandUntil = std::max(r.mayLandUntil.value_or(latest + bound), latest + bound);
    if (r.mayLandUntil) r.mayLandUntil = std::min(*r.mayLandUntil, now + bound);
    findEarliest(r);
}

// Loads the record of the documents folder in use, when it is not the one in memory. Uploads under
// way belong to the record they were made in.
void load(Record& r, qint64 now) {
    const std::optional<QString> path = ManifestUploadsInDoubt::recordPath();
    if (r.loaded && path == r.path) return;
    // What was asked to be written is on disk before anything is read.
    if (r.lastWrite.isValid()) r.lastWrite.waitForFinished();
    r.loaded = true;
    r.path = path;
    r.since.clear();
    r.earliest = std::numeric_limits<qint64>::max();
    r.mayLandUntil.reset();
    r.underWay.clear();
    if (!path) return;
    if (auto fromFile = readFile(*path)) {
        take(r, std::move(*fromFile), now);
        return;
    }
    // No file yet: what an earlier version kept in the keychain, if anything, moves to the file,
    // and leaves the keychain once the file holds it.
    Since fromKeychain = readKeychain();
    if (fromKeychain.isEmpty()) return;
    take(r, Stored{std::move(fromKeychain), std::nullopt}, now);
    if (write(Snapshot{*path, r.since, {}, r.mayLandUntil, ++lastGeneration}))
        (void)platform::Dependencies::get<GoogleDriveKeychainKey>().simple->removeItem(
            QString::fromLatin1(keychainAccount));
}

// Loads, drops what can no longer land, and writes when that changed anything.
qint64 touch(Record& r) {
    const qint64 now = nowMs(r);
    load(r, now);
    if (prune(r, dropsBy(r, now))) scheduleWrite(r);
    return now;
}

}  // namespace

std::chrono::milliseconds ManifestUploadsInDoubt::landingBound() {
    return std::chrono::milliseconds(landingBoundMs.load());
}

void ManifestUploadsInDoubt::setLandingBound(std::chrono::milliseconds bound) { landingBoundMs.store(bound.count()); }

void ManifestUploadsInDoubt::setClock(std::function<QDateTime()> clock) {
    Record& r = record();
    QMutexLocker lock(&r.lock);
    r.clock = std::move(clock);
}

std::optional<QString> ManifestUploadsInDoubt::recordPath() {
    const auto documents = platform::Dependencies::get<DocumentsDirectoryKey>()();
    if (!documents || documents->isEmpty()) return std::nullopt;
    return QDir(*documents).filePath(QString::fromLatin1(fileName));
}

ManifestUploadsInDoubt::Upload ManifestUploadsInDoubt::sending(const QSet<QString>& names) {
    Record& r = record();
    QMutexLocker lock(&r.lock);
    const qint64 now = touch(r);
    Upload upload{++r.lastId, names, QDateTime::fromMSecsSinceEpoch(now, Qt::UTC)};
    // What is in doubt now could land after this upload: the record keeps it until Drive answered.
    UnderWay entry{upload, {}};
    for (const auto& [id, other] : r.underWay) entry.underWayWhenSent.push_back(other.upload.names);
    r.underWay.emplace(upload.id, std::move(entry));
    scheduleWrite(r);
    return upload;
}

void ManifestUploadsInDoubt::failed(const Upload& upload) {
    Record& r = record();
    QMutexLocker lock(&r.lock);
    const qint64 now = nowMs(r);
    load(r, now);
    r.underWay.erase(upload.id);
    (void)prune(r, dropsBy(r, now));
    // Its names are in doubt from now on, each once, for as long as the latest upload naming them.
    for (const QString& name : upload.names) keepLatest(r.since, name, now);
    if (!upload.names.isEmpty()) r.earliest = std::min(r.earliest, now);
    r.mayLandUntil = std::max(r.mayLandUntil.value_or(now), now + landingBoundMs.load());
    scheduleWrite(r);
}

void ManifestUploadsInDoubt::applied(const Upload& upload, QSet<QString>& names) {
    Record& r = record();
    QMutexLocker lock(&r.lock);
    const qint64 now = nowMs(r);
    load(r, now);
    const qint64 sentAt = upload.sentAt.toMSecsSinceEpoch();
    const qint64 bound = landingBoundMs.load();
    bool changed = false;
    if (const auto found = r.underWay.find(upload.id); found != r.underWay.end()) {
        for (const QSet<QString>& other : found->second.underWayWhenSent) names.unite(other);
        r.underWay.erase(found);
        changed = true;
    }
    // What could land after it went, though it can no longer land now, goes from the record; and
    // what is in doubt now stays.
    changed = prune(r, dropsBy(r, now),
                    [&](const QString& name, qint64 since) {
                        if (since + bound > sentAt) names.insert(name);
                    }) ||
              changed;
    for (auto it = r.since.cbegin(); it != r.since.cend(); ++it) names.insert(it.key());
    for (const auto& [id, other] : r.underWay) names.unite(other.upload.names);
    // Landed after every upload in doubt could: the manifest in Drive is this one or a newer one,
    // unless one still under way went before it.
    const bool earlierUnderWay = std::any_of(r.underWay.begin(), r.underWay.end(), [&](const auto& other) {
        return other.second.upload.sentAt.toMSecsSinceEpoch() < sentAt;
    });
    if (r.mayLandUntil && sentAt >= *r.mayLandUntil && !earlierUnderWay) {
        r.mayLandUntil.reset();
        changed = true;
    }
    if (changed) scheduleWrite(r);
}

void ManifestUploadsInDoubt::addNamedInDoubt(QSet<QString>& names) {
    Record& r = record();
    QMutexLocker lock(&r.lock);
    touch(r);
    for (auto it = r.since.cbegin(); it != r.since.cend(); ++it) names.insert(it.key());
    for (const auto& [id, entry] : r.underWay) names.unite(entry.upload.names);
}

QSet<QString> ManifestUploadsInDoubt::namedInDoubt() {
    QSet<QString> names;
    addNamedInDoubt(names);
    return names;
}

QHash<QString, QDateTime> ManifestUploadsInDoubt::inDoubtSince() {
    Record& r = record();
    QMutexLocker lock(&r.lock);
    touch(r);
    Since latest = r.since;
    for (const auto& [id, entry] : r.underWay)
        for (const QString& name : entry.upload.names)
            keepLatest(latest, name, entry.upload.sentAt.toMSecsSinceEpoch());
    QHash<QString, QDateTime> since;
    for (auto it = latest.cbegin(); it != latest.cend(); ++it)
        since.insert(it.key(), QDateTime::fromMSecsSinceEpoch(it.value(), Qt::UTC));
    return since;
}

std::optional<QDateTime> ManifestUploadsInDoubt::nextRunDue() {
    Record& r = record();
    QMutexLocker lock(&r.lock);
    const qint64 now = touch(r);
    const qint64 bound = landingBoundMs.load();
    qint64 until = 0;
    if (!r.since.isEmpty() || !r.underWay.empty()) {
        findEarliest(r);
        qint64 earliest = r.earliest;
        for (const auto& [id, entry] : r.underWay)
            earliest = std::min(earliest, entry.upload.sentAt.toMSecsSinceEpoch());
        until = earliest + bound;
    } else if (r.mayLandUntil) {
        until = *r.mayLandUntil;
    } else {
        return std::nullopt;
    }
    return QDateTime::fromMSecsSinceEpoch(until > now ? until : now + bound, Qt::UTC);
}

QFuture<void> ManifestUploadsInDoubt::stored() {
    Record& r = record();
    QMutexLocker lock(&r.lock);
    if (r.lastWrite.isValid()) return r.lastWrite;
    return QtFuture::makeReadyFuture();
}

void ManifestUploadsInDoubt::setWriteHook(std::function<void()> hook) {
    QMutexLocker lock(&hookLock);
    writeHook = std::move(hook);
}

}  // namespace cindral
