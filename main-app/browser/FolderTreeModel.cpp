/*
 * Flattens the view model's folder forest into the navigator's on-screen rows and keeps them in
 * step through a row diff. View-model signals queue at most one sync per event-loop turn. syncNow
 * walks the forest depth-first, adds a row for each visible node and goes into a node's children
 * only while that node is opened. shownFolderId_ follows the selected folder and drives both the
 * row highlight and the navigator flags. The click handlers turn row numbers back into nodes
 * through rows_, so they act on the rows of the last sync.
 */
#include "main-app/browser/FolderTreeModel.h"

#include <QMetaObject>
#include <QSet>

#include "main-app/browser/MainPageViewModel.h"

namespace cindral {

FolderTreeModel::FolderTreeModel(MainPageViewModel* viewModel, QObject* parent)
    : DiffedListModel(parent), viewModel_(viewModel) {
    // Both signals change what the rows show; scheduleSync folds any number of them within one
    // turn into a single sync.
    for (auto signal : {&MainPageViewModel::folderItemsChanged, &MainPageViewModel::folderTreeChanged})
        connect(viewModel_, signal, this, &FolderTreeModel::scheduleSync);
    connect(viewModel_, &MainPageViewModel::selectedFolderChanged, this, &FolderTreeModel::selectedFolderChanged);
    if (const auto folder = viewModel_->selectedFolder()) shownFolderId_ = folder->id();
    // Both flags start true exactly when no folder is selected.
    isAllFilesSelected_ = isShowingTree_ = !shownFolderId_;
    // Builds the rows at once, so a view that binds right after construction sees a full list.
    syncNow();
}

void FolderTreeModel::selectedFolderChanged() {
    const auto folder = viewModel_->selectedFolder();
    const std::optional<QUuid> id = folder ? std::optional<QUuid>(folder->id()) : std::nullopt;
    // The sync is queued, so it runs after shownFolderId_ is updated below and highlights the new
    // folder. It is scheduled even when the id is unchanged.
    scheduleSync();  // the highlight follows the selected folder
    // The optionals compare equal when both are empty, so clearing an already empty selection
    // leaves the flags and the settings menu alone.
    if (id == shownFolderId_) return;
    shownFolderId_ = id;
    isAllFilesSelected_ = !id;
    isShowingTree_ = !id;
    isSettingsTapped_ = false;
    emit navigatorStateChanged();
}

void FolderTreeModel::setSettingsTapped(bool value) {
    if (isSettingsTapped_ == value) return;
    isSettingsTapped_ = value;
    emit navigatorStateChanged();
}

void FolderTreeModel::scheduleSync() {
    // syncNow clears the flag, so the first signal after a sync queues a new call. A call already
    // queued still runs after a direct syncNow, and its diff then finds nothing new.
    if (syncPending_) return;
    syncPending_ = true;
    QMetaObject::invokeMethod(this, &FolderTreeModel::syncNow, Qt::QueuedConnection);
}

void FolderTreeModel::syncNow() {
    // The flag is cleared before the work, so signals raised during this sync queue another one.
    syncPending_ = false;
    const FolderForest& top = viewModel_->folderItems();

    // The nodes on the way to the selected folder: they carry the highlight while closed.
    QSet<const FolderItem*> aboveSelected;
    // Walks every node, closed ones included, because the selected folder may sit under a closed
    // node. Pushing children in reverse keeps the pops in tree order. Each node showing the folder
    // marks all of its ancestors.
    if (shownFolderId_) {
        std::vector<FolderItemPtr> stack(top.rbegin(), top.rend());
        while (!stack.empty()) {
            FolderItemPtr node = stack.back();
            stack.pop_back();
            if (node->folder()->id() == *shownFolderId_)
                for (FolderItemPtr up = node->parent(); up; up = up->parent()) aboveSelected.insert(up.get());
            stack.insert(stack.end(), node->subItems().rbegin(), node->subItems().rend());
        }
    }

    std::vector<Row> next;
    std::vector<std::pair<FolderItemPtr, int>> stack;
    // This second walk visits only what is on screen: the top nodes, and the children of opened
    // nodes at depth + 1.
    for (auto it = top.rbegin(); it != top.rend(); ++it) stack.emplace_back(*it, 0);
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        const QUuid folderId = node->folder()->id();
        const bool selected = shownFolderId_ && folderId == *shownFolderId_;
        // A row is highlighted if it shows the folder, or if it is a closed ancestor of it. For A
        // (open) > B (closed) > C (shown), A is not highlighted, B is, and C has no row.
        next.push_back({node->id(), node, folderId, node->folder()->name(), depth, node->opened(),
                        !node->subItems().empty(),
                        selected || (!node->opened() && aboveSelected.contains(node.get()))});
        if (node->opened())
            for (auto it = node->subItems().rbegin(); it != node->subItems().rend(); ++it)
                stack.emplace_back(*it, depth + 1);
    }

