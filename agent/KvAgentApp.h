#pragma once
// Korvi Agent's start-up and window. In order: the software updater (created and started; a start
// error is dropped), the crash reporter, then the browsers' native-messaging manifests, written
// once ("[KvAgentApp] Unable to setup browser manifests: …" when that fails; start-up goes on).
// Then the one window, its content 520 by 704 under a menu bar, not resizable; when it is first shown
// the updater checks in the background. Its menu "Korvi Agent" holds the usual "About Korvi Agent"
// (the name, version and build in a box), then "Check for Updates…", enabled while the updater can
// check, which asks the updater for a check the user started (the update driver shows what follows),
// and, after a separator, the usual "Quit Korvi Agent". Quit and the "Close" button both end the
// process with status 0. Arguments are ignored.

#include <QObject>
#include <QQmlApplicationEngine>
#include <functional>
#include <memory>

#include "agent/SoftwareUpdater.h"

class QQuickWindow;

namespace agent {

class KvAgentApp : public QObject {
    Q_OBJECT
public:
    // The window's content, under its menu bar.
    static constexpr int contentWidth = 520;
    static constexpr int contentHeight = 704;

    using ShowAbout = std::function<void(const QString& title, const QString& text)>;

    // `close` runs when the window's "Close" button or the menu's Quit is pressed (the program
    // ends the process); `showAbout` shows the About box (by default a message box).
    explicit KvAgentApp(std::function<void()> close = {}, ShowAbout showAbout = {}, QObject* parent = nullptr);
    ~KvAgentApp() override;

    // The start-up steps, then the window; false when the window could not be made.
    bool start();
    QQuickWindow* window() const;
    SoftwareUpdater* updater() const { return updater_.get(); }

    static void setupBrowserManifestsAtLaunch();

    // The menu's About and Quit.
    Q_INVOKABLE void showAbout();
    Q_INVOKABLE void quit();

private slots:
    void onCloseRequested();

private:
    std::unique_ptr<SoftwareUpdater> updater_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    std::function<void()> close_;
    ShowAbout showAbout_;
    bool checkedForUpdates_ = false;
};

}  // namespace agent
