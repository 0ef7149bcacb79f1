/*
 * Keeps the create-folder form's name and derives its error line and button states from that name
 * and from the view model. Every derived property shares the one changed signal. That signal fires
 * on name edits and whenever the view model's items or selected folder change, so the view
 * re-reads all of them.
 */
#include "main-app/browser/CreateFolderForm.h"

#include "main-app/browser/BrowserTexts.h"
#include "main-app/browser/ItemNames.h"
#include "main-app/browser/MainPageViewModel.h"

namespace cindral {

CreateFolderForm::CreateFolderForm(MainPageViewModel* viewModel, QObject* parent)
    : QObject(parent), viewModel_(viewModel) {
    // The error text and destination depend on the item list and the selected folder, so changes
    // to either re-emit changed.
    for (auto signal : {&MainPageViewModel::allItemsChanged, &MainPageViewModel::selectedFolderChanged})
        connect(viewModel_, signal, this, &CreateFolderForm::changed);
}

void CreateFolderForm::setName(const QString& name) {
    const QString cleaned = removeForbiddenCharacters(name);
    // For example, if "abc" is stored and a forbidden character is typed, cleaned is "abc" again.
    // Changed still fires so that the field drops the typed character.
    if (cleaned == name_) {
        // The field may still show the character that was taken out.
        if (cleaned != name) emit changed();
        return;
    }
    name_ = cleaned;
    emit changed();
}

QString CreateFolderForm::errorText() const {
    // Checks run in a fixed order: taken name, then length, then refused name.
    if (!name_.isEmpty() && !viewModel_->isNameAvailableForNewFolder(name_))
        return browserText(QStringLiteral("createFolder.alert.error.exist"));
    if (isNameTooLong(name_))
        return browserText(QStringLiteral("createFolder.alert.error.exceedChars"));
    const QString trimmed = trimmedName(name_);
    // A name made only of spaces shows no error, but isCreateDisabled still refuses it.
    if (!trimmed.isEmpty() && isRefusedName(trimmed))
        return browserText(QStringLiteral("createFolder.alert.error.invalidName"));
    return {};
}

bool CreateFolderForm::isCreateDisabled() const {
    const QString trimmed = trimmedName(name_);
    return name_.isEmpty() || trimmed.isEmpty() || isNameTooLong(name_) ||
           !viewModel_->isNameAvailableForNewFolder(name_) || isRefusedName(trimmed);
}

bool CreateFolderForm::isCreateDestructive() const {
    return name_.isEmpty() || !viewModel_->isNameAvailableForNewFolder(name_);
}

QString CreateFolderForm::destinationText() const {
    const auto folder = viewModel_->selectedFolder();
    return folder ? folder->name() : browserText(QStringLiteral("createFolder.alert.allFiles"));
}

// The task is started but not awaited.
void CreateFolderForm::create() { createNow(); }

QCoro::Task<bool> CreateFolderForm::createNow() {
    if (isCreateDisabled()) co_return false;
    // The name is read before reset, because reset empties name_.
    const QString name = trimmedName(name_);
    reset();
    auto task = viewModel_->createFolder(name);
    const bool created = co_await task;
    co_return created;
}

}  // namespace cindral
