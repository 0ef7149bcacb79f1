/*
 * Converts installer steps to and from their raw names and moves one step forward or back. The
 * first and last steps hold their place at the ends.
 */
#include "installer/screens/InstallerStep.h"

namespace installer {

QString rawValue(InstallerStep step) {
    switch (step) {
        case InstallerStep::mobileQR:
            return QStringLiteral("mobileQR");
        case InstallerStep::primeQR:
            return QStringLiteral("primeQR");
        case InstallerStep::installBrowserExtension:
            return QStringLiteral("installBrowserExtension");
        case InstallerStep::congratulations:
            return QStringLiteral("congratulations");
    }
    // Reached only with a value outside the enum. The empty name it answers matches no step in
    // installerStepFromRaw.
    return {};
}

std::optional<InstallerStep> installerStepFromRaw(const QString& raw) {
    // The lookup reuses rawValue, so each name is spelled in one place. The comparison is
    // case-sensitive: "mobileqr" or any unknown text gives nullopt.
    for (InstallerStep step : {InstallerStep::mobileQR, InstallerStep::primeQR, InstallerStep::installBrowserExtension,
                               InstallerStep::congratulations})
        if (rawValue(step) == raw) return step;
    return std::nullopt;
}

InstallerStep stepAfter(InstallerStep step) {
    switch (step) {
        case InstallerStep::mobileQR:
            return InstallerStep::primeQR;
        case InstallerStep::primeQR:
            return InstallerStep::installBrowserExtension;
        case InstallerStep::installBrowserExtension:
        case InstallerStep::congratulations:
            // congratulations maps to itself, so repeated forward moves stop there.
            return InstallerStep::congratulations;
    }
    // Only a value outside the enum gets here; it comes back unchanged, as in stepBefore.
    return step;
}

InstallerStep stepBefore(InstallerStep step) {
    switch (step) {
        case InstallerStep::mobileQR:
        case InstallerStep::primeQR:
            // mobileQR maps to itself, so going back from the first step is a no-op.
            return InstallerStep::mobileQR;
        case InstallerStep::installBrowserExtension:
            return InstallerStep::primeQR;
        case InstallerStep::congratulations:
            return InstallerStep::installBrowserExtension;
    }
    return step;
}

}  // namespace installer
