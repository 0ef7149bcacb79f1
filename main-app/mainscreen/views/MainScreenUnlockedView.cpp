/*
 * Controls the unlocked main window: it holds the window's flags (settings, menus, alerts,
 * tampering), sends the main page's store its actions and owns the time manager that counts down
 * to inactivity. The constructor builds the content and left panel views over this object.
 * appear() starts the session: it watches for sleep and for the window being hidden, sets the
 * backup state once, and either restarts the countdown or opens the safe. disappear() undoes the
 * watching and locks an open session. Imports run as coroutines that hold this screen by QPointer,
 * check duplicates item by item and report each outcome through the view model's popup state.
 */
#include "main-app/mainscreen/views/MainScreenUnlockedView.h"

#include <QFileInfo>
#include <QQuickWindow>
#include <cstdio>

#include "common/logger/Logger.h"
#include "main-app/localization/Localization.h"
#include "main-app/management/BackupState.h"
#include "main-app/mainscreen/SleepWatcher.h"
#include "main-app/mainscreen/views/MainPageRefactoredView.h"
#include "main-app/mainscreen/views/MainScreenUnlockedContentView.h"
#include "main-app/mainscreen/views/MainScreenUnlockedLeftPanelView.h"
#include "main-app/safe/ItemQueries.h"
#include "main-app/safe/controller/SecureFolderController.h"
#include "main-app/welcome/WelcomeInteractor.h"

