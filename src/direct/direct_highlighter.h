#pragma once

#include <optional>
#include <utility>

#include <QStringList>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

// Colours the placeholders of a direct query field (known names dimmed white, unknown ones
// red), the bracket pair at the caret and a JSON error. One block at a time: a keystroke in a
// large body re-reads its own line, and only a caret next to a bracket reads the whole text.
namespace kvn {

class DirectHighlighter final : public QSyntaxHighlighter
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DirectHighlighter)

public:
    explicit DirectHighlighter(QTextDocument *document, bool matchBrackets);
    ~DirectHighlighter() override;

    void setKnownVariables(const QStringList &names);
    // The caret moved (or the text changed): the bracket pair is looked up again.
    void setCaret(std::optional<int> position);
    // Underlines from this line and column (1-based, UTF-16) to the end of the line; nothing
    // clears it.
    void setErrorAt(std::optional<std::pair<int, int>> lineColumn);

    std::optional<std::pair<int, int>> bracketPair() const { return m_pair; }

    static QTextCharFormat knownFormat();
    static QTextCharFormat unknownFormat();
    static QTextCharFormat bracketFormat();

protected:
    void highlightBlock(const QString &text) override;

private:
    void rehighlightPosition(int position);
    void rehighlightLine(int line);

    bool m_matchBrackets;
    QStringList m_known;
    std::optional<std::pair<int, int>> m_pair;
    std::optional<std::pair<int, int>> m_error;
};

} // namespace kvn
