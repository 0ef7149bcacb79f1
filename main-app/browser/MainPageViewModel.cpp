/*
 * Keeps the flat list of safe items (allItems_) and derives from it a lazily built child index,
 * the folder tree (folderItems_), the level on screen (folders and files), the selection, the
 * hover, popups and safe notices. Each change to allItems_ goes through itemsMutated, which drops
 * the index so that the next childrenOf or levelOf rebuilds it from the new list. Opening,
 * renaming, creating, deleting, downloading and the backup switch go to a weakly held
 * SecureFolderController as coroutines, and the popup state is set around them. Each setter emits
 * its own change signal for the views, and the selection setters also emit selectionChanged.
 */
#include "main-app/browser/MainPageViewModel.h"

#include <QDesktopServices>
#include <QDir>
#include <QHash>
#include <QLocale>
#include <QMetaObject>
#include <QSet>
#include <QSysInfo>
#include <QUrlQuery>
#include <algorithm>
#include <cstdio>

#include "common/logger/Logger.h"
#include "common/utils/Utils.h"
#include "main-app/account/UserDefaultsClient.h"
#include "main-app/browser/BrowserTexts.h"
#include "main-app/browser/FolderTreeModel.h"
#include "main-app/browser/ItemListModel.h"
#include "main-app/browser/ItemNames.h"
#include "main-app/browser/ItemOrdering.h"
#include "main-app/browser/PopupMessages.h"
#include "main-app/browser/SortHeader.h"
#include "main-app/safe/ItemQueries.h"
#include "main-app/safe/controller/SecureFolderController.h"

namespace cindral {

namespace {

// The feedback form; the program fills in the device and version fields.
const QString feedbackFormAddress = QStringLiteral("https://forms.korvi.app/cindral/feedback");

// Takes out only the first element whose id equals the item's id. It returns false and leaves the
// list untouched when no element matches, which lets callers emit a signal only when something
// went.
template <class List, class Item>
bool eraseFirstWithId(List& list, const Item& item) {
    const auto found =
        std::find_if(list.begin(), list.end(), [&](const auto& each) { return each->id() == item->id(); });
    if (found == list.end()) return false;
    list.erase(found);
    return true;
}

template <class Ptr>
bool sameId(const Ptr& a, const Ptr& b) {
    // Two nulls count as the same; a null and a non-null never do.
    if (!a || !b) return !a && !b;
    return a->id() == b->id();
}

// The result keeps the items' order and drops files; each folder item becomes a new Folder built
// by Folder::make, not a node of the tree.
FolderList foldersOf(const SecureFolderItemList& items) {
    FolderList folders;
    for (const auto& item : items)
        if (item->isFolder()) folders.push_back(Folder::make(*item));
    return folders;
}

// Text that does not parse as a UUID gives a null QUuid.
QUuid uuidFromText(const QString& text) { return QUuid::fromString(text); }

}  // namespace

// The items of each folder (and of the top level), in allItems order; built when first asked
// for after a change of allItems. An item whose parent is not a folder of the safe (a manifest
// that lost it), and a folder whose parents loop back to it, belong to the top level, so they can
// be seen and reached (ItemLevels).
struct MainPageViewModel::ChildIndex {
    // levels is built from the same items whose lists root and byParent then hold.
    explicit ChildIndex(const SecureFolderItemList& items) : levels(items) {}
    ItemLevels levels;
    // Items that levelOf places at no folder, in allItems order.
    SecureFolderItemList root;
    // Keyed by the id of the folder an item shows in; a folder with no entry has no children here.
    QHash<QUuid, SecureFolderItemList> byParent;
};

// When both are set the file's name wins; with neither set the name is empty.
QString MainPageViewModel::RenameTarget::name() const {
    if (file) return file->name();
    if (folder) return folder->name();
    return {};
}

// Each service is wrapped in a callable, so the defaults, the URL opener and the version and model
// queries run fresh at each call rather than once here.
MainPageViewModel::Services MainPageViewModel::Services::live() {
    Services services;
    services.standardDefaults = [] { return openStandardDefaults(); };
    services.notifications = &platform::NotificationCenter::defaultCenter();
    services.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    services.machineModel = [] { return common::Utils::getMacModel(); };
    services.appVersion = [] { return common::Utils::getAppVersion(); };
    services.systemVersion = [] { return QSysInfo::prettyProductName(); };
    return services;
}

// sortBy_ starts on name. setItems with the empty allItems_ clears the tree and lays out an empty
// top level, so every list and signal starts consistent.
MainPageViewModel::MainPageViewModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), sortBy_(SortBy::make(SortType::name, true)) {
    setItems(allItems_);
}

MainPageViewModel::~MainPageViewModel() = default;

// Every caller receives a shared_ptr to the same instance, made on the first call.
std::shared_ptr<MainPageViewModel> MainPageViewModel::shared() {
    // Lives until the process ends, so nothing outlives it at exit.
    static auto* instance = new std::shared_ptr<MainPageViewModel>(std::make_shared<MainPageViewModel>());
    return *instance;
}

// ---- Fields ----

void MainPageViewModel::itemsMutated() {
    // Each change to allItems_ has to pass through here: the cached ChildIndex is dropped so that
    // no query reads levels or children of the old list.
    index_.reset();
    emit allItemsChanged();
}

void MainPageViewModel::setAllItems(SecureFolderItemList items) {
    allItems_ = std::move(items);
    itemsMutated();
}

// Emits both the folders' own signal and selectionChanged; each call emits, even when the list is
// the same.
void MainPageViewModel::setSelectedFolders(FolderList folders) {
    selectedFolders_ = std::move(folders);
    emit selectedFoldersChanged();
    emit selectionChanged();
}

void MainPageViewModel::setSelectedFiles(SecureFolderItemList files) {
    selectedFiles_ = std::move(files);
    emit selectedFilesChanged();
    emit selectionChanged();
}

void MainPageViewModel::setIsBackupActive(bool value) {
    // Emits only on a real change, unlike the hover, popup and list setters, which emit on each
    // call.
    if (isBackupActive_ == value) return;
    isBackupActive_ = value;
    emit isBackupActiveChanged();
}

void MainPageViewModel::setHoveredFolder(FolderPtr folder) {
    hoveredFolder_ = std::move(folder);
    emit hoveredFolderChanged();
}

void MainPageViewModel::setHoveredFile(SecureFolderItemPtr file) {
    hoveredFile_ = std::move(file);
    emit hoveredFileChanged();
}

void MainPageViewModel::setPopupState(PopupState state) {
    popupState_ = std::move(state);
    emit popupStateChanged();
}

