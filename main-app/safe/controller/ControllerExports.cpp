// The controller's exports: one folder or file through a save panel, or the selection into a
// directory chosen in an open panel.

#include "common/logger/Logger.h"
#include "main-app/safe/ItemQueries.h"
#include "main-app/safe/controller/SafeItemFiles.h"
#include "main-app/safe/controller/SecureFolderController.h"

namespace cindral {

using common::LogCategory;
using common::Logger;
using common::LogType;
using platform::crypto::SymmetricKey;

namespace {

const QString checkMark = QString::fromUtf8("\u2705");

void logNoMainWindow() {
    Logger::log(LogCategory::ui, LogType::debug,
                checkMark + QStringLiteral(" - NSApplication.shared.mainWindow is not available..."));
}

SecureFolderItemPtr copyOf(const SecureFolderItem& item) {
    return SecureFolderItem::make(item.id(), item.remoteId(), item.name(), item.folderPath(), item.rootFolderId(),
                                  item.size(), item.created(), item.modified(), item.crc(), item.isFolder());
}

SecureFolderItemList copiesOf(const SecureFolderItemList& items) {
    SecureFolderItemList copies;
    copies.reserve(items.size());
    for (const auto& item : items) copies.push_back(copyOf(*item));
    return copies;
}

}  // namespace

QCoro::Task<bool> SecureFolderController::exportEntries(SecureFolderItemList entries, QString destination,
                                                        bool intoFolder) {
    if (!key_) co_return false;
    // The worker gets its own copies of the entries; the originals stay with the main thread.
    const SymmetricKey key = *key_;
    const auto directory = services_.storage.userDirectory();
    const SecureFolderItemList manifestItems = manifest_ ? copiesOf(manifest_->items()) : SecureFolderItemList{};
    const SecureFolderItemList copies = copiesOf(entries);
    auto exporting = [copies, key, destination, intoFolder, directory, manifestItems, keepGoing = keepGoing()] {
        // Stopped by the lock, the export takes back everything it wrote, whole items included:
        // it did not happen.
        QStringList written;
        for (const auto& entry : copies) {
            auto exported = SafeItemFiles::exportItem(*entry, key, destination, intoFolder, directory, manifestItems,
                                                      keepGoing, &written);
            if (!exported) {
                if (exported.error().isCancelled()) SafeItemFiles::removeWritten(written);
                return std::pair<bool, std::optional<SafeError>>{false, exported.error()};
            }
            if (!*exported) return std::pair<bool, std::optional<SafeError>>{false, std::nullopt};
        }
        return std::pair<bool, std::optional<SafeError>>{true, std::nullopt};
    };
    auto task = services_.work->run(std::move(exporting));
    auto outcome = co_await task;
    if (outcome.second && !outcome.second->isCancelled()) Logger::capture(outcome.second->reported(), std::nullopt);
    co_return outcome.first;
}

QCoro::Task<SecureFolderController::DownloadResult> SecureFolderController::downloadOne(FolderPtr folder,
                                                                                       SecureFolderItemPtr file,
                                                                                       CindralMessageType approval) {
    auto self = shared_from_this();
    if (!co_await approve(approval, true)) co_return DownloadResult::declined;

    SecureFolderItemPtr entry;
    if (file) {
        auto restored = co_await restoreItemIfNeeded(file);
        (void)restored;  // the export goes on with whatever is on disk
        entry = file;
    } else if (folder && manifest_) {
        const auto matches = itemsMatchingFolder(*folder, manifest_->items());
        if (!matches.empty()) entry = matches.front();
    }
    if (!entry || !services_.panels) co_return DownloadResult::failed;

    auto answer = co_await services_.panels->chooseSaveLocation(QStringLiteral("Save File"), entry->name());
    switch (answer.outcome) {
    case ExportPanels::Outcome::noMainWindow:
        logNoMainWindow();
        co_return DownloadResult::failed;
    case ExportPanels::Outcome::cancelled:
        Logger::log(LogCategory::ui, LogType::debug, checkMark + QStringLiteral(" - Save operation cancelled"));
        co_return DownloadResult::failed;
    case ExportPanels::Outcome::chosen: break;
    }
    if (!answer.path) co_return DownloadResult::failed;
    SecureFolderItemList single;
    single.push_back(entry);
    const bool exported = co_await exportEntries(std::move(single), *answer.path, false);
    co_return exported ? DownloadResult::exported : DownloadResult::failed;
}

QCoro::Task<bool> SecureFolderController::downloadItem(FolderPtr folder, SecureFolderItemPtr file,
                                                       CindralMessageType approval) {
    const auto result = co_await downloadOne(std::move(folder), std::move(file), approval);
    co_return result == DownloadResult::exported;
}

QCoro::Task<std::optional<bool>> SecureFolderController::downloadTarget(FolderPtr folder, SecureFolderItemPtr file,
                                                                        CindralMessageType approval) {
    auto self = shared_from_this();
    const auto outcome = co_await downloadOne(folder, file, approval);
    std::optional<bool> result;
    if (outcome != DownloadResult::declined) result = outcome == DownloadResult::exported;
    if (services_.model) services_.model->showFileDownloadedPopup(result, folder, file);
    co_return result;
}

QCoro::Task<std::optional<bool>> SecureFolderController::downloadSelectedItems(CindralMessageType approval) {
    auto self = shared_from_this();
    auto& model = services_.model;
    // The selection as it was when the command was given.
    const SecureFolderItemList files = model ? model->selectedFiles() : SecureFolderItemList{};
    const FolderList folders = model ? model->selectedFolders() : FolderList{};
    auto finish = [&](std::optional<bool> result) {
        if (model) model->showItemsDownloadedPopup(result);
        return result;
    };
    if (!co_await approve(approval, false)) co_return finish(false);

    for (const auto& file : files) {
        auto restored = co_await restoreItemIfNeeded(file);
        if (!restored) break;  // the export goes on with the local archives
    }
    SecureFolderItemList entries = files;
    for (const auto& folder : folders)
        if (manifest_)
            for (const auto& match : itemsMatchingFolder(*folder, manifest_->items())) entries.push_back(match);

    if (!services_.panels) co_return finish(false);
    auto answer = co_await services_.panels->chooseDirectory(QStringLiteral("Save Files"), QStringLiteral("Save"));
    if (answer.outcome == ExportPanels::Outcome::noMainWindow) {
        logNoMainWindow();
        co_return finish(false);
    }
    if (answer.outcome != ExportPanels::Outcome::chosen || !answer.path) co_return finish(std::nullopt);
    const bool exported = co_await exportEntries(entries, *answer.path, true);
    co_return finish(exported);
}

}  // namespace cindral
