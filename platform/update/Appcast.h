#pragma once
// The update feed: an RSS 2.0 document whose items describe releases with the appcast fields
// (version, display version, release notes link, and an enclosure with the archive's address,
// length and Ed25519 signature). The feed is outside input: it is read once, with size, depth,
// attribute and item limits, and no document type declaration, NUL byte or declared encoding other
// than UTF-8, US-ASCII or ISO-8859-1 is accepted.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

#include "platform/core/Expected.h"

namespace platform::update {

// The namespace of the appcast elements and attributes.
inline constexpr const char* appcastNamespace = "http://www.andymatuschak.org/xml-namespaces/sparkle";

struct AppcastItem {
    QString title;
    QString versionString;         // the release's build version, compared with "CFBundleVersion"
    QString displayVersionString;  // shown to the user; the build version when the feed gives none
    QUrl fileUrl;                  // the archive (absolute; relative addresses resolve against the feed)
    qint64 contentLength = 0;      // announced length in bytes; 0 when not announced
    QByteArray edSignature;        // Base64 text as the feed gives it; empty when missing
    std::optional<QUrl> releaseNotesUrl;

    bool operator==(const AppcastItem&) const = default;
};

struct Appcast {
    QString title;
    QList<AppcastItem> items;  // items that name a version and an archive, in feed order
};

struct AppcastLimits {
    qint64 maxBytes = 1 << 20;
    int maxDepth = 16;
    int maxItems = 500;
    // On one element; an <enclosure> carries about ten.
    int maxAttributes = 64;
};

// A description of what is wrong with the feed, in words a user can read.
struct AppcastError {
    QString reason;
};

Expected<Appcast, AppcastError> parseAppcast(const QByteArray& xml, const QUrl& feedUrl,
                                             const AppcastLimits& limits = {});

// The item with the newest version (the first of equals), or none for an empty feed.
std::optional<AppcastItem> newestItem(const Appcast& appcast);

}  // namespace platform::update
