/*
 * Parses an RSS update feed into an Appcast and picks its newest release. A byte prescan refuses
 * NUL bytes, internal subsets, other encodings and too many attributes before a QXmlStreamReader
 * walks the tokens once, using element depth to tell rss (1), channel (2), item and channel title
 * (3) and item fields (4) apart. A kept field's text is gathered into one buffer and stored at its
 * end tag. An item is finished at its closing tag, taking versions from its enclosure when its own
 * elements give none, and is kept only with a version and a file URL.
 */
#include "platform/update/Appcast.h"

#include <QXmlStreamReader>

#include "platform/bundle/XmlPrescan.h"
#include "platform/update/Version.h"

namespace platform::update {

namespace {

const QString ns = QString::fromLatin1(appcastNamespace);

// One item being read, plus the enclosure's version attributes, kept aside as fallbacks for an
// item without version elements.
struct ItemFields {
    AppcastItem item;
    QString enclosureVersion;
    QString enclosureDisplayVersion;
    bool hasEnclosure = false;
};

AppcastError failure(const QXmlStreamReader& xml, const QString& reason) {
    return AppcastError{QStringLiteral("%1 (line %2)").arg(reason).arg(xml.lineNumber())};
}

bool isAppcast(const QXmlStreamReader& xml, const char* name) {
    return xml.namespaceUri() == ns && xml.name() == QLatin1String(name);
}

// Only elements without a namespace match, so a namespaced rss or item is not taken for the plain
// one.
bool isPlain(const QXmlStreamReader& xml, const char* name) {
    return xml.namespaceUri().isEmpty() && xml.name() == QLatin1String(name);
}

// An http(s) address, resolved against the feed's; none for anything else.
std::optional<QUrl> resolvedUrl(const QString& text, const QUrl& feedUrl) {
    // In StrictMode a malformed address is reported invalid instead of being corrected.
    const QUrl raw(text.trimmed(), QUrl::StrictMode);
    if (!raw.isValid() || text.trimmed().isEmpty()) return std::nullopt;
    // A relative address is resolved against the feed's own URL.
    const QUrl url = raw.isRelative() ? feedUrl.resolved(raw) : raw;
    // Any scheme other than http or https, such as file or ftp, gives none.
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) return std::nullopt;
    if (url.host().isEmpty()) return std::nullopt;
    return url;
}

}  // namespace

