#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include <boost/json/value.hpp>

#include <QAbstractScrollArea>
#include <QHash>
#include <QSet>
#include <QString>

#include "results/json_tree_index.h"
#include "results/string_diff.h"

class QLabel;
class QLineEdit;
class QMenu;
class QTimer;
class QToolButton;

namespace kvn {

class Catalogue;
class DesktopServices;
class JsonTreeHead;

// Any JSON value drawn as an indented, coloured tree whose objects and arrays fold. One painted
// widget over a lazily built line index: a 50 MB response costs no widget or string per line,
// only the lines in view are laid out.
//
// Inputs (each setter rebuilds the tree from scratch, dropping folds; rebuilding is deferred to
// the next paint or query, so setting several inputs in a row builds once; a large plain tree is
// counted on the JSON worker while its first lines are painted, and a query meanwhile counts it
// at once):
// - the document: a shared DOM (never copied), an owned DOM, or a text that is parsed first; a
//   text that is not JSON shows the parser's message in red instead of a tree;
// - path highlights: onlyA / onlyB / changed, tinting a node and everything under it;
// - only paths: when not empty, only these nodes and their ancestors are drawn;
// - peer values: the other document's value per path; a changed text is drawn with the
//   characters that differ from the peer's text marked.
//
// Besides the mouse (fold toggles, a context menu to copy the value, the path or the subtree),
// the tree takes the keyboard: arrows move the current line, Left/Right fold and unfold, Ctrl+F
// finds text in keys and values across the whole tree, F3/Shift+F3 or Enter/Shift+Enter go to
// the next/previous match, Ctrl+C copies the current value. Presses on fold toggles are
// consumed; other presses also reach the widget around the tree.
class JsonTreeViewer final : public QAbstractScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JsonTreeViewer)

public:
    JsonTreeViewer(const Catalogue &catalogue, DesktopServices &desktop, QWidget *parent = nullptr);
    ~JsonTreeViewer() override;

    // --- inputs
    void setData(std::shared_ptr<const boost::json::value> document);
    void setData(boost::json::value document);
    void setText(const QString &jsonText);
    // Shows nothing.
    void clear();
    void setPathHighlights(QHash<QString, JsonHighlight> highlights);
    void setOnlyPaths(QSet<QString> paths);
    // Only text values matter; they are copied, the pointers are not kept.
    void setPeerValues(const QHash<QString, const boost::json::value *> &peerValues);

    // --- what is shown
    // The parser's message when the text given was not JSON.
    std::optional<QString> errorMessage() const;
    const boost::json::value *document() const;
    int lineCount() const;
    // The line as plain text, indentation left out: `"user": {... },`.
    QString lineText(int line) const;
    int firstVisibleLine() const;
    // Height of all lines plus the padding: what the tree needs to show without scrolling. While a
    // large tree is counted on the worker, the height of the lines it has at least;
    // contentHeightChanged() follows once it is known.
    int contentHeight() const;
    static int linePitch();

    // --- folding (lines are visible lines, as drawn now)
    bool isFoldable(int line) const;
    bool isFolded(int line) const;
    void setFolded(int line, bool folded);
    void setAllFolded(bool folded);
    // The folded branches, each as the positions from the root down to it: what a host keeps
    // to fold them again when it draws the same document anew.
    std::vector<std::vector<quint32>> foldedNodes() const;
    // Folds these branches (after the inputs are set); positions that lead nowhere are skipped.
    void setFoldedNodes(const std::vector<std::vector<quint32>> &nodes);
    // Where the line's fold toggle is drawn, in viewport coordinates; empty when the line has
    // none or is out of view.
    QRect toggleRect(int line) const;

    // --- current line and copy
    int currentLine() const { return m_current; }
    void setCurrentLine(int line);
    void scrollToLine(int line);
    QString path(int line) const; // dotted, as the compare engine writes it
    QString displayPath(int line) const; // hits.hits[3]._source.user.name
    QString valueText(int line) const; // a text's characters, a scalar's JSON, a branch's JSON
    QString subtreeJson(int line) const; // two-space JSON of the line's node

    // --- find
    void openFind();
    void closeFind();
    bool isFindOpen() const;
    void setFindText(const QString &text);
    QString findText() const { return m_findText; }
    int matchCount() const;
    int currentMatch() const { return m_match; } // -1 when none
    void findNext();
    void findPrevious();
    QLineEdit *findInput() const { return m_findInput; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The number of lines changed (fold, unfold, new input): a host sizing the tree to its
    // content reads contentHeight() again.
    void contentHeightChanged();
    // A branch was folded or unfolded, or the tree was built anew without folds.
    void foldsChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Run;
    void invalidate();
    void ensureBuilt() const;
    void prepare() const;
    void rebuild(bool mayCountLater);
    bool countsLater() const;
    void countLater();
    void stopCounting();
    int shownLineCount() const;
    std::optional<JsonTreeLine> shownLine(int line) const;
    QRect toggleRectOf(const JsonTreeLine &line, int number) const;
    void afterLinesChanged();
    void updateScrollBars();
    int lineAt(int y) const;
    int lineTop(int line) const;
    int textLeft(int depth) const;
    bool toggleHit(const QPoint &pos, int *line) const;
    void toggle(int line);
    void copy(const QString &text);
    void retranslate();
    void layoutFindBar();
    void runFind();
    bool findsOnWorker() const;
    void findMatches(bool goToFirst);
    void showMatches(bool goToFirst);
    void goToMatch(int match);
    void updateFindCount();
    QList<DiffSegment> diffFor(const QString &path, const QString &own) const;
    std::vector<Run> runsFor(const JsonTreeLine &line, qint64 number) const;

    const Catalogue &m_catalogue;
    DesktopServices &m_desktop;

    std::shared_ptr<const boost::json::value> m_document;
    std::optional<QString> m_error;
    QHash<QString, JsonHighlight> m_highlights;
    QSet<QString> m_onlyPaths;
    QHash<QString, QString> m_peerTexts;
    mutable JsonTreeIndex m_index;
    mutable bool m_dirty = true;
    // While the index of a large tree is counted on the worker: its first lines, read on demand.
    std::unique_ptr<JsonTreeHead> m_head;
    int m_countGeneration = 0;
    std::shared_ptr<std::atomic<bool>> m_countCancelled;
    // Per path, with the text the marks were made for: two drawn nodes may share a path (a key
    // "a.b" beside "a": {"b": …}).
    struct DiffMarks
    {
        QString own;
        QList<DiffSegment> segments;
    };
    mutable QHash<QString, DiffMarks> m_diffCache;
    mutable int m_widestText = 0; // widest line laid out so far, for the horizontal range

    int m_current = -1;
    int m_hoverToggle = -1;
    int m_pressedToggle = -1;

    QWidget *m_findBar = nullptr;
    QLineEdit *m_findInput = nullptr;
    QLabel *m_findCount = nullptr;
    QToolButton *m_findPrevious = nullptr;
    QToolButton *m_findNext = nullptr;
    QToolButton *m_findClose = nullptr;
    QTimer *m_findDelay = nullptr;
    QString m_findText;
    JsonTreeMatches m_matches;
    int m_findGeneration = 0;
    int m_match = -1;
    int m_matchLine = -1;
};

} // namespace kvn
