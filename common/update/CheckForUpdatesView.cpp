#include "common/update/CheckForUpdatesView.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

#include "platform/update/Updater.h"

namespace common {

CheckForUpdatesView::CheckForUpdatesView(platform::update::Updater& updater, QObject* parent)
    : QObject(parent),
      updater_(&updater),
      model_(new CheckForUpdatesViewModel(updater, this)),
      action_(new QAction(title(), this)) {
    action_->setObjectName(QStringLiteral("checkForUpdates"));
    action_->setMenuRole(QAction::ApplicationSpecificRole);
    action_->setEnabled(model_->canCheckForUpdates());
    connect(model_, &CheckForUpdatesViewModel::canCheckForUpdatesChanged, this, [this](bool canCheck) {
        action_->setEnabled(canCheck);
        emit enabledChanged(canCheck);
    });
    connect(action_, &QAction::triggered, this, &CheckForUpdatesView::trigger);
}

QString CheckForUpdatesView::title() {
    return QCoreApplication::translate("CheckForUpdatesView", "Check for Updates\u2026");
}

bool CheckForUpdatesView::isEnabled() const { return model_->canCheckForUpdates(); }

void CheckForUpdatesView::insertIntoMenu(QMenu* menu, QAction* after) {
    const QList<QAction*> actions = menu->actions();
    const qsizetype at = after ? actions.indexOf(after) : -1;
    QAction* before = at < 0 ? (actions.isEmpty() ? nullptr : actions.first())
                             : (at + 1 < actions.size() ? actions[at + 1] : nullptr);
    menu->insertAction(before, action_);
}

void CheckForUpdatesView::trigger() {
    if (!updater_ || !isEnabled()) return;
    updater_->checkForUpdates();
}

}  // namespace common
