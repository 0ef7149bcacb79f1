#pragma once
// The one view model of the unlocked main page: the safe's items as the controller loaded them,
// the folder tree of the navigator, the folders and files of the level the file list shows, the
// selection and the row an action targets, the sort order, the search text, the result message,
// the name typed in the create and rename popups, and the notice about a safe that could not be
// opened. The controller pushes every change of the safe into it (MainPageModel); the views call
// its operations, which go through the controller it holds weakly.
//
// The tree and the sibling look-ups are keyed by item id: a folder's children are the items whose
// rootFolderId is its id, whatever order the manifest lists them in.
//
// Main thread only. Every field has a change signal; the list models (itemList(), folderTree())
// follow those signals and tell their views what changed row by row.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "main-app/browser/DeletionState.h"
#include "main-app/safe/Folder.h"
#include "main-app/safe/FolderItem.h"
#include "main-app/safe/SecureFolderItem.h"
#include "main-app/safe/SortOrder.h"
#include "main-app/safe/controller/ControllerServices.h"
#include "main-app/safe/controller/PopupState.h"
#include "platform/core/Expected.h"
#include "platform/defaults/DefaultsStore.h"
#include "platform/notifications/NotificationCenter.h"

namespace cindral {

class ItemListModel;
class FolderTreeModel;
class SortHeader;

class MainPageViewModel : public QObject, public MainPageModel {
    Q_OBJECT
    Q_MOC_INCLUDE("main-app/browser/ItemListModel.h")
    Q_MOC_INCLUDE("main-app/browser/FolderTreeModel.h")
    Q_MOC_INCLUDE("main-app/browser/SortHeader.h")
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString newName READ newName WRITE setNewName NOTIFY newNameChanged)
    Q_PROPERTY(bool isBackupActive READ isBackupActive NOTIFY isBackupActiveChanged)
    Q_PROPERTY(bool hasItems READ hasItems NOTIFY allItemsChanged)
    Q_PROPERTY(bool isPopupVisible READ isPopupVisible NOTIFY popupStateChanged)
    Q_PROPERTY(QString popupMessage READ popupMessage NOTIFY popupStateChanged)
    Q_PROPERTY(QString popupIconName READ popupIconName NOTIFY popupStateChanged)
    Q_PROPERTY(QString popupColor READ popupColor NOTIFY popupStateChanged)
    Q_PROPERTY(bool isAtRoot READ isAtRoot NOTIFY selectedFolderChanged)
    Q_PROPERTY(QString selectedFolderName READ selectedFolderName NOTIFY selectedFolderChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)
    Q_PROPERTY(bool hasSafeNotice READ hasSafeNotice NOTIFY safeNoticeChanged)
    Q_PROPERTY(QString safeNoticeTitle READ safeNoticeTitle NOTIFY safeNoticeChanged)
    Q_PROPERTY(QString safeNoticeText READ safeNoticeText NOTIFY safeNoticeChanged)
    Q_PROPERTY(cindral::ItemListModel* itemList READ itemList CONSTANT)
    Q_PROPERTY(cindral::FolderTreeModel* folderTree READ folderTree CONSTANT)
public:
    // What switching the backup off (or on again) and the feedback form use of the program.
    struct Services {
        // Drive: delete, or create afresh, the device's backup folder. An empty function skips
        // the step as if it had succeeded.
        std::function<QCoro::Task<platform::Expected<void, BackupError>>()> deleteDeviceFolder;
        std::function<QCoro::Task<platform::Expected<void, BackupError>>()> createDeviceFolder;
        // The standard defaults suite (not the app group's).
        std::function<std::shared_ptr<platform::defaults::DefaultsStore>()> standardDefaults;
        platform::NotificationCenter* notifications = nullptr;
        std::function<void(const QUrl&)> openUrl;
        std::function<std::optional<QString>()> machineModel;
        std::function<QString()> appVersion;
        std::function<QString()> systemVersion;

        // The program's own: the standard suite file, the default notification center, the
        // desktop's browser, the machine's model and the bundle's version. Drive is added by the
        // backup when it exists.
        static Services live();
    };

    // A user-chosen item to rename: a file, or else a folder.
    struct RenameTarget {
        FolderPtr folder;
        SecureFolderItemPtr file;
        bool exists() const { return folder || file; }
        bool isFolder() const { return !file && folder; }
        QString name() const;
    };

