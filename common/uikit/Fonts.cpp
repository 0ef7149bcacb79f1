/*
 * Maps the three faces to names and weights, builds fonts from them, registers the face files with
 * Qt's font database once, and defines the twelve shared fonts as function-local statics. A font
 * picks its face by family and weight, not by file name, so registration only has to make the
 * files known.
 */
#include "common/uikit/Fonts.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QStringList>

#include "platform/bundle/Bundle.h"

namespace uikit {

QString rawValue(Fonts face) {
    switch (face) {
        case Fonts::karlaBold:
            return QStringLiteral("Karla-Bold");
        case Fonts::karlaMedium:
            return QStringLiteral("Karla-Medium");
        case Fonts::karlaRegular:
            return QStringLiteral("Karla-Regular");
    }
    // Reached only for a value outside the three enumerators.
    return {};
}

std::optional<Fonts> fontsFromRawValue(const QString& name) {
    for (Fonts face : allFonts()) {
        if (rawValue(face) == name) return face;
    }
    return std::nullopt;
}

QFont::Weight weight(Fonts face) {
    switch (face) {
        case Fonts::karlaBold:
            return QFont::Bold;
        case Fonts::karlaMedium:
            return QFont::Medium;
        case Fonts::karlaRegular:
            return QFont::Normal;
    }
    return QFont::Normal;
}

QFont font(Fonts face, int size) {
    QFont result(QString::fromLatin1(karlaFamily));
    result.setWeight(weight(face));
    result.setPixelSize(size);
    return result;
}

namespace {

// Where the face files are looked for: the bundle's own Fonts folder first, then the system's
// copy of the Karla family (Debian's fonts-karla).
QStringList fontFolders() {
    QStringList folders;
    const QString resources = platform::Bundle::main().resourcesPath();
    // An empty resources path adds no bundle folder, which leaves only the two system folders.
    if (!resources.isEmpty()) folders << QDir(resources).filePath(QStringLiteral("Fonts"));
    folders << QStringLiteral("/usr/share/fonts/truetype/karla") << QStringLiteral("/usr/share/fonts/opentype/karla");
    return folders;
}

bool registerOnce() {
    bool all = true;
    for (Fonts face : allFonts()) {
        bool found = false;
        for (const QString& folder : fontFolders()) {
            // .otf is tried before .ttf in each folder; a file that exists but fails to load lets
            // the search go on to the next extension and then the next folder.
            for (const char* extension : {".otf", ".ttf"}) {
                const QString path = QDir(folder).filePath(rawValue(face) + QLatin1String(extension));
                if (!QFile::exists(path)) continue;
                if (QFontDatabase::addApplicationFont(path) >= 0) {
                    found = true;
                    break;
                }
            }
            if (found) break;
        }
        // One face not found makes the whole result false, but the remaining faces are still tried
        // and registered.
        all = all && found;
    }
    return all;
}

}  // namespace

bool registerKarlaFonts() {
    // Initialised once (the language makes this thread-safe), so a font file that appears after
    // the first call is not picked up by later calls.
    static const bool registered = registerOnce();
    return registered;
}

// Each use defines an accessor returning a reference to its own static font; the Alt accessors
// match their twins in face and size but return separate objects.
#define KORVI_SHARED_FONT(name, face, size)                  \
    const QFont& name() {                                    \
        static const QFont shared = font(Fonts::face, size); \
        return shared;                                       \
    }

KORVI_SHARED_FONT(karlaBold16, karlaBold, 16)
KORVI_SHARED_FONT(karlaBold14, karlaBold, 14)
KORVI_SHARED_FONT(karlaRegular16, karlaRegular, 16)
KORVI_SHARED_FONT(karlaMedium16, karlaMedium, 16)
KORVI_SHARED_FONT(karlaBold16Alt, karlaBold, 16)
KORVI_SHARED_FONT(karlaRegular14, karlaRegular, 14)
KORVI_SHARED_FONT(karlaMedium14, karlaMedium, 14)
KORVI_SHARED_FONT(karlaBold14Alt, karlaBold, 14)
KORVI_SHARED_FONT(karlaRegular12, karlaRegular, 12)
KORVI_SHARED_FONT(karlaMedium12, karlaMedium, 12)
KORVI_SHARED_FONT(karlaBold12, karlaBold, 12)
KORVI_SHARED_FONT(karlaRegular10, karlaRegular, 10)

#undef KORVI_SHARED_FONT

}  // namespace uikit
