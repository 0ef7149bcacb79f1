#pragma once
// The installer's browser vocabulary: the supported browsers, what detection says about each one's
// extension, and the extension identifiers (the same the native-messaging manifests allow).

#include <QString>
#include <optional>

namespace installer {

enum class Browser { safari, chrome, firefox, edge };

// "safari", "chrome", "firefox", "edge"
QString rawValue(Browser browser);
// Exactly one of the four raw values (case-sensitive); none for anything else.
std::optional<Browser> browserFromRaw(const QString& raw);
// "Safari", "Chrome", "Firefox", "Edge"
QString displayName(Browser browser);

enum class ExtensionStatus {
    installed,            // the browser is present and the extension was found
    notInstalled,         // the browser is present, the extension was not found
    browserNotInstalled,  // the browser is not installed
    open,                 // never detected: the final screen's cards offer to open the extension
};

// "installed", "notInstalled", "browserNotInstalled", "open"
QString rawValue(ExtensionStatus status);

inline constexpr const char* chromeExtensionId = "hcjnkbolfpaedmibgkcfjhnolapdegmb";
inline constexpr const char* edgeExtensionId = "gbmkpjcadhnfeoliphkbgdajmfeoncli";
inline constexpr const char* firefoxAddonId = "{5e2f9a07-c1d4-4b83-9f6e-0a7b3c8d1e24}";

}  // namespace installer
