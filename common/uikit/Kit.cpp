/*
 * Resolves texts, image URLs and video URLs for QML, and passes a user action on to an inactivity
 * timer. A text lookup tries the program's localisation first and falls back to the kit's bundled
 * English JSON, which is read once, on first use. An image name becomes a qrc URL only when its
 * SVG exists in the resources.
 */
#include "common/uikit/Kit.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>

#include "common/utils/TextFormat.h"

namespace uikit {

std::optional<QString> kitText(const QString& key) {
    // Loaded once, on the first call, and kept for the life of the process; an unreadable file or
    // invalid JSON leaves an empty object, so every key then gives nullopt.
    static const QJsonObject texts = [] {
        QFile file(QStringLiteral(":/qt/qml/Korvi/UiKit/texts/en.json"));
        if (!file.open(QIODevice::ReadOnly)) return QJsonObject();
        return QJsonDocument::fromJson(file.readAll()).object();
    }();
    const QJsonValue value = texts.value(key);
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

QString Kit::localized(const QString& key) {
    const QString text = common::localized(key);
    // A result equal to the key counts as no translation; then the kit's table is tried, and the
    // key itself is the last fallback.
    if (text != key) return text;
    return kitText(key).value_or(key);
}

QUrl Kit::image(const QString& name) {
    // Only a file directly in the images folder can resolve: an empty name or one with a slash
    // gives an empty URL.
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) return {};
    const QString path = QStringLiteral("/qt/qml/Korvi/UiKit/images/") + name + QStringLiteral(".svg");
    // The check uses the ':' resource prefix, while the URL carries the same path under the qrc
    // scheme, e.g. "xmark" gives qrc:/qt/qml/Korvi/UiKit/images/xmark.svg.
    if (!QFile::exists(QLatin1Char(':') + path)) return {};
    QUrl url;
    url.setScheme(QStringLiteral("qrc"));
    url.setPath(path);
    return url;
}

QUrl Kit::hoverButtonImage(MoreAction action, bool hovered) { return image(uikit::hoverButtonImage(action, hovered)); }

QUrl Kit::videoUrl(VideoType type) { return uikit::videoUrl(type); }

QUrl Kit::videoStillUrl(VideoType type) { return uikit::videoStillUrl(type); }

void Kit::reportActivity(QObject* timeManager) {
    if (!timeManager) return;
    timeManager->setProperty("isInactiveState", false);
    QMetaObject::invokeMethod(timeManager, "reset");
}

}  // namespace uikit