void MainPageViewModel::setSearchText(const QString& text) {
    if (searchText_ == text) return;
    searchText_ = text;
    emit searchTextChanged();
}

void MainPageViewModel::setNewName(const QString& name) {
    if (newName_ == name) return;
    newName_ = name;
    emit newNameChanged();
}

// Replaces the whole forest; nodes that were opened in the old forest are not carried over here
// (layOutFolderTree does that).
void MainPageViewModel::setFolderItems(FolderForest items) {
    folderItems_ = std::move(items);
#ifndef NDEBUG
    // Node types only: folder names stay out of the output.
    QString description = QStringLiteral("[");
    // Only top-level nodes are counted: a forest with two roots prints "[FolderItem, FolderItem]".
    for (std::size_t i = 0; i < folderItems_.size(); ++i)
        description += (i ? QStringLiteral(", ") : QString()) + QStringLiteral("FolderItem");
    std::printf("folderItems updated: %s]\n", qPrintable(description));
    std::fflush(stdout);
#endif
    emit folderItemsChanged();
}

void MainPageViewModel::setSelectedFolder(FolderPtr folder) {
    selectedFolder_ = std::move(folder);
    emit selectedFolderChanged();
}

// The same folder list goes into both allFolders_ and foldersForPresent_; it is copied into the
// first before being moved into the second.
void MainPageViewModel::setShownFolders(FolderList folders) {
    allFolders_ = folders;
    emit allFoldersChanged();
    foldersForPresent_ = std::move(folders);
    emit foldersForPresentChanged();
}

void MainPageViewModel::setFiles(SecureFolderItemList files) {
    files_ = std::move(files);
    emit filesChanged();
}

// Signal order is allFolders, files, then foldersForPresent, so a view that redraws on the last
// one finds both lists already set.
void MainPageViewModel::setLevel(FolderList folders, SecureFolderItemList files) {
    allFolders_ = folders;
    emit allFoldersChanged();
    setFiles(std::move(files));
    foldersForPresent_ = std::move(folders);
    emit foldersForPresentChanged();
}

// The old connections are cut before any new ones are made, so a replaced controller no longer
// reaches report; an expired weak pointer leaves nothing observed.
void MainPageViewModel::setController(std::weak_ptr<SecureFolderController> controller) {
    controller_ = std::move(controller);
    QObject::disconnect(movedAsideConnection_);
    QObject::disconnect(startErrorConnection_);
    if (auto locked = controller_.lock()) observeController(locked);
}

namespace {
// The notice of a safe restored from an older whole backup: as of when, and the files a newer
// backup names that did not come back (the first few by name).
QString olderBackupRestoreText(const OlderBackupRestore& older) {
    // Example: 13 names not brought back show the first 10 and then a "more" entry carrying 3.
    constexpr int namedAtMost = 10;
    // Without a date the undated text stands in for it.
    const QString asOf = older.asOf ? QLocale().toString(older.asOf->toLocalTime(), QLocale::ShortFormat)
                                    : browserText(QStringLiteral("safeRestoredFromOlderBackup.alert.undated"));
    QString lacked;
    if (older.notBroughtBack.isEmpty()) {
        lacked = browserText(QStringLiteral("safeRestoredFromOlderBackup.alert.changesLost"));
    } else {
        QStringList names = older.notBroughtBack.mid(0, namedAtMost);
        if (older.notBroughtBack.size() > namedAtMost)
            names << browserText(QStringLiteral("safeRestoredFromOlderBackup.alert.more"),
                                 QString::number(older.notBroughtBack.size() - namedAtMost));
        lacked = browserText(QStringLiteral("safeRestoredFromOlderBackup.alert.filesLost"),
                             names.join(QStringLiteral(", ")));
    }
    // The detail text's two placeholders take asOf and then the text of what was lost.
    return browserText(QStringLiteral("safeRestoredFromOlderBackup.alert.detail")).arg(asOf, lacked);
}
}  // namespace

// report decides by priority: a moved-aside folder, then a start error, then a restore from an
// older backup; with none of these the current notice stays. It captures the raw controller
// pointer, and both connections use this as their context.
void MainPageViewModel::observeController(const std::shared_ptr<SecureFolderController>& controller) {
    SecureFolderController* source = controller.get();
    auto report = [this, source] {
        if (!source->movedAsideFolder().isEmpty())
            setSafeNotice(SafeNotice::movedAside, QDir::toNativeSeparators(source->movedAsideFolder()));
        else if (source->hasStartError())
            setSafeNotice(SafeNotice::startFailed, source->startErrorText());
        else if (const auto& older = source->restoredFromOlderBackup()) {
            // A copy is kept so that safeNoticeText can build the text later without the
            // controller.
            olderBackupRestore_ = *older;
            setSafeNotice(SafeNotice::restoredFromOlderBackup, {});
        }
    };
    // Runs once now so that a state the controller already holds shows without waiting for a
    // signal.
    report();
    movedAsideConnection_ = connect(source, &SecureFolderController::safeMovedAside, this, report);
    startErrorConnection_ = connect(source, &SecureFolderController::startErrorChanged, this, report);
}

// The same notice with the same detail emits nothing.
void MainPageViewModel::setSafeNotice(SafeNotice notice, QString detail) {
    if (safeNotice_ == notice && safeNoticeDetail_ == detail) return;
    safeNotice_ = notice;
    safeNoticeDetail_ = std::move(detail);
    emit safeNoticeChanged();
}

void MainPageViewModel::dismissSafeNotice() { setSafeNotice(SafeNotice::none, {}); }

// The return after the switch covers a value outside the enum.
QString MainPageViewModel::safeNoticeTitle() const {
    switch (safeNotice_) {
        case SafeNotice::movedAside:
            return browserText(QStringLiteral("safeMovedAside.alert.title"));
        case SafeNotice::startFailed:
            return browserText(QStringLiteral("safeStartFailed.alert.title"));
        case SafeNotice::restoredFromOlderBackup:
            return browserText(QStringLiteral("safeRestoredFromOlderBackup.alert.title"));
        case SafeNotice::none:
            return {};
    }
    return {};
}

QString MainPageViewModel::safeNoticeText() const {
    switch (safeNotice_) {
        case SafeNotice::movedAside:
            return browserText(QStringLiteral("safeMovedAside.alert.detail"), safeNoticeDetail_);
        case SafeNotice::startFailed:
            return browserText(QStringLiteral("safeStartFailed.alert.detail"), safeNoticeDetail_);
        case SafeNotice::restoredFromOlderBackup:
            // This notice with no stored backup details gives an empty text.
            return olderBackupRestore_ ? olderBackupRestoreText(*olderBackupRestore_) : QString();
        case SafeNotice::none:
            return {};
    }
    return {};
}

