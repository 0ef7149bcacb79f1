// The controller's operations on items: import, new folders, replace, delete, rename, open and
// storing an edited copy back.

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <utility>

#include "common/logger/Logger.h"
#include "common/utils/FileUtils.h"
#include "main-app/safe/Checksum.h"
#include "main-app/safe/ItemQueries.h"
#include "main-app/safe/controller/SafeItemFiles.h"
#include "main-app/safe/controller/SecureFolderController.h"

namespace cindral {

using common::Logger;
using platform::Expected;
using platform::unexpected;
using platform::crypto::SymmetricKey;

namespace {

// Keeps the list's order and reserves room for every id. `deleteFolder` uses it to hand
// `removeItems` only the ids of the entries it drops.
std::vector<QUuid> idsOf(const SecureFolderItemList& items) {
    std::vector<QUuid> ids;
    ids.reserve(items.size());
    for (const auto& item : items) ids.push_back(item->id());
    return ids;
}

// "a/b/c.txt" -> "a/b/"; "a/b/" -> "a/"; "c.txt" -> "".
QString parentPath(const QString& path) {
    // The trailing slash is chopped first so that a folder path gives its own parent and not
    // itself.
    QString trimmed = path;
    if (trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
    const int slash = trimmed.lastIndexOf(QLatin1Char('/'));
    // `slash + 1` keeps the slash, so callers can append a new name straight on, as `updateItem`
    // and `renameItem` do.
    return slash < 0 ? QString() : trimmed.left(slash + 1);
}

// Matches by id and not by pointer, so a selection holding a different object for the same entry
// is still cleared. Only the first match is erased.
template <class List, class Item>
void removeFirstWithId(List& list, const Item& item) {
    auto found = std::find_if(list.begin(), list.end(), [&](const auto& each) { return each->id() == item->id(); });
    if (found != list.end()) list.erase(found);
}

// The name and path of an entry, to put back when a change cannot be saved.
struct Saved {
    SecureFolderItemPtr item;
    QString name;
    std::optional<QString> folderPath;
    // Both fields are put back as saved, including a `folderPath` that was empty.
    void restore() const {
        item->setName(name);
        item->setFolderPath(folderPath);
    }
};

}  // namespace

// ---- Import and new folders ----

QCoro::Task<bool> SecureFolderController::archiveFiles(QString url, SymmetricKey key, FolderPtr target) {
    // Passes `show` as true so the view opens the target folder. This reports only whether the
    // import produced a list, so an empty list, as for a directory that became a new folder, still
    // counts as success.
    auto imported = co_await importItems(std::move(url), std::move(key), std::move(target), true);
    co_return imported.has_value();
}

QCoro::Task<std::optional<SecureFolderItemList>> SecureFolderController::importItems(QString url, SymmetricKey key,
                                                                                     FolderPtr target, bool show) {
    // Holds a strong reference so the controller outlives every suspension below.
    auto self = shared_from_this();
    // Locked, or the folder it was meant for is gone: nothing is added.
    if (!manifest_ || !key_ || !isPresentFolder(target)) co_return std::nullopt;
    // With no target, `into` stays default and the files go to the top level.
    SafeItemFiles::Target into;
    if (target) {
        into.path = folderPathOf(target);
        into.id = target->id();
    }
    const auto directory = services_.storage.userDirectory();
    // The items are created on the worker thread and moved to this thread before they are
    // returned, so the controller and model can use them once the coroutine resumes.
    QThread* home = thread();
    // The lambda captures copies and not `this`. The `keepGoing()` token lets a lock stop the
    // archiving part way, which then comes back as a cancelled error.
    auto archiving = [url, into, key, directory, home, keepGoing = keepGoing()] {
        auto result = SafeItemFiles::archiveFile(url, into, key, directory, keepGoing);
        if (result)
            for (const auto& item : *result) item->moveToThread(home);
        return result;
    };
    auto task = services_.work->run(std::move(archiving));
    auto archived = co_await task;
    if (!archived) {
        // Stopped by the lock: it removed what it wrote, and there is nothing to report.
        if (!archived.error().isCancelled())
            Logger::capture(archived.error().reported(),
                            QStringLiteral("SecureFolderService.archiveFile - ") + archived.error().toString());
        co_return std::nullopt;
    }
    const SecureFolderItemList items = *archived;
    // The safe locked (or the target went) while the files were sealed: they are not listed, so
    // their archives go, and the manifest is not written with a key that is no longer held.
    if (!manifest_ || !key_ || isLocked() || !isPresentFolder(target)) {
        for (const auto& item : items) (void)services_.storage.deleteItemArchive(*item);
        co_return std::nullopt;
    }
    // A directory that yields no files becomes a new folder named after the directory's last path
    // component, under the same target.
    if (items.empty() && common::isDirectory(url)) {
        if (!createFolder(QFileInfo(url).fileName(), target)) co_return std::nullopt;
        co_return SecureFolderItemList{};
    }

    // Snapshot for rollback, so a failed write leaves the manifest as it was before this import.
    const SecureFolderItemList before = manifest_->items();
    manifest_->addItems(items);
    if (!writeManifest(key)) {
        // Nothing of this import stays: neither its entries nor its archives.
        manifest_->setItems(before);
        for (const auto& item : items) (void)services_.storage.deleteItemArchive(*item);
        co_return std::nullopt;
    }
    // The view changes only after the manifest is stored. The new items are appended, the whole
    // list is re-sorted by the current sort key, and folders are rebuilt from the new items alone.
    if (auto& model = services_.model) {
        SecureFolderItemList all = model->allItems();
        all.insert(all.end(), items.begin(), items.end());
        model->setAllItems(all);
        model->sort(model->sortBy());
        model->rebuildFolders(items);
        if (show) model->openFolder(target);
    }
    syncBackup();
    co_return items;
}

bool SecureFolderController::createFolder(const QString& name, const FolderPtr& parent) {
    // Fails without changing anything when locked, when the parent is gone, when the name does not
    // fit on disk, or when a sibling at the same level already uses the name.
    if (!manifest_ || !key_ || !isPresentFolder(parent) || !fitsOnDisk(name)) return false;
    if (isNameTaken(name, parent ? std::optional<QUuid>(parent->id()) : std::nullopt, QUuid(), true)) return false;
    const QDateTime now = QDateTime::currentDateTime();
    // The path is the parent's path, then the name, then a slash. For example, parent path "a/"
    // and name "b" give "a/b/".
    const QString path = folderPathOf(parent) + name + QLatin1Char('/');
    // The new entry has a fresh id, no remote id, size 0, equal created and modified times, no
    // CRC, and is marked as a folder.
    auto entry = SecureFolderItem::make(QUuid::createUuid(), std::nullopt, name, path,
                                        parent ? std::optional<QUuid>(parent->id()) : std::nullopt, 0, now, now,
                                        std::nullopt, true);
    const SecureFolderItemList before = manifest_->items();
    manifest_->add(entry);
    if (!writeManifest(*key_)) {
        manifest_->setItems(before);
        return false;
    }
    // The `Folder` object, the parent's sub-folder list and the view are touched only after the
    // write succeeds.
    auto folder = Folder::make(*entry);
    if (parent) parent->addSubFolder(folder);
    if (auto& model = services_.model) {
        model->addFolder(folder);
        model->addItem(entry);
    }
    syncBackup();
    return true;
}

bool SecureFolderController::hasSpace(const QStringList& urls) const {
    quint64 total = 0;
    // A file whose size cannot be read counts as 0 bytes.
    for (const QString& url : urls) total += common::fileSize(url).value_or(0);
    quint64 free = 0;
    // Free space is taken only when capacity exceeds used size, so there is no unsigned underflow.
    // Capacity 100 with 120 used gives 0, and no backup size at all also gives 0. After that only
    // a total of 0 bytes fits.
    if (backupSize_ && backupSize_->capacity > backupSize_->size) free = backupSize_->capacity - backupSize_->size;
    return total <= free;
}

// ---- Replace ----

SecureFolderItemPtr SecureFolderController::sameNamedFile(const QString& url, const FolderPtr& target) const {
    const auto& model = services_.model;
    // The file name is lowercased before it is matched.
    const QString name = QFileInfo(url).fileName().toLower();
    const FolderPtr shown = model ? model->selectedFolder() : nullptr;
    SecureFolderItemList candidates;
    // The view's list is used only when the target is the selected folder (compared by id), or
    // when both are the top level. Otherwise the candidates are the manifest's files whose level
    // equals the target.
    if (model && (shown ? target && target->id() == shown->id() : !target)) {
        // The folder the user is in, in the order its list shows.
        candidates = files(shown ? shown->files() : model->files());
    } else if (manifest_) {
        const std::optional<QUuid> level = target ? std::optional<QUuid>(target->id()) : std::nullopt;
        // A level is compared with the target's id, or with an empty optional for the top level.
        const ItemLevels levels(manifest_->items());
        for (const auto& item : manifest_->items())
            if (!item->isFolder() && levels.levelOf(*item) == level) candidates.push_back(item);
    }
    const auto matches = itemsWithName(name, candidates);
    // When several names match, the first in candidate order is chosen.
    return matches.empty() ? nullptr : matches.front();
}

bool SecureFolderController::removeItemsToBeReplaced(const QString& url) {
    // The file is looked for in the currently selected folder. Returns false when nothing matches
    // or the delete fails.
    auto match = sameNamedFile(url, services_.model ? services_.model->selectedFolder() : nullptr);
    return match && deleteFile(match);
}

QCoro::Task<bool> SecureFolderController::uploadFiles(QString url) {
    return uploadFiles(std::move(url), services_.model ? services_.model->selectedFolder() : nullptr);
}

QCoro::Task<bool> SecureFolderController::uploadFiles(QString url, FolderPtr target) {
    auto self = shared_from_this();
    // What the user confirmed: the file of that name in the folder the file was meant for.
    const SecureFolderItemPtr replaced = sameNamedFile(url, target);
    if (!co_await approve(CindralMessageType::replaceFile, false)) co_return false;
    // After approval, this checks again that the safe is unlocked and that the old file is still
    // in the manifest, since it may have been deleted while the prompt was open.
    if (!replaced || !key_ || !manifestEntry(replaced->id())) co_return false;
    // The new file comes in first; the old one goes only once the new one is stored.
    if (!co_await archiveFiles(url, *key_, target)) co_return false;
    // If this delete fails, both the old file and the new one stay listed.
    co_return deleteFile(replaced);
}

// ---- Delete ----

QCoro::Task<std::optional<bool>> SecureFolderController::deleteHoveredItem(CindralMessageType approval) {
    auto self = shared_from_this();
    auto& model = services_.model;
    // A hovered item wins. The first selected file and the first selected folder are used only
    // when nothing is hovered.
    SecureFolderItemPtr file = model ? model->hoveredFile() : nullptr;
    FolderPtr folder = model ? model->hoveredFolder() : nullptr;
    if (!file && !folder && model) {
        const auto files = model->selectedFiles();
        const auto folders = model->selectedFolders();
        if (!files.empty()) file = files.front();
        if (!folders.empty()) folder = folders.front();
    }
    // A declined prompt returns an empty optional, which callers can tell apart from a failed
    // delete (false).
    if (!co_await approve(approval, false)) co_return std::nullopt;
    bool ok = true;
    if (file) {
        ok = deleteFile(file) && ok;
        if (model) {
            auto selected = model->selectedFiles();
            // The selection is trimmed whether or not the delete succeeded.
            removeFirstWithId(selected, file);
            model->setSelectedFiles(selected);
        }
    }
    if (folder) {
        ok = deleteFolder(folder) && ok;
        if (model) {
            auto selected = model->selectedFolders();
            removeFirstWithId(selected, folder);
            model->setSelectedFolders(selected);
        }
    }
    syncBackup();
    co_return ok;
}

QCoro::Task<std::optional<bool>> SecureFolderController::deleteSelectedItems(CindralMessageType approval) {
    auto self = shared_from_this();
    auto& model = services_.model;
    // The selection is captured before the prompt, so changes made while it is open are ignored.
    const FolderList folders = model ? model->selectedFolders() : FolderList{};
    const SecureFolderItemList files = model ? model->selectedFiles() : SecureFolderItemList{};
    if (!co_await approve(approval, false)) co_return std::nullopt;
    // An item the safe held when the deletes began and that an earlier delete of this command took
    // with its folder (a folder and its own sub-folder, both selected in search results) is
    // deleted: it is not deleted again, and it is no failure.
    QSet<QUuid> heldAtStart;
    if (manifest_)
        for (const auto& item : manifest_->items()) heldAtStart.insert(item->id());
    // True only for ids the manifest held at the start and no longer holds. A selected id that was
    // never in the manifest still goes to `deleteFolder` or `deleteFile`, which return false for
    // it.
    auto goneAlready = [&](const QUuid& id) { return heldAtStart.contains(id) && !manifestEntry(id); };
    bool ok = true;
    // Folders go first, so a selected file inside a selected folder has already gone with its
    // folder and is skipped by `goneAlready`.
    for (const auto& folder : folders) {
        // The delete is evaluated before `&& ok`, so every item is still tried after an earlier
        // failure.
        ok = (goneAlready(folder->id()) || deleteFolder(folder)) && ok;
        if (model) {
            auto selected = model->selectedFolders();
            removeFirstWithId(selected, folder);
            model->setSelectedFolders(selected);
        }
    }
    for (const auto& file : files) {
        ok = (goneAlready(file->id()) || deleteFile(file)) && ok;
        if (model) {
            auto selected = model->selectedFiles();
            removeFirstWithId(selected, file);
            model->setSelectedFiles(selected);
        }
    }
    syncBackup();
    co_return ok;
}

bool SecureFolderController::deleteFolder(const FolderPtr& folder) {
    if (!folder || !manifest_ || !key_) return false;
    auto entry = manifestEntry(folder->id());
    if (!entry) return false;
    // The folder's own entry and every entry below it.
    const SecureFolderItemList removed = SafeItemFiles::folderEntries(*entry, manifest_->items());
    const SecureFolderItemList before = manifest_->items();
    SecureFolderItemList kept = before;
    removeItems(idsOf(removed), kept);
    // The entries are dropped and the manifest is written before any archive is touched. A failed
    // write therefore leaves both the entries and the archives as they were.
    manifest_->setItems(kept);
    if (!writeManifest(*key_)) {
        manifest_->setItems(before);
        return false;
    }
    // No entry lists them any more: the archives of the files below the folder go too. A file whose
    // archive stays keeps its entry, as when it is deleted on its own, and so do the folders
    // between it and this one: the safe lists what it holds, where it was.
    const ItemLevels levels(before);
    QHash<QUuid, SecureFolderItemPtr> removedById;
    for (const auto& item : removed) removedById.insert(item->id(), item);
    QSet<QUuid> staying;
    for (const auto& item : removed) {
        if (item->isFolder()) continue;
        if (auto gone = services_.storage.deleteItemArchive(*item); !gone) {
            reportDeleteFailure(*item, gone.error());
            // Walks up from the failed file through its parents, marking each one as staying. The
            // walk stops at an entry already marked or at a parent outside `removed`. For example,
            // a failing file in a/b/ marks the file, then b, then a, up to the deleted folder
            // itself.
            for (SecureFolderItemPtr at = item; at && !staying.contains(at->id());) {
                staying.insert(at->id());
                const auto level = levels.levelOf(*at);
                at = level ? removedById.value(*level) : nullptr;
            }
        }
    }
    if (!staying.isEmpty()) {
        std::vector<QUuid> goneIds;
        for (const auto& item : removed)
            if (!staying.contains(item->id())) goneIds.push_back(item->id());
        // The second manifest is `before` minus only the entries that are really gone.
        SecureFolderItemList listed = before;
        removeItems(goneIds, listed);
        manifest_->setItems(listed);
        // On success the folder is only partly deleted, so this returns false even though the
        // manifest is consistent.
        if (writeManifest(*key_)) {
            if (auto& model = services_.model) {
                // What went leaves the view as a deleted file or folder of a folder that stays.
                for (const auto& item : removed) {
                    if (staying.contains(item->id())) continue;
                    const auto level = levels.levelOf(*item);
                    // Only items whose parent stays are handled here. Items under a gone parent
                    // leave the view together with that parent.
                    if (!level || !staying.contains(*level)) continue;
                    if (item->isFolder())
                        model->moveItems(Folder::make(*item), SafeItemFiles::folderEntries(*item, before));
                    else
                        model->removeItem(item);
                }
            }
            syncBackup();
            return false;
        }
        // Memory keeps to whatever the disk holds.
        manifest_->setItems(kept);
    }
    // Reached when every archive was deleted, or when the second write failed and memory was set
    // back to `kept`. In the second case the whole folder leaves the view and the result is false.
    if (auto& model = services_.model) model->moveItems(folder, removed);
    syncBackup();
    return staying.isEmpty();
}

bool SecureFolderController::deleteFile(const SecureFolderItemPtr& item) {
    if (!item || !manifest_ || !key_) return false;
    const SecureFolderItemList before = manifest_->items();
    SecureFolderItemList kept = before;
    removeItems({item->id()}, kept);
    manifest_->setItems(kept);
    // As in `deleteFolder`, the entry is written out before the archive is deleted, so a failed
    // write leaves both the entry and the archive in place.
    if (!writeManifest(*key_)) {
        manifest_->setItems(before);
        return false;
    }
    if (auto gone = services_.storage.deleteItemArchive(*item); !gone) {
        reportDeleteFailure(*item, gone.error());
        // The entry stays: it is listed again, and memory keeps to whatever the disk holds.
        manifest_->setItems(before);
        // If putting the entry back cannot be written either, memory matches the disk, where the
        // entry is already absent.
        if (!writeManifest(*key_)) manifest_->setItems(kept);
        return false;
    }
    if (auto& model = services_.model) model->removeItem(item);
    syncBackup();
    return true;
}

// ---- Rename ----

bool SecureFolderController::updateItem(const SecureFolderItemPtr& item, const QString& name) {
    if (!manifest_ || !key_ || !item || !fitsOnDisk(name)) return false;
    // The manifest's entry may be a different object from `item`, such as the view's copy. Both
    // are renamed, and the name is checked against the manifest's entry when one exists.
    auto entry = manifestEntry(item->id());
    if (isNameTaken(name, *(entry ? entry : item), false)) return false;
    std::vector<Saved> saved;
    if (entry) saved.push_back({entry, entry->name(), entry->folderPath()});
    // This compares pointers, so an item that is itself the manifest entry is saved and renamed
    // only once.
    if (item != entry) saved.push_back({item, item->name(), item->folderPath()});
    for (const auto& each : saved) {
        each.item->setName(name);
        // The last path component is replaced. For example, "docs/old.txt" renamed to "new.txt"
        // becomes "docs/new.txt".
        if (each.item->folderPath()) each.item->setFolderPath(parentPath(*each.item->folderPath()) + name);
    }
    if (!writeManifest(*key_)) {
        for (const auto& each : saved) each.restore();
        return false;
    }
    syncBackup();
    return true;
}

bool SecureFolderController::renameItem(const FolderPtr& folder, const QString& name) {
    if (!manifest_ || !key_ || !folder || !fitsOnDisk(name)) return false;
    auto entry = manifestEntry(folder->id());
    // Only a folder listed in the manifest with a path can be renamed.
    if (!entry || !entry->folderPath()) return false;
    if (isNameTaken(name, *entry, true)) return false;
    const QString oldPath = *entry->folderPath();
    // For example, oldPath "a/b/" and name "c" give parentPath "a/", so newPath is "a/c/".
    const QString newPath = parentPath(oldPath) + name + QLatin1Char('/');

    // The entries to change: the folder's own, everything below it, and the view's copies of them.
    SecureFolderItemList changed = SafeItemFiles::folderEntries(*entry, manifest_->items());
    // The view can hold separate objects for the same ids. They are added once each, keyed by
    // object address, so every copy is rewritten and restored.
    if (auto& model = services_.model) {
        QSet<QUuid> listed;
        QSet<const SecureFolderItem*> held;
        for (const auto& each : changed) {
            listed.insert(each->id());
            held.insert(each.get());
        }
        for (const auto& shown : model->allItems()) {
            if (listed.contains(shown->id()) && !held.contains(shown.get())) {
                changed.push_back(shown);
                held.insert(shown.get());
            }
        }
    }
    std::vector<Saved> saved;
    for (const auto& item : changed) saved.push_back({item, item->name(), item->folderPath()});
    for (const auto& item : changed) {
        if (item->id() == entry->id()) {
            item->setName(name);
            item->setFolderPath(newPath);
        } else if (item->folderPath() && item->folderPath()->startsWith(oldPath)) {
            item->setFolderPath(newPath + item->folderPath()->mid(oldPath.size()));
        }
    }
    if (!writeManifest(*key_)) {
        // The view's copies are restored too, so memory and view both match the unchanged disk.
        for (const auto& each : saved) each.restore();
        return false;
    }
    if (auto& model = services_.model) {
        model->updateItem(entry);
        // Reopening the selected folder makes the view show the new paths.
        model->openFolder(model->selectedFolder());
    }
    syncBackup();
    return true;
}

// ---- Open and save back ----

QCoro::Task<Expected<void, ControllerError>> SecureFolderController::restoreItemIfNeeded(SecureFolderItemPtr item) {
    auto self = shared_from_this();
    const auto directory = services_.storage.userDirectory();
    if (!directory)
        co_return unexpected(ControllerError{toString(SecureFolderError::unableToGetDocumentDirectory)});
    // The CRC of the stored archive is computed on the worker thread and compared with the CRC the
    // entry records.
    const QString archive = *directory + QLatin1Char('/') + SafeStorage::archiveName(*item);
    auto checksum = [archive] { return crc32OfFile(archive); };
    auto task = services_.work->run(std::move(checksum));
    const auto crc = co_await task;
    if (crc == item->crc()) co_return Expected<void, ControllerError>{};
    // A mismatch with no backup service is an error, not a silent pass.
    if (!services_.backup) co_return unexpected(ControllerError{QStringLiteral("No backup to restore from")});
    auto restored = co_await services_.backup->restoreItemFromBackup(item);
    if (!restored) co_return unexpected(ControllerError{restored.error().description});
    // The manifest object stays the one the backup runner shares; it takes what is on disk.
    if (key_) {
        // A failed reload is ignored and the restore still reports success.
        auto loaded = co_await loadManifest(*key_);
        if (loaded && *loaded) {
            if (manifest_) {
                manifest_->setItems((*loaded)->items());
                manifest_->setCreated((*loaded)->created());
                manifest_->setModified((*loaded)->modified());
            } else {
                manifest_ = *loaded;
            }
        }
    }
    co_return Expected<void, ControllerError>{};
}

QCoro::Task<Expected<bool, ControllerError>> SecureFolderController::openFile(SecureFolderItemPtr item,
                                                                              CindralMessageType approval) {
    auto self = shared_from_this();
    auto restored = co_await restoreItemIfNeeded(item);
    if (!restored) co_return unexpected(restored.error());
    // A declined prompt gives false and not an error, unlike a failed restore.
    if (!co_await approve(approval, true)) co_return false;
    // Any file watched before is no longer watched, even when this open goes no further.
    if (filePresenter_) filePresenter_->stop();
    if (!key_) co_return false;
    auto destination = SafeItemFiles::temporaryOpenURL(item->name(), services_.openedFilesDirectory);
    if (!destination) co_return false;
    const SymmetricKey key = *key_;
    const auto directory = services_.storage.userDirectory();
    const QString target = *destination;
    // The worker thread gets its own object built from the entry's fields, not the one the
    // controller and view hold.
    auto copy = SecureFolderItem::make(item->id(), item->remoteId(), item->name(), item->folderPath(),
                                       item->rootFolderId(), item->size(), item->created(), item->modified(),
                                       item->crc(), item->isFolder());
    auto decrypting = [copy, key, target, directory, keepGoing = keepGoing()] {
        return SafeItemFiles::decryptItemForOpening(*copy, key, target, directory, keepGoing).has_value();
    };
    auto task = services_.work->run(std::move(decrypting));
    const bool decrypted = co_await task;
    if (!decrypted) co_return false;
    // Checked after the worker resumes, since the safe may have locked during decryption.
    if (isLocked()) {
        // Locked while it was decrypted: the plaintext copy goes, and nothing opens it.
        SafeItemFiles::clearOpenedFiles(services_.openedFilesDirectory);
        co_return false;
    }

    // Shared between the change callback and `saveBack`. It holds the entry that the next save
    // replaces.
    auto tracked = std::make_shared<TrackedItem>(TrackedItem{item});
    auto monitor = std::make_unique<FileMonitor>(target);
    // Without a CRC from the monitor, the presenter is cleared and the file is not opened.
    if (!monitor->crc()) {
        filePresenter_.reset();
        co_return false;
    }
    // A weak reference, so the monitor's callback does not keep the controller alive. Changes that
    // arrive after it is gone are dropped.
    std::weak_ptr<SecureFolderController> weak = weak_from_this();
    monitor->setFileDidChangeCallback([weak, tracked](const QString& url) {
        if (auto controller = weak.lock()) controller->openedFileDidChange(url, tracked);
    });
    filePresenter_ = std::move(monitor);
    filePresenter_->start();
    if (services_.openInDefaultApplication) services_.openInDefaultApplication(target);
    co_return true;
}

void SecureFolderController::openedFileDidChange(const QString& url, const std::shared_ptr<TrackedItem>& tracked) {
    // The returned task is not awaited here.
    saveBack(url, tracked);
}

QCoro::Task<> SecureFolderController::saveBack(QString url, std::shared_ptr<TrackedItem> tracked) {
    auto self = shared_from_this();
    // A change while a save is under way is stored once that save has ended, over its entry.
    if (tracked->saving) {
        tracked->changedAgain = true;
        co_return;
    }
    tracked->saving = true;
    // Each pass clears the flag before storing. For example, two changes during one save cause
    // exactly one more pass.
    do {
        tracked->changedAgain = false;
        auto stored = co_await storeEditedCopy(url, tracked->item, CindralMessageType::saveChangesToFile);
        // After a success the tracked entry becomes the new one, so the next save replaces it.
        // After a failure the old entry is kept.
        if (stored) tracked->item = *stored;
        if (services_.model)
            services_.model->setPopupState(stored ? PopupState::fileUpdated(tracked->item->name()) : PopupState::failed());
    } while (tracked->changedAgain);
    tracked->saving = false;
}

QCoro::Task<bool> SecureFolderController::saveChanges(QString url, SecureFolderItemPtr item, CindralMessageType approval) {
    auto stored = co_await storeEditedCopy(std::move(url), std::move(item), approval);
    co_return stored.has_value();
}

QCoro::Task<std::optional<SecureFolderItemPtr>> SecureFolderController::storeEditedCopy(QString url,
                                                                                        SecureFolderItemPtr item,
                                                                                        CindralMessageType approval) {
    auto self = shared_from_this();
    if (!co_await approve(approval, true)) co_return std::nullopt;
    if (!key_ || !manifest_) co_return std::nullopt;
    // The edited copy goes back into the folder it was opened from.
    const FolderPtr home = folderOf(*item);
    auto imported = co_await importItems(url, *key_, home, false);
    // An import that adds nothing, as for a directory, counts as failure. Otherwise the last
    // imported item is taken as the new copy.
    if (!imported || imported->empty()) co_return std::nullopt;
    const SecureFolderItemPtr added = imported->back();

    const SecureFolderItemList before = manifest_->items();
    // The old entry is removed only after the new one is stored. Its archive is deleted only if
    // this write succeeds. If the write fails, both entries stay listed and the new one is still
    // returned.
    manifest_->remove(*item);
    if (writeManifest(*key_)) {
        (void)services_.storage.deleteItemArchive(*item);
    } else {
        manifest_->setItems(before);
    }
    // The view is refreshed in both cases.
    showItems();
    syncBackup();
    co_return added;
}

}  // namespace cindral
