#pragma once

#include <optional>

#include <QCache>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

class QPainter;
class QStyleOptionViewItem;

// Draws the text of a list or table cell as the style draws an item whose style-sheet rule
// paints nothing of its own (the base style then draws it: beside the style's text margin,
// elided at the right, centred in the height), in the same pixels. The style asks the style
// sheet for the item's rules and rectangles and lays the text out twice on every paint; a
// keystroke that repaints a whole list pays that per cell. This lays it out once.
namespace kvn {

class ItemTextPainter final
{
public:
    ItemTextPainter() { m_cells.setMaxCost(kKeptPixels); }

    // Whether draw() paints `option` as the style would: a plain left-to-right cell, not
    // selected, not current with the focus (rows the style sheet paints). Others go to the style.
    static bool handles(const QStyleOptionViewItem &option);

    // Draws the text of `option` (as initStyleOption left it); false, having drawn nothing,
    // for a text that would take more than one line (or wrap in a cell that wraps).
    bool draw(QPainter *painter, const QStyleOptionViewItem &option) const;

    // As draw(), for a cell whose background is `background` and nothing else. The finished
    // cells are kept (the most recent few hundred): typing back and forth shows the same names
    // again, and a cell shown before is then copied instead of laid out and drawn glyph by glyph.
    bool drawOver(QPainter *painter, const QStyleOptionViewItem &option, const QColor &background) const;

    // The style changed: ask it for the margin again.
    void invalidate()
    {
        m_inset.reset();
        m_cells.clear();
    }

private:
    // About 4 MB: several hundred cells of a usual name.
    static constexpr qsizetype kKeptPixels = 1 << 20;

    struct CellKey
    {
        QString text;
        QFont font;
        QRgb pen = 0;
        QRgb background = 0;
        int width = 0;
        int height = 0;
        qreal pixelRatio = 1;

        friend bool operator==(const CellKey &, const CellKey &) = default;
        friend size_t qHash(const CellKey &key, size_t seed = 0)
        {
            return qHashMulti(seed, key.text, key.font, key.pen, key.background, key.width, key.height);
        }
    };

    int inset(const QStyleOptionViewItem &option) const;

    mutable std::optional<int> m_inset; // beside the text, left and right
    mutable QCache<CellKey, QImage> m_cells; // cost: pixels
};

} // namespace kvn