    // What the notice about the safe's start tells.
    // restoredFromOlderBackup: the lost manifest came back from an older whole backup while a
    // newer one of this Mac is not whole, or the replacement that put the safe in place restored
    // such a backup of the replaced computer (what it lacks is named).
    enum class SafeNotice { none, movedAside, startFailed, restoredFromOlderBackup };

    explicit MainPageViewModel(Services services = Services::live(), QObject* parent = nullptr);
    ~MainPageViewModel() override;

    // The program's one instance, made on first use.
    static std::shared_ptr<MainPageViewModel> shared();

    // ---- Fields ----
    SecureFolderItemList allItems() const override { return allItems_; }
    void setAllItems(SecureFolderItemList items) override;
    const SecureFolderItemList& currentItems() const { return currentItems_; }
    const FolderList& allFolders() const { return allFolders_; }
    const FolderList& foldersForPresent() const { return foldersForPresent_; }
    SecureFolderItemList files() const override { return files_; }
    FolderPtr selectedFolder() const override { return selectedFolder_; }
    FolderList selectedFolders() const override { return selectedFolders_; }
    void setSelectedFolders(FolderList folders) override;
    SecureFolderItemList selectedFiles() const override { return selectedFiles_; }
    void setSelectedFiles(SecureFolderItemList files) override;
    bool isBackupActive() const override { return isBackupActive_; }
    void setIsBackupActive(bool value);
    const FolderForest& folderItems() const { return folderItems_; }
    FolderPtr hoveredFolder() const override { return hoveredFolder_; }
    void setHoveredFolder(FolderPtr folder);
    SecureFolderItemPtr hoveredFile() const override { return hoveredFile_; }
    void setHoveredFile(SecureFolderItemPtr file);
    PopupState popupState() const override { return popupState_; }
    void setPopupState(PopupState state) override;
    const QString& searchText() const { return searchText_; }
    void setSearchText(const QString& text);
    const QString& newName() const { return newName_; }
    void setNewName(const QString& name);
    SortByPtr sortBy() const override { return sortBy_; }
    const QString& fileToReplaceURL() const { return fileToReplaceURL_; }
    void setFileToReplaceURL(const QString& url) { fileToReplaceURL_ = url; }
    std::weak_ptr<SecureFolderController> controller() const override { return controller_; }
    // Also takes over the controller's report of how the safe's start went.
    void setController(std::weak_ptr<SecureFolderController> controller) override;
    bool isOpenFileRequestInProgress() const { return isOpenFileRequestInProgress_; }

    // ---- Queries ----
    // One target: something hovered, or at most one item selected.
    bool isSingleTarget() const;
    // The single target: the hovered folder and file when either is set, else the first selected
    // folder and file.
    DeletionState targetItem() const;
    // What a delete asks about: targetItem() for a single target, else every selected item.
    DeletionState deletionTarget() const;
    // The item the rename popup and renameTarget() work on: the hovered file, else the hovered
    // folder, else the first selected file, else the first selected folder.
    RenameTarget renameTargetItem() const;

    // The rename popup's checks, for the rename target. A file's name is free when no item beside
    // it (same parent folder) has exactly that name, trimmed; a folder's when no folder beside it
    // has it ignoring case and surrounding blanks. The target's own name is taken. Without a
    // target, the rule of a new folder.
    bool isNameAvailable(const QString& name) const;
    // A new folder in the folder shown (the top level when none): free when no folder there has
    // the name, ignoring case and surrounding blanks.
    bool isNameAvailableForNewFolder(const QString& name) const;
    // For a file target: at least one "." and something after the last one. Always true for a
    // folder.
    bool hasExtension(const QString& name) const;
    // For a file target: nothing before the first ".". Always false for a folder.
    bool isBaseNameEmpty(const QString& name) const;
    // For a file target: the part after the last "." differs from the file's current one
    // (case-sensitive; a name without "." is its own last part). Always false for a folder.
    bool isExtensionChanged(const QString& name) const;

