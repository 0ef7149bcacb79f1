/*
 * Drives the delete confirmation. The open methods first set the view model's hover, then take the
 * target it resolves and freeze it in state_. Confirm then deletes exactly that frozen state.
 */
#include "main-app/browser/DeletionConfirmation.h"

#include "main-app/browser/MainPageViewModel.h"

namespace cindral {

DeletionConfirmation::DeletionConfirmation(MainPageViewModel* viewModel, QObject* parent)
    : QObject(parent), viewModel_(viewModel) {
    connect(viewModel_, &MainPageViewModel::popupStateChanged, this, &DeletionConfirmation::changed);
}

bool DeletionConfirmation::canAnswer() const { return !viewModel_->isPopupVisible(); }

void DeletionConfirmation::setState(DeletionState state) {
    state_ = std::move(state);
    emit changed();
}

void DeletionConfirmation::openForRow(const QString& id) {
    // Hovering the row first is what makes targetItem resolve to that row rather than to the
    // selection.
    viewModel_->hoverRow(id);
    setState(viewModel_->targetItem());
}

void DeletionConfirmation::openForSelection() {
    // The hover is cleared so that deletionTarget resolves from the selection.
    viewModel_->clearHover();
    setState(viewModel_->deletionTarget());
}

void DeletionConfirmation::cancel() { setState(DeletionState::none()); }

void DeletionConfirmation::confirm() { confirmNow(); }

QCoro::Task<std::optional<bool>> DeletionConfirmation::confirmNow() {
    // Nullopt means nothing was asked or a result message is still up, and no delete was started.
    if (!state_.isPending() || !canAnswer()) co_return std::nullopt;
    // The state is copied before cancel, because cancel replaces state_ with none and emits
    // changed.
    const DeletionState asked = state_;
    MainPageViewModel* viewModel = viewModel_;
    cancel();
    auto task = viewModel->confirmDeletion(asked);
    const auto result = co_await task;
    co_return result;
}

}  // namespace cindral
