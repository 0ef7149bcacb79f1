#pragma once
// The unlocked main window's C++ side: one unlocked session of the safe. It owns the window's
// flags (which popup, alert, menu or screen is up), the session's one inactivity timer, and the
// handlers of the toolbar (search, lock, avatar), of the overlays it draws itself (delete
// confirmation, replace alert, storage-limit alert, profile menu, upload menu) and of the
// backup-switch confirmation. When it appears with the safe not yet open it opens it (the
// secure-folder controller from the interactor's key); it locks the safe when the lock button is
// pressed, when the machine is about to sleep and when it goes away with the safe open.
//
// Made and destroyed by MainPageRefactoredView. The content area and the left panel are its
// children and share its flags. Observers (the sleep watch, the window's visibility, the window's
// clicks that close the menus) exist only
// between appear() and disappear().

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <memory>

#include "common/uikit/StoreAdapter.h"
#include "main-app/browser/CreateFolderForm.h"
#include "main-app/browser/DeletionConfirmation.h"
#include "main-app/browser/InactivityWarning.h"
#include "main-app/browser/MainPageViewModel.h"
#include "main-app/browser/RenameForm.h"
#include "main-app/browser/TamperingScreenModel.h"
#include "main-app/mainscreen/MainPageReducer.h"
#include "main-app/mainscreen/views/MainScreenServices.h"
#include "main-app/safe/controller/TimeManager.h"

namespace cindral {

class MainPageRefactoredView;
class MainScreenUnlockedContentView;
class MainScreenUnlockedLeftPanelView;
class SleepWatcher;

class MainScreenUnlockedView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the main page.")
    Q_MOC_INCLUDE("main-app/mainscreen/views/MainScreenUnlockedContentView.h")
    Q_MOC_INCLUDE("main-app/mainscreen/views/MainScreenUnlockedLeftPanelView.h")
    Q_PROPERTY(bool isSettingsTapped READ isSettingsTapped WRITE setSettingsTapped NOTIFY flagsChanged)
    Q_PROPERTY(bool isSettingsHidden READ isSettingsHidden NOTIFY settingsHiddenChanged)
    Q_PROPERTY(bool showCreateFolderView READ showCreateFolderView NOTIFY flagsChanged)
    Q_PROPERTY(bool showUploadPopup READ showUploadPopup NOTIFY flagsChanged)
    Q_PROPERTY(bool showProfilePopup READ showProfilePopup NOTIFY flagsChanged)
    Q_PROPERTY(bool renameState READ renameState NOTIFY flagsChanged)
    Q_PROPERTY(bool isInReplaceingState READ isInReplaceingState NOTIFY flagsChanged)
    Q_PROPERTY(bool isInStorageLimitExceeded READ isInStorageLimitExceeded NOTIFY flagsChanged)
    Q_PROPERTY(bool fileExtensionChanged READ fileExtensionChanged NOTIFY flagsChanged)
    Q_PROPERTY(bool isPopupShown READ isPopupShown NOTIFY flagsChanged)
    Q_PROPERTY(bool isTampered READ isTampered NOTIFY flagsChanged)
    Q_PROPERTY(bool isHoverEnabled READ isHoverEnabled NOTIFY flagsChanged)
    Q_PROPERTY(bool isSelectedItemsViewEnabled READ isSelectedItemsViewEnabled NOTIFY flagsChanged)
    Q_PROPERTY(bool isSwitchBackupShown READ isSwitchBackupShown NOTIFY backupChanged)
    Q_PROPERTY(QString switchBackupTitle READ switchBackupTitle NOTIFY backupChanged)
    Q_PROPERTY(bool isInactivityShown READ isInactivityShown NOTIFY inactivityChanged)
    Q_PROPERTY(cindral::InactivityWarning* inactivityWarning READ inactivityWarning NOTIFY inactivityChanged)
    Q_PROPERTY(cindral::TimeManager* timeManager READ timeManager CONSTANT)
    Q_PROPERTY(cindral::MainPageViewModel* viewModel READ viewModel CONSTANT)
    Q_PROPERTY(cindral::MainScreenUnlockedContentView* contentArea READ contentArea CONSTANT)
    Q_PROPERTY(cindral::MainScreenUnlockedLeftPanelView* leftPanel READ leftPanel CONSTANT)
    Q_PROPERTY(cindral::DeletionConfirmation* deletion READ deletion CONSTANT)
    Q_PROPERTY(cindral::CreateFolderForm* createFolderForm READ createFolderForm CONSTANT)
    Q_PROPERTY(cindral::RenameForm* renameForm READ renameForm CONSTANT)
    Q_PROPERTY(cindral::TamperingScreenModel* tampering READ tampering NOTIFY flagsChanged)
    Q_PROPERTY(QString searchPlaceholder READ searchPlaceholder CONSTANT)
public:
    using Store = platform::store::ScopedStore<MainPageReducer::State, MainPageReducer::Action>;