    // The children of `item`, then each child's descendants in turn; not the item itself.
    SecureFolderItemList descendants(const SecureFolderItem& item) const;
    // Position of the first element with the item's id.
    static std::optional<std::size_t> indexOfItem(const SecureFolderItem& item, const SecureFolderItemList& items);
    // The items directly inside a folder (none: the top level), in allItems order. The top level
    // also holds the items whose parent is not a folder of the safe.
    const SecureFolderItemList& childrenOf(const std::optional<QUuid>& folderId) const;
    // The folder the item with this id, parent and kind is shown in (none: the top level): its
    // parent when that is a folder of the safe, unless the item is a folder whose parents loop
    // back to it.
    std::optional<QUuid> levelOf(const QUuid& id, const std::optional<QUuid>& parent, bool isFolder) const;

    // ---- Updates from the controller ----
    // Loads the safe's items: a new tree (every node closed) and the top level.
    void setItems(const SecureFolderItemList& items) override;
    // After items were added: nodes for the new folders, and the top level when new items are there.
    void rebuildFolders(const SecureFolderItemList& items) override;
    void setCurrentItems(SecureFolderItemList items);
    void makeFolders(SecureFolderItemList items);
    void insertFolderIntoTree(const FolderPtr& folder);
    void addItem(const SecureFolderItemPtr& item) override;
    void addFolder(const FolderPtr& folder) override;
    void removeItem(const SecureFolderItemPtr& item) override;
    void removeItems(const SecureFolderItemList& items);
    void updateItem(const SecureFolderItemPtr& item) override;
    // After a folder and everything below it were deleted. When the folder shown went with them,
    // the nearest folder above it that stays is shown (the top level when none). When folders that
    // stay now show elsewhere (the others of a loop the folder was part of), the tree is laid out
    // again and the level shown derived again.
    void removeFolder(const FolderPtr& folder, const SecureFolderItemList& items);
    void moveItems(const FolderPtr& folder, const SecureFolderItemList& items) override { removeFolder(folder, items); }

    // ---- Operations ----
    // Shows a folder's content (none: the top level), expanding its path in the tree when asked;
    // empties the search text.
    void openFolder(const FolderPtr& folder, bool expandInTree);
    void openFolder(const FolderPtr& folder) override { openFolder(folder, false); }
    // Every file and folder of the safe whose name holds all words of the text; the open folder's
    // content again for an empty text.
    void search(const QString& text);
    // Keeps the order object and orders the shown folders and files by it.
    void sort(const SortByPtr& sortBy) override;
    // One open at a time: waiting, then nothing (opened) or `failed`.
    QCoro::Task<> openFile(SecureFolderItemPtr item);
    // Renames the rename target to newName; answers the message to show.
    QCoro::Task<PopupState> renameTarget();
    // Creates a folder of that name in the folder shown; sets the waiting and the result message.
    QCoro::Task<bool> createFolder(QString name);
    // Deletes exactly what the confirmation named, with the approval kind it implies; sets the
    // waiting and the result message and clears the hover it used. None when nothing was asked.
    QCoro::Task<std::optional<bool>> confirmDeletion(DeletionState state);
    // Exports the single target, or the selection; the controller reports the outcome.
    QCoro::Task<> downloadTarget();
    void showFileDownloadedPopup(std::optional<bool> result, const FolderPtr& folder,
                                 const SecureFolderItemPtr& file) override;
    void showItemsDownloadedPopup(std::optional<bool> result) override;
    // Switches the backup off: the flag, the standard defaults' "isBackupActive", then Drive.
    void disableBackup();
    QCoro::Task<> switchBackup(bool isActive);
    QCoro::Task<> setBackupActive(bool value);
    // Sets the flag and posts "isBackupActiveChanged" when it changes.
    void applyBackupActive(bool value);
    // The prefilled feedback form in the default browser.
    void openFeedbackForm();
    QUrl feedbackFormUrl() const;

    // ---- For the views ----
    bool hasItems() const { return !allItems_.empty(); }
    bool isPopupVisible() const { return popupState_.kind != PopupState::Kind::none; }
    QString popupMessage() const;
    QString popupIconName() const;
    QString popupColor() const;
    bool isAtRoot() const { return !selectedFolder_; }
    QString selectedFolderName() const { return selectedFolder_ ? selectedFolder_->name() : QString(); }
    bool hasSelection() const { return !selectedFolders_.empty() || !selectedFiles_.empty(); }
    SafeNotice safeNotice() const { return safeNotice_; }
    bool hasSafeNotice() const { return safeNotice_ != SafeNotice::none; }
    QString safeNoticeTitle() const;
    QString safeNoticeText() const;
    ItemListModel* itemList();
    FolderTreeModel* folderTree();
    // The file list's column headers for a list that comes into being: they start from sortBy
    // with every flag clear, and sort this model. The caller owns the object.
    Q_INVOKABLE cindral::SortHeader* newFileListHeader();

