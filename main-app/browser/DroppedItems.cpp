/*
 * Filters dropped URLs for the two drop targets. The list view gets existing local paths marked as
 * folders or files. The empty safe gets every local file URL with no existence check.
 */
#include "main-app/browser/DroppedItems.h"

#include <QFileInfo>

#include "common/logger/Logger.h"

namespace cindral {

std::vector<DroppedItem> existingDroppedItems(const QList<QUrl>& urls) {
    std::vector<DroppedItem> items;
    for (const QUrl& url : urls) {
        // Non-local URLs, such as web addresses, are skipped.
        if (!url.isLocalFile()) continue;
        const QFileInfo info(url.toLocalFile());
        // Paths that no longer exist are skipped.
        if (!info.exists()) continue;
        const bool isDirectory = info.isDir();
#ifndef NDEBUG
        // The item's name goes to the log in debug builds only.
        common::Logger::log(common::LogCategory::ui, common::LogType::debug,
                            QString::fromUtf8("\u2705") + QStringLiteral(" - Dropped item is a ") +
                                (isDirectory ? QStringLiteral("folder") : QStringLiteral("file")) +
                                QStringLiteral(": ") + info.fileName());
#endif
        items.push_back({url, isDirectory});
    }
    return items;
}

// Unlike existingDroppedItems, this does not check that the path exists or whether it is a folder.
QList<QUrl> droppedFileUrls(const QList<QUrl>& urls) {
    QList<QUrl> result;
    for (const QUrl& url : urls)
        if (url.isLocalFile()) result << url;
    return result;
}

}  // namespace cindral
