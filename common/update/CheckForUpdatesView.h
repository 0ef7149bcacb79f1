#pragma once
// The "Check for Updates…" command of the application menu. It asks the updater for a check the
// user started and is enabled exactly while the updater can check. Use it as a QAction (menu bars
// of widget windows) or from QML (the `title`, `enabled` properties and `trigger()`).
//
//     auto* command = new common::CheckForUpdatesView(*updater, menu);
//     command->insertIntoMenu(menu, aboutAction);   // right after "About"

#include <QObject>
#include <QPointer>
#include <QString>

#include "common/update/CheckForUpdatesViewModel.h"

class QAction;
class QMenu;

namespace common {

class CheckForUpdatesView : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool enabled READ isEnabled NOTIFY enabledChanged)
public:
    explicit CheckForUpdatesView(platform::update::Updater& updater, QObject* parent = nullptr);

    // "Check for Updates…", translated when a translation is installed.
    static QString title();
    bool isEnabled() const;
    CheckForUpdatesViewModel& checkForUpdatesViewModel() { return *model_; }
    QAction* action() const { return action_; }

    // Puts the command into `menu` right after `after` (at the top when `after` is not in the menu).
    void insertIntoMenu(QMenu* menu, QAction* after);

    // The command: a user-initiated check, when enabled.
    Q_INVOKABLE void trigger();

signals:
    void enabledChanged(bool enabled);

private:
    QPointer<platform::update::Updater> updater_;
    CheckForUpdatesViewModel* model_ = nullptr;
    QAction* action_ = nullptr;
};

}  // namespace common
