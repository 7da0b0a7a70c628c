/*
 * Lays out each painted text once as a QStaticText and keeps it in a function-local hash keyed by
 * font, text, width and mode, so a repeated paint only positions and draws it. draw picks the mode
 * from the flags and the elide option, fetches the laid-out entry and aligns it inside the
 * rectangle by its cached advance and size. width reads the same cache in plain mode, so measuring
 * a text and then drawing it unelided shares one entry.
 */
#include "cluster/painted_text.h"

#include <cmath>

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QStaticText>
#include <QString>
#include <QTextOption>

namespace kvn::paintedText {

namespace {

// Negative so they cannot clash with Qt::TextElideMode values, which are zero or more; entry
// treats any mode >= 0 as an elide mode.
constexpr int plain = -1;
constexpr int wrapped = -2;
// Enough for every text of a few screens of nodes; past it the cache starts over.
constexpr qsizetype maxEntries = 4096;

struct Key
{
    QFont font;
    QString text;
    int width = 0; // only for elided and wrapped texts
    int mode = plain; // a Qt::TextElideMode, plain or wrapped

    friend bool operator==(const Key &, const Key &) = default;
};

size_t qHash(const Key &key, size_t seed = 0)
{
    return qHashMulti(seed, key.font, key.text, key.width, key.mode);
}

struct Entry
{
    QStaticText text;
    QSizeF size;
    double advance = 0;
};

const Entry &entry(const QString &text, const QFont &font, int width, int mode)
{
    static QHash<Key, Entry> cache;
    // Plain text ignores the width, so it is zeroed to let draw and width share one entry for the
    // same font and text.
    Key key { font, text, mode == plain ? 0 : width, mode };
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    // Clearing everything bounds memory; a reference returned earlier may not outlive the next
    // lookup, which can clear or rehash the hash, so callers use the entry at once.
    if (cache.size() >= maxEntries)
        cache.clear();
    Entry made;
    made.text.setTextFormat(Qt::PlainText);
    const QFontMetricsF metrics(font);
    if (mode == wrapped) {
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        option.setAlignment(Qt::AlignHCenter);
        made.text.setTextOption(option);
        made.text.setTextWidth(width);
        made.text.setText(text);
    } else if (mode >= 0) {
        made.text.setText(metrics.elidedText(text, Qt::TextElideMode(mode), width));
    } else {
        made.text.setText(text);
    }
    made.text.prepare(QTransform(), font);
    made.size = made.text.size();
    // Wrapped lines are centred inside the text width, so that width is the advance; otherwise it
    // is the advance of the possibly elided text actually shown.
    made.advance = mode == wrapped ? made.size.width() : metrics.horizontalAdvance(made.text.text());
    return *cache.insert(key, std::move(made));
}

} // namespace

void draw(QPainter &painter, const QRectF &rect, int flags, const QString &text, const QFont &font,
    std::optional<Qt::TextElideMode> elide)
{
    if (text.isEmpty())
        return;
    const bool wrap = flags & Qt::TextWordWrap;
    // Floored so that widths such as 120.6 and 120.2 both key the cache as 120.
    const int width = int(std::floor(rect.width()));
    const Entry &shown = entry(text, font, width, wrap ? wrapped : elide ? int(*elide) : plain);
    QPointF at = rect.topLeft();
    // Wrapped text is already centred by its own text option, so horizontal alignment applies only
    // to single-line text.
    if (!wrap) {
        if (flags & Qt::AlignRight)
            at.rx() = rect.right() - shown.advance;
        else if (flags & Qt::AlignHCenter)
            at.rx() += (rect.width() - shown.advance) / 2;
    }
    if (flags & Qt::AlignBottom)
        at.ry() = rect.bottom() - shown.size.height();
    else if (flags & Qt::AlignVCenter)
        at.ry() += (rect.height() - shown.size.height()) / 2;
    if (painter.font() != font)
        painter.setFont(font);
    painter.drawStaticText(at, shown.text);
}

double width(const QString &text, const QFont &font)
{
    return text.isEmpty() ? 0 : entry(text, font, 0, plain).advance;
}

} // namespace kvn::paintedText