    MainScreenUnlockedView(MainPageRefactoredView* page, QObject* parent = nullptr);
    ~MainScreenUnlockedView() override;

    // Flags.
    bool isSettingsTapped() const { return isSettingsTapped_; }
    void setSettingsTapped(bool value);
    bool isSettingsHidden() const;
    bool showCreateFolderView() const { return showCreateFolderView_; }
    bool showUploadPopup() const { return showUploadPopup_; }
    bool showProfilePopup() const { return showProfilePopup_; }
    bool renameState() const { return renameState_; }
    bool isInReplaceingState() const { return isInReplaceingState_; }
    bool isInStorageLimitExceeded() const { return isInStorageLimitExceeded_; }
    bool fileExtensionChanged() const { return fileExtensionChanged_; }
    bool isPopupShown() const { return isPopupShown_; }
    bool isTampered() const { return isTampered_; }
    bool isHoverEnabled() const { return isHoverEnabled_; }
    bool isSelectedItemsViewEnabled() const { return isSelectedItemsViewEnabled_; }
    bool isSwitchBackupShown() const;
    QString switchBackupTitle() const;
    bool isInactivityShown() const { return timeManager_->isInactiveState(); }
    InactivityWarning* inactivityWarning() const { return inactivity_; }
    TimeManager* timeManager() const { return timeManager_; }
    MainPageViewModel* viewModel() const { return viewModel_.get(); }
    MainScreenUnlockedContentView* contentArea() const { return content_; }
    MainScreenUnlockedLeftPanelView* leftPanel() const { return leftPanel_; }
    DeletionConfirmation* deletion() const { return deletion_; }
    CreateFolderForm* createFolderForm() const { return createFolder_; }
    RenameForm* renameForm() const { return rename_; }
    TamperingScreenModel* tampering() const { return tampering_; }
    QString searchPlaceholder() const;

    void setShowCreateFolderView(bool value) { setFlag(showCreateFolderView_, value); }
    void setShowUploadPopup(bool value) { setFlag(showUploadPopup_, value); }
    void setRenameState(bool value) { setFlag(renameState_, value); }
    void setInReplaceingState(bool value) { setFlag(isInReplaceingState_, value); }
    void setInStorageLimitExceeded(bool value) { setFlag(isInStorageLimitExceeded_, value); }
    void setSelectedItemsViewEnabled(bool value) { setFlag(isSelectedItemsViewEnabled_, value); }
    // The views flip the popup flag when they open or close a popup of their own, and turn the
    // rows' hover off after a row action.
    Q_INVOKABLE void togglePopupShown() { setFlag(isPopupShown_, !isPopupShown_); }
    Q_INVOKABLE void setHoverEnabled(bool value) { setFlag(isHoverEnabled_, value); }

    MainPageRefactoredView* page() const { return page_; }
    const Store& store() const;
    std::shared_ptr<SecureFolderController> controller() const;
    const MainScreenServices& services() const;
    bool hasAppeared() const { return appeared_; }
    SleepWatcher* sleepWatcher() const { return sleepWatcher_.get(); }

    // A visible text by its localisation key.
    Q_INVOKABLE QString text(const QString& key) const;

    // The user did something: the timer leaves its warning state and counts from 600 again.
    Q_INVOKABLE void reportActivity();

    // Appearance: the sleep watch and the window watch begin, the backup state is pushed once,
    // and a safe that is not open yet is opened with the interactor's key (or locked without).
    void appear();
    // The screen goes: the watches end, and the safe locks when it is still open.
    void disappear();
    // Watches the page's window (its going away, the clicks that close the menus), after the
    // window it was watching, if any.
    void watchWindow();
    // Lock now: the lock state becomes locked and the key is forgotten.
    void lockNow();

