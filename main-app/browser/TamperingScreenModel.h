#pragma once
// The tampering screen's data: the items whose content did not come back from the backup, as
// rows with their name and size text, sortable by name or size from the table's two headers
// ("Name" starts with its arrow up, in the controller's order); and the card's height, which
// depends on whether there is a table at all.

#include <QUuid>
#include <memory>
#include <vector>

#include "main-app/browser/RowDiff.h"
#include "main-app/browser/SortHeader.h"
#include "main-app/safe/controller/TamperingDetectedViewModel.h"

namespace cindral {

class SecureFolderController;

class TamperingScreenModel : public DiffedListModel {
    Q_OBJECT
    Q_PROPERTY(bool hasItems READ hasItems CONSTANT)
    // 329 points with a table, 195 without.
    Q_PROPERTY(int cardHeight READ cardHeight CONSTANT)
    Q_PROPERTY(cindral::SortHeader* header READ header CONSTANT)
public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, SizeRole, SizeTextRole };

    explicit TamperingScreenModel(std::shared_ptr<SecureFolderController> controller, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool hasItems() const { return !rows_.empty(); }
    int cardHeight() const { return hasItems() ? 329 : 195; }
    SortHeader* header() const { return header_; }
    const TamperingDetectedViewModel& model() const { return *model_; }

private:
    struct Row {
        QUuid id;
        QString name;
        quint64 size = 0;
        bool operator==(const Row& other) const { return name == other.name && size == other.size; }
    };

    // The rows of the view model's items, in its order.
    std::vector<Row> currentRows() const;
    void showItems();

    std::unique_ptr<TamperingDetectedViewModel> model_;
    SortHeader* header_;
    std::vector<Row> rows_;
};

}  // namespace cindral
