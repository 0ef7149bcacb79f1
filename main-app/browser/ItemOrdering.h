#pragma once
// The orders of the contents browser's two lists (folders and files, never mixed) and its name
// matching: the user's sort order by name, creation date or size; the plain name order the lists
// get when they are rebuilt; and the search match.
//
// Every sort is stable and computes each element's key once, so a list of a hundred thousand
// entries sorts without normalising a name per comparison.

#include <QString>
#include <QStringList>
#include <vector>

#include "main-app/safe/Folder.h"
#include "main-app/safe/SecureFolderItem.h"
#include "main-app/safe/SortOrder.h"

namespace cindral {

// The key of the user's name order: case-insensitive, locale-independent, canonically equivalent
// sequences equal, digits compared as characters ("item10" before "item2").
std::u32string caseInsensitiveNameKey(const QString& name);
// -1, 0 or 1 for a before, same as, or after b in that order.
int compareNamesCaseInsensitively(const QString& a, const QString& b);

// The key of the plain name order: Unicode scalar values after canonical (NFC) normalisation,
// case-sensitive ("B" before "a"); the same order as textLess().
std::u32string plainNameKey(const QString& name);

// The user's sort order: ascending or descending by the field; ties keep their order.
void sortFolders(FolderList& folders, const SortBy& sortBy);
void sortFiles(SecureFolderItemList& files, const SortBy& sortBy);

// Plain name order, ascending, stable; the user's choice plays no part.
void sortByPlainName(FolderList& folders);
void sortByPlainName(SecureFolderItemList& items);

// A search text's words: lower-cased and canonical (NFC), split at every space (U+0020 only),
// empty pieces dropped.
QStringList searchWords(const QString& text);
// Whether a name contains every word (as a piece of its lower-cased, canonical text), in any
// order. No words: every name matches.
bool matchesSearch(const QString& name, const QStringList& words);

}  // namespace cindral
