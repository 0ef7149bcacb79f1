/*
 * Builds one key-to-text table from every JSON table in a folder and serves it three ways:
 * localized() for C++, a QTranslator for qsTr() and translate(), and the shared views' localizer.
 * load() reads the files in name order and keeps the first text of each key, so a later duplicate
 * is reported and skipped. The program's table is a function-local static that is read on first
 * use and never changed afterwards. The translator holds a reference to that table.
 */
#include "main-app/localization/Localization.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <mutex>

#include "common/logger/Logger.h"
#include "common/utils/TextFormat.h"

namespace cindral {

namespace {

// Tables are part of the program; this only keeps a broken build from reading something huge.
constexpr qint64 maxTableBytes = 4 * 1024 * 1024;

void reportTableProblem(const QString& message) {
    common::Logger::log(common::LogCategory::ui, common::LogType::error, QStringLiteral("[Localization] ") + message,
                        std::nullopt);
}

}  // namespace

LocalizationTable LocalizationTable::load(const QString& prefix) {
    LocalizationTable table;
    const QDir folder(prefix);
    // Sorting by name decides which table wins a duplicate key: if a.json and b.json both give
    // "x", a.json is read first and its text stays.
    const QStringList files = folder.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Readable, QDir::Name);
    QHash<QString, QString> origin;  // key -> the table that gave its text
    for (const QString& name : files) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            reportTableProblem(QStringLiteral("%1 could not be read: %2").arg(name, file.errorString()));
            continue;
        }
        // The size is checked only after a successful open; with the 4 MiB limit, a file of
        // 4194305 bytes is left out entirely.
        if (file.size() > maxTableBytes) {
            reportTableProblem(
                QStringLiteral("%1 is larger than %2 bytes and was left out").arg(name).arg(maxTableBytes));
            continue;
        }
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        // A parse error and a well-formed document that is not an object, such as an array, are
        // both skipped, and the message names whichever applied.
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            reportTableProblem(QStringLiteral("%1 is not a JSON object of texts (%2) and was left out")
                                   .arg(name, error.error != QJsonParseError::NoError
                                                  ? error.errorString()
                                                  : QStringLiteral("not an object")));
            continue;
        }
        const QJsonObject texts = document.object();
        for (auto entry = texts.begin(); entry != texts.end(); ++entry) {
            // A value such as a number or a nested object skips only its own key; the rest of that
            // table is still read.
            if (!entry.value().isString()) {
                reportTableProblem(QStringLiteral("%1: the value of \"%2\" is not text").arg(name, entry.key()));
                continue;
            }
            if (auto earlier = origin.constFind(entry.key()); earlier != origin.constEnd()) {
                reportTableProblem(QStringLiteral("%1: \"%2\" is already in %3, whose text stays")
                                       .arg(name, entry.key(), earlier.value()));
                continue;
            }
            // The file name is recorded so that a later duplicate's report can name the table
            // whose text is kept.
            origin.insert(entry.key(), name);
            table.texts_.insert(entry.key(), entry.value().toString());
        }
        // A file is listed as read once it parsed as an object, even if every one of its keys was
        // skipped.
        table.tables_ << name;
    }
    return table;
}

std::optional<QString> LocalizationTable::find(const QString& key) const {
    auto found = texts_.constFind(key);
    if (found == texts_.constEnd()) return std::nullopt;
    return found.value();
}

QString LocalizationTable::text(const QString& key) const { return find(key).value_or(key); }

const LocalizationTable& localizationTable() {
    // A function static is initialised once, even with several threads calling; every later call
    // returns that same unchanged table.
    static const LocalizationTable table = LocalizationTable::load();
    return table;
}

QString localized(const QString& key) { return localizationTable().text(key); }

LocalizedTextTranslator::LocalizedTextTranslator(const LocalizationTable& table, QObject* parent)
    : QTranslator(parent), table_(table) {}

QString LocalizedTextTranslator::translate(const char*, const char* sourceText, const char*, int) const {
    if (!sourceText) return {};
    // A null answer lets the next translator (or the source text itself) stand.
    return table_.find(QString::fromUtf8(sourceText)).value_or(QString());
}

bool LocalizedTextTranslator::isEmpty() const { return table_.size() == 0; }

void installLocalization() {
    static std::once_flag installed;
    // If there is no application yet, the lambda still returns normally and the flag counts as
    // done, so a later call installs nothing.
    std::call_once(installed, [] {
        auto* app = QCoreApplication::instance();
        if (!app) return;
        // The application becomes the translator's parent and keeps it alive. Because the
        // translator is installed after any earlier ones, Qt asks it first.
        QCoreApplication::installTranslator(new LocalizedTextTranslator(localizationTable(), app));
        // The shared views (the UI kit, size texts) look their keys up here first.
        common::setLocalizer([](const QString& key) { return localizationTable().find(key); });
    });
}

}  // namespace cindral
