#include "main-app/management/SafeFolderSwap.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <nlohmann/json.hpp>

#include "common/logger/Logger.h"
#include "main-app/safe/SecureFolderService.h"

namespace cindral {

namespace {

using Json = nlohmann::json;

constexpr const char* journalSuffix = ".replace-journal";
constexpr qint64 maxJournalSize = 4096;

// What a journal says: the old folder's name beside the safe folder, and the step under way.
struct SwapJournal {
    enum class Phase { restoring, takingOver, rollingBack, finishing };
    QString aside;
    Phase phase = Phase::restoring;
};

const char* phaseName(SwapJournal::Phase phase) {
    switch (phase) {
        case SwapJournal::Phase::restoring:
            return "restoring";
        case SwapJournal::Phase::takingOver:
            return "takingOver";
        case SwapJournal::Phase::rollingBack:
            return "rollingBack";
        case SwapJournal::Phase::finishing:
            return "finishing";
    }
    return "restoring";
}

void logSwap(common::LogType type, const QString& message) {
    common::Logger::log(common::LogCategory::businessRule, type, message, std::nullopt);
}

QString nameOf(const QString& path) { return QFileInfo(path).fileName(); }

// The only names an old folder may have: "<folder>.replaced-<digits>" with optional "_"s.
bool isAsideName(const QString& folder, const QString& aside) {
    static const QRegularExpression tail(QStringLiteral("^\\.replaced-[0-9]{1,20}_{0,16}$"));
    const QString name = nameOf(folder);
    return aside.startsWith(name) && tail.match(aside.mid(name.size())).hasMatch();
}

bool writeJournal(const QString& folder, const SwapJournal& journal) {
    QSaveFile file(SafeFolderSwap::journalPath(folder));
    if (!file.open(QIODevice::WriteOnly)) return false;
    const std::string text = Json{{"aside", journal.aside.toStdString()}, {"phase", phaseName(journal.phase)}}.dump();
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// The journal of `folder`; none when there is none or it cannot be read as one (it is then left
// where it is: nothing is guessed).
std::optional<SwapJournal> readJournal(const QString& folder) {
    QFile file(SafeFolderSwap::journalPath(folder));
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxJournalSize) {
        logSwap(common::LogType::error, QStringLiteral("An unfinished replacement of the safe cannot be read"));
        return std::nullopt;
    }
    const QByteArray bytes = file.read(maxJournalSize);
    const Json value = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    SwapJournal journal;
    bool known = value.is_object() && value.contains("aside") && value["aside"].is_string() &&
                 value.contains("phase") && value["phase"].is_string();
    if (known) {
        journal.aside = QString::fromStdString(value["aside"].get<std::string>());
        const std::string phase = value["phase"].get<std::string>();
        known = isAsideName(folder, journal.aside);
        if (phase == "restoring")
            journal.phase = SwapJournal::Phase::restoring;
        else if (phase == "takingOver")
            journal.phase = SwapJournal::Phase::takingOver;
        else if (phase == "rollingBack")
            journal.phase = SwapJournal::Phase::rollingBack;
        else if (phase == "finishing")
            journal.phase = SwapJournal::Phase::finishing;
        else
            known = false;
    }
    if (!known) {
        logSwap(common::LogType::error, QStringLiteral("An unfinished replacement of the safe cannot be read"));
        return std::nullopt;
    }
    return journal;
}

bool removeJournal(const QString& folder) {
    const QString path = SafeFolderSwap::journalPath(folder);
    return !QFileInfo::exists(path) || QFile::remove(path);
}

QString asidePath(const QString& folder, const SwapJournal& journal) {
    return QFileInfo(folder).absolutePath() + QLatin1Char('/') + journal.aside;
}

// The new safe goes and the old one is put back. Each step can be run again after a crash.
bool rollBack(const QString& folder, SwapJournal journal) {
    const QString aside = asidePath(folder, journal);
    if (journal.phase != SwapJournal::Phase::rollingBack) {
        journal.phase = SwapJournal::Phase::rollingBack;
        if (!writeJournal(folder, journal)) return false;
    }
    if (QFileInfo::exists(aside)) {
        if (QFileInfo::exists(folder) && !QDir(folder).removeRecursively()) {
            logSwap(common::LogType::error,
                    QStringLiteral("Could not remove a partly restored safe; the old one is kept at ") + nameOf(aside));
            return false;
        }
        if (!QDir().rename(aside, folder)) {
            logSwap(common::LogType::error, QStringLiteral("Could not put the old safe back; it is kept at ") +
                                                nameOf(aside));
            return false;
        }
    }
    // Without the old folder the move aside never happened: the safe folder is the old one.
    return removeJournal(folder);
}

// The new safe stays; the old one is deleted.
bool finish(const QString& folder, SwapJournal journal) {
    const QString aside = asidePath(folder, journal);
    if (journal.phase != SwapJournal::Phase::finishing) {
        journal.phase = SwapJournal::Phase::finishing;
        if (!writeJournal(folder, journal)) return false;
    }
    if (QFileInfo::exists(aside) && !QDir(aside).removeRecursively()) {
        logSwap(common::LogType::error, QStringLiteral("The replaced safe could not be removed from ") + nameOf(aside));
        return false;
    }
    return removeJournal(folder);
}

// Puts right what the journal of `folder` says; a take-over without an answer is left to settle
// unless `listed` says how it ended. True when the journal is gone.
bool putRight(const QString& folder, std::optional<bool> listed) {
    const std::optional<SwapJournal> journal = readJournal(folder);
    if (!journal) return false;
    switch (journal->phase) {
        case SwapJournal::Phase::restoring:
        case SwapJournal::Phase::rollingBack:
            logSwap(common::LogType::info, QStringLiteral("An unfinished replacement of the safe is rolled back"));
            return rollBack(folder, *journal);
        case SwapJournal::Phase::finishing:
            logSwap(common::LogType::info, QStringLiteral("A finished replacement of the safe is cleaned up"));
            return finish(folder, *journal);
        case SwapJournal::Phase::takingOver:
            if (!listed) {
                logSwap(common::LogType::info,
                        QStringLiteral("A replacement of the safe waits for the account's device list"));
                return false;
            }
            logSwap(common::LogType::info, *listed ? QStringLiteral("The account took the replacement over")
                                                   : QStringLiteral("The account did not take the replacement over"));
            return *listed ? finish(folder, *journal) : rollBack(folder, *journal);
    }
    return false;
}

}  // namespace

QString SafeFolderSwap::journalPath(const QString& folder) {
    return QDir::cleanPath(folder) + QLatin1String(journalSuffix);
}

std::optional<SafeFolderSwap> SafeFolderSwap::begin(QString* error) {
    auto fail = [error](const QString& reason) -> std::optional<SafeFolderSwap> {
        if (error) *error = reason;
        return std::nullopt;
    };
    const auto directory = SecureFolderService::userDirectory();
    if (!directory) return fail(QStringLiteral("no user folder"));
    const QString folder = QDir::cleanPath(*directory);
    // What an earlier replacement left is put right first, so there is one journal at a time.
    if (QFileInfo::exists(journalPath(folder))) {
        putRight(folder, false);
        if (QFileInfo::exists(journalPath(folder))) return fail(QStringLiteral("an earlier replacement is unfinished"));
    }
    QString aside = folder + QStringLiteral(".replaced-") + QString::number(QDateTime::currentMSecsSinceEpoch());
    while (QFileInfo::exists(aside)) aside += QLatin1Char('_');
    if (!writeJournal(folder, SwapJournal{nameOf(aside), SwapJournal::Phase::restoring}))
        return fail(QStringLiteral("could not write the replacement's journal"));
    if (!QDir().rename(folder, aside)) {
        removeJournal(folder);
        return fail(QStringLiteral("could not move the safe folder aside"));
    }
    if (!QDir().mkpath(folder)) {
        QDir().rename(aside, folder);
        removeJournal(folder);
        return fail(QStringLiteral("could not make a new safe folder"));
    }
    return SafeFolderSwap(folder, aside);
}

bool SafeFolderSwap::markTakingOver() {
    return writeJournal(folder_, SwapJournal{nameOf(aside_), SwapJournal::Phase::takingOver});
}

bool SafeFolderSwap::rollback() { return rollBack(folder_, SwapJournal{nameOf(aside_), SwapJournal::Phase::restoring}); }

bool SafeFolderSwap::commit() { return finish(folder_, SwapJournal{nameOf(aside_), SwapJournal::Phase::takingOver}); }

int SafeFolderSwap::recover(const QString& documentsDirectory) {
    if (documentsDirectory.isEmpty()) return 0;
    const QDir documents(documentsDirectory);
    int putRightCount = 0;
    const QStringList journals =
        documents.entryList({QStringLiteral("*") + QLatin1String(journalSuffix)}, QDir::Files | QDir::Hidden);
    for (const QString& name : journals) {
        const QString folder = documents.filePath(name.left(name.size() - qsizetype(qstrlen(journalSuffix))));
        if (putRight(folder, std::nullopt)) ++putRightCount;
    }
    return putRightCount;
}

void SafeFolderSwap::settle(bool listed) {
    const auto directory = SecureFolderService::userDirectory();
    if (!directory) return;
    const QString folder = QDir::cleanPath(*directory);
    if (QFileInfo::exists(journalPath(folder))) putRight(folder, listed);
}

bool SafeFolderSwap::pending() {
    const auto directory = SecureFolderService::userDirectory();
    return directory && QFileInfo::exists(journalPath(QDir::cleanPath(*directory)));
}

}  // namespace cindral
