#pragma once
// The program's bundle: the self-contained folder <Name>.app/Contents/{MacOS,Resources,Info.plist}
// each program installs as. Info.plist is written at build time and holds the keys the programs
// read (bundle identifier, name, versions, Google client id, team prefix, update feed).

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

namespace platform {

class Bundle {
public:
    Bundle() = default;
    Bundle(QString bundlePath, QVariantMap info);

    // The most an Info.plist may hold, how deep its elements may lie (<plist> at depth 1) and how
    // many attributes an element may carry: a file beyond any is damaged and reads as none.
    static constexpr qsizetype maxInfoPlistBytes = 1 << 20;
    static constexpr int maxInfoPlistDepth = 64;
    static constexpr int maxInfoPlistAttributes = 64;

    // Reads <bundlePath>/Contents/Info.plist (an XML property list). None when it can't be read.
    static std::optional<Bundle> load(const QString& bundlePath);

    // The running program's bundle: the one whose Contents/MacOS holds the executable, or the
    // one set with setMain (tests). An empty bundle (no identifier) when neither exists.
    static const Bundle& main();
    static void setMain(const Bundle& bundle);

    // Parses the XML property list format (dict, string, integer, real, true/false, date, array,
    // data); only <string> values are text (a <date> is a QDateTime, invalid when it names no
    // moment). None for more than maxInfoPlistBytes, an element deeper than maxInfoPlistDepth or
    // with more than maxInfoPlistAttributes attributes, a NUL byte, a document type with
    // declarations, or a declared encoding other than UTF-8, US-ASCII or ISO-8859-1.
    static std::optional<QVariantMap> parseInfoPlist(const QByteArray& xml);

    QString identifier() const;  // "CFBundleIdentifier", empty when absent or not text
    QVariant infoValue(const QString& key) const;
    QString infoString(const QString& key) const;  // the key's text; empty when absent or not text
    const QVariantMap& info() const { return info_; }
    QString bundlePath() const { return path_; }
    QString contentsPath() const;
    QString executableFolderPath() const;  // Contents/MacOS
    QString resourcesPath() const;         // Contents/Resources
    bool isValid() const { return !identifier().isEmpty(); }

private:
    QString path_;
    QVariantMap info_;
};

}  // namespace platform
