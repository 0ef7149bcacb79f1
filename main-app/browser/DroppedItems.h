#pragma once
// Files and folders dragged onto the browser from other applications: which of the dropped
// addresses are handed on for import.

#include <QList>
#include <QString>
#include <QUrl>
#include <vector>

namespace cindral {

struct DroppedItem {
    QUrl url;
    bool isDirectory = false;
    bool operator==(const DroppedItem&) const = default;
};

// The file list and its folder rows: each local file or folder that exists, with whether it is a
// folder, in the order given; anything else is skipped without a word.
std::vector<DroppedItem> existingDroppedItems(const QList<QUrl>& urls);

// The empty safe: every local file address, unchecked.
QList<QUrl> droppedFileUrls(const QList<QUrl>& urls);

}  // namespace cindral
