#pragma once
// Whether the "Check for Updates…" command is enabled: false at first, then the updater's
// can-check value at once and every later change, for as long as the model lives.

#include <QObject>

namespace platform::update {
class Updater;
}

namespace common {

class CheckForUpdatesViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
public:
    explicit CheckForUpdatesViewModel(platform::update::Updater& updater, QObject* parent = nullptr);

    bool canCheckForUpdates() const { return canCheckForUpdates_; }

signals:
    void canCheckForUpdatesChanged(bool canCheck);

private:
    void setCanCheckForUpdates(bool value);

    bool canCheckForUpdates_ = false;
};

}  // namespace common