QString MainPageViewModel::popupMessage() const { return message(popupState_); }
QString MainPageViewModel::popupIconName() const { return iconName(popupState_); }
QString MainPageViewModel::popupColor() const { return color(popupState_); }

ItemListModel* MainPageViewModel::itemList() {
    // Made on first use with this as its Qt parent, so it is deleted along with this object.
    if (!itemList_) itemList_ = new ItemListModel(this, this);
    return itemList_;
}

FolderTreeModel* MainPageViewModel::folderTree() {
    if (!folderTree_) folderTree_ = new FolderTreeModel(this, this);
    return folderTree_;
}

// Each call builds a new header offering name, date and size, starting from the current sortBy_; a
// choice there calls sort with the new order.
SortHeader* MainPageViewModel::newFileListHeader() {
    return new SortHeader({{SortType::name, false}, {SortType::date, false}, {SortType::size, false}}, sortBy_,
                          [this](const SortByPtr& sortBy) { sort(sortBy); });
}

// ---- Queries ----

const MainPageViewModel::ChildIndex& MainPageViewModel::index() const {
    // Built at most once per change of allItems_; index_ is written from this const method, and
    // the cache is what childrenOf and levelOf read.
    if (!index_) {
        index_ = std::make_unique<ChildIndex>(allItems_);
        for (const auto& item : allItems_) {
            // An item with a level goes under that folder's id; one without goes to root.
            if (const auto level = index_->levels.levelOf(*item))
                index_->byParent[*level].push_back(item);
            else
                index_->root.push_back(item);
        }
    }
    return *index_;
}

std::optional<QUuid> MainPageViewModel::levelOf(const QUuid& id, const std::optional<QUuid>& parent,
                                                bool isFolder) const {
    return index().levels.levelOf(id, parent, isFolder);
}

// The returned reference points into the cache or at a shared empty list, and it stays valid only
// until the next itemsMutated destroys the index.
const SecureFolderItemList& MainPageViewModel::childrenOf(const std::optional<QUuid>& folderId) const {
    // Called only to make sure index_ exists before it is read directly below.
    index();
    if (!folderId) return index_->root;
    static const SecureFolderItemList none;
    const auto found = index_->byParent.constFind(*folderId);
    return found == index_->byParent.constEnd() ? none : *found;
}

// A hover always makes a single target. Otherwise the count decides: one file and no folder gives
// true, two files give false, and nothing selected gives true.
bool MainPageViewModel::isSingleTarget() const {
    if (hoveredFile_ || hoveredFolder_) return true;
    return selectedFiles_.size() + selectedFolders_.size() <= 1;
}

DeletionState MainPageViewModel::targetItem() const {
    // A row action's target (the hover) stands for itself: the selection is not mixed into it.
    if (hoveredFile_ || hoveredFolder_) return DeletionState::single(hoveredFolder_, hoveredFile_);
    // The first selected folder and the first selected file are both passed; either one may be
    // null.
    return DeletionState::single(selectedFolders_.empty() ? nullptr : selectedFolders_.front(),
                                 selectedFiles_.empty() ? nullptr : selectedFiles_.front());
}

DeletionState MainPageViewModel::deletionTarget() const {
    if (isSingleTarget()) return targetItem();
    return DeletionState::multiple(selectedFolders_, selectedFiles_);
}

// Order of preference: hovered file, hovered folder, first selected file, first selected folder;
// with none of them the target is empty.
MainPageViewModel::RenameTarget MainPageViewModel::renameTargetItem() const {
    if (hoveredFile_) return {nullptr, hoveredFile_};
    if (hoveredFolder_) return {hoveredFolder_, nullptr};
    if (!selectedFiles_.empty()) return {nullptr, selectedFiles_.front()};
    if (!selectedFolders_.empty()) return {selectedFolders_.front(), nullptr};
    return {};
}

// A file's new name is checked with canonicalName against every sibling, files and folders alike;
// a folder's new name is checked caselessly against sibling folders only. Siblings are the items
// at the level where the target shows. Without a target this falls back to the new-folder check.
bool MainPageViewModel::isNameAvailable(const QString& name) const {
    const RenameTarget target = renameTargetItem();
    if (target.file) {
        const QString key = canonicalName(trimmedName(name));
        // levelOf gives the level where the file shows, which is the top level when its parent is
        // not a folder of the safe.
        const auto& siblings = childrenOf(levelOf(target.file->id(), target.file->rootFolderId(), false));
        return std::none_of(siblings.begin(), siblings.end(),
                            [&](const SecureFolderItemPtr& item) { return canonicalName(item->name()) == key; });
    }
    if (target.folder) {
        const QString key = caselessName(trimmedName(name));
        const auto& siblings = childrenOf(levelOf(target.folder->id(), target.folder->rootId(), true));
        return std::none_of(siblings.begin(), siblings.end(), [&](const SecureFolderItemPtr& item) {
            return item->isFolder() && caselessName(item->name()) == key;
        });
    }
    return isNameAvailableForNewFolder(name);
}

// Looks at the folders shown inside selectedFolder_, or at the top level when no folder is open.
bool MainPageViewModel::isNameAvailableForNewFolder(const QString& name) const {
    const QString key = caselessName(trimmedName(name));
    const auto parent = selectedFolder_ ? std::optional<QUuid>(selectedFolder_->id()) : std::nullopt;
    const auto& siblings = childrenOf(parent);
    return std::none_of(siblings.begin(), siblings.end(), [&](const SecureFolderItemPtr& item) {
        return item->isFolder() && caselessName(item->name()) == key;
    });
}

// Folders always pass. A file name passes only when dotParts yields at least two parts and the
// last of them is not empty.
bool MainPageViewModel::hasExtension(const QString& name) const {
    if (renameTargetItem().isFolder()) return true;
    const QStringList parts = dotParts(name);
    return parts.size() >= 2 && !parts.last().isEmpty();
}

// Folders never count as having an empty base name.
bool MainPageViewModel::isBaseNameEmpty(const QString& name) const {
    if (renameTargetItem().isFolder()) return false;
    return dotParts(name).first().isEmpty();
}

// With no file target the current name is empty, so only the parts of the new name decide.
bool MainPageViewModel::isExtensionChanged(const QString& name) const {
    const RenameTarget target = renameTargetItem();
    if (target.isFolder()) return false;
    const QString current = target.file ? target.file->name() : QString();
    return dotParts(current).last() != dotParts(name).last();
}

