#pragma once
// What the browser's drop targets hand on of the addresses dropped on them from other
// applications (the rules are DroppedItems.h's):
//
//   DropArea { onDropped: (drop) => { for (const item of BrowserDrops.existingItems(drop.urls)) ... } }

#include <QtQml/qqmlregistration.h>

#include <QList>
#include <QObject>
#include <QUrl>
#include <QVariantList>

namespace cindral {

class BrowserDrops : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit BrowserDrops(QObject* parent = nullptr) : QObject(parent) {}

    // The file list and its folder rows: each dropped local file or folder that exists, as
    // { url, isDirectory }, in the order given.
    Q_INVOKABLE static QVariantList existingItems(const QList<QUrl>& urls);
    // The empty safe: every dropped local file address, unchecked.
    Q_INVOKABLE static QList<QUrl> fileUrls(const QList<QUrl>& urls);
};

}  // namespace cindral