namespace cindral {

using State = MainPageReducer::State;

// The two child views are made in the body, after page_, viewModel_, the adapter and timeManager_
// are set, because the left panel reads the store, the time manager, the services and the view
// model's folder tree from this object while it is built.
MainScreenUnlockedView::MainScreenUnlockedView(MainPageRefactoredView* page, QObject* parent)
    : QObject(parent),
      page_(page),
      viewModel_(page->services().viewModel),
      adapter_(this, page->store()),
      timeManager_(new TimeManager(this)),
      content_(nullptr),
      leftPanel_(nullptr),
      deletion_(new DeletionConfirmation(viewModel_.get(), this)),
      createFolder_(new CreateFolderForm(viewModel_.get(), this)),
      rename_(new RenameForm(viewModel_.get(), this)) {
    content_ = new MainScreenUnlockedContentView(this, this);
    leftPanel_ = new MainScreenUnlockedLeftPanelView(this, this);
    // Views that read isSwitchBackupShown or switchBackupTitle hear of a change through
    // backupChanged, fired only when backupState itself changes.
    adapter_.watch([](const State& s) { return s.backup.backupState; }, &MainScreenUnlockedView::backupChanged);
    connect(viewModel_.get(), &MainPageViewModel::searchTextChanged, this,
            &MainScreenUnlockedView::searchTextDidChange);
    // The first turn to inactive makes the warning model; see inactivityDidChange.
    connect(timeManager_, &TimeManager::isInactiveStateChanged, this, &MainScreenUnlockedView::inactivityDidChange);
}

// disappear() does nothing unless appear() ran, so destroying a screen that never showed neither
// locks nor touches the window.
MainScreenUnlockedView::~MainScreenUnlockedView() { disappear(); }

const MainScreenUnlockedView::Store& MainScreenUnlockedView::store() const { return page_->store(); }
std::shared_ptr<SecureFolderController> MainScreenUnlockedView::controller() const { return page_->controller(); }
const MainScreenServices& MainScreenUnlockedView::services() const { return page_->services(); }
bool MainScreenUnlockedView::isSettingsHidden() const { return page_->isSettingsHidden(); }

QString MainScreenUnlockedView::searchPlaceholder() const {
    return localized(QStringLiteral("mainScreen.search.placeholder"));
}

QString MainScreenUnlockedView::text(const QString& key) const { return MainPageRefactoredView::text(key); }

// Every flag shares the one flagsChanged signal, and setting a flag to the value it already has
// emits nothing.
void MainScreenUnlockedView::setFlag(bool& flag, bool value) {
    if (flag == value) return;
    flag = value;
    emit flagsChanged();
}

// Only a false-to-true turn makes a new settings model; setting true while already true changes
// nothing. leftPanel_ is still null while the constructor runs.
void MainScreenUnlockedView::setSettingsTapped(bool value) {
    // Views hear of the flag before any other listener: the model of a new showing is made first.
    if (value && !isSettingsTapped_ && leftPanel_) leftPanel_->settingsWillShow();
    setFlag(isSettingsTapped_, value);
}

// No backup state, or the none state, hides the switch.
bool MainScreenUnlockedView::isSwitchBackupShown() const {
    const auto& state = store().state().backup.backupState;
    return state.has_value() && *state != BackupState::none;
}

QString MainScreenUnlockedView::switchBackupTitle() const {
    const auto& state = store().state().backup.backupState;
    return state ? title(*state) : QString();
}

// Called by most user actions: it clears the inactive state and restarts the countdown.
void MainScreenUnlockedView::reportActivity() {
    timeManager_->setInactiveState(false);
    timeManager_->reset();
}

// Replaces the whole tooltip state, so callers copy the current one, change a field and write it
// back.
void MainScreenUnlockedView::writeTooltip(const ToolTipReducer::State& tooltip) {
    store().send(MainPageReducer::Binding::set(&State::tooltip, tooltip));
}

void MainScreenUnlockedView::writeBackup(const BackupReducer::State& backup) {
    store().send(MainPageReducer::Binding::set(&State::backup, backup));
}

// ---- Appearance, locking ----

void MainScreenUnlockedView::appear() {
    // appear() runs once per showing; a repeat call before disappear() is ignored.
    if (appeared_) return;
    appeared_ = true;
    // The sleep watcher is optional: with no factory, or a factory that returns null, sleep does
    // not lock.
    if (services().makeSleepWatcher) {
        sleepWatcher_ = services().makeSleepWatcher();
        if (sleepWatcher_) connect(sleepWatcher_.get(), &SleepWatcher::aboutToSleep, this, &MainScreenUnlockedView::lockNow);
    }
    watchWindow();

    const std::shared_ptr<WelcomeInteractor>& interactor = page_->interactor();
    // Done once for this object's life: a brand-new storage only has its flag cleared; otherwise
    // the backup state is updated from the current isBackupEnabled.
    if (!isSetBackupActiveInModel_) {
        isSetBackupActiveInModel_ = true;
        if (interactor && interactor->isNewStorage()) {
            interactor->setIsNewStorage(false);
        } else {
            store().send(MainPageReducer::Backup{
                BackupReducer::UpdateBackupActive{store().state().backup.isBackupEnabled, false, controller()}});
        }
    }

    // unlocked restarts the countdown; initial opens the safe, or locks when there is no key; any
    // other state leaves things as they are.
    const LockState lockState = page_->lockState();
    if (lockState == LockState::unlocked) {
        // A session opened from the lock view: its countdown starts now.
        timeManager_->reset();
        return;
    }
    if (lockState != LockState::initial) return;
    if (!interactor || !interactor->key()) {
        lockNow();
        return;
    }
    // Started without waiting; the task holds this screen by QPointer and finds out for itself
    // whether it is still there.
    openSafeTask(this, *interactor->key());
}

QCoro::Task<> MainScreenUnlockedView::openSafeTask(QPointer<MainScreenUnlockedView> self,
                                                   platform::crypto::SymmetricKey key) {
    // self is used unchecked only before the first co_await, while the caller is still running.
    std::shared_ptr<WelcomeInteractor> interactor = self->page_->interactor();
    auto opening = self->services().makeController(key, interactor);
    std::shared_ptr<SecureFolderController> controller = co_await std::move(opening);
    if (!controller) co_return;
    // Locked while it was opening: the key that opened it is gone, and so is the controller.
    if (!self || self->page_->lockState() != LockState::initial || !interactor->key()) {
        controller->lock();
        co_return;
    }
    MainPageRefactoredView* page = self->page_;
    page->setController(controller);
    page->store().send(MainPageReducer::Device{DeviceAccessReducer::SetLockState{LockState::unlocked}});
    // The page pointer was taken before the send; the rest runs only if this screen still exists
    // after it.
    if (!self) co_return;
    self->timeManager_->reset();
    page->setSettingsHidden(false);
    page->setSignedOut(false);
    // A tampered controller gets a tampering model and flag; tamperingClosed clears both.
    if (controller->isTampered()) {
        self->tampering_ = new TamperingScreenModel(controller, self);
        self->setFlag(self->isTampered_, true);
    }
}

// Safe to call twice: the second call returns at once.
void MainScreenUnlockedView::disappear() {
    if (!appeared_) return;
    appeared_ = false;
    if (sleepWatcher_) {
        // The lock that takes this screen away may come from the watcher's own signal: it goes
        // once that signal has returned, and tells this screen nothing more meanwhile.
        sleepWatcher_->disconnect(this);
        sleepWatcher_.release()->deleteLater();
    }
    unwatchWindow();
    const LockState lockState = page_->lockState();
    // Locks only a session that is still initial or unlocked, so a disappear that follows a lock
    // does not lock again.
    if (lockState == LockState::initial || lockState == LockState::unlocked) lockNow();
}

void MainScreenUnlockedView::lockNow() { page_->lockStep(); }

// unwatchWindow runs first, so a repeat call leaves one connection and one filter. With no window,
// hiding does not lock and clicks do not close menus.
void MainScreenUnlockedView::watchWindow() {
    unwatchWindow();
    QQuickWindow* window = page_->window();
    if (!window) return;
    windowWatch_ = connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible) lockNow();
    });
    window->installEventFilter(this);
    filteredWindow_ = window;
}