    // Toolbar.
    Q_INVOKABLE void lockTapped();
    Q_INVOKABLE void avatarTapped();
    // A tap anywhere while the upload or profile menu is open closes both.
    Q_INVOKABLE void closeMenus();
    Q_INVOKABLE void toggleSettings();

    // Upload menu: the file chooser, then the import into the open folder.
    Q_INVOKABLE void uploadFiles();
    Q_INVOKABLE void uploadFolder();
    QCoro::Task<bool> importChosen(ImportPanel::Mode mode);

    // Profile menu.
    Q_INVOKABLE void shareFeedback();
    Q_INVOKABLE void logout();

    // The delete confirmation closed (it answered its DeletionConfirmation itself).
    Q_INVOKABLE void deleteClosed();
    // Replace alert.
    Q_INVOKABLE void replaceCancel();
    Q_INVOKABLE void replaceConfirm();
    // Storage-limit alert.
    Q_INVOKABLE void storageLimitClose();
    Q_INVOKABLE void storageLimitOk();
    // Create-folder and rename popups and the change-extension warning: they act on their forms
    // themselves; these keep the window's flags.
    Q_INVOKABLE void createFolderClose();
    Q_INVOKABLE void renameClose();
    // The rename popup saved a name with another extension: the warning takes its place.
    Q_INVOKABLE void renameAskedForExtension();
    // The warning was answered through the rename form itself.
    Q_INVOKABLE void extensionWarningClosed();
    // The backup switch's confirmation.
    Q_INVOKABLE void switchBackupAnswered(bool confirmed);
    Q_INVOKABLE void tamperingClosed();

    // Imports local paths one after another into `destination` (none: the top level): the room
    // check, then per item the name check against what the destination already holds, the
    // import and its message. True when the last item was stored.
    QCoro::Task<bool> importItems(QStringList paths, bool isFile, FolderPtr destination);

signals:
    void flagsChanged();
    void settingsHiddenChanged();
    void backupChanged();
    void inactivityChanged();

protected:
    void unwatchWindow();
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setFlag(bool& flag, bool value);
    void searchTextDidChange();
    void inactivityDidChange();
    void openSafe();
    void writeTooltip(const ToolTipReducer::State& tooltip);
    void writeBackup(const BackupReducer::State& backup);
    static QCoro::Task<> openSafeTask(QPointer<MainScreenUnlockedView> self, platform::crypto::SymmetricKey key);
    static QCoro::Task<bool> importTask(QPointer<MainScreenUnlockedView> self, QStringList paths, bool isFile,
                                        FolderPtr destination);
    bool isDuplicate(const QString& path, bool isFile, const FolderPtr& destination);

    MainPageRefactoredView* page_;
    std::shared_ptr<MainPageViewModel> viewModel_;
    uikit::StoreAdapter<MainPageReducer::State, MainPageReducer::Action> adapter_;
    TimeManager* timeManager_;
    MainScreenUnlockedContentView* content_;
    MainScreenUnlockedLeftPanelView* leftPanel_;
    DeletionConfirmation* deletion_;
    CreateFolderForm* createFolder_;
    RenameForm* rename_;
    InactivityWarning* inactivity_ = nullptr;
    TamperingScreenModel* tampering_ = nullptr;
    std::unique_ptr<SleepWatcher> sleepWatcher_;
    QMetaObject::Connection windowWatch_;
    QPointer<QQuickWindow> filteredWindow_;  // watched for clicks that close the menus
    bool appeared_ = false;

    bool isSettingsTapped_ = false;
    bool showCreateFolderView_ = false;
    bool showUploadPopup_ = false;
    bool showProfilePopup_ = false;
    bool renameState_ = false;
    bool isInReplaceingState_ = false;
    // The folder the file of the replace alert was meant for (none: the top level).
    FolderPtr replaceDestination_;
    bool isInStorageLimitExceeded_ = false;
    bool fileExtensionChanged_ = false;
    bool isPopupShown_ = false;
    bool isTampered_ = false;
    bool isHoverEnabled_ = true;
    bool isSetBackupActiveInModel_ = false;
    bool isSelectedItemsViewEnabled_ = true;
};

}  // namespace cindral
