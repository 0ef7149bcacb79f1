/*
 * Paints a single-line label, cut with an ellipsis on the right, with translucent search tints
 * over chosen grapheme positions. searchMatches() turns a query into those positions,
 * measureCharacters() gives one width per grapheme, and highlightRect() adds up the widths before
 * a position to place its tint. The widths are stored in widths_ and refreshed by measure() while
 * the item is in a window.
 */
#include "common/uikit/HighlightableText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <algorithm>

#include "common/uikit/Colors.h"
#include "common/uikit/Fonts.h"

namespace uikit {

// Starts with the kit's 14-pixel regular font and the textDark colour, and sizes itself at once,
// so even an empty label has its font's height.
HighlightableText::HighlightableText(QQuickItem* parent)
    : QQuickPaintedItem(parent), font_(karlaRegular14()), color_(uikit::color(QStringLiteral("textDark"))) {
    setAntialiasing(true);
    updateImplicitSize();
}

void HighlightableText::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    // Measured again whenever the text changes on screen, so a renamed item's tints stay on its
    // characters.
    if (window()) measure();
    updateImplicitSize();
    emit textChanged();
    update();
}

void HighlightableText::setHighlightIndexes(const QList<int>& indexes) {
    if (indexes == indexes_) return;
    indexes_ = indexes;
    emit highlightIndexesChanged();
    update();
}

void HighlightableText::setFontSize(qreal size) {
    if (size == fontSize_) return;
    fontSize_ = size;
    if (window()) measure();
    emit fontChanged();
    update();
}

void HighlightableText::setFont(const QFont& font) {
    if (font == font_) return;
    font_ = font;
    updateImplicitSize();
    emit fontChanged();
    update();
}

void HighlightableText::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    emit colorChanged();
    update();
}

void HighlightableText::itemChange(ItemChange change, const ItemChangeData& value) {
    // Measured each time the text comes on screen.
    if (change == ItemSceneChange && value.window) measure();
    QQuickPaintedItem::itemChange(change, value);
}

void HighlightableText::measure() {
    const QList<qreal> widths = measureCharacters(text_, fontSize_);
    // An unchanged width list returns early, so no signal or repaint follows.
    if (widths == widths_) return;
    widths_ = widths;
    emit characterWidthsChanged();
    update();
}

void HighlightableText::updateImplicitSize() {
    const QFontMetricsF metrics(font_);
    setImplicitWidth(std::ceil(metrics.horizontalAdvance(text_)));
    setImplicitHeight(std::ceil(metrics.height()));
}

QStringList HighlightableText::graphemes(const QString& text) {
    QStringList result;
    // Boundaries are grapheme clusters, so a letter followed by a combining accent counts as one
    // position; an empty text gives an empty list.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start) result << text.mid(start, end - start);
        start = end;
    }
    return result;
}

QList<qreal> HighlightableText::measureCharacters(const QString& text, qreal fontSize) {
    QFont karla(QString::fromLatin1(karlaFamily));
    // Rounded to whole pixels, never below 1: a size of 13.6 measures at 14, and 0.4 at 1.
    karla.setPixelSize(std::max(1, static_cast<int>(std::lround(fontSize))));
    const QFontMetricsF metrics(karla);
    QList<qreal> widths;
    for (const QString& character : graphemes(text)) widths << metrics.horizontalAdvance(character);
    return widths;
}

QRectF HighlightableText::highlightRect(int index, const QList<qreal>& widths, QSizeF frame) {
    const qsizetype count = widths.size();
    // For example, widths [5, 6, 7] with index 2 give x = 11 and width 7; index 5 gives width 0
    // and x = 18, capped at the frame's width.
    const qreal width = index >= 0 && index < count ? widths[index] : 0;
    qreal x = 0;
    const qsizetype before = std::clamp<qsizetype>(index, 0, count);
    for (qsizetype i = 0; i < before; ++i) x += widths[i];
    if (x >= frame.width()) x = frame.width();
    return QRectF(x, 0, width, frame.height());
}

QList<int> HighlightableText::searchMatches(const QString& name, const QString& search) {
    // Only the query is trimmed; both sides are lower-cased and split into graphemes, and a blank
    // query matches nothing.
    const QStringList needle = graphemes(search.toLower().trimmed());
    if (needle.isEmpty()) return {};
    const QStringList haystack = graphemes(name.toLower());
    QList<int> result;
    qsizetype from = 0;
    while (from + needle.size() <= haystack.size()) {
        bool match = true;
        for (qsizetype i = 0; i < needle.size() && match; ++i) match = haystack[from + i] == needle[i];
        if (!match) {
            ++from;
            continue;
        }
        for (qsizetype i = 0; i < needle.size(); ++i) result << static_cast<int>(from + i);
        // Matches do not overlap: "anana" searched for "ana" gives 0, 1, 2, and the search resumes
        // at 3, where too few graphemes are left.
        from += needle.size();
    }
    return result;
}

void HighlightableText::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    const QSizeF frame(std::min<qreal>(width(), implicitWidth()), height());
    painter->setFont(font_);
    painter->setPen(color_);
    const QFontMetricsF metrics(font_);
    const QString shown = metrics.elidedText(text_, Qt::ElideRight, width());
    painter->drawText(QRectF(0, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    const QColor tint = uikit::color(QStringLiteral("search_highlite"));
    for (int index : indexes_) {
        const QRectF rect = highlightRect(index, widths_, frame);
        // Out-of-range indexes give a zero-width rectangle and are skipped here.
        if (rect.width() > 0) painter->fillRect(rect, tint);
    }
}

}  // namespace uikit