// The result holds the direct children first, then each child's own children as a block, in
// depth-first order. Example: X has children A and B, and A has child C: the result is A, B, C.
// Each id appears at most once.
SecureFolderItemList MainPageViewModel::descendants(const SecureFolderItem& item) const {
    // children(x), then the descendants of each child in turn; a folder listed as its own
    // ancestor is not followed twice.
    SecureFolderItemList result;
    // Seeded with the item's own id, so a loop that leads back to it stops there.
    QSet<QUuid> seen{item.id()};
    auto unseenChildren = [&](const QUuid& id) {
        SecureFolderItemList kids;
        // childrenOf returns a reference into the index; nothing here changes allItems_, so it
        // stays valid during the loop.
        for (const auto& child : childrenOf(id))
            if (!seen.contains(child->id())) {
                seen.insert(child->id());
                kids.push_back(child);
            }
        return kids;
    };
    struct Frame {
        SecureFolderItemList items;
        std::size_t next = 0;
    };
    // An explicit stack keeps deep folder chains off the call stack.
    std::vector<Frame> stack;
    stack.push_back({unseenChildren(item.id())});
    result = stack.back().items;
    while (!stack.empty()) {
        // top is a reference into stack; it is read before the push_back below, which may
        // reallocate the vector.
        Frame& top = stack.back();
        if (top.next == top.items.size()) {
            stack.pop_back();
            continue;
        }
        const SecureFolderItemPtr child = top.items[top.next++];
        SecureFolderItemList kids = unseenChildren(child->id());
        result.insert(result.end(), kids.begin(), kids.end());
        stack.push_back({std::move(kids)});
    }
    return result;
}

// Linear search for the first element with the same id.
std::optional<std::size_t> MainPageViewModel::indexOfItem(const SecureFolderItem& item,
                                                          const SecureFolderItemList& items) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i]->id() == item.id()) return i;
    return std::nullopt;
}

// Looks only in files_, which holds the current level or search result, so rows hidden from view
// are not found.
SecureFolderItemPtr MainPageViewModel::shownFile(const QUuid& id) const {
    for (const auto& file : files_)
        if (file->id() == id) return file;
    return nullptr;
}

FolderPtr MainPageViewModel::shownFolder(const QUuid& id) const {
    for (const auto& folder : foldersForPresent_)
        if (folder->id() == id) return folder;
    return nullptr;
}

// ---- Tree ----

