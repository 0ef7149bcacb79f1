#pragma once
// What the extension step and the final screen show and open for each browser: the cards' texts
// and logos, the status button's label, which browsers get a card, the extension's setup page and
// store page, and the identifier that names the browser app a page must open in. Pure functions;
// Browsers (below) is their QML face.

#include <QtQml/qqmlregistration.h>

#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <map>
#include <optional>
#include <vector>

#include "installer/browsers/Browser.h"

namespace installer {

using BrowserStatuses = std::map<Browser, ExtensionStatus>;

// Chrome, Safari, Firefox, Edge: the order every list of browsers on screen follows.
const std::vector<Browser>& cardOrder();

// The extension step's browsers: every browser but those whose browser is not installed (a browser
// without a status yet stays in the list; its card is drawn once it has one).
std::vector<Browser> visibleBrowsers(const BrowserStatuses& statuses);
// The final screen's browsers: those whose extension is installed.
std::vector<Browser> installedBrowsers(const BrowserStatuses& statuses);
// Whether any browser's extension is installed (a browser without a status counts as not).
bool anyExtensionInstalled(const BrowserStatuses& statuses);

QString logoAsset(Browser browser);   // "googleChrome", "safari", "firefox", "edge"
QString cardTitle(Browser browser);   // "Korvi Chrome extension"
QString shortTitle(Browser browser);  // "Korvi Chrome"
QString addLabel(Browser browser);    // "Add to Chrome"
// The status button's label: "Installed", "Open", the add label, or "" (no button).
QString statusLabel(Browser browser, ExtensionStatus status);

// The common width of the extension step's status buttons: the widest label of the visible
// browsers that have a status, measured in `bodyFont`, plus 124.
qreal maxButtonWidth(const BrowserStatuses& statuses, const QFont& bodyFont);

// The identifier of the browser app a page opens in ("com.google.Chrome", "com.apple.Safari",
// "org.mozilla.firefox", "com.microsoft.edgemac").
QString bundleIdentifier(Browser browser);
std::optional<Browser> browserWithBundleIdentifier(const QString& identifier);

// The extension's page inside the installed extension; none for Safari (see safariSetupURL).
std::optional<QString> setupPage(Browser browser);
// The extension's page in the browser's store.
QString storePage(Browser browser);

inline constexpr const char* firefoxExtensionUUID = "7c31e9d4-52ab-4f08-8e6d-1f9a3b0c72e5";
// The phone app's store pages.
inline constexpr const char* phoneAppStorePage = "https://apps.apple.com/app/korvi/id6478102935";
inline constexpr const char* phoneAppPlayStorePage = "https://play.google.com/store/apps/details?id=app.korvi.phone";

// Raw values to statuses; unknown keys or values are left out.
BrowserStatuses statusesFromView(const QVariantMap& statuses);

class Browsers : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit Browsers(QObject* parent = nullptr) : QObject(parent) {}

    // Each takes the extension view model's `browserStatuses` and answers raw browser values.
    Q_INVOKABLE static QStringList visibleBrowsers(const QVariantMap& statuses);
    Q_INVOKABLE static QStringList installedBrowsers(const QVariantMap& statuses);
    Q_INVOKABLE static bool anyExtensionInstalled(const QVariantMap& statuses);

    Q_INVOKABLE static QString logoAsset(const QString& browser);
    Q_INVOKABLE static QString cardTitle(const QString& browser);
    Q_INVOKABLE static QString shortTitle(const QString& browser);
    Q_INVOKABLE static QString statusLabel(const QString& browser, const QString& status);
};

}  // namespace installer
