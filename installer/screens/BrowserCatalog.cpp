/*
 * Holds the browser catalogue the screens draw from: a fixed card order, filters over a map of
 * extension statuses, and per-browser labels, identifiers and pages. Browsers exposes the same
 * functions to QML: it takes raw strings and string maps, parses them, and turns anything that
 * does not parse into an empty result rather than an error.
 */
#include "installer/screens/BrowserCatalog.h"

#include <QFontMetricsF>
#include <algorithm>

namespace installer {

namespace {

// A browser missing from the map has no status, and callers treat it three ways: visible, not
// installed, and left out of the width.
std::optional<ExtensionStatus> statusOf(const BrowserStatuses& statuses, Browser browser) {
    auto found = statuses.find(browser);
    if (found == statuses.end()) return std::nullopt;
    return found->second;
}

// Linear search by raw value; any other text gives none.
std::optional<ExtensionStatus> statusFromRaw(const QString& raw) {
    for (ExtensionStatus status : {ExtensionStatus::installed, ExtensionStatus::notInstalled,
                                   ExtensionStatus::browserNotInstalled, ExtensionStatus::open})
        if (rawValue(status) == raw) return status;
    return std::nullopt;
}

QStringList rawList(const std::vector<Browser>& browsers) {
    QStringList list;
    for (Browser browser : browsers) list << rawValue(browser);
    return list;
}

}  // namespace

const std::vector<Browser>& cardOrder() {
    // The one order for cards, filters and reverse lookups, built once.
    static const std::vector<Browser> order = {Browser::chrome, Browser::safari, Browser::firefox, Browser::edge};
    return order;
}

std::vector<Browser> visibleBrowsers(const BrowserStatuses& statuses) {
    std::vector<Browser> list;
    for (Browser browser : cardOrder())
        if (statusOf(statuses, browser) != ExtensionStatus::browserNotInstalled) list.push_back(browser);
    return list;
}

std::vector<Browser> installedBrowsers(const BrowserStatuses& statuses) {
    std::vector<Browser> list;
    for (Browser browser : cardOrder())
        if (statusOf(statuses, browser) == ExtensionStatus::installed) list.push_back(browser);
    return list;
}

bool anyExtensionInstalled(const BrowserStatuses& statuses) { return !installedBrowsers(statuses).empty(); }

QString logoAsset(Browser browser) {
    // One browser's logo asset is named differently from its raw value; every other asset shares
    // its raw value.
    return browser == Browser::chrome ? QStringLiteral("googleChrome") : rawValue(browser);
}

QString cardTitle(Browser browser) {
    return QStringLiteral("Korvi ") + displayName(browser) + QStringLiteral(" extension");
}

QString shortTitle(Browser browser) { return QStringLiteral("Korvi ") + displayName(browser); }

QString addLabel(Browser browser) { return QStringLiteral("Add to ") + displayName(browser); }

QString statusLabel(Browser browser, ExtensionStatus status) {
    switch (status) {
        case ExtensionStatus::installed:
            return QStringLiteral("Installed");
        case ExtensionStatus::open:
            return QStringLiteral("Open");
        case ExtensionStatus::notInstalled:
            return addLabel(browser);
        case ExtensionStatus::browserNotInstalled:
            // A browser that is not installed gets no label; visibleBrowsers leaves its card out
            // anyway.
            return {};
    }
    return {};
}

qreal maxButtonWidth(const BrowserStatuses& statuses, const QFont& bodyFont) {
    const QFontMetricsF metrics(bodyFont);
    qreal widest = 0;
    for (Browser browser : visibleBrowsers(statuses)) {
        const auto status = statusOf(statuses, browser);
        // Visible browsers absent from the map have no label to measure and are skipped.
        if (!status) continue;
        widest = std::max(widest, metrics.horizontalAdvance(statusLabel(browser, *status)));
    }
    // The widest label plus a fixed 124; for example, labels of 60 and 85 give 209, and an empty
    // map gives 124.
    return widest + 124;
}

QString bundleIdentifier(Browser browser) {
    switch (browser) {
        case Browser::chrome:
            return QStringLiteral("com.google.Chrome");
        case Browser::safari:
            return QStringLiteral("com.apple.Safari");
        case Browser::firefox:
            return QStringLiteral("org.mozilla.firefox");
        case Browser::edge:
            return QStringLiteral("com.microsoft.edgemac");
    }
    return {};
}

std::optional<Browser> browserWithBundleIdentifier(const QString& identifier) {
    // Reverse of bundleIdentifier over the card order; an unknown identifier gives none.
    for (Browser browser : cardOrder())
        if (bundleIdentifier(browser) == identifier) return browser;
    return std::nullopt;
}

std::optional<QString> setupPage(Browser browser) {
    switch (browser) {
        case Browser::chrome:
            return QStringLiteral("chrome-extension://") + QLatin1String(chromeExtensionId) +
                   QStringLiteral("/setup.html");
        case Browser::firefox:
            return QStringLiteral("moz-extension://") + QLatin1String(firefoxExtensionUUID) +
                   QStringLiteral("/setup.html");
        case Browser::edge:
            return QStringLiteral("extension://") + QLatin1String(edgeExtensionId) + QStringLiteral("/setup.html");
        case Browser::safari:
            // One browser has no setup page, so callers get none for it.
            return std::nullopt;
    }
    return std::nullopt;
}

QString storePage(Browser browser) {
    switch (browser) {
        case Browser::chrome:
            return QStringLiteral("https://chromewebstore.google.com/detail/") + QLatin1String(chromeExtensionId);
        case Browser::edge:
            return QStringLiteral("https://microsoftedge.microsoft.com/addons/detail/") +
                   QLatin1String(edgeExtensionId);
        case Browser::firefox:
            return QStringLiteral("https://addons.mozilla.org/en-US/firefox/addon/korvi/");
        case Browser::safari:
            return QStringLiteral("https://apps.apple.com/us/app/id6478103011");
    }
    return {};
}

BrowserStatuses statusesFromView(const QVariantMap& statuses) {
    BrowserStatuses parsed;
    for (auto entry = statuses.cbegin(); entry != statuses.cend(); ++entry) {
        const auto browser = browserFromRaw(entry.key());
        const auto status = statusFromRaw(entry.value().toString());
        // Entries whose key or value is not a known raw value are dropped silently; map keys are
        // unique, so each browser gets at most one status.
        if (browser && status) parsed.emplace(*browser, *status);
    }
    return parsed;
}

QStringList Browsers::visibleBrowsers(const QVariantMap& statuses) {
    // Parses, filters with the typed function, then returns raw values in card order.
    return rawList(installer::visibleBrowsers(statusesFromView(statuses)));
}

QStringList Browsers::installedBrowsers(const QVariantMap& statuses) {
    return rawList(installer::installedBrowsers(statusesFromView(statuses)));
}

bool Browsers::anyExtensionInstalled(const QVariantMap& statuses) {
    return installer::anyExtensionInstalled(statusesFromView(statuses));
}

QString Browsers::logoAsset(const QString& browser) {
    const auto parsed = browserFromRaw(browser);
    // A browser string that does not parse gives an empty string; the same holds for the other
    // title wrappers.
    return parsed ? installer::logoAsset(*parsed) : QString();
}

QString Browsers::cardTitle(const QString& browser) {
    const auto parsed = browserFromRaw(browser);
    return parsed ? installer::cardTitle(*parsed) : QString();
}

QString Browsers::shortTitle(const QString& browser) {
    const auto parsed = browserFromRaw(browser);
    return parsed ? installer::shortTitle(*parsed) : QString();
}

QString Browsers::statusLabel(const QString& browser, const QString& status) {
    const auto parsedBrowser = browserFromRaw(browser);
    const auto parsedStatus = statusFromRaw(status);
    // Both strings must parse; if either fails, the label is empty.
    return parsedBrowser && parsedStatus ? installer::statusLabel(*parsedBrowser, *parsedStatus) : QString();
}

}  // namespace installer