    // Row equality looks at the folder id, the name, the depth and the flags, but not at the node
    // id or the node pointer.
    applyRowDiff(rows_, std::move(next), diffSteps());
}

// The list is flat: only the invalid root parent has children.
int FolderTreeModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const {
    // Returns an empty value for indices that are invalid, out of range or belong to a child
    // parent.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row& row = rows_[std::size_t(index.row())];
    switch (role) {
        case NodeIdRole:
            return row.id.toString(QUuid::WithoutBraces).toUpper();
        case FolderIdRole:
            return row.folderId.toString(QUuid::WithoutBraces).toUpper();
        case Qt::DisplayRole:
        case NameRole:
            return row.name;
        case DepthRole:
            return row.depth;
        case IndentRole:
            // Depth 0 gives 20 and depth 2 gives 40.
            return 20 + 10 * row.depth;
        case OpenedRole:
            return row.opened;
        case HasChildrenRole:
            return row.hasChildren;
        case IconNameRole:
            // A node without children always shows the empty icon, whatever its opened flag says.
            if (!row.hasChildren) return QStringLiteral("folder_empty");
            return row.opened ? QStringLiteral("folder_opened") : QStringLiteral("folder_closed");
        case IsHighlightedRole:
            return row.highlighted;
        default:
            return {};
    }
}

QHash<int, QByteArray> FolderTreeModel::roleNames() const {
    return {{NodeIdRole, "nodeId"},
            {FolderIdRole, "folderId"},
            {NameRole, "name"},
            {DepthRole, "depth"},
            {IndentRole, "indent"},
            {OpenedRole, "opened"},
            {HasChildrenRole, "hasChildren"},
            {IconNameRole, "iconName"},
            {IsHighlightedRole, "isHighlighted"}};
}

FolderItemPtr FolderTreeModel::nodeAt(int row) const {
    // Out-of-range rows give null, so the click handlers ignore stale row numbers.
    if (row < 0 || row >= int(rows_.size())) return nullptr;
    return rows_[std::size_t(row)].node;
}

void FolderTreeModel::allFilesClicked() {
    isSettingsTapped_ = false;
    // The root folder is opened and the selection cleared only when all-files was not already
    // chosen. The signal below is emitted every time, because the settings flag was cleared.
    if (!isAllFilesSelected_) {
        isAllFilesSelected_ = true;
        viewModel_->openFolder(nullptr, false);
        viewModel_->clearSelection();
    }
    emit navigatorStateChanged();
}

void FolderTreeModel::arrowClicked() {
    // Only the flag changes; the rows stay as they are.
    isShowingTree_ = !isShowingTree_;
    isSettingsTapped_ = false;
    emit navigatorStateChanged();
}

void FolderTreeModel::iconClicked(int row) {
    const auto node = nodeAt(row);
    if (!node) return;
    // The opened state lives on the node itself, so the sync that follows right away rebuilds the
    // rows with the children shown or hidden.
    node->setOpened(!node->opened());
    syncNow();
}

void FolderTreeModel::rowClicked(int row) {
    const auto node = nodeAt(row);
    if (!node) return;
    viewModel_->openFolder(node->folder(), false);
    viewModel_->clearSelection();
    // Choosing a folder closes the settings, also the folder already shown.
    setSettingsTapped(false);
}

void FolderTreeModel::backgroundClicked() { setSettingsTapped(false); }

}  // namespace cindral
