/*
 * Maps the Browser and ExtensionStatus enums to their lowercase raw strings and Browser to display
 * names, and parses a raw string back to a Browser by trying each enumerator in turn.
 */
#include "installer/browsers/Browser.h"

namespace installer {

QString rawValue(Browser browser) {
    switch (browser) {
        case Browser::safari:
            return QStringLiteral("safari");
        case Browser::chrome:
            return QStringLiteral("chrome");
        case Browser::firefox:
            return QStringLiteral("firefox");
        case Browser::edge:
            return QStringLiteral("edge");
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer; it gives
    // an empty string.
    return {};
}

std::optional<Browser> browserFromRaw(const QString& raw) {
    // Compares against rawValue of each enumerator, so parsing and printing share one table; an
    // unknown or differently cased string gives nullopt.
    for (Browser browser : {Browser::safari, Browser::chrome, Browser::firefox, Browser::edge})
        if (rawValue(browser) == raw) return browser;
    return std::nullopt;
}

QString displayName(Browser browser) {
    switch (browser) {
        case Browser::safari:
            return QStringLiteral("Safari");
        case Browser::chrome:
            return QStringLiteral("Chrome");
        case Browser::firefox:
            return QStringLiteral("Firefox");
        case Browser::edge:
            return QStringLiteral("Edge");
    }
    return {};
}

QString rawValue(ExtensionStatus status) {
    switch (status) {
        case ExtensionStatus::installed:
            return QStringLiteral("installed");
        case ExtensionStatus::notInstalled:
            return QStringLiteral("notInstalled");
        case ExtensionStatus::browserNotInstalled:
            return QStringLiteral("browserNotInstalled");
        case ExtensionStatus::open:
            return QStringLiteral("open");
    }
    return {};
}

}  // namespace installer
