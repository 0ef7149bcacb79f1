/*
 * Presents TamperingDetectedViewModel's items as a list model. The header's sort handler sorts the
 * view model and then diffs the new rows into rows_, so views keep their delegates and scroll
 * position. rows_ alone answers rowCount and data.
 */
#include "main-app/browser/TamperingScreenModel.h"

#include "common/utils/TextFormat.h"
#include "main-app/safe/controller/SecureFolderController.h"

namespace cindral {

TamperingScreenModel::TamperingScreenModel(std::shared_ptr<SecureFolderController> controller, QObject* parent)
    : DiffedListModel(parent), model_(std::make_unique<TamperingDetectedViewModel>(std::move(controller))) {
    // The header starts with name active and ascending; it is parented to this model, so its
    // handler's captured this never outlives the model.
    header_ = new SortHeader(
        {{SortType::name, true}, {SortType::size, false}}, SortBy::make(SortType::name, true),
        [this](const SortByPtr& sortBy) {
            model_->sort(sortBy);
            showItems();
        },
        this);
    // Filled directly, not through applyRowDiff, because no view is attached during construction.
    rows_ = currentRows();
}

std::vector<TamperingScreenModel::Row> TamperingScreenModel::currentRows() const {
    std::vector<Row> rows;
    for (const auto& item : model_->items()) rows.push_back({item->id(), item->name(), item->size()});
    return rows;
}

// Rows are matched by id; Row's operator== compares only name and size, so only those changes emit
// dataChanged.
void TamperingScreenModel::showItems() { applyRowDiff(rows_, currentRows(), diffSteps()); }

int TamperingScreenModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant TamperingScreenModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row& row = rows_[std::size_t(index.row())];
    switch (role) {
        case IdRole:
            // The id is given as text without braces and in upper case.
            return row.id.toString(QUuid::WithoutBraces).toUpper();
        case Qt::DisplayRole:
        case NameRole:
            return row.name;
        case SizeRole:
            return QVariant::fromValue<qulonglong>(row.size);
        case SizeTextRole:
            return common::fileSizeText(float(row.size));
        default:
            return {};
    }
}

QHash<int, QByteArray> TamperingScreenModel::roleNames() const {
    // Qt's display role shares the name role's value, with no entry of its own here.
    return {{IdRole, "itemId"}, {NameRole, "name"}, {SizeRole, "size"}, {SizeTextRole, "sizeText"}};
}

}  // namespace cindral