    // The item or folder shown in the list with that id (QUuid text), or none.
    SecureFolderItemPtr shownFile(const QUuid& id) const;
    FolderPtr shownFolder(const QUuid& id) const;

    Q_INVOKABLE void openFolderById(const QString& id, bool expandInTree);
    Q_INVOKABLE void openRoot() { openFolder(nullptr, false); }
    Q_INVOKABLE void openFileById(const QString& id);
    // The row of the list with that id becomes the target of a row action (the other kind none).
    Q_INVOKABLE void hoverRow(const QString& id);
    Q_INVOKABLE void clearHover();
    Q_INVOKABLE void setRowSelected(const QString& id, bool selected);
    Q_INVOKABLE void clearSelection();
    Q_INVOKABLE void startDownload() { downloadTarget(); }
    Q_INVOKABLE void dismissPopup() { setPopupState(PopupState::none()); }
    Q_INVOKABLE void dismissSafeNotice();

signals:
    void allItemsChanged();
    void currentItemsChanged();
    void allFoldersChanged();
    void foldersForPresentChanged();
    void filesChanged();
    void selectedFolderChanged();
    void selectedFoldersChanged();
    void selectedFilesChanged();
    void selectionChanged();
    void isBackupActiveChanged();
    // The whole list of top-level nodes was assigned.
    void folderItemsChanged();
    // Nodes were added, renamed, opened or closed inside the tree.
    void folderTreeChanged();
    void hoveredFolderChanged();
    void hoveredFileChanged();
    void popupStateChanged();
    void searchTextChanged();
    void newNameChanged();
    void sortByChanged();
    // Items kept their place but changed what they show (a file was renamed).
    void itemsContentChanged();
    void safeNoticeChanged();

private:
    struct ChildIndex;

    void itemsMutated();
    void setFolderItems(FolderForest items);
    void setSelectedFolder(FolderPtr folder);
    void setLevel(FolderList folders, SecureFolderItemList files);
    void setShownFolders(FolderList folders);
    void setFiles(SecureFolderItemList files);
    FolderItemPtr buildSubtree(const FolderPtr& folder, QHash<QUuid, FolderItemPtr>& nodes);
    const ChildIndex& index() const;
    void growFolders(const SecureFolderItemList& items, bool layOutTopLevel);
    // The nearest folder above the one shown whose id is not in `gone`; none: the top level.
    FolderPtr folderStaying(const QSet<QUuid>& gone) const;
    QHash<QUuid, FolderItemPtr> nodesById() const;
    // Builds the folder tree again from the items, keeping which folders are open; its nodes by
    // folder id.
    QHash<QUuid, FolderItemPtr> layOutFolderTree();
    void observeController(const std::shared_ptr<SecureFolderController>& controller);
    void setSafeNotice(SafeNotice notice, QString detail);

    Services services_;

    SecureFolderItemList allItems_;
    SecureFolderItemList currentItems_;
    FolderList allFolders_;
    FolderList foldersForPresent_;
    SecureFolderItemList files_;
    FolderPtr selectedFolder_;
    FolderList selectedFolders_;
    SecureFolderItemList selectedFiles_;
    bool isBackupActive_ = false;
    FolderForest folderItems_;
    FolderPtr hoveredFolder_;
    SecureFolderItemPtr hoveredFile_;
    PopupState popupState_;
    QString searchText_;
    QString newName_;
    SortByPtr sortBy_;
    QString fileToReplaceURL_;
    std::weak_ptr<SecureFolderController> controller_;
    bool isOpenFileRequestInProgress_ = false;

    mutable std::unique_ptr<ChildIndex> index_;
    SafeNotice safeNotice_ = SafeNotice::none;
    QString safeNoticeDetail_;
    std::optional<OlderBackupRestore> olderBackupRestore_;  // what the restoredFromOlderBackup notice tells
    QMetaObject::Connection movedAsideConnection_, startErrorConnection_;
    ItemListModel* itemList_ = nullptr;
    FolderTreeModel* folderTree_ = nullptr;
};

}  // namespace cindral
