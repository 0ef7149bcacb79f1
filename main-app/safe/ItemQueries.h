#pragma once
// Look-ups over lists of safe items that the controller's operations use to find the entries
// they act on. Results keep the order of the input and hold the same item objects.

#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

#include "main-app/safe/Folder.h"
#include "main-app/safe/SecureFolderItem.h"

namespace cindral {

// The longest name an item can have: one file name of the file system, counted in UTF-8 bytes.
inline constexpr qsizetype maximumNameBytes = 255;
// Whether the name fits in one file name on disk (exported, opened, restored).
bool fitsOnDisk(const QString& name);

// The form in which names are compared and searched: Unicode canonical composition (NFC), so a
// letter with its accent written as one character or as two is the same name.
QString canonicalName(const QString& name);
// The form in which names are compared ignoring case: lower-cased, then canonical.
QString caselessName(const QString& name);

// Items whose name, lower-cased, equals `lowercasedName` (the caller lower-cases it), both taken
// in their canonical form.
SecureFolderItemList itemsWithName(const QString& lowercasedName, const SecureFolderItemList& items);
// Items whose id is the folder's id.
SecureFolderItemList itemsMatchingFolder(const Folder& folder, const SecureFolderItemList& items);
// Items directly inside `item` (rootFolderId equal to its id); never the top level.
SecureFolderItemList childItems(const SecureFolderItem& item, const SecureFolderItemList& items);
// Removes, in place, every item whose id is listed; the rest keep their order.
void removeItems(const std::vector<QUuid>& ids, SecureFolderItemList& items);

// Where each item of a safe is shown: inside its parent folder when the parent is a folder entry
// of the list, else at the top level. A folder whose chain of parents comes back to itself (two
// folders each the other's parent, a folder its own parent) never reaches the top level that way:
// it is shown at the top level too, with what is inside it. So every item can be reached from the
// top level, and the items shown in one place are the siblings whose names must differ.
class ItemLevels {
public:
    explicit ItemLevels(const SecureFolderItemList& items);

    // The folder the item is shown in; none for the top level.
    std::optional<QUuid> levelOf(const SecureFolderItem& item) const;
    // The same for an item known by its id, its parent and its kind.
    std::optional<QUuid> levelOf(const QUuid& id, const std::optional<QUuid>& parent, bool isFolder) const;
    bool isFolder(const QUuid& id) const { return folders_.contains(id); }

private:
    QSet<QUuid> folders_;
    QSet<QUuid> inCycle_;  // folders shown at the top level because their parents loop
};

}  // namespace cindral