QHash<QUuid, FolderItemPtr> MainPageViewModel::nodesById() const {
    // Walks the forest in pre-order. Filling the stack in reverse makes the leftmost node come off
    // first.
    QHash<QUuid, FolderItemPtr> nodes;
    std::vector<FolderItemPtr> stack(folderItems_.rbegin(), folderItems_.rend());
    while (!stack.empty()) {
        FolderItemPtr node = stack.back();
        stack.pop_back();
        // When an id has more than one node, the first one in pre-order is kept.
        if (!nodes.contains(node->folder()->id())) nodes.insert(node->folder()->id(), node);
        const auto& children = node->subItems();
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return nodes;
}

// nodes is shared with the caller and filled as nodes are made, so a folder that already has a
// node is skipped and each id gets at most one node, even with loops or with ids listed twice.
FolderItemPtr MainPageViewModel::buildSubtree(const FolderPtr& folder, QHash<QUuid, FolderItemPtr>& nodes) {
    // Every folder gets one node, below the node of its parent folder; sub-folders in plain name
    // order.
    FolderItemPtr top = FolderItem::make(folder, false, {});
    nodes.insert(folder->id(), top);
    std::vector<FolderItemPtr> pending{top};
    while (!pending.empty()) {
        FolderItemPtr node = pending.back();
        pending.pop_back();
        FolderList children;
        for (const auto& child : childrenOf(node->folder()->id()))
            if (child->isFolder() && !nodes.contains(child->id())) children.push_back(Folder::make(*child));
        sortByPlainName(children);
        for (const auto& child : children) {
            if (nodes.contains(child->id())) continue;  // the same id listed twice
            // The Folder's sub-folder list is grown together with the node's children, so the two
            // stay in step.
            node->folder()->addSubFolder(child);
            FolderItemPtr childNode = FolderItem::make(child, false, {});
            childNode->setParent(node);
            node->subItems().push_back(childNode);
            nodes.insert(child->id(), childNode);
            pending.push_back(childNode);
        }
    }
    return top;
}

// The forest is cleared first, so the whole tree is rebuilt and the top level laid out from
// scratch.
void MainPageViewModel::setItems(const SecureFolderItemList& items) {
    setFolderItems({});
    allItems_ = items;
    itemsMutated();
    growFolders(items, true);
}

void MainPageViewModel::rebuildFolders(const SecureFolderItemList& items) { growFolders(items, false); }

// With no folder among the items and no full layout, the items' files become the shown level and
// the tree is left as it was. Otherwise the top level is laid out when needed, and then the new
// folders that hang below existing nodes are attached, each with its sub-tree; folderTreeChanged
// fires once, and only if anything was attached.
void MainPageViewModel::growFolders(const SecureFolderItemList& items, bool layOutTopLevel) {
    const bool anyFolder = std::any_of(items.begin(), items.end(), [](const auto& item) { return item->isFolder(); });
    if (!anyFolder && !layOutTopLevel) {
        makeFolders(items);
        return;
    }
    // A loaded safe always shows its top level, whatever its folders hang below; new items show it
    // when a folder of theirs lands there.
    const bool topLevelFolder = std::any_of(items.begin(), items.end(), [&](const SecureFolderItemPtr& item) {
        // levelOf without a value means the folder shows at the top level.
        return item->isFolder() && !levelOf(item->id(), item->rootFolderId(), true);
    });
    // makeFolders adds the missing root nodes and puts the top level on screen.
    if (layOutTopLevel || topLevelFolder) makeFolders(childrenOf(std::nullopt));

    // The other new folders go below their parent's node, with their whole sub-tree, whatever
    // order they came in.
    QHash<QUuid, FolderItemPtr> nodes = nodesById();
    bool grew = false;
    for (const auto& item : items) {
        // Files, folders that already have a node and folders with no parent id are passed over.
        if (!item->isFolder() || nodes.contains(item->id()) || !item->rootFolderId()) continue;
        const FolderItemPtr parent = nodes.value(*item->rootFolderId());
        // A folder whose parent has no node is skipped here; when that parent is itself attached
        // later in this loop, its buildSubtree takes the folder in.
        if (!parent) continue;
        FolderList group;
        // All the parent's unplaced sibling folders are attached together and sorted, so they land
        // in name order rather than in the order the items came.
        for (const auto& sibling : childrenOf(*item->rootFolderId()))
            if (sibling->isFolder() && !nodes.contains(sibling->id())) group.push_back(Folder::make(*sibling));
        sortByPlainName(group);
        for (const auto& folder : group) {
            if (nodes.contains(folder->id())) continue;
            parent->folder()->addSubFolder(folder);
            FolderItemPtr node = buildSubtree(folder, nodes);
            node->setParent(parent);
            parent->subItems().push_back(node);
            grew = true;
        }
    }
    if (grew) emit folderTreeChanged();
}

// New roots are appended to the existing forest, never placed among the old ones. The shown level
// becomes the given folders, as new Folder objects sorted by plain name, and the files in their
// given order.
void MainPageViewModel::makeFolders(SecureFolderItemList items) {
    FolderList folders = foldersOf(items);
    sortByPlainName(folders);

    QHash<QUuid, FolderItemPtr> nodes = nodesById();
    FolderForest grown = folderItems_;
    for (const auto& folder : folders) {
        if (nodes.contains(folder->id())) continue;
        grown.push_back(buildSubtree(folder, nodes));
    }
    setFolderItems(std::move(grown));

    SecureFolderItemList fileEntries = cindral::files(items);
    setLevel(std::move(folders), std::move(fileEntries));
}

// Both folders and files are put in plain name order, whichever order the caller gave.
void MainPageViewModel::setCurrentItems(SecureFolderItemList items) {
    currentItems_ = items;
    emit currentItemsChanged();
    FolderList folders = foldersOf(items);
    sortByPlainName(folders);
    SecureFolderItemList fileEntries = cindral::files(items);
    sortByPlainName(fileEntries);
    setLevel(std::move(folders), std::move(fileEntries));
}

// A null folder or one already in the tree changes nothing. Under a known parent the node is
// appended unsorted and only folderTreeChanged fires; otherwise it becomes a new root through
// setFolderItems.
void MainPageViewModel::insertFolderIntoTree(const FolderPtr& folder) {
    if (!folder || FolderItem::find(folder->id(), folderItems_)) return;
    FolderItemPtr node = FolderItem::make(folder, false, {});
    const FolderItemPtr parent = folder->rootId() ? FolderItem::find(*folder->rootId(), folderItems_) : nullptr;
    if (parent) {
        node->setParent(parent);
        parent->subItems().push_back(node);
        emit folderTreeChanged();
        return;
    }
    FolderForest grown = folderItems_;
    grown.push_back(node);
    setFolderItems(std::move(grown));
}

// ---- List updates ----

void MainPageViewModel::addItem(const SecureFolderItemPtr& item) {
    // The shown lists are re-sorted but the item is not added to them here.
    allItems_.push_back(item);
    itemsMutated();
    sort(sortBy_);
}

// Only the tree checks for an existing node; the two lists take the folder even when it is already
// in them.
void MainPageViewModel::addFolder(const FolderPtr& folder) {
    insertFolderIntoTree(folder);
    foldersForPresent_.push_back(folder);
    emit foldersForPresentChanged();
    allFolders_.push_back(folder);
    emit allFoldersChanged();
}

void MainPageViewModel::removeItem(const SecureFolderItemPtr& item) {
    // Removes at most one element from each list, and emits only for the lists that changed.
    if (eraseFirstWithId(allItems_, item)) itemsMutated();
    if (eraseFirstWithId(files_, item)) emit filesChanged();
    // The open folder's file list follows files_ whether or not anything was removed.
    if (selectedFolder_) selectedFolder_->setFiles(files_);
}

// Each given item removes one element with its id. Example: two items with id a remove two
// elements with id a, while a single item a leaves the second a of allItems_. stable_partition
// keeps the order of what stays.
void MainPageViewModel::removeItems(const SecureFolderItemList& items) {
    // One pass: each given item takes away the first element with its id.
    QHash<QUuid, int> toRemove;
    for (const auto& item : items) ++toRemove[item->id()];
    if (toRemove.isEmpty()) return;
    const auto kept = std::stable_partition(allItems_.begin(), allItems_.end(), [&](const SecureFolderItemPtr& item) {
        auto found = toRemove.find(item->id());
        // Ids not asked for, and ids whose count is used up, stay.
        if (found == toRemove.end() || *found == 0) return true;
        --*found;
        return false;
    });
    // When nothing matched, nothing changes and no signal fires.
    if (kept == allItems_.end()) return;
    allItems_.erase(kept, allItems_.end());
    itemsMutated();
}

// Only the first element with the same id is replaced; an unknown id changes neither the list nor
// the tree. A folder's tree node takes the new name.
void MainPageViewModel::updateItem(const SecureFolderItemPtr& item) {
    const auto index = indexOfItem(*item, allItems_);
    if (!index) return;
    allItems_[*index] = item;
    itemsMutated();
    if (const auto node = FolderItem::find(item->id(), folderItems_)) {
        node->folder()->setName(item->name());
        emit folderTreeChanged();
    }
}

// Starts at the parent of the shown folder and walks up. Example: C in B in A is shown and gone is
// {B, C}: B is gone, so the walk goes on to A, which stays. It returns null when the chain reaches
// a missing folder or loops, meaning the top level.
FolderPtr MainPageViewModel::folderStaying(const QSet<QUuid>& gone) const {
    // Up from the folder shown, through the items as they still are, to the first that stays.
    QHash<QUuid, SecureFolderItemPtr> folders;
    for (const auto& item : allItems_)
        if (item->isFolder()) folders.insert(item->id(), item);
    QSet<QUuid> seen;
    std::optional<QUuid> next = selectedFolder_ ? selectedFolder_->rootId() : std::nullopt;
    while (next && !seen.contains(*next)) {
        seen.insert(*next);
        const SecureFolderItemPtr item = folders.value(*next);
        if (!item) break;
        if (!gone.contains(*next)) {
            const auto node = FolderItem::find(*next, folderItems_);
            // The tree's own Folder is preferred, so the view and the tree share one object.
            return node ? node->folder() : Folder::make(*item);
        }
        next = item->rootFolderId();
    }
    return nullptr;
}

// The order matters: the folder to stay in and the level of every remaining folder are taken
// before anything is removed, because levelOf reads the new list once removeItems has run. After
// the lists are cleaned, a change of level re-lays the tree, and the view then moves or refreshes.
void MainPageViewModel::removeFolder(const FolderPtr& folder, const SecureFolderItemList& items) {
    QSet<QUuid> gone{folder->id()};
    for (const auto& item : items) gone.insert(item->id());
    // The folder shown goes with them: the view moves up to the nearest folder that stays, so
    // nothing is ever added under a folder that is gone.
    const bool shownGoes = selectedFolder_ && gone.contains(selectedFolder_->id());
    FolderPtr stay = shownGoes ? folderStaying(gone) : nullptr;
    // Where each folder that stays shows now: a folder of a loop that goes can leave the others of
    // the loop showing somewhere else.
    QHash<QUuid, std::optional<QUuid>> shownIn;
    // A snapshot of where each remaining folder shows before the removal.
    for (const auto& item : allItems_)
        if (item->isFolder() && !gone.contains(item->id()))
            shownIn.insert(item->id(), levelOf(item->id(), item->rootFolderId(), true));

    // After this the index is gone, so the levelOf calls below see the list without the removed
    // items.
    removeItems(items);
    folder->removeFromFolderTree(selectedFolder_, folderItems_);
    FolderForest forest = folderItems_;
    folder->replaceInFolderTree(forest);
    // The edited copy goes back through setFolderItems, which emits folderItemsChanged.
    setFolderItems(std::move(forest));
    if (selectedFolder_ && selectedFolder_->subFolders()) eraseFirstWithId(*selectedFolder_->subFolders(), folder);
    eraseFirstWithId(foldersForPresent_, folder);
    eraseFirstWithId(allFolders_, folder);

    // What went with the folder leaves the lists too (search results show items of any level).
    std::erase_if(foldersForPresent_, [&](const FolderPtr& each) { return gone.contains(each->id()); });
    std::erase_if(allFolders_, [&](const FolderPtr& each) { return gone.contains(each->id()); });
    const auto filesBefore = files_.size();
    std::erase_if(files_, [&](const SecureFolderItemPtr& each) { return gone.contains(each->id()); });
    emit foldersForPresentChanged();
    emit allFoldersChanged();
    if (files_.size() != filesBefore) emit filesChanged();

    // Example: of a loop A, B, C, only B goes; A and C may move to the top level, which sets
    // moved.
    const bool moved = std::any_of(allItems_.begin(), allItems_.end(), [&](const SecureFolderItemPtr& item) {
        const auto before = shownIn.constFind(item->id());
        return before != shownIn.constEnd() && *before != levelOf(item->id(), item->rootFolderId(), true);
    });
    if (moved) {
        // The whole tree is built again from the new levels, with opened nodes kept open.
        const QHash<QUuid, FolderItemPtr> nodes = layOutFolderTree();
        // The folder shown is the new tree's, and its level is derived again where it changed.
        auto inTree = [&](const FolderPtr& folder) -> FolderPtr {
            const FolderItemPtr node = folder ? nodes.value(folder->id()) : nullptr;
            return node ? node->folder() : folder;
        };
        // Shown folder gone: stay is mapped onto the new tree and opened below. No search: the
        // shown folder is reopened so its level picks up moved folders, and then re-sorted. Search
        // active: only the folder object is swapped, so the search results stay on screen.
        if (shownGoes) {
            stay = inTree(stay);
        } else if (searchText_.isEmpty()) {
            openFolder(inTree(selectedFolder_), false);
            sort(sortBy_);
        } else if (selectedFolder_) {
            setSelectedFolder(inTree(selectedFolder_));
        }
    }
    // A null stay opens the top level; the tree is not expanded.
    if (shownGoes) openFolder(stay, false);
}

// Open flags are carried over by folder id; nodes of folders that no longer exist drop out, and
// new ones start closed.
QHash<QUuid, FolderItemPtr> MainPageViewModel::layOutFolderTree() {
    // Every folder where it shows now, each node open as its folder's node was.
    QSet<QUuid> opened;
    const QHash<QUuid, FolderItemPtr> old = nodesById();
    for (auto it = old.constBegin(); it != old.constEnd(); ++it)
        if (it.value()->opened()) opened.insert(it.key());
    FolderList tops = foldersOf(childrenOf(std::nullopt));
    sortByPlainName(tops);
    QHash<QUuid, FolderItemPtr> nodes;
    FolderForest forest;
    for (const auto& folder : tops)
        if (!nodes.contains(folder->id())) forest.push_back(buildSubtree(folder, nodes));
    for (auto it = nodes.constBegin(); it != nodes.constEnd(); ++it)
        if (opened.contains(it.key())) it.value()->setOpened(true);
    setFolderItems(std::move(forest));
    return nodes;
}

// ---- Operations ----

void MainPageViewModel::openFolder(const FolderPtr& folder, bool expandInTree) {
    // A null folder shows the top level with no folder selected.
    if (!folder) {
        setSelectedFolder(nullptr);
        setCurrentItems(childrenOf(std::nullopt));
        setSearchText(QString());
        return;
    }
    // The level's lists are set before selectedFolderChanged fires, so its observers already find
    // the new folder's items.
    setCurrentItems(childrenOf(folder->id()));
    setSelectedFolder(folder);
    // files_ now holds this folder's files, set by setCurrentItems just above.
    folder->setFiles(files_);
    if (expandInTree) {
        if (const auto node = FolderItem::find(folder->id(), folderItems_)) {
            // Opens each node that ancestors() returns, so the folder becomes visible in the tree.
            for (const auto& each : node->ancestors()) each->setOpened(true);
            emit folderTreeChanged();
        }
    }
    // Opening a folder always ends a search; the signal fires only if there was text.
    setSearchText(QString());
}

// Empty text restores the open folder's level. Otherwise items of every level are matched; folders
// are sorted by plain name and files keep allItems order. searchText_ is not set here.
void MainPageViewModel::search(const QString& text) {
    if (text.isEmpty()) {
        setCurrentItems(childrenOf(selectedFolder_ ? std::optional<QUuid>(selectedFolder_->id()) : std::nullopt));
        return;
    }
    const QStringList words = searchWords(text);
    SecureFolderItemList matchingFiles;
    FolderList matchingFolders;
    for (const auto& item : allItems_) {
        if (!matchesSearch(item->name(), words)) continue;
        if (item->isFolder())
            matchingFolders.push_back(Folder::make(*item));
        else
            matchingFiles.push_back(item);
    }
    sortByPlainName(matchingFolders);
    setLevel(std::move(matchingFolders), std::move(matchingFiles));
}

// A null order is ignored. The shown lists are sorted in place and both signals fire even when
// nothing moved.
void MainPageViewModel::sort(const SortByPtr& sortBy) {
    if (!sortBy) return;
    sortBy_ = sortBy;
    emit sortByChanged();
    sortFolders(foldersForPresent_, *sortBy_);
    emit foldersForPresentChanged();
    sortFiles(files_, *sortBy_);
    emit filesChanged();
}

// While one request is awaited, any further call returns at once and leaves the popup alone. A
// missing controller, a null item, an empty or false result, or an exception all end in the failed
// popup.
QCoro::Task<> MainPageViewModel::openFile(SecureFolderItemPtr item) {
    if (isOpenFileRequestInProgress_) co_return;
    isOpenFileRequestInProgress_ = true;
    setPopupState(PopupState::waitingForApprove());
    bool opened = false;
    if (auto controller = controller_.lock(); controller && item) {
        try {
            auto task = controller->openFile(item, CindralMessageType::openFile);
            auto result = co_await task;
            opened = result.has_value() && *result;
        } catch (...) {
            opened = false;
        }
    }
    isOpenFileRequestInProgress_ = false;
    setPopupState(opened ? PopupState::none() : PopupState::failed());
}

// Returns the popup state instead of setting it. The target and the name are read at the start of
// the call, and without a target it fails as a file rename.
QCoro::Task<PopupState> MainPageViewModel::renameTarget() {
    const RenameTarget target = renameTargetItem();
    const QString name = newName_;
    if (!target.exists()) co_return PopupState::failedRename(false);
    const bool isFolder = target.isFolder();
    // A name that could point outside its folder, carries control characters, is too long for the
    // disk or is taken beside the target never reaches the safe, whichever screen set it.
    const QString trimmed = trimmedName(name);
    // The length test runs on the name as typed; the other tests run on the trimmed name.
    if (trimmed.isEmpty() || isRefusedName(trimmed) || isNameTooLong(name) || !isNameAvailable(trimmed))
        co_return PopupState::failedRename(isFolder);
    const auto controller = controller_.lock();
    if (!controller) co_return PopupState::failedRename(isFolder);
    const bool renamed =
        isFolder ? controller->renameItem(target.folder, trimmed) : controller->updateItem(target.file, trimmed);
    // Only a file rename emits itemsContentChanged.
    if (renamed && !isFolder) emit itemsContentChanged();
    co_return renamed ? PopupState::successRenamed(isFolder) : PopupState::failedRename(isFolder);
}

// The folder is created inside selectedFolder_. On success the selection is cleared; the popup
// ends as success or failure, and the result is also returned.
QCoro::Task<bool> MainPageViewModel::createFolder(QString name) {
    setPopupState(PopupState::waitingForApprove());
    const QString trimmed = trimmedName(name);
    const auto controller = controller_.lock();
    if (!controller || trimmed.isEmpty() || isRefusedName(trimmed) || isNameTooLong(trimmed)) {
        setPopupState(PopupState::failedCreate());
        co_return false;
    }
    const bool created = controller->createFolder(trimmed, selectedFolder_);
    if (created) {
        setSelectedFolders({});
        setSelectedFiles({});
    }
    setPopupState(created ? PopupState::successCreate() : PopupState::failedCreate());
    co_return created;
}

// Returns nullopt without calling the controller when there is no controller or no approval kind.
// Otherwise the controller's answer is returned as it came.
QCoro::Task<std::optional<bool>> MainPageViewModel::confirmDeletion(DeletionState state) {
    setPopupState(PopupState::waitingForApprove());
    const auto kind = state.approvalKind();
    const auto controller = controller_.lock();
    if (!controller || !kind) {
        setPopupState(PopupState::failedDelete());
        co_return std::nullopt;
    }
    // The controller deletes what the hover and the selection hold when it is called; they are
    // set to exactly what the confirmation named.
    std::optional<bool> result;
    FolderPtr usedFolder;
    SecureFolderItemPtr usedFile;
    if (state.kind() == DeletionState::Case::single) {
        usedFolder = state.folder();
        // When the state holds both a folder and a file, only the folder is used.
        usedFile = usedFolder ? nullptr : state.file();
        setHoveredFolder(usedFolder);
        setHoveredFile(usedFile);
        auto task = controller->deleteHoveredItem(*kind);
        result = co_await task;
    } else {
        // The hover is cleared so the controller deletes what the selection holds.
        setHoveredFolder(nullptr);
        setHoveredFile(nullptr);
        setSelectedFolders(state.folders().value_or(FolderList{}));
        setSelectedFiles(state.files().value_or(SecureFolderItemList{}));
        auto task = controller->deleteSelectedItems(*kind);
        result = co_await task;
    }
    // A nullopt result shows the failed popup but is still returned as nullopt.
    setPopupState(result.value_or(false) ? PopupState::successDelete() : PopupState::failedDelete());
    // The hover this deletion used goes; a hover that moved to another item meanwhile stays.
    if (!hoveredFile_ || sameId(hoveredFile_, usedFile)) setHoveredFile(nullptr);
    if (!hoveredFolder_ || sameId(hoveredFolder_, usedFolder)) setHoveredFolder(nullptr);
    co_return result;
}

// Shows no popup; showFileDownloadedPopup and showItemsDownloadedPopup report results. A single
// target takes the hover, or, without one, the first selected file and folder, so both may be
// passed.
QCoro::Task<> MainPageViewModel::downloadTarget() {
    const auto controller = controller_.lock();
    if (!controller) co_return;
    if (isSingleTarget()) {
        SecureFolderItemPtr file = hoveredFile_;
        FolderPtr folder = hoveredFolder_;
        if (!file && !folder) {
            file = selectedFiles_.empty() ? nullptr : selectedFiles_.front();
            folder = selectedFolders_.empty() ? nullptr : selectedFolders_.front();
        }
        // The file is what gets exported when both are set, so it is what the phone approves.
        const auto approval = file ? CindralMessageType::downloadFile : CindralMessageType::downloadFolder;
        auto task = controller->downloadTarget(folder, file, approval);
        co_await task;
    } else {
        auto task = controller->downloadSelectedItems(CindralMessageType::downloadItems);
        co_await task;
    }
}

void MainPageViewModel::showFileDownloadedPopup(std::optional<bool> result, const FolderPtr& folder,
                                                const SecureFolderItemPtr& file) {
    // nullopt clears the popup; false shows the download failure.
    if (!result) {
        setPopupState(PopupState::none());
        return;
    }
    if (!*result) {
        setPopupState(PopupState::failedDownload());
        return;
    }
    // The name comes from the file, then the folder, then a generic "File" text.
    const QString name = file ? file->name() : folder ? folder->name() : browserText(QStringLiteral("File"));
    setPopupState(PopupState::successDownloaded(downloadedText(name)));
}

void MainPageViewModel::showItemsDownloadedPopup(std::optional<bool> result) {
    if (!result) {
        setPopupState(PopupState::none());
        return;
    }
    if (!*result) {
        setPopupState(PopupState::failedDownload());
        return;
    }
    QString text;
    // Example: files selected and no folders gives the files text; with nothing selected the
    // folders text is chosen.
    if (!selectedFiles_.empty() && !selectedFolders_.empty())
        text = QStringLiteral("Your files and folders have been successfully downloaded.");
    else if (selectedFiles_.empty())
        text = QStringLiteral("Your folders have been successfully downloaded.");
    else
        text = QStringLiteral("Your files have been successfully downloaded.");
    setPopupState(PopupState::successDownloaded(browserText(text)));
}

// The flag is turned off and stored first; the switch then runs from the event loop.
void MainPageViewModel::disableBackup() {
    setIsBackupActive(false);
    if (services_.standardDefaults)
        if (auto defaults = services_.standardDefaults()) {
            defaults->setValue(QStringLiteral("isBackupActive"), isBackupActive_);
            defaults->sync();
        }
    // The switch runs later and goes by the flag as it is then.
    QMetaObject::invokeMethod(
        this, [this] { switchBackup(isBackupActive_); }, Qt::QueuedConnection);
}

// Turning off deletes the device folder if that service is set and then applies the flag. Turning
// on creates the folder, syncs the user settings, and only then applies the flag.
QCoro::Task<> MainPageViewModel::switchBackup(bool isActive) {
    if (!isActive) {
        if (services_.deleteDeviceFolder) {
            auto task = services_.deleteDeviceFolder();
            auto deleted = co_await task;
            (void)deleted;  // a folder that could not be deleted does not keep the backup on
        }
        auto task = setBackupActive(false);
        co_await task;
        co_return;
    }
    if (services_.createDeviceFolder) {
        auto task = services_.createDeviceFolder();
        auto created = co_await task;
        // On failure the error is logged and the flag stays as it was; settings are not synced.
        if (!created) {
            const QString description = created.error().description;
            common::Logger::capture(platform::crash::ReportedError{QStringLiteral("BackupError"), description},
                                    QStringLiteral("BackupService error: ") + description);
            co_return;
        }
    }
    if (auto controller = controller_.lock()) {
        auto task = controller->syncUserSettings();
        co_await task;
    }
    auto task = setBackupActive(true);
    co_await task;
}

QCoro::Task<> MainPageViewModel::setBackupActive(bool value) {
    applyBackupActive(value);
    co_return;
}

// Posts the notification only on a real change, so a flag that is already at this value posts
// nothing.
void MainPageViewModel::applyBackupActive(bool value) {
    if (value == isBackupActive_) return;
    setIsBackupActive(value);
    if (services_.notifications) services_.notifications->post(QString::fromLatin1(isBackupActiveChangedNotification));
}

QUrl MainPageViewModel::feedbackFormUrl() const {
    QUrl url(feedbackFormAddress);
    // An invalid address gives an empty URL, which openFeedbackForm then does not open.
    if (!url.isValid()) return {};
    QUrlQuery query;
    // Without the service, or with no model known, the field below gets "-1"; missing version
    // services give empty values.
    const auto model = services_.machineModel ? services_.machineModel() : std::nullopt;
    query.addQueryItem(QStringLiteral("usp"), QStringLiteral("pp_url"));
    query.addQueryItem(QStringLiteral("entry.1844119454"), QStringLiteral("Apple"));
    query.addQueryItem(QStringLiteral("entry.95800165"), model.value_or(QStringLiteral("-1")));
    query.addQueryItem(QStringLiteral("entry.485536021"),
                       services_.systemVersion ? services_.systemVersion() : QString());
    query.addQueryItem(QStringLiteral("entry.1533154067"), services_.appVersion ? services_.appVersion() : QString());
    url.setQuery(query);
    return url;
}

void MainPageViewModel::openFeedbackForm() {
    const QUrl url = feedbackFormUrl();
    if (url.isValid() && services_.openUrl) services_.openUrl(url);
}

// ---- For the views ----

void MainPageViewModel::openFolderById(const QString& id, bool expandInTree) {
    // Shown folders are looked up first, then the tree; an id found in neither opens nothing.
    const QUuid uuid = uuidFromText(id);
    FolderPtr folder = shownFolder(uuid);
    if (!folder)
        if (const auto node = FolderItem::find(uuid, folderItems_)) folder = node->folder();
    if (folder) openFolder(folder, expandInTree);
}

void MainPageViewModel::openFileById(const QString& id) {
    // Only files of the current list are opened; the returned task is not kept.
    if (auto file = shownFile(uuidFromText(id))) openFile(file);
}

// File ids are tried before folder ids; an id found in neither leaves the hover as it was.
void MainPageViewModel::hoverRow(const QString& id) {
    const QUuid uuid = uuidFromText(id);
    if (auto file = shownFile(uuid)) {
        setHoveredFolder(nullptr);
        setHoveredFile(file);
    } else if (auto folder = shownFolder(uuid)) {
        setHoveredFile(nullptr);
        setHoveredFolder(folder);
    }
}

void MainPageViewModel::clearHover() {
    setHoveredFile(nullptr);
    setHoveredFolder(nullptr);
}

// Adds or removes one row, working on a copy that replaces the selection. Asking for the state a
// row already has emits nothing. Files are matched through indexOfItem and folders by id; both are
// the shown objects.
void MainPageViewModel::setRowSelected(const QString& id, bool selected) {
    const QUuid uuid = uuidFromText(id);
    if (auto file = shownFile(uuid)) {
        auto files = selectedFiles_;
        const bool present = indexOfItem(*file, files).has_value();
        if (selected == present) return;
        if (selected)
            files.push_back(file);
        else
            eraseFirstWithId(files, file);
        setSelectedFiles(std::move(files));
    } else if (auto folder = shownFolder(uuid)) {
        auto folders = selectedFolders_;
        const bool present =
            std::any_of(folders.begin(), folders.end(), [&](const FolderPtr& each) { return each->id() == uuid; });
        if (selected == present) return;
        if (selected)
            folders.push_back(folder);
        else
            eraseFirstWithId(folders, folder);
        setSelectedFolders(std::move(folders));
    }
}

// Emits selectionChanged twice, once for each list.
void MainPageViewModel::clearSelection() {
    setSelectedFolders({});
    setSelectedFiles({});
}

}  // namespace cindral
