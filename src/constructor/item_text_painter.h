#pragma once

#include <optional>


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
    // Whether draw() paints `option` as the style would: a plain left-to-right cell, not
    // selected, not current with the focus (rows the style sheet paints). Others go to the style.
    static bool handles(const QStyleOptionViewItem &option);

    // Draws the text of `option` (as initStyleOption left it); false, having drawn nothing,
    // for a text that would take more than one line (or wrap in a cell that wraps).
    bool draw(QPainter *painter, const QStyleOptionViewItem &option) const;

    // The style changed: ask it for the margin again.
    void invalidate() { m_inset.reset(); }

private:
    mutable std::optional<int> m_inset; // beside the text, left and right
};

} // namespace kvn
