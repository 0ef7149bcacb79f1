#include "platform/bundle/Bundle.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QXmlStreamReader>

#include "platform/bundle/XmlPrescan.h"

namespace platform {

namespace {

QMutex& mainMutex() {
    static QMutex mutex;
    return mutex;
}

std::optional<Bundle>& overriddenMain() {
    static std::optional<Bundle> bundle;
    return bundle;
}

// `depth` is that of the element being read; its children lie one deeper, and none may lie deeper
// than Bundle::maxInfoPlistDepth (so the reading, one call per level, stays shallow).
std::optional<QVariant> readValue(QXmlStreamReader& xml, int depth);

bool childMayOpen(int depth) { return depth < Bundle::maxInfoPlistDepth; }

std::optional<QVariantMap> readDict(QXmlStreamReader& xml, int depth) {
    QVariantMap map;
    QString key;
    bool haveKey = false;
    while (xml.readNextStartElement()) {
        if (!childMayOpen(depth)) return std::nullopt;
        if (xml.name() == QLatin1String("key")) {
            key = xml.readElementText();
            haveKey = true;
            continue;
        }
        if (!haveKey) return std::nullopt;
        auto value = readValue(xml, depth + 1);
        if (!value) return std::nullopt;
        map.insert(key, *value);
        haveKey = false;
    }
    if (xml.hasError() || haveKey) return std::nullopt;
    return map;
}

std::optional<QVariant> readValue(QXmlStreamReader& xml, int depth) {
    const auto name = xml.name();
    if (name == QLatin1String("string")) return QVariant(xml.readElementText());
    if (name == QLatin1String("integer")) {
        bool ok = false;
        const qlonglong v = xml.readElementText().trimmed().toLongLong(&ok);
        if (!ok) return std::nullopt;
        return QVariant(v);
    }
    if (name == QLatin1String("real")) {
        bool ok = false;
        const double v = xml.readElementText().trimmed().toDouble(&ok);
        if (!ok) return std::nullopt;
        return QVariant(v);
    }
    if (name == QLatin1String("true") || name == QLatin1String("false")) {
        const bool v = name == QLatin1String("true");
        xml.skipCurrentElement();
        return QVariant(v);
    }
    if (name == QLatin1String("data"))
        return QVariant(QByteArray::fromBase64(xml.readElementText().simplified().remove(QLatin1Char(' ')).toLatin1()));
    // A moment, never text: a key that holds one holds no string.
    if (name == QLatin1String("date"))
        return QVariant(QDateTime::fromString(xml.readElementText().trimmed(), Qt::ISODate));
    if (name == QLatin1String("array")) {
        QVariantList list;
        while (xml.readNextStartElement()) {
            if (!childMayOpen(depth)) return std::nullopt;
            auto value = readValue(xml, depth + 1);
            if (!value) return std::nullopt;
            list.append(*value);
        }
        return QVariant(list);
    }
    if (name == QLatin1String("dict")) {
        auto map = readDict(xml, depth);
        if (!map) return std::nullopt;
        return QVariant(*map);
    }
    return std::nullopt;
}

Bundle discoverMain() {
    // <Name>.app/Contents/MacOS/<executable>
    const QDir macos(QCoreApplication::applicationDirPath());
    if (macos.dirName() != QLatin1String("MacOS")) return {};
    QDir contents = macos;
    if (!contents.cdUp() || contents.dirName() != QLatin1String("Contents")) return {};
    QDir bundle = contents;
    if (!bundle.cdUp()) return {};
    return Bundle::load(bundle.absolutePath()).value_or(Bundle{});
}

}  // namespace

Bundle::Bundle(QString bundlePath, QVariantMap info) : path_(std::move(bundlePath)), info_(std::move(info)) {}

std::optional<QVariantMap> Bundle::parseInfoPlist(const QByteArray& xmlText) {
    if (xmlText.size() > maxInfoPlistBytes) return std::nullopt;
    // Looked at before the reader spends time on it.
    if (XmlPrescan::of(xmlText, maxInfoPlistAttributes).fault != XmlPrescan::Fault::none) return std::nullopt;
    QXmlStreamReader xml(xmlText);
    // <plist> at depth 1 holds the top dictionary at depth 2.
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("plist")) return std::nullopt;
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("dict")) return std::nullopt;
    return readDict(xml, 2);
}

std::optional<Bundle> Bundle::load(const QString& bundlePath) {
    QFile file(QDir(bundlePath).filePath(QStringLiteral("Contents/Info.plist")));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // One byte more than an Info.plist may hold tells a larger one, without reading all of it.
    auto info = parseInfoPlist(file.read(maxInfoPlistBytes + 1));
    if (!info) return std::nullopt;
    return Bundle(QFileInfo(bundlePath).absoluteFilePath(), *info);
}

const Bundle& Bundle::main() {
    QMutexLocker lock(&mainMutex());
    auto& bundle = overriddenMain();
    if (!bundle) bundle = discoverMain();
    return *bundle;
}

void Bundle::setMain(const Bundle& bundle) {
    QMutexLocker lock(&mainMutex());
    overriddenMain() = bundle;
}

QString Bundle::identifier() const { return infoString(QStringLiteral("CFBundleIdentifier")); }

QVariant Bundle::infoValue(const QString& key) const { return info_.value(key); }

QString Bundle::infoString(const QString& key) const {
    const QVariant value = info_.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QString Bundle::contentsPath() const { return QDir(path_).filePath(QStringLiteral("Contents")); }

QString Bundle::executableFolderPath() const { return QDir(contentsPath()).filePath(QStringLiteral("MacOS")); }

QString Bundle::resourcesPath() const { return QDir(contentsPath()).filePath(QStringLiteral("Resources")); }

}  // namespace platform
