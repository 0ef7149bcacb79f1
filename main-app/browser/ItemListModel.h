#pragma once
// The rows of the file list: the main page's shown files, then its shown folders, each in the
// view model's order, with whether each is selected; and which of its three faces the list body
// shows (the rows, "no results", or an empty folder). It follows the view model and reports each
// change as removed, moved, inserted or changed rows, once per turn of the event loop.

#include <QDateTime>
#include <QUuid>
#include <vector>

#include "main-app/browser/RowDiff.h"
#include "main-app/safe/Folder.h"
#include "main-app/safe/SecureFolderItem.h"

namespace cindral {

class MainPageViewModel;

class ItemListModel : public DiffedListModel {
    Q_OBJECT
    Q_PROPERTY(BodyState bodyState READ bodyState NOTIFY bodyStateChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum class BodyState { list, emptyFolder, noResults };
    Q_ENUM(BodyState)

    enum Role {
        IdRole = Qt::UserRole + 1,  // the item's id as upper-case text
        NameRole,
        IsFolderRole,
        SizeRole,         // bytes (a folder: what its folder value adds up)
        SizeTextRole,     // "12.5 KB"
        CreatedRole,      // QDateTime
        CreatedTextRole,  // the date and time for display
        IsSelectedRole,
    };

    explicit ItemListModel(MainPageViewModel* viewModel, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    BodyState bodyState() const { return bodyState_; }
    int count() const { return int(rows_.size()); }

    // The folder or file of a row; none for a row that does not exist.
    FolderPtr folderAt(int row) const;
    SecureFolderItemPtr fileAt(int row) const;

    // Applies what changed at once (the model otherwise waits for the event loop).
    void syncNow();

signals:
    void bodyStateChanged();
    void countChanged();

private:
    struct Row {
        QUuid id;
        SecureFolderItemPtr file;
        FolderPtr folder;
        QString name;
        quint64 size = 0;
        QDateTime created;
        bool isFolder = false;
        bool selected = false;
        bool operator==(const Row& other) const {
            return name == other.name && size == other.size && created == other.created && isFolder == other.isFolder &&
                   selected == other.selected;
        }
    };

    void scheduleSync();

    MainPageViewModel* viewModel_;
    std::vector<Row> rows_;
    BodyState bodyState_ = BodyState::emptyFolder;
    bool syncPending_ = false;
};

}  // namespace cindral
