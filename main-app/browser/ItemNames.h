#pragma once
// The rules for names the user types for folders and files: characters that never reach a name,
// the length limit, names that are refused outright, and the pieces of a name around its dots.
// Lengths count user-perceived characters (grapheme clusters): an emoji or a letter with a
// combining accent counts once. A name must also fit in one file name on disk (255 bytes in
// UTF-8), which a name of fewer characters in another script may not.

#include <QSet>
#include <QString>
#include <QStringList>

namespace cindral {

inline constexpr int maximumNameLength = 200;

// Backslash, slash, colon, asterisk, less-than, greater-than, vertical bar and question mark.
const QSet<char32_t>& forbiddenFolderNameCharacters();

// The name without every character whose first scalar is forbidden; white space is kept.
QString removeForbiddenCharacters(const QString& name);

// The number of characters as the user sees them.
int characterCount(const QString& text);
// The first `count` characters (grapheme clusters).
QString firstCharacters(const QString& text, int count);

// The name with white space and line breaks removed from both ends.
QString trimmedName(const QString& name);

// Too long to be a name: more than maximumNameLength characters, or, trimmed as it is stored,
// more than a file name on disk holds.
bool isNameTooLong(const QString& name);

// Names that cannot name an item whatever the rest of the rules say: ".", "..", and names that
// hold a slash or a control character. Other checks (empty, length, duplicates) are separate.
bool isRefusedName(const QString& trimmed);

// The name split at every character that is a full stop on its own (a full stop carrying a
// combining mark is not a separator); "a.b." gives "a", "b", "".
QStringList dotParts(const QString& name);

}  // namespace cindral