void MainScreenUnlockedView::unwatchWindow() {
    QObject::disconnect(windowWatch_);
    if (filteredWindow_) filteredWindow_->removeEventFilter(this);
    filteredWindow_ = nullptr;
}

bool MainScreenUnlockedView::eventFilter(QObject* watched, QEvent* event) {
    // While a menu is open, a click anywhere in the window closes it, once the click has reached
    // what it fell on (a menu item acts before its menu goes).
    if (event->type() == QEvent::MouseButtonRelease && (showUploadPopup_ || showProfilePopup_))
        QMetaObject::invokeMethod(this, &MainScreenUnlockedView::closeMenus, Qt::QueuedConnection);
    // The base filter decides, so no event is ever swallowed here.
    return QObject::eventFilter(watched, event);
}

void MainScreenUnlockedView::inactivityDidChange() {
    // The warning is made only once, on the first turn to inactive; later turns only emit
    // inactivityChanged.
    if (timeManager_->isInactiveState() && !inactivity_) {
        QPointer<MainScreenUnlockedView> self = this;
        QPointer<MainPageRefactoredView> page = page_;
        // Each hook holds a QPointer and does nothing once its page or screen is gone.
        InactivityWarning::Hooks hooks{
            [page] {
                if (page && page->interactor()) page->interactor()->setKey(std::nullopt);
            },
            [page] {
                if (page) page->lockStep();
            },
            [page] {
                if (page) page->setSignedOut(true);
            },
            [self] {
                if (self) self->togglePopupShown();
            },
        };
        inactivity_ = new InactivityWarning(timeManager_, std::move(hooks), this);
    }
    emit inactivityChanged();
}

// ---- Toolbar ----

void MainScreenUnlockedView::searchTextDidChange() {
    // Typing counts as activity, runs the search with the current text and closes the settings.
    reportActivity();
    viewModel_->search(viewModel_->searchText());
    setSettingsTapped(false);
#ifndef NDEBUG
    // What the user searches for may name their files: only debug builds print it.
    std::printf("Text changed to: %s\n", viewModel_->searchText().toUtf8().constData());
    std::fflush(stdout);
#endif
}

void MainScreenUnlockedView::lockTapped() {
    // The lock hint is cleared on any lock tap, whatever the lock state.
    ToolTipReducer::State tooltip = store().state().tooltip;
    tooltip.lockTooltipVisible = false;
    writeTooltip(tooltip);
    const LockState lockState = page_->lockState();
    if (lockState == LockState::unlocked || lockState == LockState::initial) {
        // The timer is kept in a local so it can still be stopped after lockNow() has run.
        TimeManager* timer = timeManager_;
        lockNow();
        timer->stop();  // the screen goes later in this turn; its timer stops now
    } else {
        // In other states the tap only moves the lock state to unlocking.
        store().send(MainPageReducer::Device{
            DeviceAccessReducer::Binding::set(&DeviceAccessReducer::State::lockState, LockState::unlocking)});
    }
}

void MainScreenUnlockedView::avatarTapped() {
    reportActivity();
    // The profile menu opens and closes on alternate taps.
    setFlag(showProfilePopup_, !showProfilePopup_);
}

void MainScreenUnlockedView::closeMenus() {
    setFlag(showUploadPopup_, false);
    setFlag(showProfilePopup_, false);
}

void MainScreenUnlockedView::toggleSettings() { setSettingsTapped(!isSettingsTapped_); }

// ---- Upload menu and import ----

