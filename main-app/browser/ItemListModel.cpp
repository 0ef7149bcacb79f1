/*
 * Builds the file list's rows from the view model: files first, then folders, each marked as
 * selected when its id is in the selection. The rows are diffed into rows_. Five view-model
 * signals queue one sync per event-loop turn. After the diff the model reports a change of count
 * and recomputes which face the list body shows.
 */
#include "main-app/browser/ItemListModel.h"

#include <QMetaObject>
#include <QSet>

#include "common/utils/TextFormat.h"
#include "main-app/browser/MainPageViewModel.h"

namespace cindral {

ItemListModel::ItemListModel(MainPageViewModel* viewModel, QObject* parent)
    : DiffedListModel(parent), viewModel_(viewModel) {
    // Any of these changes can alter the rows or their selection marks, and scheduleSync folds
    // them into one sync.
    for (auto signal : {&MainPageViewModel::filesChanged, &MainPageViewModel::foldersForPresentChanged,
                        &MainPageViewModel::selectionChanged, &MainPageViewModel::searchTextChanged,
                        &MainPageViewModel::itemsContentChanged})
        connect(viewModel_, signal, this, &ItemListModel::scheduleSync);
    syncNow();
}

void ItemListModel::scheduleSync() {
    // syncNow clears this flag, so the first signal after a sync queues a new call.
    if (syncPending_) return;
    syncPending_ = true;
    QMetaObject::invokeMethod(this, &ItemListModel::syncNow, Qt::QueuedConnection);
}

void ItemListModel::syncNow() {
    syncPending_ = false;
    QSet<QUuid> selected;
    // Folder ids and file ids share one set, so a lookup covers both kinds of row.
    for (const auto& folder : viewModel_->selectedFolders()) selected.insert(folder->id());
    for (const auto& file : viewModel_->selectedFiles()) selected.insert(file->id());

    const auto files = viewModel_->files();
    const FolderList folders = viewModel_->foldersForPresent();
    std::vector<Row> next;
    next.reserve(files.size() + folders.size());
    for (const auto& file : files)
        next.push_back({file->id(), file, nullptr, file->name(), file->size(), file->created(), false,
                        selected.contains(file->id())});
    for (const auto& folder : folders)
        next.push_back({folder->id(), nullptr, folder, folder->name(), folder->size(), folder->created(), true,
                        selected.contains(folder->id())});

    // The diff can change rows without changing their number, so count is signalled only when the
    // size differs.
    const int before = int(rows_.size());
    applyRowDiff(rows_, std::move(next), diffSteps());
    if (int(rows_.size()) != before) emit countChanged();

    BodyState body = BodyState::emptyFolder;
    // A non-empty search with no hits gives noResults; any rows give list; otherwise the folder is
    // empty. For example, search "x" with one match gives list, and an empty search in an empty
    // folder gives emptyFolder.
    if (!viewModel_->searchText().isEmpty() && files.empty() && folders.empty())
        body = BodyState::noResults;
    else if (!files.empty() || !folders.empty())
        body = BodyState::list;
    if (body != bodyState_) {
        bodyState_ = body;
        emit bodyStateChanged();
    }
}

int ItemListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant ItemListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row& row = rows_[std::size_t(index.row())];
    switch (role) {
        case IdRole:
            return row.id.toString(QUuid::WithoutBraces).toUpper();
        case Qt::DisplayRole:
        case NameRole:
            return row.name;
        case IsFolderRole:
            return row.isFolder;
        case SizeRole:
            // The 64-bit size is wrapped as qulonglong so that QVariant carries it.
            return QVariant::fromValue<qulonglong>(row.size);
        case SizeTextRole:
            // The formatter takes a float, so the byte count is converted.
            return common::fileSizeText(float(row.size));
        case CreatedRole:
            return row.created;
        case CreatedTextRole:
            return common::dateTimeText(row.created);
        case IsSelectedRole:
            return row.selected;
        default:
            return {};
    }
}

QHash<int, QByteArray> ItemListModel::roleNames() const {
    return {{IdRole, "itemId"},
            {NameRole, "name"},
            {IsFolderRole, "isFolder"},
            {SizeRole, "size"},
            {SizeTextRole, "sizeText"},
            {CreatedRole, "created"},
            {CreatedTextRole, "createdText"},
            {IsSelectedRole, "isSelected"}};
}

FolderPtr ItemListModel::folderAt(int row) const {
    // Out-of-range rows give null. For a file row this gives null as well, because only folder
    // rows carry a folder.
    if (row < 0 || row >= int(rows_.size())) return nullptr;
    return rows_[std::size_t(row)].folder;
}

SecureFolderItemPtr ItemListModel::fileAt(int row) const {
    if (row < 0 || row >= int(rows_.size())) return nullptr;
    return rows_[std::size_t(row)].file;
}

}  // namespace cindral
