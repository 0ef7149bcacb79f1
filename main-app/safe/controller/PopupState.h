#pragma once
// The result message of an operation on the safe's contents, shown on the main page until it is
// dismissed: its case and, for five cases, its payload. The texts, image and colour of each case
// are the contents browser's (main-app/browser/PopupMessages.h).

#include <QString>
#include <utility>

namespace cindral {

struct PopupState {
    // In declaration order: the five cases with a payload, then the plain ones.
    enum class Kind {
        fileReplaced,
        fileUpdated,
        successRenamed,
        failedRename,
        successDownloaded,
        successUpload,
        failedUpload,
        successCreate,
        failedCreate,
        failedDelete,
        successDelete,
        folderDuplicaton,
        failedUpdated,
        waitingForApprove,
        settingsUpdated,
        failedDownload,
        failed,
        none,
    };
    Kind kind = Kind::none;
    QString text;           // the file's name (fileReplaced, fileUpdated) or the message (successDownloaded)
    bool isFolder = false;  // successRenamed, failedRename

    static PopupState none() { return {}; }
    static PopupState fileReplaced(QString name) { return {Kind::fileReplaced, std::move(name), false}; }
    static PopupState fileUpdated(QString name) { return {Kind::fileUpdated, std::move(name), false}; }
    static PopupState successRenamed(bool isFolder) { return {Kind::successRenamed, {}, isFolder}; }
    static PopupState failedRename(bool isFolder) { return {Kind::failedRename, {}, isFolder}; }
    static PopupState successDownloaded(QString text) { return {Kind::successDownloaded, std::move(text), false}; }
    static PopupState successUpload() { return {Kind::successUpload, {}, false}; }
    static PopupState failedUpload() { return {Kind::failedUpload, {}, false}; }
    static PopupState successCreate() { return {Kind::successCreate, {}, false}; }
    static PopupState failedCreate() { return {Kind::failedCreate, {}, false}; }
    static PopupState failedDelete() { return {Kind::failedDelete, {}, false}; }
    static PopupState successDelete() { return {Kind::successDelete, {}, false}; }
    static PopupState folderDuplicaton() { return {Kind::folderDuplicaton, {}, false}; }
    static PopupState failedUpdated() { return {Kind::failedUpdated, {}, false}; }
    static PopupState waitingForApprove() { return {Kind::waitingForApprove, {}, false}; }
    static PopupState settingsUpdated() { return {Kind::settingsUpdated, {}, false}; }
    static PopupState failedDownload() { return {Kind::failedDownload, {}, false}; }
    static PopupState failed() { return {Kind::failed, {}, false}; }

    // Same case and, for the payload cases, the same payload.
    bool operator==(const PopupState&) const = default;
};

}  // namespace cindral
