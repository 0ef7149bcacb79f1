#pragma once
// Cindral's visible texts are looked up by localisation keys such as "lockScreen.title"; a key
// that has no text shows as the key itself.
//
// The texts come from every table found under one resource prefix (":/localization"): each table
// is a JSON object of key -> text, and each part of the program adds its own table as a resource
// (see CMakeLists.txt), so no shared file lists every text. Tables are read in name order; a key
// that an earlier table already has keeps the earlier text (and is reported).
//
//   QString title = cindral::localized(QStringLiteral("lockScreen.title"));   // C++
//   text: qsTr("lockScreen.title")                                          // QML, once installed
//
// installLocalization() puts the lookup in front of the application's translators, so qsTr() and
// QCoreApplication::translate() in Cindral's views answer keys from the tables as well, and makes
// it the lookup of the shared views (common::localized, the UI kit's Kit.localized), whose own
// texts then stand only for keys no table has.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTranslator>
#include <optional>

namespace cindral {

class LocalizationTable {
public:
    static inline const QString defaultPrefix = QStringLiteral(":/localization");

    // Reads every "*.json" table in the folder `prefix` (a resource folder or a real one). A table
    // that is not a JSON object of texts is left out and reported; so is each value that is not
    // text, and each key an earlier table already has.
    static LocalizationTable load(const QString& prefix = defaultPrefix);

    // The text of `key`, or none when no table has it.
    std::optional<QString> find(const QString& key) const;
    // The text of `key`, or the key itself.
    QString text(const QString& key) const;

    int size() const { return int(texts_.size()); }
    // The tables read, by file name, in the order they were read.
    const QStringList& tables() const { return tables_; }

private:
    QHash<QString, QString> texts_;
    QStringList tables_;
};

// The program's table, read from ":/localization" on first use.
const LocalizationTable& localizationTable();

// The text of `key` from the program's table, or the key itself.
QString localized(const QString& key);

// Answers every translation request whose source text is a key of the table.
class LocalizedTextTranslator : public QTranslator {
    Q_OBJECT
public:
    explicit LocalizedTextTranslator(const LocalizationTable& table, QObject* parent = nullptr);
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override;

private:
    const LocalizationTable& table_;
};

// Installs the program's table as a translator of the application and as the shared views' lookup
// (once; later calls do nothing).
void installLocalization();

}  // namespace cindral
