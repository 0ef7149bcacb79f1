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

ItemLevels::ItemLevels(const SecureFolderItemList& items) {
    QHash<QUuid, QUuid> parentFolder;  // a folder's parent, when that is a folder of the list
    for (const auto& item : items)
        if (item->isFolder()) folders_.insert(item->id());
    for (const auto& item : items) {
        const auto parent = item->rootFolderId();
        if (item->isFolder() && parent && folders_.contains(*parent) && !parentFolder.contains(item->id()))
            parentFolder.insert(item->id(), *parent);
    }
    // Up each chain of parents once: a chain that meets a folder of its own walk is a loop, and
    // the folders of that loop go to the top level.
    enum class Walk { onPath, done };
    QHash<QUuid, Walk> walked;
    for (const QUuid& start : std::as_const(folders_)) {
        if (walked.contains(start)) continue;
        std::vector<QUuid> path;
        std::optional<QUuid> at = start;
        while (at && !walked.contains(*at)) {
            walked.insert(*at, Walk::onPath);
            path.push_back(*at);
            const auto up = parentFolder.constFind(*at);
            at = up == parentFolder.constEnd() ? std::nullopt : std::optional<QUuid>(*up);
        }
        if (at && walked.value(*at) == Walk::onPath) {
            const auto loop = std::find(path.begin(), path.end(), *at);
            for (auto it = loop; it != path.end(); ++it) inCycle_.insert(*it);
        }
        for (const QUuid& each : path) walked.insert(each, Walk::done);
    }
}

std::optional<QUuid> ItemLevels::levelOf(const SecureFolderItem& item) const {
    return levelOf(item.id(), item.rootFolderId(), item.isFolder());
}

std::optional<QUuid> ItemLevels::levelOf(const QUuid& id, const std::optional<QUuid>& parent, bool isFolder) const {
    if (!parent || !folders_.contains(*parent)) return std::nullopt;
    if (isFolder && inCycle_.contains(id)) return std::nullopt;
    return parent;
}

}  // namespace cindral
