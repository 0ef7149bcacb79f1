#pragma once
// The state of one overview video: its title and subtitle, the id of the version in the UI
// language, the player page's address, the thumbnail's address (looked up on the video service when
// a card comes on screen), whether it is playing (the player sheet is open exactly while it is),
// whether the thumbnail picture has been shown, and whether the pointer is over its card.
//
// C++ makes one with VideoThumbnailViewModel(title, video); QML declares one with both set once:
//   VideoThumbnailViewModel { title: "Korvi app"; video: "oneMinuteOverview" }

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <optional>
#include <variant>

#include "installer/screens/OverviewVideo.h"
#include "installer/screens/VimeoService.h"

namespace installer {

class VideoThumbnailViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY stateChanged)
    // The video's raw name ("oneMinuteOverview", "howToUseCindral", "howToUseKorvi").
    Q_PROPERTY(QString video READ videoName WRITE setVideoName NOTIFY stateChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY stateChanged)
    Q_PROPERTY(QString videoLinkId READ videoLinkId NOTIFY stateChanged)
    Q_PROPERTY(QUrl videoURL READ videoURL NOTIFY stateChanged)
    Q_PROPERTY(bool hasVideoURL READ hasVideoURL NOTIFY stateChanged)
    Q_PROPERTY(QUrl thumbnailURL READ thumbnailURL NOTIFY stateChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY stateChanged)
    Q_PROPERTY(bool imageLoaded READ imageLoaded NOTIFY stateChanged)
    Q_PROPERTY(bool isHovered READ isHovered NOTIFY stateChanged)
public:
    struct State {
        QString title;
        QString subtitle;
        QString videoLinkId;
        std::optional<QUrl> videoURL;
        std::optional<QUrl> thumbnailURL;
        bool isPlaying = false;
        bool imageLoaded = false;
        bool isHovered = false;
        bool operator==(const State&) const = default;
    };
    struct SetPlaying {
        bool value;
    };
    struct SetImageLoaded {
        bool value;
    };
    struct SetHovered {
        bool value;
    };
    struct Initialize {};
    using Action = std::variant<SetPlaying, SetImageLoaded, SetHovered, Initialize>;

    VideoThumbnailViewModel(const QString& title, OverviewVideo video, QObject* parent = nullptr);
    // For QML: title and video are set once, before the component completes.
    explicit VideoThumbnailViewModel(QObject* parent = nullptr);
    ~VideoThumbnailViewModel() override;

    const State& state() const { return state_; }
    // Initialize looks the thumbnail's address up; the task ends when the lookup has.
    QCoro::Task<> send(Action action);

    // For QML: each starts send() and does not wait for it.
    Q_INVOKABLE void setPlaying(bool value);
    Q_INVOKABLE void setImageLoaded(bool value);
    Q_INVOKABLE void setHovered(bool value);
    Q_INVOKABLE void initialize();

    QString title() const { return state_.title; }
    void setTitle(const QString& title);
    OverviewVideo video() const { return video_; }
    void setVideo(OverviewVideo video);
    QString videoName() const { return rawValue(video_); }
    void setVideoName(const QString& name);
    QString subtitle() const { return state_.subtitle; }
    QString videoLinkId() const { return state_.videoLinkId; }
    QUrl videoURL() const { return state_.videoURL.value_or(QUrl()); }
    bool hasVideoURL() const { return state_.videoURL.has_value(); }
    QUrl thumbnailURL() const { return state_.thumbnailURL.value_or(QUrl()); }
    bool isPlaying() const { return state_.isPlaying; }
    bool imageLoaded() const { return state_.imageLoaded; }
    bool isHovered() const { return state_.isHovered; }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void stateChanged();

private:
    void make(const QString& title, OverviewVideo video);
    void update(const std::function<void(State&)>& change);

    State state_;
    OverviewVideo video_ = OverviewVideo::oneMinuteOverview;
    bool made_ = false;
    VimeoService vimeoService_;
};

}  // namespace installer
