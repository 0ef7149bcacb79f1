#pragma once
// The videos the kit plays, named by their resource: VideoType::Background is "Cindral padlock"
// of type "mp4" (the lock screen's background). The video is built into the program; a missing
// one is a packaging fault and ends the program with "Video Cindral padlock not found.".

#include <QtQml/qqmlregistration.h>

#include <QString>
#include <QUrl>

namespace uikit {

namespace VideoTypeEnum {
Q_NAMESPACE
QML_NAMED_ELEMENT(VideoType)
enum class VideoType { Background };
Q_ENUM_NS(VideoType)
}  // namespace VideoTypeEnum
using VideoType = VideoTypeEnum::VideoType;

QString resourceName(VideoType type);       // "Cindral padlock"
QString resourceExtension(VideoType type);  // "mp4"
// Where the video is, as a URL a media player opens; stops the program when it is missing.
QUrl videoUrl(VideoType type);
// The picture shown where the video cannot play (no media backend, no decoder).
QUrl videoStillUrl(VideoType type);

}  // namespace uikit
