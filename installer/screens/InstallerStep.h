#pragma once
// The installer's four steps, in the order the user walks them: get the phone app, pair the phone
// by QR code, add the browser extension, and the final screen. QML reads a step by its raw name
// ("mobileQR" and so on).

#include <QString>
#include <optional>

namespace installer {

enum class InstallerStep { mobileQR, primeQR, installBrowserExtension, congratulations };

// "mobileQR", "primeQR", "installBrowserExtension", "congratulations"
QString rawValue(InstallerStep step);
std::optional<InstallerStep> installerStepFromRaw(const QString& raw);

// One step forward; the final screen stays where it is.
InstallerStep stepAfter(InstallerStep step);
// One step back; the first step stays where it is.
InstallerStep stepBefore(InstallerStep step);

}  // namespace installer
