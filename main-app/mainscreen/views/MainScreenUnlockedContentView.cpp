/*
 * Backs the unlocked main screen's content area: the hints, the search line, the selection bar,
 * the upload button, the status message and drops onto the list. It reads the tooltip state from
 * the store through its adapter and everything else from the shared view model. It re-emits their
 * changes, and the window's flag changes, as its own signals. Actions go back to the window
 * (MainScreenUnlockedView) for popups, forms and imports. The services clock times the status
 * message: each non-none state restarts the timer, which ends by setting the state to none.
 */
#include "main-app/mainscreen/views/MainScreenUnlockedContentView.h"

#include "common/uikit/Colors.h"
#include "common/uikit/Kit.h"
#include "main-app/browser/DroppedItems.h"
#include "main-app/browser/MainPageViewModel.h"
#include "main-app/browser/MoreAction.h"
#include "main-app/mainscreen/views/MainPageRefactoredView.h"
#include "main-app/mainscreen/views/MainPageTooltipConfig.h"
#include "main-app/mainscreen/views/MainScreenUnlockedView.h"

namespace cindral {

using State = MainPageReducer::State;

MainScreenUnlockedContentView::MainScreenUnlockedContentView(MainScreenUnlockedView* window, QObject* parent)
    : QObject(parent), window_(window), viewModel_(window->page()->services().viewModel), adapter_(this, window->store()) {
    adapter_.watch([](const State& s) { return s.tooltip; }, &MainScreenUnlockedContentView::tooltipsChanged);
    connect(viewModel_.get(), &MainPageViewModel::searchTextChanged, this, &MainScreenUnlockedContentView::searchChanged);
    connect(viewModel_.get(), &MainPageViewModel::selectionChanged, this,
            &MainScreenUnlockedContentView::selectionBarChanged);
    connect(window_, &MainScreenUnlockedView::flagsChanged, this, &MainScreenUnlockedContentView::selectionBarChanged);
    connect(window_, &MainScreenUnlockedView::flagsChanged, this, &MainScreenUnlockedContentView::uploadArrowChanged);
    connect(viewModel_.get(), &MainPageViewModel::popupStateChanged, this,
            &MainScreenUnlockedContentView::popupStateDidChange);
    // A message already up when the area comes gets its own 5 seconds.
    popupStateDidChange();
}

MainScreenUnlockedContentView::~MainScreenUnlockedContentView() = default;

bool MainScreenUnlockedContentView::uploadTooltipVisible() const { return adapter_.state().tooltip.uploadTooltipVisible; }
bool MainScreenUnlockedContentView::lockTooltipVisible() const { return adapter_.state().tooltip.lockTooltipVisible; }

uikit::TooltipConfig MainScreenUnlockedContentView::uploadTooltipConfig() const {
    // The arguments are content Y, content X, arrow Y, arrow X and margin. Here the bubble moves
    // 40 to the right and its arrow 40 to the left, with a margin of 10.
    return makeMainPageTooltipConfig(0, 40, 0, -40, 10);
}

uikit::TooltipConfig MainScreenUnlockedContentView::lockTooltipConfig() const {
    // The lock hint's bubble moves 102 to the left and its arrow 60 to the right, with a margin of
    // -86.
    return makeMainPageTooltipConfig(0, -102, 0, 60, -86);
}

bool MainScreenUnlockedContentView::isSearching() const { return !viewModel_->searchText().isEmpty(); }

QString MainScreenUnlockedContentView::quotedSearchText() const {
    // The search text is wrapped in curly quotes, so abc becomes “abc”.
    return QStringLiteral("\u201C") + viewModel_->searchText() + QStringLiteral("\u201D");
}

bool MainScreenUnlockedContentView::isSelectionBarEnabled() const {
    return viewModel_->hasSelection() && window_->isSelectedItemsViewEnabled();
}

QString MainScreenUnlockedContentView::uploadArrowImage() const {
    return window_->showUploadPopup() ? QStringLiteral("arrow_up_white") : QStringLiteral("arrow_down_white");
}

QColor MainScreenUnlockedContentView::popupColor() const {
    const QString name = viewModel_->popupColor();
    // The system's own blue, for the message that waits for the phone.
    if (name == QLatin1String("systemBlue")) return QColor(0x00, 0x7A, 0xFF);
    // Any other name goes to the uikit palette.
    return uikit::color(name);
}

QUrl MainScreenUnlockedContentView::popupIconUrl() const { return imageUrl(viewModel_->popupIconName()); }

QUrl MainScreenUnlockedContentView::imageUrl(const QString& name) {
    // An empty name gives an empty URL. A kit image wins over the bundled resource, so a name
    // without a kit image falls back to images/<name>.svg under the MainScreen resources.
    if (name.isEmpty()) return {};
    const QUrl kit = uikit::Kit::image(name);
    if (!kit.isEmpty()) return kit;
    return QUrl(QStringLiteral("qrc:/qt/qml/Cindral/MainScreen/images/%1.svg").arg(name));
}

void MainScreenUnlockedContentView::writeTooltip(bool upload, bool lock) {
    // Each false flag hides its hint, and a true flag leaves the hint as it is, never showing it.
    // For example, writeTooltip(false, true) hides only the upload hint.
    ToolTipReducer::State tooltip = adapter_.state().tooltip;
    if (!upload) tooltip.uploadTooltipVisible = false;
    if (!lock) tooltip.lockTooltipVisible = false;
    adapter_.send(MainPageReducer::Binding::set(&State::tooltip, tooltip));
}

// ---- Buttons ----

void MainScreenUnlockedContentView::uploadTapped() {
    window_->reportActivity();
    writeTooltip(false, true);
    window_->setShowUploadPopup(true);
}

void MainScreenUnlockedContentView::createFolderTapped() {
    window_->reportActivity();
    // The new name and the form are cleared before the view shows, so an earlier entry does not
    // come back.
    viewModel_->setNewName(QString());
    window_->createFolderForm()->reset();
    window_->setShowCreateFolderView(true);
    window_->togglePopupShown();
}

void MainScreenUnlockedContentView::closeUploadHint() { writeTooltip(false, true); }
void MainScreenUnlockedContentView::closeLockHint() { writeTooltip(true, false); }

void MainScreenUnlockedContentView::closePopup() {
    window_->reportActivity();
    viewModel_->setPopupState(PopupState::none());
}

void MainScreenUnlockedContentView::popupStateDidChange() {
    emit popupChanged();
    // A none state stops any running timer. Any other state replaces it with a fresh popupLifetime
    // countdown.
    if (viewModel_->popupState().kind == PopupState::Kind::none) {
        popupTimer_.reset();
        return;
    }
    const std::shared_ptr<platform::store::Clock>& clock = window_->services().clock;
    // With no clock, the message stays up until something else clears it.
    if (!clock) return;
    // The callback holds the view model weakly, so a timer that outlives the model does nothing.
    popupTimer_ = clock->startTimer(popupLifetime, [viewModel = std::weak_ptr<MainPageViewModel>(viewModel_)] {
        if (auto model = viewModel.lock()) model->setPopupState(PopupState::none());
    });
}

void MainScreenUnlockedContentView::showPopup(PopupState state) {
    viewModel_->setPopupState(std::move(state));
    window_->setSelectedItemsViewEnabled(!window_->isSelectedItemsViewEnabled());
}

// ---- Selection bar ----

void MainScreenUnlockedContentView::selectionAction(const QString& action) {
    const auto chosen = moreActionFromId(action);
    // Unknown ids and a disabled selection bar do nothing.
    if (!chosen || !window_->isSelectedItemsViewEnabled()) return;
    window_->reportActivity();
    // The hover is cleared before any action runs.
    viewModel_->clearHover();
    switch (*chosen) {
        case MoreAction::deleteItem:
            window_->deletion()->openForSelection();
            window_->togglePopupShown();
            return;
        case MoreAction::rename:
            window_->renameForm()->open();
            window_->setRenameState(true);
            window_->togglePopupShown();
            return;
        case MoreAction::move:
            return;
        case MoreAction::download:
            // The bar is disabled while the download runs and enabled again afterwards, if the
            // view still exists. The QPointer is there because the task can outlive the view.
            window_->setSelectedItemsViewEnabled(false);
            [](QPointer<MainScreenUnlockedContentView> self, std::shared_ptr<MainPageViewModel> viewModel) -> QCoro::Task<> {
                viewModel->setPopupState(PopupState::waitingForApprove());
                auto downloading = viewModel->downloadTarget();
                co_await std::move(downloading);
                if (self) self->window_->setSelectedItemsViewEnabled(true);
            }(this, viewModel_);
            return;
    }
}

void MainScreenUnlockedContentView::moreActionChosen(int action) {
    // The kit's order is the browser's.
    if (action < 0 || action >= int(allMoreActions.size())) return;
    selectionAction(id(allMoreActions[std::size_t(action)]));
}

// ---- List callbacks ----

void MainScreenUnlockedContentView::rowDelete(const QString& id) {
    window_->deletion()->openForRow(id);
    window_->togglePopupShown();
}

void MainScreenUnlockedContentView::rowRename(const QString& id) {
    // Rename and download first make the row with that id the hovered one.
    viewModel_->hoverRow(id);
    window_->renameForm()->open();
    window_->setRenameState(true);
    window_->togglePopupShown();
}

void MainScreenUnlockedContentView::rowDownload(const QString& id) {
    viewModel_->hoverRow(id);
    // The task holds its own copy of the view model pointer, so it can finish after this view is
    // gone.
    [](std::shared_ptr<MainPageViewModel> viewModel) -> QCoro::Task<> {
        viewModel->setPopupState(PopupState::waitingForApprove());
        auto downloading = viewModel->downloadTarget();
        co_await std::move(downloading);
    }(viewModel_);
}

// ---- Drops ----

void MainScreenUnlockedContentView::dropOnList(const QUrl& url) { dropUrlsOnList({url}); }

void MainScreenUnlockedContentView::dropIntoFolder(const QUrl& url, const QString& folderId) {
    dropUrlsIntoFolder({url}, folderId);
}

void MainScreenUnlockedContentView::dropOnEmptySafe(const QUrl& url) { dropUrlsOnEmptySafe({url}); }

namespace {

// One import per dropped item, one after the other, each with its own checks and message.
QCoro::Task<> importDropped(QPointer<MainScreenUnlockedView> window, std::vector<DroppedItem> items,
                            FolderPtr destination) {
    // Imports run one at a time, and the window is checked before each, so a closed window stops
    // the rest.
    for (const DroppedItem& item : items) {
        if (!window) co_return;
        // Each item is imported alone, with the flag true for a file and false for a folder.
        auto importing = window->importItems({item.url.toLocalFile()}, !item.isDirectory, destination);
        co_await std::move(importing);
    }
}

}  // namespace

void MainScreenUnlockedContentView::dropUrlsOnList(const QList<QUrl>& urls) {
    // Drops on the list go into the selected folder.
    importDropped(window_, existingDroppedItems(urls), viewModel_->selectedFolder());
}

void MainScreenUnlockedContentView::dropUrlsIntoFolder(const QList<QUrl>& urls, const QString& folderId) {
    // An id that is not a shown folder ignores the drop. A folder that is found becomes the
    // hovered one before the import.
    const FolderPtr folder = viewModel_->shownFolder(QUuid::fromString(folderId));
    if (!folder) return;
    viewModel_->setHoveredFolder(folder);
    importDropped(window_, existingDroppedItems(urls), folder);
}

void MainScreenUnlockedContentView::dropIntoHoveredFolder(const QUrl& url) {
    // With no hovered folder the drop is ignored.
    const FolderPtr folder = viewModel_->hoveredFolder();
    if (!folder) return;
    importDropped(window_, existingDroppedItems({url}), folder);
}

void MainScreenUnlockedContentView::dropUrlsOnEmptySafe(const QList<QUrl>& urls) {
    // Drops on the empty safe also go into the selected folder.
    importDropped(window_, existingDroppedItems(urls), viewModel_->selectedFolder());
}

}  // namespace cindral
