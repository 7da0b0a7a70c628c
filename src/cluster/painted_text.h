#pragma once

#include <optional>

#include <Qt>

class QFont;
class QPainter;
class QRectF;
class QString;

// Texts the node list and its charts paint again on every monitoring tick. Shaping and laying
// them out was most of their cost, so each (font, text, width) is laid out once and kept; the
// painted glyphs are the same as QPainter::drawText gives. For the UI thread only.
namespace kvn::paintedText {

// Like QPainter::drawText(rect, flags, text) with `font`, for the flags the list uses: horizontal
// and vertical alignment and Qt::TextWordWrap (lines then centred). `elide` first shortens the
// text to the rectangle's width.
void draw(QPainter &painter, const QRectF &rect, int flags, const QString &text, const QFont &font,
    std::optional<Qt::TextElideMode> elide = std::nullopt);
// The advance width of `text` in `font`.
double width(const QString &text, const QFont &font);

} // namespace kvn::paintedText
