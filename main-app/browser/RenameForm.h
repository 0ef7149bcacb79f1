#pragma once
// The rename popup and the change-extension warning that it hands over to: the name being edited
// (forbidden characters removed as they come), the error line, whether save is possible, the part
// of the name selected when the popup opens, and the rename itself. A new name that changes a
// file's extension is not saved at once: the warning asks first and keeps the typed name.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>

#include "main-app/safe/controller/PopupState.h"

namespace cindral {

class MainPageViewModel;

class RenameForm : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    // The item's current name, shown in bold after the title.
    Q_PROPERTY(QString targetName READ targetName NOTIFY changed)
    Q_PROPERTY(bool isFolderTarget READ isFolderTarget NOTIFY changed)
    // "folder" or "doc".
    Q_PROPERTY(QString iconName READ iconName NOTIFY changed)
    // The folder the list shows, or the localised "replaceAlert.alert.allFiles".
    Q_PROPERTY(QString locationText READ locationText NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool isSaveDisabled READ isSaveDisabled NOTIFY changed)
    // The part of the name selected when the field takes the focus, in UTF-16 positions as text
    // fields count them; -1 for both when the field keeps its own selection.
    Q_PROPERTY(int selectionStart READ selectionStart NOTIFY changed)
    Q_PROPERTY(int selectionEnd READ selectionEnd NOTIFY changed)
    // The warning's buttons answer only while no result message is up.
    Q_PROPERTY(bool canAnswerExtensionWarning READ canAnswerExtensionWarning NOTIFY changed)
public:
    enum class SaveOutcome { disabled, extensionWarning, renaming };
    Q_ENUM(SaveOutcome)

    explicit RenameForm(MainPageViewModel* viewModel, QObject* parent = nullptr);

    const QString& name() const { return name_; }
    void setName(const QString& name);
    QString targetName() const;
    bool isFolderTarget() const;
    QString iconName() const { return isFolderTarget() ? QStringLiteral("folder") : QStringLiteral("doc"); }
    QString locationText() const;
    // The first broken rule: too long; no name before the extension; no extension; a refused
    // name; taken. Empty when none is broken (or the field is empty).
    QString errorText() const;
    bool isSaveDisabled() const;
    int selectionStart() const;
    int selectionEnd() const;
    bool canAnswerExtensionWarning() const;

    // The popup opens: the field takes the target's current name.
    Q_INVOKABLE void open();
    // Saves when allowed: a changed extension hands over to the warning (the name stays);
    // otherwise the rename starts and the field empties.
    Q_INVOKABLE cindral::RenameForm::SaveOutcome save();
    // The warning's answers: no keeps the old name; yes renames to the typed name, trimmed.
    Q_INVOKABLE void declineExtensionChange();
    Q_INVOKABLE void confirmExtensionChange();

    // The rename with its messages: waiting, then the answer of renameTarget().
    QCoro::Task<PopupState> rename(QString name);

signals:
    void changed();

private:
    MainPageViewModel* viewModel_;
    QString name_;
};

}  // namespace cindral