Expected<Appcast, AppcastError> parseAppcast(const QByteArray& bytes, const QUrl& feedUrl,
                                             const AppcastLimits& limits) {
    // The size limit is checked first, so an oversized feed is neither prescanned nor read.
    if (bytes.size() > limits.maxBytes)
        return unexpected(AppcastError{QStringLiteral("the feed is larger than %1 bytes").arg(limits.maxBytes)});
    // Looked at before the reader spends time on it.
    const XmlPrescan prescan = XmlPrescan::of(bytes, limits.maxAttributes);
    // Prescan faults report the line the prescan stopped at, since the reader has not run yet.
    const auto refused = [&](const QString& reason) {
        return unexpected(AppcastError{QStringLiteral("%1 (line %2)").arg(reason).arg(prescan.line)});
    };
    switch (prescan.fault) {
        case XmlPrescan::Fault::none:
            break;
        case XmlPrescan::Fault::nulByte:
            return refused(QStringLiteral("the feed holds a NUL byte"));
        case XmlPrescan::Fault::internalSubset:
            return refused(QStringLiteral("the feed's document type has an internal subset"));
        case XmlPrescan::Fault::encoding:
            return refused(QStringLiteral("the feed declares an encoding other than UTF-8, US-ASCII or ISO-8859-1"));
        case XmlPrescan::Fault::tooManyAttributes:
            return refused(
                QStringLiteral("an element of the feed has more than %1 attributes").arg(limits.maxAttributes));
    }

    QXmlStreamReader xml(bytes);
    Appcast appcast;
    // Counts the open elements; it is raised on each start tag and lowered on each end tag.
    int depth = 0;
    int itemCount = 0;
    bool sawRss = false;
    bool sawChannel = false;
    bool inChannel = false;
    std::optional<ItemFields> current;
    // Text of the element being read when it is one of the fields we keep.
    QString* textTarget = nullptr;
    // Only character data directly at textDepth is gathered, so text inside a field's child
    // elements is skipped.
    QString text;
    QString releaseNotesText;
    int textDepth = 0;
    QString channelTitle;

    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        switch (token) {
            // Any document type declaration ends parsing with an error, not just one with an
            // internal subset.
            case QXmlStreamReader::DTD:
                return unexpected(failure(xml, QStringLiteral("the feed declares a document type")));
            case QXmlStreamReader::EntityReference:
                return unexpected(failure(xml, QStringLiteral("the feed uses an undeclared entity")));
            case QXmlStreamReader::StartElement: {
                // Checked on every start tag before anything else, so too deeply nested input
                // stops at once.
                if (++depth > limits.maxDepth)
                    return unexpected(failure(xml, QStringLiteral("the feed is nested too deeply")));
                if (depth == 1) {
                    if (!isPlain(xml, "rss"))
                        return unexpected(failure(xml, QStringLiteral("the feed is not an RSS document")));
                    sawRss = true;
                    break;
                }
                // A channel counts only as a direct child of rss; a second one fails the whole
                // feed.
                if (depth == 2 && isPlain(xml, "channel")) {
                    if (sawChannel)
                        return unexpected(failure(xml, QStringLiteral("the feed has more than one channel")));
                    sawChannel = inChannel = true;
                    break;
                }
                // Elements outside the channel, including those after it closes, are skipped.
                if (!inChannel) break;
                if (depth == 3 && isPlain(xml, "item")) {
                    // Every item counts toward the limit, even those dropped later for lacking a
                    // version or file.
                    if (++itemCount > limits.maxItems)
                        return unexpected(
                            failure(xml, QStringLiteral("the feed lists more than %1 items").arg(limits.maxItems)));
                    current.emplace();
                    break;
                }
                if (depth == 3 && isPlain(xml, "title")) {
                    textTarget = &channelTitle;
                } else if (depth == 4 && current) {
                    if (isPlain(xml, "title")) {
                        textTarget = &current->item.title;
                    } else if (isAppcast(xml, "version")) {
                        textTarget = &current->item.versionString;
                    } else if (isAppcast(xml, "shortVersionString")) {
                        textTarget = &current->item.displayVersionString;
                    } else if (isAppcast(xml, "releaseNotesLink")) {
                        textTarget = &releaseNotesText;
                        releaseNotesText.clear();
                    } else if (isPlain(xml, "enclosure")) {
                        if (current->hasEnclosure)
                            return unexpected(failure(xml, QStringLiteral("an item has more than one enclosure")));
                        current->hasEnclosure = true;
                        const auto attributes = xml.attributes();
                        // An address that is not http(s) or has no host leaves fileUrl unset,
                        // which drops the item at its end.
                        if (const auto url = resolvedUrl(attributes.value(QStringLiteral("url")).toString(), feedUrl))
                            current->item.fileUrl = *url;
                        const QString length = attributes.value(QStringLiteral("length")).toString().trimmed();
                        // A missing or blank length leaves contentLength as it was; a value such
                        // as "12x" or "-1" fails the feed.
                        if (!length.isEmpty()) {
                            bool ok = false;
                            const qint64 value = length.toLongLong(&ok);
                            if (!ok || value < 0)
                                return unexpected(
                                    failure(xml, QStringLiteral("an enclosure's length is not a number")));
                            current->item.contentLength = value;
                        }
                        // Stored as trimmed Latin-1 bytes; empty when the attribute is absent.
                        current->item.edSignature =
                            attributes.value(ns, QStringLiteral("edSignature")).toString().trimmed().toLatin1();
                        current->enclosureVersion = attributes.value(ns, QStringLiteral("version")).toString();
                        current->enclosureDisplayVersion =
                            attributes.value(ns, QStringLiteral("shortVersionString")).toString();
                    }
                }
                // A recognised field starts a fresh buffer at its own depth; an enclosure sets no
                // target and takes no text.
                if (textTarget) {
                    textDepth = depth;
                    text.clear();
                }
                break;
            }
            case QXmlStreamReader::Characters:
                if (textTarget && depth == textDepth) {
                    text += xml.text();
                    // Fails once a field's gathered text exceeds 4096 characters.
                    if (text.size() > 4096)
                        return unexpected(failure(xml, QStringLiteral("a field of the feed is too long")));
                }
                break;
            case QXmlStreamReader::EndElement:
                // The release notes link is also turned into a URL, which stays unset when it is
                // not an http(s) address.
                if (textTarget && depth == textDepth) {
                    *textTarget = text.trimmed();
                    if (textTarget == &releaseNotesText && current)
                        current->item.releaseNotesUrl = resolvedUrl(releaseNotesText, feedUrl);
                    textTarget = nullptr;
                }
                if (depth == 3 && current && isPlain(xml, "item")) {
                    AppcastItem item = std::move(current->item);
                    // Fallback order: the item's element, then the enclosure attribute, and for
                    // the display version finally the version itself; an item with only enclosure
                    // version "2.1" gets "2.1" for both.
                    if (item.versionString.isEmpty()) item.versionString = current->enclosureVersion.trimmed();
                    if (item.displayVersionString.isEmpty())
                        item.displayVersionString = current->enclosureDisplayVersion.trimmed();
                    if (item.displayVersionString.isEmpty()) item.displayVersionString = item.versionString;
                    // Items without a version or an archive (news, notes) are not releases.
                    if (!item.versionString.isEmpty() && item.fileUrl.isValid() && !item.fileUrl.isEmpty())
                        appcast.items.append(std::move(item));
                    current.reset();
                }
                // Leaving the channel clears inChannel, so later siblings under rss are ignored.
                if (depth == 2) inChannel = false;
                --depth;
                break;
            default:
                break;
        }
    }
    // Reader errors such as truncated or mismatched tags are reported after the loop with the
    // reader's own message.
    if (xml.hasError())
        return unexpected(failure(xml, QStringLiteral("the feed is not well-formed XML: ") + xml.errorString()));
    if (!sawRss) return unexpected(AppcastError{QStringLiteral("the feed is empty")});
    if (!sawChannel) return unexpected(AppcastError{QStringLiteral("the feed has no channel")});
    appcast.title = channelTitle;
    return appcast;
}

// Keeps the first item whose version compares greater than every earlier one, so among equal
// versions the first in feed order wins; no items give none.
std::optional<AppcastItem> newestItem(const Appcast& appcast) {
    std::optional<AppcastItem> best;
    for (const AppcastItem& item : appcast.items)
        if (!best || compareVersions(item.versionString, best->versionString) > 0) best = item;
    return best;
}

}  // namespace platform::update
