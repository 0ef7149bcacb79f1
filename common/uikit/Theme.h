#pragma once
// The kit's theme for QML: the twelve named colours, the logo gradient, the system colours the
// styles use and the twelve shared fonts, each a constant property. Views take every colour and
// font from here (or from Colors.h and Fonts.h in C++), never a literal.
//
//   Text { font: Theme.karlaBold16; color: Theme.textDark }

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QFont>
#include <QObject>

namespace uikit {

class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor textDark READ textDark CONSTANT)
    Q_PROPERTY(QColor textMedium READ textMedium CONSTANT)
    Q_PROPERTY(QColor dark READ dark CONSTANT)
    Q_PROPERTY(QColor lightGray READ lightGray CONSTANT)
    Q_PROPERTY(QColor veryLightGrey READ veryLightGrey CONSTANT)
    Q_PROPERTY(QColor offWhite READ offWhite CONSTANT)
    Q_PROPERTY(QColor white READ white CONSTANT)
    Q_PROPERTY(QColor maroon READ maroon CONSTANT)
    Q_PROPERTY(QColor red READ red CONSTANT)
    Q_PROPERTY(QColor yellow READ yellow CONSTANT)
    Q_PROPERTY(QColor lightGreen READ lightGreen CONSTANT)
    Q_PROPERTY(QColor search_highlite READ search_highlite CONSTANT)
    Q_PROPERTY(QColor logoGradientStart READ logoGradientStart CONSTANT)
    Q_PROPERTY(QColor logoGradientEnd READ logoGradientEnd CONSTANT)
    Q_PROPERTY(QColor labelColor READ labelColor CONSTANT)
    Q_PROPERTY(QColor secondaryLabelColor READ secondaryLabelColor CONSTANT)
    Q_PROPERTY(QColor tertiaryLabelColor READ tertiaryLabelColor CONSTANT)
    Q_PROPERTY(QColor quaternaryLabelColor READ quaternaryLabelColor CONSTANT)
    Q_PROPERTY(QColor controlColor READ controlColor CONSTANT)
    Q_PROPERTY(QColor separatorColor READ separatorColor CONSTANT)
    Q_PROPERTY(QColor windowBackground READ windowBackground CONSTANT)
    Q_PROPERTY(QColor clear READ clear CONSTANT)
    Q_PROPERTY(QColor black READ black CONSTANT)
    Q_PROPERTY(QColor green READ green CONSTANT)
    Q_PROPERTY(QFont karlaBold16 READ karlaBold16 CONSTANT)
    Q_PROPERTY(QFont karlaBold14 READ karlaBold14 CONSTANT)
    Q_PROPERTY(QFont karlaRegular16 READ karlaRegular16 CONSTANT)
    Q_PROPERTY(QFont karlaMedium16 READ karlaMedium16 CONSTANT)
    Q_PROPERTY(QFont karlaBold16Alt READ karlaBold16Alt CONSTANT)
    Q_PROPERTY(QFont karlaRegular14 READ karlaRegular14 CONSTANT)
    Q_PROPERTY(QFont karlaMedium14 READ karlaMedium14 CONSTANT)
    Q_PROPERTY(QFont karlaBold14Alt READ karlaBold14Alt CONSTANT)
    Q_PROPERTY(QFont karlaRegular12 READ karlaRegular12 CONSTANT)
    Q_PROPERTY(QFont karlaMedium12 READ karlaMedium12 CONSTANT)
    Q_PROPERTY(QFont karlaBold12 READ karlaBold12 CONSTANT)
    Q_PROPERTY(QFont karlaRegular10 READ karlaRegular10 CONSTANT)
    // The framework's default spacing between the elements of a stack, and its default animation
    // duration in milliseconds.
    Q_PROPERTY(int defaultSpacing READ defaultSpacing CONSTANT)
    Q_PROPERTY(int defaultAnimationMs READ defaultAnimationMs CONSTANT)
public:
    explicit Theme(QObject* parent = nullptr) : QObject(parent) {}

    QColor textDark() const;
    QColor textMedium() const;
    QColor dark() const;
    QColor lightGray() const;
    QColor veryLightGrey() const;
    QColor offWhite() const;
    QColor white() const;
    QColor maroon() const;
    QColor red() const;
    QColor yellow() const;
    QColor lightGreen() const;
    QColor search_highlite() const;
    QColor logoGradientStart() const;
    QColor logoGradientEnd() const;
    QColor labelColor() const;
    QColor secondaryLabelColor() const;
    QColor tertiaryLabelColor() const;
    QColor quaternaryLabelColor() const;
    QColor controlColor() const;
    QColor separatorColor() const;
    QColor windowBackground() const;
    QColor clear() const;
    QColor black() const;
    QColor green() const;
    QFont karlaBold16() const;
    QFont karlaBold14() const;
    QFont karlaRegular16() const;
    QFont karlaMedium16() const;
    QFont karlaBold16Alt() const;
    QFont karlaRegular14() const;
    QFont karlaMedium14() const;
    QFont karlaBold14Alt() const;
    QFont karlaRegular12() const;
    QFont karlaMedium12() const;
    QFont karlaBold12() const;
    QFont karlaRegular10() const;
    int defaultSpacing() const { return 8; }
    int defaultAnimationMs() const { return 350; }

    // The colour of a name ("lightGray", "veryLightGrey", ...); transparent for an unknown one.
    Q_INVOKABLE QColor color(const QString& name) const;
    // A Karla face (Fonts) at any pixel size, for the installer's larger fonts.
    Q_INVOKABLE QFont font(const QString& face, int size) const;
};

}  // namespace uikit