void MainScreenUnlockedView::uploadFiles() {
    reportActivity();
    // The menu closes before the picker opens; the import task runs on its own and its result is
    // not used here.
    setShowUploadPopup(false);
    importChosen(ImportPanel::Mode::files);
}

void MainScreenUnlockedView::uploadFolder() {
    reportActivity();
    setShowUploadPopup(false);
    importChosen(ImportPanel::Mode::folder);
}

QCoro::Task<bool> MainScreenUnlockedView::importChosen(ImportPanel::Mode mode) {
    QPointer<MainScreenUnlockedView> self = this;
    std::shared_ptr<ImportPanel> panel = services().importPanel;
    // No panel, a cancelled pick (no paths) or a screen gone while picking all give false without
    // importing.
    if (!panel) co_return false;
    auto choosing = panel->choose(mode);
    const QStringList paths = co_await std::move(choosing);
    if (!self || paths.isEmpty()) co_return false;
    // Items from the picker go into the open folder; only files mode imports them as files.
    auto importing = self->importItems(paths, mode == ImportPanel::Mode::files, self->viewModel_->selectedFolder());
    const bool stored = co_await std::move(importing);
    co_return stored;
}

QCoro::Task<bool> MainScreenUnlockedView::importItems(QStringList paths, bool isFile, FolderPtr destination) {
    return importTask(this, std::move(paths), isFile, std::move(destination));
}

// Only items of the same kind clash: a dropped file named Photos next to a folder named Photos is
// not a duplicate. A null destination compares against the top level.
bool MainScreenUnlockedView::isDuplicate(const QString& path, bool isFile, const FolderPtr& destination) {
    const QString name = caselessName(QFileInfo(path).fileName());
    const auto& siblings = viewModel_->childrenOf(destination ? std::optional<QUuid>(destination->id()) : std::nullopt);
    const bool taken = std::any_of(siblings.begin(), siblings.end(), [&](const SecureFolderItemPtr& item) {
        return item->isFolder() == !isFile && caselessName(item->name()) == name;
    });
    if (!taken) return false;
    if (!isFile) {
        // A duplicate folder only sets the popup state; no alert opens.
        viewModel_->setPopupState(PopupState::folderDuplicaton());
        return true;
    }
    // The replace alert, for the folder the file goes into: the open one, or the folder row it
    // was dropped on.
    viewModel_->setFileToReplaceURL(path);
    replaceDestination_ = destination;
    setInReplaceingState(true);
    togglePopupShown();
    return true;
}

QCoro::Task<bool> MainScreenUnlockedView::importTask(QPointer<MainScreenUnlockedView> self, QStringList paths,
                                                     bool isFile, FolderPtr destination) {
    std::shared_ptr<MainPageViewModel> viewModel = self->viewModel_;
    // A message from an earlier import is cleared before this one starts.
    viewModel->setPopupState(PopupState::none());
    std::shared_ptr<SecureFolderController> controller = self->controller();
    if (!controller) co_return false;
    // Space is checked for all paths together, before any of them is stored.
    if (!controller->hasSpace(paths)) {
        self->setInStorageLimitExceeded(true);
        self->togglePopupShown();
        co_return false;
    }
    PopupState status = PopupState::none();
    for (const QString& path : paths) {
        // A duplicate ends the whole import with false; items stored before it stay stored.
        if (!self || self->isDuplicate(path, isFile, destination)) co_return false;
        // The controller is read again and must still have a key before each item, so one that
        // went or lost its key during an earlier store ends the loop.
        controller = self->controller();
        if (!controller || !controller->key()) co_return false;
        auto storing = controller->archiveFiles(path, *controller->key(), destination);
        const bool stored = co_await std::move(storing);
        // Each outcome replaces the popup state in turn, and only the last one decides: with three
        // items where the first two fail and the third succeeds, the status is success, the
        // selection is cleared and the result is true.
        status = stored ? PopupState::successUpload() : PopupState::failedUpload();
        viewModel->setPopupState(status);
    }
    if (status.kind != PopupState::Kind::successUpload) co_return false;
    viewModel->setSelectedFolders({});
    viewModel->setSelectedFiles({});
    co_return true;
}

// ---- Profile menu ----

void MainScreenUnlockedView::shareFeedback() {
    reportActivity();
    setFlag(showProfilePopup_, false);
    viewModel_->openFeedbackForm();
}

