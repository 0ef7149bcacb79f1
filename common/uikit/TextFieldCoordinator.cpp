/*
 * Attaches to one text field item and enforces a character limit by holding on to the focus. When
 * the field loses focus with text over the limit, a queued call takes the focus back and restores
 * the cursor. It also swallows Return and Enter, reselects a stored range when the field gains
 * focus, reports edits with the cursor position, and caps a height. Nothing happens until setField
 * attaches an item. detach removes the filter and connections, and runs when the field is replaced
 * and on destruction.
 */
#include "common/uikit/TextFieldCoordinator.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QQuickWindow>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace uikit {

TextFieldCoordinator::TextFieldCoordinator(QObject* parent) : QObject(parent) {}

TextFieldCoordinator::~TextFieldCoordinator() { detach(); }

// Disconnecting an invalid or already broken connection does nothing, so detach can run any number
// of times.
void TextFieldCoordinator::detach() {
    if (field_) field_->removeEventFilter(this);
    QObject::disconnect(focusConnection_);
    QObject::disconnect(editConnection_);
    QObject::disconnect(heightConnection_);
}

void TextFieldCoordinator::setField(QQuickItem* field) {
    // Setting the same item again keeps the existing filter and connections instead of installing
    // them twice.
    if (field == field_) return;
    detach();
    field_ = field;
    if (field_) {
        field_->installEventFilter(this);
        focusConnection_ =
            connect(field_, &QQuickItem::activeFocusChanged, this, &TextFieldCoordinator::onActiveFocusChanged);
        heightConnection_ =
            connect(field_, &QQuickItem::implicitHeightChanged, this, &TextFieldCoordinator::fieldHeightChanged);
        const QMetaObject* meta = field_->metaObject();
        // textEdited() is looked up by name because the field is only known as a QQuickItem; if
        // the item lacks it, edits are not forwarded.
        const int signal = meta->indexOfSignal("textEdited()");
        const int slot = metaObject()->indexOfMethod("onTextEdited()");
        if (signal >= 0 && slot >= 0)
            editConnection_ = connect(field_, meta->method(signal), this, metaObject()->method(slot));
    }
    emit fieldChanged();
    // The capped height now depends on a different item, so listeners are told to read it again.
    emit fieldHeightChanged();
}

void TextFieldCoordinator::setCharsLimit(int limit) {
    if (limit == charsLimit_) return;
    charsLimit_ = limit;
    emit charsLimitChanged();
}

void TextFieldCoordinator::setMaxHeight(qreal height) {
    if (height == maxHeight_) return;
    maxHeight_ = height;
    emit maxHeightChanged();
    emit fieldHeightChanged();
}

void TextFieldCoordinator::setSelectionStart(int start) {
    if (start == selectionStart_) return;
    selectionStart_ = start;
    emit selectedRangeChanged();
}

void TextFieldCoordinator::setSelectionLength(int length) {
    if (length == selectionLength_) return;
    selectionLength_ = length;
    emit selectedRangeChanged();
}

qreal TextFieldCoordinator::cappedHeight(qreal natural) const {
    // A negative maxHeight means no cap; e.g. maxHeight 120 with natural 150 gives 120.
    return maxHeight_ < 0 ? natural : std::min(natural, maxHeight_);
}

int TextFieldCoordinator::characterCount(const QString& text) {
    int count = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1) {
        // Each boundary after position 0 closes one grapheme, so "e" plus a combining accent
        // counts as 1 and empty text as 0.
        if (finder.position() > 0) ++count;
    }
    return count;
}

bool TextFieldCoordinator::textShouldEndEditing(const QString& text) const {
    // A negative limit means unlimited; otherwise a limit of 5 accepts 5 characters but not 6.
    return charsLimit_ < 0 || characterCount(text) <= charsLimit_;
}

bool TextFieldCoordinator::isConsumedKey(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

bool TextFieldCoordinator::eventFilter(QObject* watched, QEvent* event) {
    // ShortcutOverride is handled too, so a window shortcut bound to Return or Enter cannot take
    // the key first.
    if (watched == field_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (isConsumedKey(key->key())) {
            event->accept();
            // A ShortcutOverride is accepted but passed on, so the key comes back as a KeyPress,
            // which is then filtered out.
            return event->type() == QEvent::KeyPress;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TextFieldCoordinator::onActiveFocusChanged(bool active) {
    if (!field_) return;
    if (active) {
        // reclaiming_ skips the reselect while reclaimFocus forces the focus back, so the stored
        // range does not replace the cursor about to be restored.
        if (selectionStart_ >= 0 && !reclaiming_) {
            // A negative length selects nothing beyond the start, e.g. start 2 and length -1 gives
            // the range 2 to 2.
            const int end = selectionStart_ + std::max(0, selectionLength_);
            QMetaObject::invokeMethod(field_, "select", Q_ARG(int, selectionStart_), Q_ARG(int, end));
        }
        return;
    }
    // Losing focus with text within the limit lets editing end normally.
    if (textShouldEndEditing(field_->property("text").toString())) return;
    cursorAtFocusLoss_ = field_->property("cursorPosition").toInt();
    // Decided once the focus change is complete.
    QMetaObject::invokeMethod(this, "reclaimFocus", Qt::QueuedConnection);
}

void TextFieldCoordinator::reclaimFocus() {
    // The focus may have come back, or the text changed, between queuing and this call, so both
    // are checked again.
    if (!field_ || field_->hasActiveFocus()) return;
    if (textShouldEndEditing(field_->property("text").toString())) return;
    // Only focus that went to another item of the same, still focused window is taken back; a
    // window that lost its activation gives the focus back to the field by itself.
    QQuickWindow* window = field_->window();
    if (!window || QGuiApplication::focusWindow() != window) return;
    reclaiming_ = true;
    field_->forceActiveFocus();
    reclaiming_ = false;
    // The cursor goes back to where it was when the focus was lost, once the focus has returned.
    field_->setProperty("cursorPosition", cursorAtFocusLoss_);
}

void TextFieldCoordinator::onTextEdited() {
    if (!field_) return;
    // The cursor is already past the edit here; the selection properties are refreshed later.
    emit edited(field_->property("text").toString(), field_->property("cursorPosition").toInt());
}

}  // namespace uikit
