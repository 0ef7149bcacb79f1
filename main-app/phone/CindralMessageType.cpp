#include "main-app/phone/CindralMessageType.h"

#include "common/pairing/DeviceConfig.h"

#include <QCoreApplication>

namespace cindral {

namespace {

struct Prompt {
    const char* raw;
    const char* title;
    const char* message;
    const char* acceptTitle;
};

// In declaration order of CindralMessageType.
constexpr Prompt prompts[] = {
    {"unlock", "Unlock Cindral", "is requesting permission to unlock your files.", "Unlock"},
    {"enableBackup", "Enable Cloudkeep", "is requesting permission to enable Cloudkeep to your personal cloud.", "Enable"},
    {"disableBackup", "Disable Cloudkeep", "is requesting permission to disable Cloudkeep to your personal cloud.",
     "Disable"},
    {"deleteFile", "Delete file", "is requesting permission to delete one or more files.", "Delete"},
    {"deleteFolder", "Delete folder", "is requesting permission to delete one or more folders.", "Delete"},
    {"deleteItems", "Delete items", "is requesting permission to delete multiple items.", "Delete"},
    {"replaceFile", "Replace file", "is requesting permission to replace one or more files.", "Replace"},
    {"replaceFolder", "Replace folder", "is requesting permission to replace one or more folders.", "Replace"},
    {"syncMobileDevice", "Sync device", "is requesting permission to sync with your phone.", "Sync"},
    {"saveChangesToFile", "Save changes", "is requesting permission to save changes to a file.", "Save"},
    {"downloadFile", "Download file", "is requesting permission to download one or more files.", "Download"},
    {"downloadItems", "Download items", "is requesting permission to download multiple items.", "Download"},
    {"downloadFolder", "Download folder", "is requesting permission to download one or more folders.", "Download"},
    {"openFile", "Open file", "is requesting permission to open a file.", "Open"},
    {"connectCindral", "Connect Cindral", "is requesting permission to securely connect with your Korvi account.",
     "Approve"},
    {"replaceSafe", "Replace Safe", "is requesting permission to replace your Safe.", "Replace"},
};
static_assert(std::size(prompts) == allCindralMessageTypes.size());

const Prompt& promptOf(CindralMessageType type) { return prompts[static_cast<int>(type)]; }

QString localized(const char* english) { return QCoreApplication::translate("CindralMessageType", english); }

}  // namespace

QString rawValue(CindralMessageType type) { return QString::fromLatin1(promptOf(type).raw); }

std::optional<CindralMessageType> cindralMessageTypeFromRaw(const QString& raw) {
    for (auto type : allCindralMessageTypes)
        if (raw == QLatin1String(promptOf(type).raw)) return type;
    return std::nullopt;
}

KeyData keyData(CindralMessageType type) {
    const auto& prompt = promptOf(type);
    return KeyData{localized(prompt.title),
                   localized(prompt.message),
                   localized(prompt.acceptTitle),
                   localized("Cancel"),
                   // The phone names the asking program in its prompt: the name it was paired under.
                   QString::fromLatin1(common::cindralDeviceName),
                   type == CindralMessageType::replaceSafe};
}

}  // namespace cindral
