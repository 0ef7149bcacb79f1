#pragma once
// The contents browser's visible texts, looked up by their localisation keys in one table
// (browser_texts.json). Where the English text is its own key, the table maps it to itself.

#include <QString>

namespace cindral {

// The text of a key: the program's translation when one is installed, else this table's English
// text, else the key itself.
QString browserText(const QString& key);

// browserText(key) used as a format with "%1" as its one placeholder.
QString browserText(const QString& key, const QString& argument);

}  // namespace cindral
