#pragma once
// The kit's colour vocabulary: the twelve named colours every screen paints with, the logo
// gradient pair, and the fixed system colours some button styles use. This file and Theme (its
// QML face) are the only places colour values are written.

#include <QColor>
#include <QString>
#include <QStringList>
#include <optional>

namespace uikit {

// The names, in the order they are documented: "textDark", "textMedium", "dark", "lightGray",
// "veryLightGrey", "offWhite", "white", "maroon", "red", "yellow", "lightGreen", "search_highlite".
const QStringList& colorNames();

// The colour of a name, compared exactly ("lightGray" and "veryLightGrey" as written); none for
// any other name.
std::optional<QColor> namedColor(const QString& name);

// Like namedColor, for names known to exist; transparent for an unknown name.
QColor color(const QString& name);

// The logo gradient: top-leading and bottom-trailing colours.
QColor logoGradientStart();
QColor logoGradientEnd();

// Fixed stand-ins for the system colours of the original design (light appearance).
namespace system {
QColor labelColor();
QColor secondaryLabelColor();
QColor tertiaryLabelColor();
QColor quaternaryLabelColor();
QColor controlColor();
// The thin rules between rows and around fields.
QColor separatorColor();
QColor windowBackground();
QColor clear();
QColor black();
QColor green();
}  // namespace system

}  // namespace uikit
