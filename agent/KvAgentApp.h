#pragma once
// Korvi Agent's start-up and window. In order: the software updater (created and started; a start
// error is dropped), the crash reporter, then the browsers' native-messaging manifests, written
// once ("[KvAgentApp] Unable to setup browser manifests: …" when that fails; start-up goes on).
// Then the one window, its content 520 by 704 under a menu bar, not resizable; when it is first shown
// the updater checks in the background. Its menu "Korvi Agent" holds "Check for Updates…", enabled
// while the updater can check, which asks the updater for a check the user started (the update
// driver shows what follows). Its "Close" button ends the process with status 0. Arguments are
// ignored.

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

    // `close` runs when the window's "Close" button is pressed (the program ends the process).
    explicit KvAgentApp(std::function<void()> close = {}, QObject* parent = nullptr);
    ~KvAgentApp() override;

    // The start-up steps, then the window; false when the window could not be made.
    bool start();
    QQuickWindow* window() const;
    SoftwareUpdater* updater() const { return updater_.get(); }

    static void setupBrowserManifestsAtLaunch();

private slots:
    void onCloseRequested();

private:
    std::unique_ptr<SoftwareUpdater> updater_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    std::function<void()> close_;
    bool checkedForUpdates_ = false;
};

}  // namespace agent
