#include "main-app/safe/ItemQueries.h"

#include <algorithm>

namespace cindral {

bool fitsOnDisk(const QString& name) { return name.toUtf8().size() <= maximumNameBytes; }

QString canonicalName(const QString& name) { return name.normalized(QString::NormalizationForm_C); }

QString caselessName(const QString& name) { return canonicalName(name.toLower()); }

SecureFolderItemList itemsWithName(const QString& lowercasedName, const SecureFolderItemList& items) {
    const QString wanted = canonicalName(lowercasedName);
    SecureFolderItemList result;
    for (const auto& item : items)
        if (caselessName(item->name()) == wanted) result.push_back(item);
    return result;
}

SecureFolderItemList itemsMatchingFolder(const Folder& folder, const SecureFolderItemList& items) {
    SecureFolderItemList result;
    for (const auto& item : items)
        if (item->id() == folder.id()) result.push_back(item);
    return result;
}

SecureFolderItemList childItems(const SecureFolderItem& item, const SecureFolderItemList& items) {
    SecureFolderItemList result;
    for (const auto& each : items)
        if (each->rootFolderId() && *each->rootFolderId() == item.id()) result.push_back(each);
    return result;
}

void removeItems(const std::vector<QUuid>& ids, SecureFolderItemList& items) {
    if (ids.empty()) return;
    const auto kept = std::stable_partition(items.begin(), items.end(), [&](const SecureFolderItemPtr& item) {
        return std::find(ids.begin(), ids.end(), item->id()) == ids.end();
    });
    items.erase(kept, items.end());
}

}  // namespace cindral
