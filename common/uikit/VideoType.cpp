/*
 * Maps each VideoType to a file name and an extension under one resource folder, and builds qrc
 * URLs for the video and its still picture.
 */
#include "common/uikit/VideoType.h"

#include <QFile>
#include <QtGlobal>

namespace uikit {

namespace {
// The path has no ':' or scheme in front; callers add ':' for file checks and "qrc" for URLs.
const QString folder = QStringLiteral("/qt/qml/Korvi/UiKit/video/");
}

QString resourceName(VideoType type) {
    switch (type) {
        case VideoType::Background:
            return QStringLiteral("Cindral padlock");
    }
    return {};
}

QString resourceExtension(VideoType type) {
    switch (type) {
        case VideoType::Background:
            return QStringLiteral("mp4");
    }
    return {};
}

QUrl videoUrl(VideoType type) {
    const QString path = folder + resourceName(type) + QLatin1Char('.') + resourceExtension(type);
    // The check uses the ':'-prefixed resource path, and qFatal ends the program when the file is
    // missing.
    if (!QFile::exists(QLatin1Char(':') + path)) qFatal("Video %s not found.", qPrintable(resourceName(type)));
    QUrl url;
    url.setScheme(QStringLiteral("qrc"));
    url.setPath(path);
    return url;
}

QUrl videoStillUrl(VideoType type) {
    QUrl url;
    url.setScheme(QStringLiteral("qrc"));
    // The still's URL is built without any check that the file exists.
    url.setPath(folder + resourceName(type) + QStringLiteral(".png"));
    return url;
}

}  // namespace uikit
