#pragma once
// Brings a list model's rows to a new list of rows keyed by id, telling the views what changed:
// rows that went (removals), rows that stayed but moved (one layout change), new rows
// (insertions) and rows whose content changed (data changes). The views keep their scroll
// position and their delegates for the rows that stayed; nothing is reset unless the new list
// holds an id twice.

#include <QAbstractListModel>
#include <QHash>
#include <QModelIndex>
#include <QUuid>
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace cindral {

// What a model does for each step; each calls the model's protected notifications.
struct RowDiffSteps {
    std::function<void(int first, int last)> beginRemove, beginInsert;
    std::function<void()> endRemove, endInsert;
    std::function<void()> beginLayoutChange;
    // Maps old rows to new rows for the persistent indexes, then ends the change.
    std::function<void(const std::vector<int>& newRowOfOldRow)> endLayoutChange;
    std::function<void(int first, int last)> dataChanged;
    std::function<void()> beginReset, endReset;
};

// `Row` has an `id` (QUuid) and `operator==` comparing what the views show.
template <class Row>
void applyRowDiff(std::vector<Row>& rows, std::vector<Row> next, const RowDiffSteps& steps) {
    QHash<QUuid, int> nextPosition;
    nextPosition.reserve(qsizetype(next.size()));
    for (int i = 0; i < int(next.size()); ++i) {
        if (nextPosition.contains(next[std::size_t(i)].id)) {
            steps.beginReset();
            rows = std::move(next);
            steps.endReset();
            return;
        }
        nextPosition.insert(next[std::size_t(i)].id, i);
    }

    // Removals, from the end so earlier row numbers stay valid.
    for (int end = int(rows.size()); end > 0;) {
        if (nextPosition.contains(rows[std::size_t(end - 1)].id)) {
            --end;
            continue;
        }
        int first = end - 1;
        while (first > 0 && !nextPosition.contains(rows[std::size_t(first - 1)].id)) --first;
        steps.beginRemove(first, end - 1);
        rows.erase(rows.begin() + first, rows.begin() + end);
        steps.endRemove();
        end = first;
    }

    // The rows that stay, in their new relative order.
    std::vector<int> position(rows.size());
    bool reordered = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        position[i] = nextPosition.value(rows[i].id);
        if (i > 0 && position[i - 1] > position[i]) reordered = true;
    }
    if (reordered) {
        steps.beginLayoutChange();
        // Positions are distinct, so one pass over the new list's slots puts the rows in order.
        std::vector<int> rowAtSlot(next.size(), -1);
        for (std::size_t i = 0; i < rows.size(); ++i) rowAtSlot[std::size_t(position[i])] = int(i);
        std::vector<int> newRowOfOldRow(rows.size());
        std::vector<Row> sorted;
        sorted.reserve(rows.size());
        for (int oldRow : rowAtSlot) {
            if (oldRow < 0) continue;
            newRowOfOldRow[std::size_t(oldRow)] = int(sorted.size());
            sorted.push_back(std::move(rows[std::size_t(oldRow)]));
        }
        rows = std::move(sorted);
        steps.endLayoutChange(newRowOfOldRow);
    }

    // Insertions: the stayed rows are now a subsequence of `next` in its order.
    std::size_t at = 0;
    while (at < next.size()) {
        if (at < rows.size() && rows[at].id == next[at].id) {
            ++at;
            continue;
        }
        // A run of new rows ends where the next row that stayed stands in `next`.
        std::size_t end = at + 1;
        while (end < next.size() && !(at < rows.size() && next[end].id == rows[at].id)) ++end;
        steps.beginInsert(int(at), int(end - 1));
        rows.insert(rows.begin() + std::ptrdiff_t(at), next.begin() + std::ptrdiff_t(at),
                    next.begin() + std::ptrdiff_t(end));
        steps.endInsert();
        at = end;
    }

    // Content of the rows that were there before.
    for (std::size_t i = 0; i < rows.size();) {
        if (rows[i] == next[i]) {
            rows[i] = std::move(next[i]);
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < rows.size() && !(rows[end] == next[end])) {
            rows[end] = std::move(next[end]);
            ++end;
        }
        steps.dataChanged(int(i), int(end - 1));
        i = end;
    }
}

// A list model whose rows are brought up to date with applyRowDiff().
class DiffedListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

protected:
    // The steps that tell this model's views what changed.
    RowDiffSteps diffSteps() {
        return {
            [this](int first, int last) { beginRemoveRows({}, first, last); },
            [this](int first, int last) { beginInsertRows({}, first, last); },
            [this] { endRemoveRows(); },
            [this] { endInsertRows(); },
            [this] { emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint); },
            [this](const std::vector<int>& newRowOfOldRow) {
                const QModelIndexList from = persistentIndexList();
                QModelIndexList to;
                to.reserve(from.size());
                for (const QModelIndex& index : from)
                    to << (index.row() < int(newRowOfOldRow.size())
                               ? createIndex(newRowOfOldRow[std::size_t(index.row())], index.column())
                               : QModelIndex());
                changePersistentIndexList(from, to);
                emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
            },
            [this](int first, int last) { emit dataChanged(index(first), index(last)); },
            [this] { beginResetModel(); },
            [this] { endResetModel(); },
        };
    }
};

}  // namespace cindral
