/*
 * Backs one row of the main screen's item list. QML sets the row's item fields and window, reads
 * its date text, highlight indexes and hover, and forwards clicks, double clicks and the more
 * button here. Selection and opening go to the window's view model after reporting activity. Hover
 * follows pointer entry and exit unless a popup is open. While the row's own more popup shows, a
 * hover change is only remembered, and it is applied at the first pointer move after the popup
 * closes.
 */
#include "main-app/mainscreen/views/ItemView.h"

#include <QCoreApplication>
#include <QEvent>

#include "common/uikit/HighlightableText.h"
#include "common/utils/TextFormat.h"
#include "main-app/browser/MainPageViewModel.h"
#include "main-app/mainscreen/views/MainScreenUnlockedView.h"
#include "main-app/mainscreen/views/SystemTimeZone.h"

namespace cindral {

ItemView::ItemView(QObject* parent) : QObject(parent) {
    // The filter sits on the whole application, so every mouse or hover move anywhere reaches
    // pointerMoved(); the destructor removes it again.
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
    // A time-zone change re-emits dateTextChanged, so the bound date text is read again.
    connect(&SystemTimeZone::center(), &SystemTimeZone::changed, this, &ItemView::dateTextChanged);
}

ItemView::~ItemView() {
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void ItemView::setWindow(MainScreenUnlockedView* window) {
    if (window_ == window) return;
    QObject::disconnect(hoverEnabledWatch_);
    QObject::disconnect(searchWatch_);
    window_ = window;
    if (window_) {
        // Any change of the window's hover switch clears the row's hover.
        auto enabled = std::make_shared<bool>(window_->isHoverEnabled());
        hoverEnabledWatch_ = connect(window_, &MainScreenUnlockedView::flagsChanged, this, [this, enabled] {
            if (!window_ || window_->isHoverEnabled() == *enabled) return;
            *enabled = window_->isHoverEnabled();
            setHover(false);
        });
        // The window's view model is used without a null check, so a window set here must already
        // have one.
        searchWatch_ = connect(window_->viewModel(), &MainPageViewModel::searchTextChanged, this,
                               &ItemView::highlightIndexesChanged);
    }
    emit windowChanged();
    // Highlights depend on the window's search text, so a new window re-emits them.
    emit highlightIndexesChanged();
}

void ItemView::setItemId(const QString& id) {
    if (itemId_ == id) return;
    itemId_ = id;
    emit itemChanged();
}

void ItemView::setName(const QString& name) {
    if (name_ == name) return;
    name_ = name;
    emit itemChanged();
    // A new name changes where the search matches fall as well.
    emit highlightIndexesChanged();
}

void ItemView::setIsFolder(bool value) {
    if (isFolder_ == value) return;
    isFolder_ = value;
    emit itemChanged();
}

void ItemView::setCreated(const QDateTime& created) {
    if (created_ == created) return;
    created_ = created;
    emit dateTextChanged();
}

// An unset (invalid) creation date shows as empty text.
QString ItemView::dateText() const { return created_.isValid() ? common::dateTimeText(created_) : QString(); }

void ItemView::setIsSelected(bool value) {
    if (isSelected_ == value) return;
    isSelected_ = value;
    emit isSelectedChanged();
}

void ItemView::setMorePopupShown(bool value) {
    if (isMorePopupShown_ == value) return;
    isMorePopupShown_ = value;
    emit isMorePopupShownChanged();
}

void ItemView::setHover(bool value) {
    if (hover_ == value) return;
    hover_ = value;
    emit hoverChanged();
}

QList<int> ItemView::highlightIndexes() const {
    if (!window_) return {};
    return uikit::HighlightableText::searchMatches(name_, window_->viewModel()->searchText());
}

void ItemView::hoverChanged(bool inside) {
    // While any popup of the window is shown, entry and exit are ignored entirely.
    if (window_ && window_->isPopupShown()) return;
    if (isMorePopupShown_) {
        // Toggling lets changes cancel out: an enter and then an exit during the popup leave the
        // flag as it was.
        needToHandleHover_ = !needToHandleHover_;
        return;
    }
    setHover(inside);
}

void ItemView::clicked() {
    if (!window_) return;
    window_->reportActivity();
    // Only the view model is told; isSelected_ changes only through setIsSelected.
    window_->viewModel()->setRowSelected(itemId_, !isSelected_);
}

void ItemView::doubleClicked() {
    if (!window_) return;
    window_->reportActivity();
    if (isFolder_)
        window_->viewModel()->openFolderById(itemId_, true);
    else
        window_->viewModel()->openFileById(itemId_);
}

void ItemView::morePressed(QPointF readerOrigin) {
    if (window_) window_->reportActivity();
    // Fixed offsets from readerOrigin: (100, 300) becomes (450, 186).
    emit more(QPointF(readerOrigin.x() + 350, readerOrigin.y() - 114));
}

void ItemView::pointerMoved() {
    if (isMorePopupShown_ || !needToHandleHover_) return;
    // Hover is flipped rather than set, because a pending flag means an odd number of enter or
    // exit changes was missed.
    setHover(!hover_);
    needToHandleHover_ = false;
}

bool ItemView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::HoverMove) pointerMoved();
    // The base eventFilter returns false, so no event is consumed and every object still gets its
    // moves.
    return QObject::eventFilter(watched, event);
}

}  // namespace cindral