void MainScreenUnlockedView::logout() {
    // The countdown stops before the logout alert is requested.
    timeManager_->stop();
    setFlag(showProfilePopup_, false);
    store().send(MainPageReducer::Device{DeviceAccessReducer::LogoutAlertTapped{}});
}

// ---- Alerts ----

void MainScreenUnlockedView::deleteClosed() {
    togglePopupShown();
    // Closing the delete alert brings the row hover back.
    setHoverEnabled(true);
}

void MainScreenUnlockedView::replaceCancel() {
    reportActivity();
    setInReplaceingState(false);
    togglePopupShown();
}

void MainScreenUnlockedView::replaceConfirm() {
    reportActivity();
    // The task runs up to its first co_await before the calls below it, so the waiting state is
    // set and the URL and destination are read before the replace state ends.
    [](QPointer<MainScreenUnlockedView> self) -> QCoro::Task<> {
        std::shared_ptr<MainPageViewModel> viewModel = self->viewModel_;
        viewModel->setPopupState(PopupState::waitingForApprove());
        const QString url = viewModel->fileToReplaceURL();
        // The file name is lowered before it goes into the replaced message.
        const QString name = QFileInfo(url).fileName().toLower();
        const FolderPtr destination = self->replaceDestination_;
        std::shared_ptr<SecureFolderController> controller = self->controller();
        if (!controller || url.isEmpty()) co_return;
        auto replacing = controller->uploadFiles(url, destination);
        const bool replaced = co_await std::move(replacing);
        viewModel->setPopupState(replaced ? PopupState::fileReplaced(name) : PopupState::failedUpload());
    }(this);
    setInReplaceingState(false);
    togglePopupShown();
}

void MainScreenUnlockedView::storageLimitClose() {
    reportActivity();
    setInStorageLimitExceeded(false);
    // Unlike a toggle, this leaves the popup flag false whatever it was before.
    setFlag(isPopupShown_, false);
}

// OK closes the alert like its cross: with the alert gone no popup is up, and the rows hover again.
void MainScreenUnlockedView::storageLimitOk() {
    reportActivity();
    setInStorageLimitExceeded(false);
    setFlag(isPopupShown_, false);
}

void MainScreenUnlockedView::createFolderClose() {
    // The form is reset so the next opening starts empty.
    createFolder_->reset();
    setShowCreateFolderView(false);
    togglePopupShown();
}

void MainScreenUnlockedView::renameClose() {
    // After the popup handed over to the extension warning, its closing changes nothing.
    if (!renameState_) return;
    setRenameState(false);
    togglePopupShown();
    setHoverEnabled(true);
}

void MainScreenUnlockedView::renameAskedForExtension() {
    if (!renameState_) return;
    // The popup stays up and hover stays off; extensionWarningClosed hides it later.
    setRenameState(false);
    setFlag(fileExtensionChanged_, true);
}

void MainScreenUnlockedView::extensionWarningClosed() {
    if (!fileExtensionChanged_) return;
    setFlag(fileExtensionChanged_, false);
    togglePopupShown();
    setHoverEnabled(true);
}

void MainScreenUnlockedView::switchBackupAnswered(bool confirmed) {
    if (services().reportMessage)
        services().reportMessage(QStringLiteral("SwitchBackupView confirm completion: ") +
                                 (confirmed ? QStringLiteral("true") : QStringLiteral("false")));
    BackupReducer::State backup = store().state().backup;
    if (confirmed) {
        viewModel_->setPopupState(PopupState::waitingForApprove());
        // The switch is turned on only when the asked-for state was turnOn.
        const bool on = backup.backupState == BackupState::turnOn;
        store().send(MainPageReducer::Backup{BackupReducer::EnableDisableBackupTapped{on, controller()}});
        // The backup state is read again after the send, so what the reducer wrote is kept, and
        // only the switch state is cleared, which hides the switch.
        backup = store().state().backup;
        backup.backupState.reset();
    } else {
        // On a refusal isBackupEnabled is inverted and backupState is left as it was.
        backup.isBackupEnabled = !backup.isBackupEnabled;
    }
    writeBackup(backup);
}

void MainScreenUnlockedView::tamperingClosed() {
    setFlag(isTampered_, false);
    if (tampering_) tampering_->deleteLater();
    tampering_ = nullptr;
    // flagsChanged is emitted again because tampering_ changed even when the flag had already been
    // false.
    emit flagsChanged();
}

}  // namespace cindral
