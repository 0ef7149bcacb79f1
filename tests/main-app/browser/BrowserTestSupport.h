#pragma once
// Items, folders and small readers for the contents browser's tests.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QStringList>
#include <QUuid>
#include <optional>

#include "main-app/safe/Folder.h"
#include "main-app/safe/FolderItem.h"
#include "main-app/safe/SecureFolderItem.h"
// Also prints QStrings readably in failure messages.
#include "tests/main-app/safe/controller/ControllerDoubles.h"

namespace browsertest {

using namespace cindral;

// A date some seconds after a fixed moment.
inline QDateTime at(int seconds) { return QDateTime(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC).addSecs(seconds); }

// A file entry; its path is its folder's path followed by its name, as the safe writes it.
inline SecureFolderItemPtr file(const QString& name, const SecureFolderItemPtr& parent = nullptr, quint64 size = 10,
                                int created = 0) {
    const std::optional<QString> path =
        parent ? std::optional<QString>(parent->folderPath().value_or(QString()) + name) : std::nullopt;
    return SecureFolderItem::make(QUuid::createUuid(), std::nullopt, name, path,
                                  parent ? std::optional<QUuid>(parent->id()) : std::nullopt, size, at(created),
                                  std::nullopt, std::nullopt, false);
}

// A folder entry with the path "<parent's path><name>/".
inline SecureFolderItemPtr folder(const QString& name, const SecureFolderItemPtr& parent = nullptr, int created = 0) {
    const QString path = (parent ? parent->folderPath().value_or(QString()) : QString()) + name + "/";
    return SecureFolderItem::make(QUuid::createUuid(), std::nullopt, name, path,
                                  parent ? std::optional<QUuid>(parent->id()) : std::nullopt, 0, at(created),
                                  std::nullopt, std::nullopt, true);
}

template <class List>
QStringList namesOf(const List& list) {
    QStringList names;
    for (const auto& each : list) names << each->name();
    return names;
}

// The tree as text: "A(B(C) D) E", children in brackets, in display order.
inline QString treeText(const FolderForest& nodes) {
    QStringList parts;
    for (const auto& node : nodes) {
        QString text = node->folder()->name();
        if (!node->subItems().empty()) text += "(" + treeText(node->subItems()) + ")";
        parts << text;
    }
    return parts.join(' ');
}

}  // namespace browsertest
