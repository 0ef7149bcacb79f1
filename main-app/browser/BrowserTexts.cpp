/*
 * Resolves browser texts in three steps: the program's localisation first, then a JSON table read
 * once from the Qt resources, and finally the key itself.
 */
#include "main-app/browser/BrowserTexts.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include "common/utils/TextFormat.h"

namespace cindral {

namespace {

QHash<QString, QString> loadTable() {
    QHash<QString, QString> table;
    QFile file(QStringLiteral(":/cindral/browser/browser_texts.json"));
    // If the resource is missing, the table stays empty and every lookup falls back to the key.
    if (!file.open(QIODevice::ReadOnly)) return table;
    // Malformed JSON gives an empty object, and a non-string value becomes an empty string.
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = object.begin(); it != object.end(); ++it) table.insert(it.key(), it.value().toString());
    return table;
}

const QHash<QString, QString>& table() {
    // The table is loaded on first use and only once.
    static const QHash<QString, QString> texts = loadTable();
    return texts;
}

}  // namespace

QString browserText(const QString& key) {
    const QString translated = common::localized(key);
    // A translation equal to its key counts as no translation.
    if (translated != key) return translated;
    return table().value(key, key);
}

QString browserText(const QString& key, const QString& argument) { return browserText(key).arg(argument); }

}  // namespace cindral
