#pragma once
// KorviInstaller's application object: at start it starts the crash reporter and opens the one
// window, whose root view is the main view over the main view model. It passes the application's
// own activation changes and the window's closing to the main view model; the program ends through
// the main view model (Done, or the window closed), once a running installation has finished. A
// termination signal (SIGTERM, SIGINT, SIGHUP) ends it the same way, after asking the running
// installation to stop, so its work folder is removed.

#include <QObject>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <memory>

#include "installer/core/TerminationSignals.h"
#include "installer/screens/KorviInstallerMainViewModel.h"

namespace installer {

class KorviInstallerApp : public QObject {
    Q_OBJECT
public:
    // Unset parts of the environment get the live behaviour: the window's urgency hint for
    // attention, QCoreApplication::quit() to end.
    explicit KorviInstallerApp(MainViewEnvironment environment = {}, QObject* parent = nullptr);
    ~KorviInstallerApp() override;

    // Opens the window; false when it could not be made.
    bool start();

    QQuickWindow* window() const;
    KorviInstallerMainViewModel* mainViewModel() const { return mainViewModel_.get(); }
    QQmlApplicationEngine* engine() const { return engine_.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MainViewEnvironment environment_;
    std::unique_ptr<KorviInstallerMainViewModel> mainViewModel_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    std::unique_ptr<TerminationSignals> terminationSignals_;
};

}  // namespace installer
