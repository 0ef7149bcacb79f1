/*
 * Answers browser and extension questions by testing paths on disk, with program paths under the
 * configured system root and profile folders under the home folder. BrowserExtensionChecker
 * decides from fixed program-path lists whether a browser is installed, and only then asks the
 * matching per-browser checker, built from the same DetectionPaths, to look for the extension.
 * Chromium-family browsers are searched by listing profile folders for an Extensions/<id> entry;
 * Firefox by reading profiles.ini and each profile's extensions.json under size limits.
 */
#include "installer/browsers/BrowserExtensionChecker.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "installer/core/Console.h"

namespace installer {

namespace {

// Where each browser's program is when its package is installed.
const QStringList chromeApps = {QStringLiteral("opt/google/chrome/chrome"),
                                QStringLiteral("usr/bin/google-chrome-stable"),
                                QStringLiteral("usr/bin/google-chrome")};
// Chromium counts as Chrome here, as an installed browser, as a program to start and as a profile
// tree to search.
const QStringList chromiumApps = {QStringLiteral("usr/lib/chromium/chromium"), QStringLiteral("usr/bin/chromium"),
                                  QStringLiteral("usr/bin/chromium-browser")};
const QStringList edgeApps = {QStringLiteral("opt/microsoft/msedge/msedge"),
                              QStringLiteral("usr/bin/microsoft-edge-stable"),
                              QStringLiteral("usr/bin/microsoft-edge")};
const QStringList firefoxApps = {QStringLiteral("usr/lib/firefox/firefox"),
                                 QStringLiteral("usr/lib/firefox-esr/firefox-esr"), QStringLiteral("usr/bin/firefox"),
                                 QStringLiteral("usr/bin/firefox-esr"), QStringLiteral("opt/firefox/firefox")};

// Relative to the home folder, unlike the program paths, which are relative to the system root.
const QString chromeData = QStringLiteral(".config/google-chrome");
const QString chromiumData = QStringLiteral(".config/chromium");
const QString edgeData = QStringLiteral(".config/microsoft-edge");
const QString firefoxData = QStringLiteral(".mozilla/firefox");

// The files detection reads are small; anything larger is not what it looks for.
constexpr qint64 maxProfilesIniBytes = 1 << 20;
constexpr qint64 maxExtensionsJsonBytes = 64 << 20;

// Returns at the first candidate found; browserProgram repeats this walk in the same order to
// return the path itself.
bool anyExists(const DetectionPaths& paths, const QStringList& relatives) {
    for (const QString& relative : relatives)
        if (pathExists(paths.system(relative))) return true;
    return false;
}

std::optional<QByteArray> readSmallFile(const QString& path, qint64 limit) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // Reads one byte past the limit, so a file of exactly `limit` bytes passes and a larger one is
    // rejected without reading all of it; for 1 MiB at most 1,048,577 bytes are read.
    QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit) return std::nullopt;
    return bytes;
}

// The extension test is passed as a function, so profiles are searched only when the browser
// exists; otherwise browserNotInstalled comes back without any profile access.
ExtensionStatus status(bool browserInstalled, const std::function<bool()>& extensionFound) {
    if (!browserInstalled) return ExtensionStatus::browserNotInstalled;
    return extensionFound() ? ExtensionStatus::installed : ExtensionStatus::notInstalled;
}

}  // namespace

DetectionPaths DetectionPaths::live() {
    DetectionPaths paths;
    const QByteArray home = qgetenv("HOME");
    // A HOME that is empty or not absolute is ignored for the user database entry; if neither
    // gives a folder, homeFolder stays empty and home() paths become root-relative.
    if (!home.isEmpty() && home.startsWith('/')) {
        paths.homeFolder = QString::fromLocal8Bit(home);
    } else if (const struct passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) {
        paths.homeFolder = QString::fromLocal8Bit(entry->pw_dir);
    }
    return paths;
}

QString DetectionPaths::system(const QString& relative) const {
    // cleanPath collapses the doubled slash from the default root: "/" and "usr/bin/firefox" give
    // "/usr/bin/firefox".
    return QDir::cleanPath(systemRoot + QLatin1Char('/') + relative);
}

