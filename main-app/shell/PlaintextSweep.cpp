#include "main-app/shell/PlaintextSweep.h"

#include <QDir>
#include <QFileInfo>

#include "main-app/safe/controller/SafeItemFiles.h"
#include "main-app/safe/format/MyFileManager.h"

namespace cindral {

int sweepPlaintextLeftovers(const QString& documentsDirectory, const QString& openedFilesDirectory) {
    int removed = 0;
    if (!documentsDirectory.isEmpty() && QFileInfo(documentsDirectory).isDir()) {
        removed += MyFileManager::sweepTemporaryItems(documentsDirectory);
        // Each user's safe is a folder of the documents folder; hidden entries are no safes.
        const QDir documents(documentsDirectory);
        for (const QFileInfo& entry : documents.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            if (entry.isSymLink()) continue;
            removed += MyFileManager::sweepTemporaryItems(entry.filePath());
        }
    }
    if (!openedFilesDirectory.isEmpty()) SafeItemFiles::clearOpenedFiles(openedFilesDirectory);
    return removed;
}

}  // namespace cindral
