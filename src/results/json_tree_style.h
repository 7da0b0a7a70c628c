#pragma once

#include <QColor>

#include "results/json_tree_index.h"
#include "widgets/palette.h"

// Colours and metrics of the JSON tree, in one place.
namespace kvn::jsontree {

inline constexpr QColor keyColor = palette::jsonKey;
inline constexpr QColor valueColor = palette::jsonValue; // null, booleans, numbers; fold toggles
inline constexpr QColor stringColor = palette::jsonString;
inline const QColor quoteColor { 0x88, 0x88, 0x88 }; // the quotes around keys
inline const QColor bracketColor { 0xcc, 0xcc, 0xcc };
inline const QColor ellipsisColor { 0x99, 0x99, 0x99 };
inline constexpr QColor textColor = palette::text;
// Redder than the theme's error colour: the parser's message stands in place of the tree.
inline const QColor errorColor { 0xe7, 0x4c, 0x3c };
inline const QColor diffMarkBackground { 0xe0, 0xa1, 0x00 };
inline const QColor diffMarkText { 0x1a, 0x1a, 0x1a };
inline const QColor findBackground { 0xff, 0xbf, 0x47, 70 };
inline const QColor currentFindBackground { 0xff, 0xbf, 0x47, 150 };
inline const QColor currentLineBackground { 0xff, 0xff, 0xff, 14 };
inline const QColor focusedLineBackground { 0xff, 0xff, 0xff, 26 };

struct HighlightColors
{
    QColor background;
    QColor outline;
};

inline HighlightColors highlightColors(JsonHighlight kind)
{
    const auto tint = [](QColor c, double background, double outline) {
        QColor b = c;
        b.setAlphaF(float(background));
        QColor o = c;
        o.setAlphaF(float(outline));
        return HighlightColors { b, o };
    };
    switch (kind) {
    case JsonHighlight::OnlyA:
        return tint(QColor(0x3b, 0x82, 0xf6), 0.28, 0.5);
    case JsonHighlight::OnlyB:
        return tint(QColor(0xef, 0x44, 0x44), 0.28, 0.5);
    case JsonHighlight::Changed:
        break;
    }
    return tint(QColor(0xe0, 0xa1, 0x00), 0.22, 0.4);
}

inline constexpr int fontPixelSize = 13;
inline constexpr double lineHeightFactor = 1.45;
inline constexpr int lineGap = 1; // above and below every line
inline constexpr int indentStep = 14;
inline constexpr int toggleSize = 13;
inline constexpr int padding = 4;

} // namespace kvn::jsontree
