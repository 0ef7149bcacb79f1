/*
 * Decides how the main page shows each PopupState kind. popupKind sorts the kinds into success,
 * failure, waiting and hidden, and iconName and color work only from that grouping, so moving a
 * kind to another group changes its image and its colour together. message builds the localised
 * sentence for each kind separately through browserText, passing the state's text as the %1
 * argument where the sentence names an item.
 */
#include "main-app/browser/PopupMessages.h"

#include "main-app/browser/BrowserTexts.h"

namespace cindral {

using Kind = PopupState::Kind;

// Every Kind has its own case, so the return after the switch serves only values outside the
// enum's listed members.
PopupKind popupKind(const PopupState& state) {
    switch (state.kind) {
        case Kind::fileReplaced:
        case Kind::fileUpdated:
        case Kind::successRenamed:
        case Kind::successDownloaded:
        case Kind::successUpload:
        case Kind::successCreate:
        case Kind::successDelete:
        case Kind::settingsUpdated:
            return PopupKind::success;
        case Kind::failedRename:
        case Kind::failedUpload:
        case Kind::failedCreate:
        case Kind::failedDelete:
        case Kind::folderDuplicaton:
        case Kind::failedUpdated:
        case Kind::failedDownload:
        case Kind::failed:
            return PopupKind::failure;
        case Kind::waitingForApprove:
            return PopupKind::waiting;
        case Kind::none:
            return PopupKind::hidden;
    }
    return PopupKind::hidden;
}

// Five failure kinds share this generic sentence; failedRename, failedDownload and
// folderDuplicaton each have their own wording.
QString message(const PopupState& state) {
    const QString anError = QStringLiteral("There has been an error");
    switch (state.kind) {
        case Kind::fileReplaced:
            // state.text fills %1, so a state whose text is report.pdf yields the replaced
            // sentence with "report.pdf" in quotes.
            return browserText(QStringLiteral("\"%1\" has been successfully replaced!"), state.text);
        case Kind::fileUpdated:
            return browserText(QStringLiteral("The \"%1\" has been successfully updated!"), state.text);
        case Kind::successRenamed:
            // Only isFolder matters here; state.text is ignored and the sentence names no item.
            return browserText(state.isFolder ? QStringLiteral("You have successfully renamed the folder.")
                                              : QStringLiteral("You have successfully renamed the file."));
        case Kind::failedRename:
            return browserText(
                state.isFolder
                    ? QStringLiteral("There was an error during the renaming process. Folder has not been renamed.")
                    : QStringLiteral("There was an error during the renaming process. File has not been renamed."));
        case Kind::successDownloaded:
            // The text is returned unchanged, with no browserText pass; downloadedText below
            // builds a localised sentence of this form from a name.
            return state.text;
        case Kind::successUpload:
            return browserText(QStringLiteral("Item(s) successfully uploaded"));
        case Kind::successCreate:
            return browserText(QStringLiteral("New folder successfully created."));
        case Kind::successDelete:
            return browserText(QStringLiteral("Your item(s) have been successfully deleted."));
        case Kind::folderDuplicaton:
            return browserText(
                QStringLiteral("The folder you are attempting to upload is a duplicate. Please try again."));
        case Kind::waitingForApprove:
            return browserText(QStringLiteral("Waiting for response from your phone."));
        case Kind::settingsUpdated:
            return browserText(QStringLiteral("Settings have been successfully updated."));
        case Kind::failedDownload:
            return browserText(QStringLiteral("There was an error while downloading. Please try again."));
        case Kind::failedUpload:
        case Kind::failedCreate:
        case Kind::failedDelete:
        case Kind::failedUpdated:
        case Kind::failed:
            return browserText(anError);
        // An empty sentence matches the hidden kind that popupKind gives none.
        case Kind::none:
            return {};
    }
    return {};
}

// The image follows the kind alone, so every failure kind and none get an empty name.
QString iconName(const PopupState& state) {
    switch (popupKind(state)) {
        case PopupKind::success:
            return QStringLiteral("upload_success");
        case PopupKind::waiting:
            return QStringLiteral("upload_feild");
        case PopupKind::failure:
        case PopupKind::hidden:
            return {};
    }
    return {};
}

// Hidden falls in with failure here and gets red, unlike iconName, which gives both an empty name.
QString color(const PopupState& state) {
    switch (popupKind(state)) {
        case PopupKind::success:
            return QStringLiteral("lightGreen");
        case PopupKind::waiting:
            return QStringLiteral("systemBlue");
        case PopupKind::failure:
        case PopupKind::hidden:
            return QStringLiteral("red");
    }
    return QStringLiteral("red");
}

// The name is the %1 argument, so "a.txt" gives the downloaded sentence beginning with a.txt.
QString downloadedText(const QString& name) {
    return browserText(QStringLiteral("%1 has been successfully downloaded."), name);
}

}  // namespace cindral
