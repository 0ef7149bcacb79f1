#pragma once
// Whether each supported browser is installed, and whether the product family's extension is
// installed in it. Every answer is a plain look at the file system (install paths, the user's
// profile folders); no browser is started or asked, and nothing is cached between calls.
//
//   Chrome   /opt/google/chrome/chrome, /usr/bin/google-chrome(-stable); Chromium where present
//            (/usr/lib/chromium/chromium, /usr/bin/chromium(-browser)). Profiles "Default" and
//            "Profile*" under ~/.config/google-chrome and ~/.config/chromium; the extension is
//            installed when <profile>/Extensions/<id> exists.
//   Edge     /opt/microsoft/msedge/msedge, /usr/bin/microsoft-edge(-stable); profiles under
//            ~/.config/microsoft-edge.
//   Firefox  /usr/lib/firefox(-esr)/…, /usr/bin/firefox(-esr), /opt/firefox/firefox; the profiles
//            listed in ~/.mozilla/firefox/profiles.ini, each with its extensions.json.
//   Safari   has no Linux build: never installed.
//
// Install paths are looked up under a system root and profiles under a home folder, both
// injectable so tests use fake trees. A few failures print one line to standard output
// ("Failed to read Chrome user data directory: …", "profiles.ini not found at path: …",
// "Error parsing extensions.json: …"); none is an error to the caller.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "installer/browsers/Browser.h"

namespace installer {

struct DetectionPaths {
    QString systemRoot = QStringLiteral("/");
    QString homeFolder;

    // "/" and the user's home folder ($HOME, else the user database's entry).
    static DetectionPaths live();
    // `relative` under the system root / the home folder.
    QString system(const QString& relative) const;
    QString home(const QString& relative) const;
};

// True when any kind of file-system object (also a dangling link) is at `path`.
bool pathExists(const QString& path);

// The per-browser extension tests.
class IBrowserChecker {
public:
    virtual ~IBrowserChecker() = default;
    virtual bool isExtensionInstalled(const QString& extensionId) const = 0;
    virtual QString browserName() const = 0;
};

// Scans the profile folders of a Chromium-family browser's user data folder for
// <profile>/Extensions/<id>. A data folder that cannot be listed prints
// "Failed to read <label> user data directory: <error>" and counts as not found.
bool chromiumProfilesContain(const QString& dataFolder, const QString& extensionId, const QString& label);

class ChromeBrowserChecker : public IBrowserChecker {
public:
    explicit ChromeBrowserChecker(DetectionPaths paths) : paths_(std::move(paths)) {}
    // Looks in Chrome's profiles when Chrome is installed and in Chromium's when Chromium is.
    bool isExtensionInstalled(const QString& extensionId) const override;
    QString browserName() const override { return QStringLiteral("Chrome"); }

private:
    DetectionPaths paths_;
};

class EdgeBrowserChecker : public IBrowserChecker {
public:
    explicit EdgeBrowserChecker(DetectionPaths paths) : paths_(std::move(paths)) {}
    bool isExtensionInstalled(const QString& extensionId) const override;
    QString browserName() const override { return QStringLiteral("Edge"); }

private:
    DetectionPaths paths_;
};

class FirefoxBrowserChecker : public IBrowserChecker {
public:
    explicit FirefoxBrowserChecker(DetectionPaths paths) : paths_(std::move(paths)) {}
    bool isExtensionInstalled(const QString& addonId) const override;
    QString browserName() const override { return QStringLiteral("Firefox"); }

    // The profile folders profiles.ini lists, in file order, that exist. Lines end at LF or CRLF;
    // "IsRelative=1" makes the next "Path=" relative to `firefoxDirectory`. An unreadable file
    // gives an empty list.
    static QStringList parseProfilesIni(const QString& path, const QString& firefoxDirectory);
    // Whether extensions.json's "addons" array holds an object whose "id" is `addonId`.
    static bool isAddonListed(const QString& extensionsFile, const QString& addonId);

private:
    DetectionPaths paths_;
};

class SafariBrowserChecker : public IBrowserChecker {
public:
    bool isExtensionInstalled(const QString&) const override { return false; }
    QString browserName() const override { return QStringLiteral("Safari"); }
};

// One row of the browsers the pairing flow makes a client for.
struct BrowserApp {
    QString displayName;  // "Chrome"
    QString rawValue;     // "chrome"
    std::function<bool()> isPresent;
};

class BrowserExtensionChecker {
public:
    explicit BrowserExtensionChecker(DetectionPaths paths = DetectionPaths::live());

    ExtensionStatus checkSafari() const;
    ExtensionStatus checkChrome(const QString& extensionId) const;
    ExtensionStatus checkFirefox(const QString& addonId) const;
    ExtensionStatus checkEdge(const QString& extensionId) const;

    bool isBrowserInstalled(Browser browser) const;
    // The program that starts the browser: the first of its install paths that is there (Chrome's
    // before Chromium's); none when the browser is not installed.
    std::optional<QString> browserProgram(Browser browser) const;
    // Chrome, Safari, Firefox, Edge, in this order.
    std::vector<BrowserApp> browserApps() const;

    const DetectionPaths& paths() const { return paths_; }

private:
    DetectionPaths paths_;
};

struct ExtensionCheckerKey {
    using Value = std::shared_ptr<const BrowserExtensionChecker>;
    static Value liveValue() { return std::make_shared<const BrowserExtensionChecker>(); }
    static Value testValue() { return liveValue(); }
};

}  // namespace installer
