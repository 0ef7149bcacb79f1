#pragma once
// The kit's services for QML: texts by localisation key, the kit's images by name, the videos,
// and the report of a user action to the inactivity timer.
//
//   Text { text: Kit.localized("general.cancel") }
//   Image { source: Kit.image("xmark") }

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

#include "common/uikit/MoreAction.h"
#include "common/uikit/VideoType.h"

namespace uikit {

class Kit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit Kit(QObject* parent = nullptr) : QObject(parent) {}

    // The text of a localisation key: the program's translation, else the kit's own text for its
    // keys, else the key itself.
    Q_INVOKABLE static QString localized(const QString& key);
    // The URL of a kit image ("logo", "xmark", "arrow_back", ...); empty for an unknown name.
    Q_INVOKABLE static QUrl image(const QString& name);
    Q_INVOKABLE static QUrl hoverButtonImage(uikit::MoreAction action, bool hovered);
    Q_INVOKABLE static QUrl videoUrl(uikit::VideoType type);
    Q_INVOKABLE static QUrl videoStillUrl(uikit::VideoType type);
    // A click that counts as the user's activity: the timer leaves its warning state and its
    // countdown starts over. `timeManager` is any object with a writable "isInactiveState"
    // property and an invokable "reset()" (Cindral's TimeManager); nothing happens without one.
    Q_INVOKABLE static void reportActivity(QObject* timeManager);
};

// The kit's own texts for its localisation keys ("general.cancel", ...), in English.
std::optional<QString> kitText(const QString& key);

}  // namespace uikit
