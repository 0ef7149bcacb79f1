/*
 * Thin QML-facing wrappers over DroppedItems.h's functions; existingItems turns each DroppedItem
 * into a map with url and isDirectory keys.
 */
#include "BrowserDrops.h"

#include <QVariantMap>

#include "main-app/browser/DroppedItems.h"

namespace cindral {

QVariantList BrowserDrops::existingItems(const QList<QUrl>& urls) {
    QVariantList items;
    for (const DroppedItem& item : existingDroppedItems(urls))
        items << QVariantMap{{QStringLiteral("url"), item.url}, {QStringLiteral("isDirectory"), item.isDirectory}};
    return items;
}

QList<QUrl> BrowserDrops::fileUrls(const QList<QUrl>& urls) { return droppedFileUrls(urls); }

}  // namespace cindral
