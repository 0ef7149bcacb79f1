#pragma once
// A one-line text with a tint over chosen characters: the item rows use it to show which
// characters of a name match the search. Positions count user-perceived characters (grapheme
// clusters) from 0; each highlighted position gets one rectangle of the character's width and
// the text's height, at the sum of the widths before it (clamped to the text's width), filled
// with "search_highlite". Each character is measured alone in Karla at fontSize (no kerning
// between characters); positions past the end get width 0.
//
//   HighlightableText { text: model.name; highlightIndexes: model.matches; fontSize: 14; font: Theme.karlaRegular14 }

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QFont>
#include <QList>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QString>
#include <QStringList>

namespace uikit {

class HighlightableText : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(
        QList<int> highlightIndexes READ highlightIndexes WRITE setHighlightIndexes NOTIFY highlightIndexesChanged)
    Q_PROPERTY(qreal fontSize READ fontSize WRITE setFontSize NOTIFY fontChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QList<qreal> characterWidths READ characterWidths NOTIFY characterWidthsChanged)
public:
    explicit HighlightableText(QQuickItem* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    QList<int> highlightIndexes() const { return indexes_; }
    void setHighlightIndexes(const QList<int>& indexes);
    qreal fontSize() const { return fontSize_; }
    void setFontSize(qreal size);
    QFont font() const { return font_; }
    void setFont(const QFont& font);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    QList<qreal> characterWidths() const { return widths_; }

    // The rectangle of position `index` over a text frame of `frame` (W × H).
    static QRectF highlightRect(int index, const QList<qreal>& widths, QSizeF frame);
    // The user-perceived characters of `text`, in order.
    static QStringList graphemes(const QString& text);
    // Each character's width measured alone in Karla at `fontSize`.
    static QList<qreal> measureCharacters(const QString& text, qreal fontSize);
    // The positions of every character of every match of the trimmed, lower-cased `search` in the
    // lower-cased `name`, searched from the start without overlap, counted in characters of the
    // lower-cased name. A blank search matches nothing.
    Q_INVOKABLE static QList<int> searchMatches(const QString& name, const QString& search);

    void paint(QPainter* painter) override;

signals:
    void textChanged();
    void highlightIndexesChanged();
    void fontChanged();
    void colorChanged();
    void characterWidthsChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void measure();
    void updateImplicitSize();

    QString text_;
    QList<int> indexes_;
    qreal fontSize_ = 14;
    QFont font_;
    QColor color_;
    QList<qreal> widths_;
};

}  // namespace uikit
