/*
 * Holds the named colour table and the fixed colours; colorNames(), namedColor() and color() all
 * read the one static table, so they agree on names and order.
 */
#include "common/uikit/Colors.h"

namespace uikit {

namespace {

struct Entry {
    const char* name;
    QColor value;
};

// Built once, on first call, as a function-local static; each entry's name points at a string
// literal, so it lives as long as the program.
const QList<Entry>& table() {
    static const QList<Entry> entries = {
        {"textDark", QColor(0x2B, 0x26, 0x26)},
        {"textMedium", QColor(0x6E, 0x67, 0x67)},
        {"dark", QColor(0x12, 0x0F, 0x0F)},
        {"lightGray", QColor(0xC9, 0xC5, 0xC5)},
        {"veryLightGrey", QColor(0xEC, 0xEA, 0xEA)},
        {"offWhite", QColor(0xF7, 0xF5, 0xF4)},
        {"white", QColor(0xFF, 0xFF, 0xFF)},
        {"maroon", QColor(0x80, 0x00, 0x00)},
        {"red", QColor(0xD3, 0x2F, 0x2F)},
        {"yellow", QColor(0xF2, 0xB7, 0x05)},
        {"lightGreen", QColor(0x4C, 0xAF, 0x50)},
        // Drawn over the matched characters, so it tints them rather than hiding them.
        {"search_highlite", QColor(0xFF, 0xC8, 0x00, 0x66)},
    };
    return entries;
}

}  // namespace

const QStringList& colorNames() {
    // Made once from the table, so the list keeps the table's order.
    static const QStringList names = [] {
        QStringList list;
        for (const Entry& entry : table()) list << QString::fromLatin1(entry.name);
        return list;
    }();
    return names;
}

std::optional<QColor> namedColor(const QString& name) {
    // A linear scan with an exact, case-sensitive comparison; for example "lightgray" finds
    // nothing.
    for (const Entry& entry : table()) {
        if (name == QLatin1String(entry.name)) return entry.value;
    }
    return std::nullopt;
}

// An unknown name yields transparent, so a misspelt name paints nothing instead of failing.
QColor color(const QString& name) { return namedColor(name).value_or(QColor(Qt::transparent)); }

QColor logoGradientStart() { return QColor::fromRgbF(0.501f, 0.0f, 0.0f, 1.0f); }
QColor logoGradientEnd() { return QColor::fromRgbF(0.329f, 0.0f, 0.0f, 1.0f); }

namespace system {
// Each system colour is a new QColor built on every call; none of them comes from the table.
QColor labelColor() { return QColor(0, 0, 0, 217); }
QColor secondaryLabelColor() { return QColor(0, 0, 0, 128); }
QColor tertiaryLabelColor() { return QColor(0, 0, 0, 66); }
QColor quaternaryLabelColor() { return QColor(0, 0, 0, 25); }
QColor controlColor() { return QColor(0xFF, 0xFF, 0xFF); }
QColor separatorColor() { return QColor(0, 0, 0, 25); }
QColor windowBackground() { return QColor(0xEC, 0xEC, 0xEC); }
QColor clear() { return QColor(Qt::transparent); }
QColor black() { return QColor(0, 0, 0); }
QColor green() { return QColor(0x34, 0xC7, 0x59); }
}  // namespace system

}  // namespace uikit
