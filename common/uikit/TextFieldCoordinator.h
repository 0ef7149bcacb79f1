#pragma once
// The behaviour of the kit's single-line text field (CustomTextField.qml) over a QML TextInput:
// - after each edit it reports the text and the selection's start (edited(text, cursorPosition));
// - Return and Enter (with any modifier) are consumed: no newline, no "accepted", no action;
// - each time the field gains focus it selects selectedRange (start and length in UTF-16 code
//   units, as TextInput counts), when one is set;
// - with a charsLimit, editing may end only while the text has at most that many user-perceived
//   characters: when focus moves to another item of the window, the field takes it back, with
//   its cursor where it was (the selected range is not applied again: editing never ended);
// - fieldHeight is the field's natural height capped at maxHeight.
// The key filter and the focus watch live exactly as long as the coordinator.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QQuickItem>

namespace uikit {

class TextFieldCoordinator : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* field READ field WRITE setField NOTIFY fieldChanged)
    Q_PROPERTY(int charsLimit READ charsLimit WRITE setCharsLimit NOTIFY charsLimitChanged)
    Q_PROPERTY(qreal maxHeight READ maxHeight WRITE setMaxHeight NOTIFY maxHeightChanged)
    Q_PROPERTY(int selectionStart READ selectionStart WRITE setSelectionStart NOTIFY selectedRangeChanged)
    Q_PROPERTY(int selectionLength READ selectionLength WRITE setSelectionLength NOTIFY selectedRangeChanged)
    // The field's natural height capped at maxHeight.
    Q_PROPERTY(qreal fieldHeight READ fieldHeight NOTIFY fieldHeightChanged)
public:
    explicit TextFieldCoordinator(QObject* parent = nullptr);
    ~TextFieldCoordinator() override;

    QQuickItem* field() const { return field_; }
    void setField(QQuickItem* field);
    // -1: no limit.
    int charsLimit() const { return charsLimit_; }
    void setCharsLimit(int limit);
    qreal maxHeight() const { return maxHeight_; }
    void setMaxHeight(qreal height);
    // -1: no selected range.
    int selectionStart() const { return selectionStart_; }
    void setSelectionStart(int start);
    int selectionLength() const { return selectionLength_; }
    void setSelectionLength(int length);

    qreal fieldHeight() const { return cappedHeight(field_ ? field_->implicitHeight() : 0); }
    Q_INVOKABLE qreal cappedHeight(qreal natural) const;
    // Whether editing may end with `text` in the field.
    Q_INVOKABLE bool textShouldEndEditing(const QString& text) const;
    // User-perceived characters of `text`.
    static int characterCount(const QString& text);
    // Whether the key event is one the field consumes without effect.
    static bool isConsumedKey(int key);

signals:
    void fieldChanged();
    void charsLimitChanged();
    void maxHeightChanged();
    void selectedRangeChanged();
    void fieldHeightChanged();
    // The text after an edit and the start of the selection.
    void edited(const QString& text, int cursorPosition);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void detach();
    void onActiveFocusChanged(bool active);
    Q_INVOKABLE void onTextEdited();
    Q_INVOKABLE void reclaimFocus();

    QPointer<QQuickItem> field_;
    QMetaObject::Connection focusConnection_;
    QMetaObject::Connection editConnection_;
    QMetaObject::Connection heightConnection_;
    int charsLimit_ = -1;
    qreal maxHeight_ = -1;
    int selectionStart_ = -1;
    int selectionLength_ = 0;
    bool reclaiming_ = false;
    int cursorAtFocusLoss_ = 0;
};

}  // namespace uikit
