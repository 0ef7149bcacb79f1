/*
 * Backs the rename popup while holding only the edited name. Every other property is read from
 * MainPageViewModel on each call, so the constructor relays the view model's signals as this
 * form's changed. save and confirmExtensionChange both capture the trimmed name, empty the field
 * and call rename. rename shows the waiting message, awaits renameTarget and then shows its
 * answer.
 */
#include "main-app/browser/RenameForm.h"

#include "main-app/browser/BrowserTexts.h"
#include "main-app/browser/ItemNames.h"
#include "main-app/browser/MainPageViewModel.h"

namespace cindral {

RenameForm::RenameForm(MainPageViewModel* viewModel, QObject* parent) : QObject(parent), viewModel_(viewModel) {
    // One changed signal re-notifies every property, because each derived value may depend on any
    // of these parts of the view model.
    for (auto signal : {&MainPageViewModel::allItemsChanged, &MainPageViewModel::selectedFolderChanged,
                        &MainPageViewModel::hoveredFileChanged, &MainPageViewModel::hoveredFolderChanged,
                        &MainPageViewModel::selectionChanged, &MainPageViewModel::popupStateChanged})
        connect(viewModel_, signal, this, &RenameForm::changed);
}

void RenameForm::setName(const QString& name) {
    // When cleaning gives back the stored name but the raw input differed (typing a forbidden
    // character after "abc" still cleans to "abc"), changed is emitted anyway so the field rereads
    // and drops the character.
    const QString cleaned = removeForbiddenCharacters(name);
    if (cleaned == name_) {
        if (cleaned != name) emit changed();
        return;
    }
    name_ = cleaned;
    emit changed();
}

QString RenameForm::targetName() const { return viewModel_->renameTargetItem().name(); }

bool RenameForm::isFolderTarget() const { return viewModel_->renameTargetItem().isFolder(); }

QString RenameForm::locationText() const {
    const auto folder = viewModel_->selectedFolder();
    // With no selected folder, the list shows all files, so the location reads as the all-files
    // text.
    return folder ? folder->name() : browserText(QStringLiteral("replaceAlert.alert.allFiles"));
}

// The order of checks fixes which error shows. Length is checked before the empty test, so a
// too-long name always reports first, and an empty field shows no error even though save is
// disabled. Length and availability use the untrimmed name; the other checks use the trimmed one.
QString RenameForm::errorText() const {
    const QString noun = browserText(isFolderTarget() ? QStringLiteral("replaceAlert.alert.folderName")
                                                      : QStringLiteral("replaceAlert.alert.fileName"));
    const QString trimmed = trimmedName(name_);
    if (isNameTooLong(name_))
        return browserText(QStringLiteral("replaceAlert.alert.limitExceeded"), noun);
    if (name_.isEmpty()) return {};
    if (viewModel_->isBaseNameEmpty(trimmed))
        return browserText(QStringLiteral("replaceAlert.alert.requiredName"), noun);
    if (!viewModel_->hasExtension(trimmed))
        return browserText(QStringLiteral("replaceAlert.alert.requiredExtension"), noun);
    if (!trimmed.isEmpty() && isRefusedName(trimmed))
        return browserText(QStringLiteral("replaceAlert.alert.invalidName"), noun);
    if (!viewModel_->isNameAvailable(name_))
        return browserText(isFolderTarget() ? QStringLiteral("replaceAlert.alert.folderExist")
                                            : QStringLiteral("replaceAlert.alert.fileExist"));
    return {};
}

bool RenameForm::isSaveDisabled() const {
    const QString trimmed = trimmedName(name_);
    // The same rules as errorText, plus an empty or whitespace-only name: "   " trims to empty, so
    // save stays disabled while errorText reports that the name before the extension is empty.
    return name_.isEmpty() || trimmed.isEmpty() || isNameTooLong(name_) ||
           !viewModel_->isNameAvailable(name_) || !viewModel_->hasExtension(trimmed) ||
           viewModel_->isBaseNameEmpty(trimmed) || isRefusedName(trimmed);
}

// A selection is asked for only while the field still holds the target's name, which open sets.
int RenameForm::selectionStart() const { return name_ == targetName() ? 0 : -1; }

int RenameForm::selectionEnd() const {
    if (name_ != targetName()) return -1;
    // A folder's whole name is selected; a file's selection stops before its last dot part.
    if (isFolderTarget()) return int(name_.size());
    const QStringList parts = dotParts(name_);
    if (parts.size() < 2) return int(name_.size());
    // If dotParts gives "pdf" as the last part of "report.pdf" (10 characters), the end is 10 - 3
    // - 1 = 6, selecting "report".
    return int(name_.size() - parts.last().size() - 1);
}

bool RenameForm::canAnswerExtensionWarning() const { return !viewModel_->isPopupVisible(); }

void RenameForm::open() { setName(targetName()); }

RenameForm::SaveOutcome RenameForm::save() {
    // A changed extension returns before the field is touched, so the typed name survives for
    // confirmExtensionChange.
    if (isSaveDisabled()) return SaveOutcome::disabled;
    if (viewModel_->isExtensionChanged(name_)) return SaveOutcome::extensionWarning;
    // The name is trimmed and kept before the field is emptied, because setName replaces name_.
    const QString name = trimmedName(name_);
    setName(QString());
    rename(name);
    return SaveOutcome::renaming;
}

// Emptying the field without calling rename leaves the item under its old name.
void RenameForm::declineExtensionChange() { setName(QString()); }

void RenameForm::confirmExtensionChange() {
    // While a result message is up, the answer is ignored and the typed name stays.
    if (!canAnswerExtensionWarning()) return;
    const QString name = trimmedName(name_);
    setName(QString());
    rename(name);
}

// name is taken by value so it lives in the coroutine frame across the suspension.
QCoro::Task<PopupState> RenameForm::rename(QString name) {
    // The pointer is copied into a local so the lines after co_await do not read through this.
    MainPageViewModel* viewModel = viewModel_;
    // The new name is set and the waiting message shown before renameTarget is called.
    viewModel->setNewName(name);
    viewModel->setPopupState(PopupState::waitingForApprove());
    auto task = viewModel->renameTarget();
    const PopupState answer = co_await task;
    viewModel->setPopupState(answer);
    co_return answer;
}

}  // namespace cindral
