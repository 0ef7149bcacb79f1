#pragma once
// The player sheet's own state: the loading indicator shows until the page's first navigation
// ends, and a failed navigation (offline, unknown host, any load error, or no answer within the
// load timeout) shows the "No Internet Connection" alert, whose "OK" closes the player. Each
// opening of the sheet makes a new one, so it starts loading again.
//
//   VideoPlayerState { id: player }
//   WebEngineView { onLoadingChanged: (request) => ... player.navigationFinished() / navigationFailed() }

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QTimer>
#include <chrono>

namespace installer {

class VideoPlayerState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool showNoInternetAlert READ showNoInternetAlert NOTIFY changed)
    // How long the page may take before it counts as failed (60 s).
    Q_PROPERTY(int loadTimeoutMs READ loadTimeoutMs WRITE setLoadTimeoutMs NOTIFY changed)
public:
    explicit VideoPlayerState(QObject* parent = nullptr);

    bool isLoading() const { return isLoading_; }
    bool showNoInternetAlert() const { return showNoInternetAlert_; }
    int loadTimeoutMs() const { return int(timeout_.interval()); }
    void setLoadTimeoutMs(int milliseconds);

    // The page started loading: the timeout runs from here.
    Q_INVOKABLE void loadStarted();
    Q_INVOKABLE void navigationFinished();
    Q_INVOKABLE void navigationFailed();
    // The alert has closed.
    Q_INVOKABLE void alertClosed();

signals:
    void changed();

private:
    bool isLoading_ = true;
    bool showNoInternetAlert_ = false;
    QTimer timeout_;
};

}  // namespace installer
