#pragma once
// The kit's three Karla faces and the twelve shared fonts every screen of Cindral draws its text
// in. A face is named by its PostScript name; a font is one face at one pixel size (a point of
// the original design is one logical pixel here).
//
//   QFont title = uikit::karlaBold16();                  // shared, made once
//   QFont big = uikit::font(uikit::Fonts::karlaBold, 34); // any other size (the installer's)
//
// The faces come from the Karla font files registered by registerKarlaFonts() (UiKit.h calls it);
// where a face is missing the font database falls back to another family, silently.

#include <QFont>
#include <QString>
#include <array>
#include <optional>

namespace uikit {

enum class Fonts { karlaBold, karlaMedium, karlaRegular };

// "Karla-Bold", "Karla-Medium", "Karla-Regular".
QString rawValue(Fonts face);
// The face whose PostScript name is exactly `name` (case-sensitive); none for anything else.
std::optional<Fonts> fontsFromRawValue(const QString& name);
// Every face, in declaration order.
constexpr std::array<Fonts, 3> allFonts() { return {Fonts::karlaBold, Fonts::karlaMedium, Fonts::karlaRegular}; }

// The family every face belongs to, and the weight that selects the face inside it.
inline constexpr const char* karlaFamily = "Karla";
QFont::Weight weight(Fonts face);

// The face at `size` pixels.
QFont font(Fonts face, int size);

// Registers the three Karla files (Bold, Medium, Regular) with the application's font database,
// once; later calls return the first answer. True when all three are available.
bool registerKarlaFonts();

// The twelve shared fonts; each is made once, on first use, from any thread.
const QFont& karlaBold16();
const QFont& karlaBold14();
const QFont& karlaRegular16();
const QFont& karlaMedium16();
const QFont& karlaBold16Alt();
const QFont& karlaRegular14();
const QFont& karlaMedium14();
const QFont& karlaBold14Alt();
const QFont& karlaRegular12();
const QFont& karlaMedium12();
const QFont& karlaBold12();
const QFont& karlaRegular10();

}  // namespace uikit
