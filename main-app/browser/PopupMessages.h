#pragma once
// What the main page shows for a result message: its localised sentence, its image and its
// colour. Success is "lightGreen" with "upload_success", waiting is the system blue with
// "upload_feild", failure is "red" with no image; `none` is never shown.

#include <QString>

#include "main-app/safe/controller/PopupState.h"

namespace cindral {

// The kind a message is shown as.
enum class PopupKind { success, failure, waiting, hidden };
PopupKind popupKind(const PopupState& state);

// The localised sentence; empty for `none`.
QString message(const PopupState& state);
// The image asset's name; empty for the failure cases and `none`.
QString iconName(const PopupState& state);
// The colour asset's name ("lightGreen", "red") or "systemBlue" for the waiting message.
QString color(const PopupState& state);

// The text of a one-item download: the name followed by " has been successfully downloaded.".
QString downloadedText(const QString& name);

}  // namespace cindral
