#pragma once
// The folder navigator: the rows of the folder tree that are on screen (a node's children show
// while it is open), with each row's depth, icon and highlight, and the navigator's own state
// (the all-files bar, the tree shown or hidden, the settings menu closing on its clicks). It
// follows the main page view model and reports each change row by row.

#include <QUuid>
#include <optional>
#include <vector>

#include "main-app/browser/RowDiff.h"
#include "main-app/safe/FolderItem.h"

namespace cindral {

class MainPageViewModel;

class FolderTreeModel : public DiffedListModel {
    Q_OBJECT
    Q_PROPERTY(bool isAllFilesSelected READ isAllFilesSelected NOTIFY navigatorStateChanged)
    // True while the tree is hidden (the all-files bar's arrow points down), false while it shows.
    Q_PROPERTY(bool isShowingTree READ isShowingTree NOTIFY navigatorStateChanged)
    // The left panel's settings menu; the navigator's clicks close it.
    Q_PROPERTY(bool isSettingsTapped READ isSettingsTapped WRITE setSettingsTapped NOTIFY navigatorStateChanged)
public:
    enum Role {
        NodeIdRole = Qt::UserRole + 1,  // the node's own id
        FolderIdRole,                   // the folder's id as upper-case text
        NameRole,
        DepthRole,   // ancestors above the node: 0 at the top
        IndentRole,  // leading space in points: 20 + 10 × depth
        OpenedRole,
        HasChildrenRole,
        IconNameRole,  // "folder_empty", "folder_opened" or "folder_closed"
        IsHighlightedRole,
    };

    explicit FolderTreeModel(MainPageViewModel* viewModel, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool isAllFilesSelected() const { return isAllFilesSelected_; }
    bool isShowingTree() const { return isShowingTree_; }
    bool isSettingsTapped() const { return isSettingsTapped_; }
    void setSettingsTapped(bool value);

    FolderItemPtr nodeAt(int row) const;

    // The navigator's controls.
    Q_INVOKABLE void allFilesClicked();
    Q_INVOKABLE void arrowClicked();
    // Opens or closes the node's children; the folder is not opened.
    Q_INVOKABLE void iconClicked(int row);
    // Opens the node's folder in the file list, clears the list's selection and closes the
    // settings.
    Q_INVOKABLE void rowClicked(int row);
    // A click where no control takes it.
    Q_INVOKABLE void backgroundClicked();

    // Applies what changed at once (the model otherwise waits for the event loop).
    void syncNow();

signals:
    void navigatorStateChanged();

private:
    struct Row {
        QUuid id;
        FolderItemPtr node;
        QUuid folderId;
        QString name;
        int depth = 0;
        bool opened = false;
        bool hasChildren = false;
        bool highlighted = false;
        bool operator==(const Row& other) const {
            return folderId == other.folderId && name == other.name && depth == other.depth && opened == other.opened &&
                   hasChildren == other.hasChildren && highlighted == other.highlighted;
        }
    };

    void scheduleSync();
    void selectedFolderChanged();

    MainPageViewModel* viewModel_;
    std::vector<Row> rows_;
    bool isAllFilesSelected_ = true;
    bool isShowingTree_ = true;
    bool isSettingsTapped_ = false;
    std::optional<QUuid> shownFolderId_;
    bool syncPending_ = false;
};

}  // namespace cindral
