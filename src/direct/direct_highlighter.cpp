/*
 * Colours one block of a QTextDocument at a time: placeholder runs first, then the caret's bracket
 * pair, then a wavy error underline merged over whatever format is already there. The three
 * setters only store state (m_known, m_pair, m_error) and ask for the affected blocks to be
 * redrawn; highlightBlock reads that state, so each setter assigns its member before it calls a
 * rehighlight. Bracket positions are whole-document offsets and the error is a 1-based line and
 * column; both are mapped onto the current block while it is drawn.
 */
#include "direct/direct_highlighter.h"

#include <QTextBlock>
#include <QTextDocument>

#include "direct/direct_query.h"

namespace kvn {

namespace {

// Matches all four brackets; setCaret uses it for the character after the caret, but only opening
// brackets before it, the same choice findBracketPair makes.
bool isBracket(QChar c)
{
    return c == u'{' || c == u'}' || c == u'[' || c == u']';
}

} // namespace

// With matchBrackets false, setCaret always stores no pair, so no bracket is ever marked.
DirectHighlighter::DirectHighlighter(QTextDocument *document, bool matchBrackets)
    : QSyntaxHighlighter(document)
    , m_matchBrackets(matchBrackets)
{ }

DirectHighlighter::~DirectHighlighter() = default;

QTextCharFormat DirectHighlighter::knownFormat()
{
    QTextCharFormat format;
    format.setForeground(QColor(255, 255, 255, 184));
    return format;
}

QTextCharFormat DirectHighlighter::unknownFormat()
{
    QTextCharFormat format;
    format.setForeground(QColor(0xe7, 0x4c, 0x3c));
    return format;
}

QTextCharFormat DirectHighlighter::bracketFormat()
{
    QTextCharFormat format;
    format.setForeground(QColor(255, 255, 255));
    format.setBackground(QColor(0xff, 0xa5, 0x00, 97));
    return format;
}

// An equal list returns early with nothing redrawn. Otherwise each block holding a '<' is scanned
// with the new names, and the name is cut out without its brackets: a run "<alias>" at start 3,
// length 7 gives mid(4, 5) = "alias". A block is redrawn only if such a name is in exactly one of
// the old and new lists.
void DirectHighlighter::setKnownVariables(const QStringList &names)
{
    if (names == m_known)
        return;
    // Only lines holding a placeholder whose state flips need drawing again.
    const QStringList before = m_known;
    m_known = names;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        if (!text.contains(u'<'))
            continue;
        for (const DirectMarkRun &run : placeholderRuns(text, names)) {
            const QString name = text.mid(run.start + 1, run.length - 2);
            if (before.contains(name) != names.contains(name)) {
                rehighlightBlock(block);
                break;
            }
        }
    }
}

void DirectHighlighter::setCaret(std::optional<int> position)
{
    std::optional<std::pair<int, int>> pair;
    // When matching is off or there is no caret, pair stays empty; any stored pair is then cleared
    // and its blocks redrawn.
    if (m_matchBrackets && position) {
        QTextDocument *doc = document();
        const int caret = *position;
        const QChar after = doc->characterAt(caret);
        const QChar before = caret > 0 ? doc->characterAt(caret - 1) : QChar();
        // Most carets stand next to no bracket: then the text is not read at all.
        if (isBracket(after) || before == u'{' || before == u'[') {
            // characterAt counts a block end as U+2029, toPlainText as '\n': positions agree.
            if (const auto found = findBracketPair(doc->toPlainText(), caret))
                pair = std::pair { int(found->first), int(found->second) };
        }
    }
    // An unchanged pair redraws nothing, so caret moves away from brackets cost no work.
    if (pair == m_pair)
        return;
    const std::optional<std::pair<int, int>> old = m_pair;
    m_pair = pair;
    // The old pair's blocks are redrawn after m_pair is replaced, so they lose their bracket
    // marks; then the new pair's blocks gain them.
    if (old) {
        rehighlightPosition(old->first);
        rehighlightPosition(old->second);
    }
    if (pair) {
        rehighlightPosition(pair->first);
        rehighlightPosition(pair->second);
    }
}

void DirectHighlighter::setErrorAt(std::optional<std::pair<int, int>> lineColumn)
{
    if (lineColumn == m_error)
        return;
    const std::optional<std::pair<int, int>> old = m_error;
    m_error = lineColumn;
    if (old)
        rehighlightLine(old->first);
    if (lineColumn)
        rehighlightLine(lineColumn->first);
}

// An offset past the text gives an invalid block, which is skipped.
void DirectHighlighter::rehighlightPosition(int position)
{
    const QTextBlock block = document()->findBlock(position);
    if (block.isValid())
        rehighlightBlock(block);
}

void DirectHighlighter::rehighlightLine(int line)
{
    const QTextBlock block = document()->findBlockByNumber(line - 1);
    if (block.isValid())
        rehighlightBlock(block);
}

void DirectHighlighter::highlightBlock(const QString &text)
{
    const QList<DirectMarkRun> runs = placeholderRuns(text, m_known);
    for (const DirectMarkRun &run : runs)
        setFormat(int(run.start), int(run.length), run.mark == DirectMark::KnownVar ? knownFormat() : unknownFormat());

    // m_pair holds document offsets, so each is turned into an offset inside this block; one
    // outside [0, text size) belongs to another block. A bracket inside a placeholder, as in
    // "<a{b>", keeps the placeholder colour.
    if (m_pair) {
        const int start = currentBlock().position();
        for (const int position : { m_pair->first, m_pair->second }) {
            const int offset = position - start;
            if (offset < 0 || offset >= text.size())
                continue;
            const bool onPlaceholder = std::any_of(runs.cbegin(), runs.cend(),
                [offset](const DirectMarkRun &run) { return offset >= run.start && offset < run.start + run.length; });
            if (!onPlaceholder)
                setFormat(offset, 1, bracketFormat());
        }
    }

    if (m_error && m_error->first == currentBlock().blockNumber() + 1) {
        const int from = std::clamp(m_error->second - 1, 0, int(std::max<qsizetype>(text.size() - 1, 0)));
        // Capped: a one-line body of a megabyte must not take a format per character.
        const int length = std::clamp(int(text.size()) - from, 1, 200);
        for (int i = from; i < std::min(from + length, int(text.size())); ++i) {
            // The underline is merged into the format already set, so placeholder and bracket
            // colours stay visible under it.
            QTextCharFormat merged = format(i);
            merged.setUnderlineStyle(QTextCharFormat::WaveUnderline);
            merged.setUnderlineColor(QColor(0xe7, 0x4c, 0x3c));
            setFormat(i, 1, merged);
        }
    }
}

} // namespace kvn