QString DetectionPaths::home(const QString& relative) const {
    return QDir::cleanPath(homeFolder + QLatin1Char('/') + relative);
}

bool pathExists(const QString& path) {
    struct stat status {};
    // lstat does not follow links, so a dangling symlink still counts as present.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

bool chromiumProfilesContain(const QString& dataFolder, const QString& extensionId, const QString& label) {
    DIR* folder = ::opendir(QFile::encodeName(dataFolder).constData());
    if (!folder) {
        Console::printLine(QStringLiteral("Failed to read %1 user data directory: ").arg(label) +
                           QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    bool found = false;
    while (const struct dirent* entry = ::readdir(folder)) {
        const QString name = QFile::decodeName(entry->d_name);
        // Only "Default" and names starting with "Profile" are searched; every other entry, "."
        // and ".." included, is skipped.
        if (name != QLatin1String("Default") && !name.startsWith(QLatin1String("Profile"))) continue;
        if (pathExists(dataFolder + QLatin1Char('/') + name + QStringLiteral("/Extensions/") + extensionId)) {
            found = true;
            // Stops at the first profile holding the extension; closedir still runs after the
            // loop.
            break;
        }
    }
    ::closedir(folder);
    return found;
}

bool ChromeBrowserChecker::isExtensionInstalled(const QString& extensionId) const {
    // Chrome's tree is searched only when a Chrome program exists, and Chromium's only when a
    // Chromium program exists; a find in either is enough.
    if (anyExists(paths_, chromeApps) &&
        chromiumProfilesContain(paths_.home(chromeData), extensionId, QStringLiteral("Chrome")))
        return true;
    return anyExists(paths_, chromiumApps) &&
           chromiumProfilesContain(paths_.home(chromiumData), extensionId, QStringLiteral("Chromium"));
}

bool EdgeBrowserChecker::isExtensionInstalled(const QString& extensionId) const {
    // No Edge program path is checked here; checkEdge reaches this only after
    // isBrowserInstalled(edge) is true.
    return chromiumProfilesContain(paths_.home(edgeData), extensionId, QStringLiteral("Edge"));
}

bool FirefoxBrowserChecker::isExtensionInstalled(const QString& addonId) const {
    const QString firefoxDirectory = paths_.home(firefoxData);
    const QString index = firefoxDirectory + QStringLiteral("/profiles.ini");
    // A missing profiles.ini prints a line and gives false; one that is present but unreadable or
    // oversized yields no profiles and also false.
    if (!pathExists(index)) {
        Console::printLine(QStringLiteral("profiles.ini not found at path: ") + index);
        return false;
    }
    for (const QString& profile : parseProfilesIni(index, firefoxDirectory)) {
        const QString extensions = profile + QStringLiteral("/extensions.json");
        if (pathExists(extensions) && isAddonListed(extensions, addonId)) return true;
    }
    return false;
}

QStringList FirefoxBrowserChecker::parseProfilesIni(const QString& path, const QString& firefoxDirectory) {
    auto bytes = readSmallFile(path, maxProfilesIniBytes);
    if (!bytes) return {};
    QStringList profiles;
    bool relative = false;
    // Empty lines are dropped and a trailing CR is chopped, so CRLF files parse like LF ones.
    for (QString line : QString::fromUtf8(*bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.startsWith(QLatin1String("Path="))) {
            QString value = line.mid(5);
            // IsRelative applies to the next Path= only and is reset after it: IsRelative=1 then
            // Path=abc.default gives <firefoxDirectory>/abc.default, while a later Path= with no
            // IsRelative=1 before it is taken as written.
            if (relative) value = firefoxDirectory + QLatin1Char('/') + value;
            if (pathExists(value)) profiles.append(value);
            relative = false;
        } else if (line.startsWith(QLatin1String("IsRelative="))) {
            relative = line.mid(11) == QLatin1String("1");
        }
    }
    return profiles;
}

bool FirefoxBrowserChecker::isAddonListed(const QString& extensionsFile, const QString& addonId) {
    auto bytes = readSmallFile(extensionsFile, maxExtensionsJsonBytes);
    if (!bytes) return false;
    nlohmann::json document;
    try {
        // Only parse errors are printed; any other shape that does not match (not an object, no
        // "addons" array, entries without a string id) gives false silently.
        document = nlohmann::json::parse(bytes->begin(), bytes->end());
    } catch (const nlohmann::json::exception& error) {
        Console::printLine(QStringLiteral("Error parsing extensions.json: ") + QString::fromUtf8(error.what()));
        return false;
    }
    if (!document.is_object()) return false;
    const auto addons = document.find("addons");
    if (addons == document.end() || !addons->is_array()) return false;
    const std::string wanted = addonId.toStdString();
    for (const auto& addon : *addons) {
        if (!addon.is_object()) continue;
        const auto id = addon.find("id");
        if (id != addon.end() && id->is_string() && id->get_ref<const std::string&>() == wanted) return true;
    }
    return false;
}

BrowserExtensionChecker::BrowserExtensionChecker(DetectionPaths paths) : paths_(std::move(paths)) {}

bool BrowserExtensionChecker::isBrowserInstalled(Browser browser) const {
    switch (browser) {
        case Browser::safari:
            // Safari has no program paths on this platform, so it is never reported as installed.
            return false;
        case Browser::chrome:
            return anyExists(paths_, chromeApps) || anyExists(paths_, chromiumApps);
        case Browser::firefox:
            return anyExists(paths_, firefoxApps);
        case Browser::edge:
            return anyExists(paths_, edgeApps);
    }
    return false;
}

std::optional<QString> BrowserExtensionChecker::browserProgram(Browser browser) const {
    QStringList candidates;
    switch (browser) {
        case Browser::safari:
            break;
        case Browser::chrome:
            // Chrome's paths come before Chromium's, so Chrome's program is returned when both
            // exist.
            candidates = chromeApps + chromiumApps;
            break;
        case Browser::firefox:
            candidates = firefoxApps;
            break;
        case Browser::edge:
            candidates = edgeApps;
            break;
    }
    for (const QString& relative : candidates) {
        const QString path = paths_.system(relative);
        if (pathExists(path)) return path;
    }
    return std::nullopt;
}

ExtensionStatus BrowserExtensionChecker::checkSafari() const {
    // isBrowserInstalled(safari) is always false, so this always gives browserNotInstalled and
    // never calls the Safari checker.
    return status(isBrowserInstalled(Browser::safari), [] { return SafariBrowserChecker().isExtensionInstalled({}); });
}

ExtensionStatus BrowserExtensionChecker::checkChrome(const QString& extensionId) const {
    return status(isBrowserInstalled(Browser::chrome),
                  [&] { return ChromeBrowserChecker(paths_).isExtensionInstalled(extensionId); });
}

ExtensionStatus BrowserExtensionChecker::checkFirefox(const QString& addonId) const {
    return status(isBrowserInstalled(Browser::firefox),
                  [&] { return FirefoxBrowserChecker(paths_).isExtensionInstalled(addonId); });
}

ExtensionStatus BrowserExtensionChecker::checkEdge(const QString& extensionId) const {
    return status(isBrowserInstalled(Browser::edge),
                  [&] { return EdgeBrowserChecker(paths_).isExtensionInstalled(extensionId); });
}

std::vector<BrowserApp> BrowserExtensionChecker::browserApps() const {
    std::vector<BrowserApp> rows;
    for (Browser browser : {Browser::chrome, Browser::safari, Browser::firefox, Browser::edge}) {
        // Each row copies the paths into its closure, so isPresent tests the file system again on
        // every call and does not depend on this checker staying alive.
        rows.push_back(BrowserApp{displayName(browser), rawValue(browser), [paths = paths_, browser] {
                                      return BrowserExtensionChecker(paths).isBrowserInstalled(browser);
                                  }});
    }
    return rows;
}

}  // namespace installer
