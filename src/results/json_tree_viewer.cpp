/*
 * Draws a JSON document as an indented tree of foldable lines in a scroll area, with find, copy,
 * keyboard navigation and tinted highlight and diff marks. Every input goes through invalidate,
 * which sets m_dirty and queues prepare. Painting and sizing call prepare, which may leave a large
 * plain tree to be counted on the JSON worker while a JsonTreeHead paints its first lines. Every
 * other query calls ensureBuilt, which builds the whole index on this thread at once. The
 * generation counters m_countGeneration and m_findGeneration make worker results that arrive after
 * the data or the find has changed return without effect.
 */
#include "results/json_tree_viewer.h"

#include <algorithm>
#include <cmath>

#include <boost/json.hpp>

#include <QAccessible>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <qcoro/qcorofuture.h>

#include "i18n/catalogue.h"
#include "json/json.h"
#include "platform/platform_context.h"
#include "results/json_tree_accessible.h"
#include "results/json_tree_head.h"
#include "results/json_tree_style.h"
#include "json/json_background.h"
#include "widgets/first_frame.h"
#include "widgets/view_task.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace json = boost::json;
namespace style = jsontree;

namespace {

// Longest part of one text that is laid out; the rest is cut with an ellipsis (copying still
// gives the whole text). Drawing a text of megabytes would stall every repaint.
constexpr qsizetype drawnBytesCap = 100000;
// Runs longer than this are drawn only where they meet the window, measured in monospace cells.
constexpr qsizetype windowedRunLength = 2000;
// Each edit in the find field restarts this single-shot delay, so a burst of typing runs one find
// once the typing pauses.
constexpr int findDelayMs = 150;
// A plain tree of more lines than this is counted on the JSON worker (about a millisecond of
// counting here), and meanwhile painted from its first lines, at most this many of them.
constexpr qint64 countLaterLines = 50000;
constexpr int headLinesShown = 2000;

// The index of a whole document, built on the JSON worker; nothing when it was called off first.
QCoro::Task<std::shared_ptr<JsonTreeIndex>> countedIndex(
    std::shared_ptr<const json::value> document, std::shared_ptr<std::atomic<bool>> cancelled)
{
    // The document is shared and never changed, so the worker may read it while it is shown.
    auto index = std::make_shared<std::shared_ptr<JsonTreeIndex>>();
    // The worker writes into a shared slot rather than returning a value. When the flag is already
    // set as the job starts, the slot stays null, and the caller reads null as called off. The
    // flag is read only once, so a build that has begun runs to its end.
    QFuture<void> done = runOnJsonWorker([document = std::move(document), cancelled, index] {
        if (!cancelled->load())
            *index = std::make_shared<JsonTreeIndex>(document);
    });
    // Resumes here, on the coroutine's side, once the worker job has finished.
    co_await done;
    // Null when the count was called off before the worker began.
    co_return std::move(*index);
}

// Matches of `needle` in the whole of `document`, gathered on the JSON worker.
QCoro::Task<JsonTreeMatches> matchesOnWorker(std::shared_ptr<const json::value> document, QString needle)
{
    // The document is shared and never changed, so the worker may read it while it is shown.
    auto matches = std::make_shared<JsonTreeMatches>();
    // This job has no cancel flag; findMatches drops a stale result by comparing find generations.
    QFuture<void> done = runOnJsonWorker([document = std::move(document), needle = std::move(needle), matches] {
        *matches = JsonTreeIndex::findIn(*document, needle);
    });
    co_await done;
    co_return std::move(*matches);
}

// The system's fixed-width font, so every character has the same advance. The windowed drawing of
// long runs in paintEvent counts on this by measuring text in cells.
QFont treeFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(style::fontPixelSize);
    return font;
}

// Height of the text part of a line: ceil(13 * 1.45) = ceil(18.85) = 19 pixels.
int textLineHeight()
{
    return int(std::ceil(style::fontPixelSize * style::lineHeightFactor));
}

// Line breaks, tabs and other control characters as their visible pictures, so that every
// value stays on its own line.
QString visibleText(QString text)
{
    // Code points U+0000 to U+001F map to the Control Pictures block at U+2400 + code; for example
    // a newline (0x0A) becomes U+240A. DEL (0x7F) becomes U+2421. The copy taken by value is
    // changed in place.
    for (QChar &c : text) {
        if (c.unicode() < 0x20)
            c = QChar(0x2400 + c.unicode());
        else if (c.unicode() == 0x7f)
            c = QChar(0x2421);
    }
    return text;
}

// Keeps at most drawnBytesCap bytes, backing up over UTF-8 continuation bytes (10xxxxxx) so the
// cut never splits a character. Example: if a three-byte character starts at byte 99999, bytes
// 100000 and 100001 are its continuations; the check at 100000 backs size up to 99999 and the
// character is dropped whole. Reading utf8[size] is in range because the branch runs only when the
// text is longer than the cap. `cut` must point somewhere.
QString fromUtf8Capped(json::string_view utf8, bool *cut)
{
    std::size_t size = utf8.size();
    *cut = size > std::size_t(drawnBytesCap);
    if (*cut) {
        size = std::size_t(drawnBytesCap);
        while (size > 0 && (static_cast<unsigned char>(utf8[size]) & 0xC0) == 0x80)
            --size;
    }
    return QString::fromUtf8(utf8.data(), qsizetype(size));
}

// Strings come back whole and unescaped, without the drawing cap. Objects and arrays fall through
// to prettyJson, so for an Open line valueText yields the branch's JSON.
QString scalarText(const json::value &value)
{
    switch (value.kind()) {
    case json::kind::null:
        return u"null"_s;
    case json::kind::bool_:
        return value.get_bool() ? u"true"_s : u"false"_s;
    case json::kind::int64:
    case json::kind::uint64:
    case json::kind::double_:
        return numberQText(value);
    case json::kind::string:
        return toQString(value.get_string());
    default:
        return prettyJson(value);
    }
}

} // namespace

// One coloured piece of a drawn line. Searchable and DiffMark pieces get find tints; DiffMark
// pieces also get the diff background. Plain pieces (quotes, brackets, separators) and Cut
// ellipses are never tinted.
struct JsonTreeViewer::Run
{
    enum Kind : quint8 { Plain, Searchable, DiffMark, Cut };
    QString text;
    QColor color;
    Kind kind = Plain;
};

// The find bar is a child widget laid over the top right of the viewport and stays hidden until
// openFind. The event filter on its input handles Escape, Enter and the find-next and
// find-previous keys.
JsonTreeViewer::JsonTreeViewer(const Catalogue &catalogue, DesktopServices &desktop, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_catalogue(catalogue)
    , m_desktop(desktop)
{
    // A function-local static is initialised once per process, so the accessibility factory is
    // installed by the first viewer only.
    static const bool accessible = (QAccessible::installFactory(jsonTreeAccessibleFactory), true);
    Q_UNUSED(accessible);
    setObjectName(u"json-tree"_s);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setFont(treeFont());
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A first value; updateScrollBars sets the same step again whenever the ranges are refreshed.
    verticalScrollBar()->setSingleStep(linePitch());

    m_findBar = new QWidget(this);
    m_findBar->setObjectName(u"json-tree-find"_s);
    m_findBar->setAutoFillBackground(true);
    auto *findLayout = new QHBoxLayout(m_findBar);
    findLayout->setContentsMargins(4, 4, 4, 4);
    findLayout->setSpacing(4);
    m_findInput = new QLineEdit(m_findBar);
    m_findInput->setObjectName(u"json-tree-find-input"_s);
    m_findInput->setClearButtonEnabled(true);
    m_findCount = new QLabel(m_findBar);
    m_findCount->setObjectName(u"json-tree-find-count"_s);
    const auto makeButton = [this](const QString &name, const QString &glyph) {
        auto *button = new QToolButton(m_findBar);
        button->setObjectName(name);
        button->setText(glyph);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        return button;
    };
    m_findPrevious = makeButton(u"json-tree-find-previous"_s, u"\u2191"_s);
    m_findNext = makeButton(u"json-tree-find-next"_s, u"\u2193"_s);
    m_findClose = makeButton(u"json-tree-find-close"_s, u"\u2715"_s);
    findLayout->addWidget(m_findInput, 1);
    findLayout->addWidget(m_findCount);
    findLayout->addWidget(m_findPrevious);
    findLayout->addWidget(m_findNext);
    findLayout->addWidget(m_findClose);
    m_findBar->hide();
    m_findInput->installEventFilter(this);

    m_findDelay = new QTimer(this);
    m_findDelay->setSingleShot(true);
    m_findDelay->setInterval(findDelayMs);
    connect(m_findDelay, &QTimer::timeout, this, &JsonTreeViewer::runFind);
    // textEdited fires only for user edits, not for setText. This is why setFindText runs the find
    // itself instead of relying on the timer.
    connect(m_findInput, &QLineEdit::textEdited, this, [this] { m_findDelay->start(); });
    connect(m_findPrevious, &QToolButton::clicked, this, &JsonTreeViewer::findPrevious);
    connect(m_findNext, &QToolButton::clicked, this, &JsonTreeViewer::findNext);
    connect(m_findClose, &QToolButton::clicked, this, &JsonTreeViewer::closeFind);
    connect(&m_catalogue, &Catalogue::languageChanged, this, &JsonTreeViewer::retranslate);
    // Fills in the placeholder, tooltips and count label in the current language.
    retranslate();
}

JsonTreeViewer::~JsonTreeViewer()
{
    // Sets the cancel flag, so a worker that has not started yet skips the build. The bumped
    // generation makes any callback still queued return early.
    stopCounting();
}

// Height of one line with its gaps: 19 + 2 * 1 = 21 pixels.
int JsonTreeViewer::linePitch()
{
    return textLineHeight() + 2 * style::lineGap;
}

// --- inputs

void JsonTreeViewer::setData(std::shared_ptr<const json::value> document)
{
    m_document = std::move(document);
    // A document replaces any parse error, so the tree is drawn again.
    m_error.reset();
    invalidate();
}

void JsonTreeViewer::setData(json::value document)
{
    setData(std::make_shared<const json::value>(std::move(document)));
}

// On a parse failure the document is dropped and the parser's message takes its place. paintEvent
// and contentHeight check m_error before anything else.
void JsonTreeViewer::setText(const QString &jsonText)
{
    JsonParseResult parsed = parseJson(jsonText);
    if (parsed.ok()) {
        setData(std::move(*parsed.value));
        return;
    }
    m_document.reset();
    m_error = parsed.error.message;
    invalidate();
}

void JsonTreeViewer::clear()
{
    m_document.reset();
    m_error.reset();
    invalidate();
}

void JsonTreeViewer::setPathHighlights(QHash<QString, JsonHighlight> highlights)
{
    m_highlights = std::move(highlights);
    invalidate();
}

void JsonTreeViewer::setOnlyPaths(QSet<QString> paths)
{
    m_onlyPaths = std::move(paths);
    invalidate();
}

// Only string peers are kept, as QStrings. Null pointers and non-string values are skipped, so
// diffFor can only ever compare two strings.
void JsonTreeViewer::setPeerValues(const QHash<QString, const json::value *> &peerValues)
{
    m_peerTexts.clear();
    for (auto it = peerValues.cbegin(); it != peerValues.cend(); ++it) {
        if (it.value() && it.value()->is_string())
            m_peerTexts.insert(it.key(), toQString(it.value()->get_string()));
    }
    invalidate();
}

// Every input lands here. Any count under way is called off, and the old index stays until the
// next build.
void JsonTreeViewer::invalidate()
{
    m_dirty = true;
    stopCounting();
    ++m_findGeneration; // a find under way was for the old tree
    // Queued so that several inputs set in a row build once; queries build at once.
    QMetaObject::invokeMethod(
        this, [this] { prepare(); }, Qt::QueuedConnection);
    viewport()->update();
}

// Every query but painting and sizing needs the whole index: built, or counted now when the
// worker is still at it.
void JsonTreeViewer::ensureBuilt() const
{
    // The const queries build lazily, which changes the cached index, so the const is cast away
    // here.
    auto *self = const_cast<JsonTreeViewer *>(this);
    // When inputs have changed, the whole index is built now, with no counting on the worker.
    if (m_dirty) {
        self->rebuild(false);
    } else if (m_head) {
        // Same lines as the head drawn so far: the view stays where it is.
        self->stopCounting();
        // stopCounting drops the head and cancels the worker before the index is built here on
        // this thread. The scroll position and current line are kept, unlike in rebuild.
        self->m_index = JsonTreeIndex(m_document, m_onlyPaths);
        self->afterLinesChanged();
    }
}

// Painting and sizing: a large tree may be counted on the worker meanwhile.
void JsonTreeViewer::prepare() const
{
    // Passes true, so a large plain tree may be left to the worker and painted from its head
    // meanwhile.
    if (m_dirty)
        const_cast<JsonTreeViewer *>(this)->rebuild(true);
}

// The && chain short-circuits, so the costly line count runs only when no filter, highlight, peer,
// find or assistive tool asks for the index.
bool JsonTreeViewer::countsLater() const
{
    // Limits, marks and matches need the index, and so does an assistive tool reading the lines.
    return m_document && m_onlyPaths.isEmpty() && m_highlights.isEmpty() && m_peerTexts.isEmpty()
        && m_findText.isEmpty() && !QAccessible::isActive()
        && unfoldedLineCountUpTo(*m_document, countLaterLines) > countLaterLines;
}

// Each stopCounting bumps m_countGeneration. Both callbacks below compare it with the value
// captured here, so a tree replaced or built in the meantime ignores them.
void JsonTreeViewer::countLater()
{
    m_head = std::make_unique<JsonTreeHead>(m_document.get());
    m_countCancelled = std::make_shared<std::atomic<bool>>(false);
    const int generation = m_countGeneration;
    // Handed to the worker once the first lines are painted: the frame has both cores, and a tree
    // set up and dropped in one go (a view passed through on the way to another) costs nothing.
    runAfterFirstFrame(*this, this,
        [this, generation] {
            // The tree may already have been built or replaced between scheduling and the first
            // frame.
            if (generation != m_countGeneration || !m_head)
                return;
            startViewTask(this, countedIndex(m_document, m_countCancelled),
                [this, generation](std::shared_ptr<JsonTreeIndex> index) {
                    // A null index means the count was called off before the worker began.
                    if (!index || generation != m_countGeneration || !m_head)
                        return;
                    // This bumps the generation and drops the head; the checks above have already
                    // passed. The new line count then replaces the placeholder range of 50001
                    // lines.
                    stopCounting();
                    m_index = std::move(*index);
                    afterLinesChanged();
                });
        });
}

void JsonTreeViewer::stopCounting()
{
    // The generation is bumped first, so any queued callback sees a mismatch even when no cancel
    // flag exists.
    ++m_countGeneration;
    if (m_countCancelled)
        m_countCancelled->store(true);
    m_countCancelled.reset();
    m_head.reset();
}

int JsonTreeViewer::shownLineCount() const
{
    // The real count is not known yet. 50001 lines gives a scroll range beyond the head, so
    // scrolling down is possible and leads to the full build in paintEvent.
    if (m_head)
        return int(countLaterLines + 1);
    // Capped so that line * pitch stays within int. With a pitch of 21 the cap is 2147483647 / 21
    // - 1 = 102261125 lines.
    return int(std::min<qint64>(m_index.lineCount(), std::numeric_limits<int>::max() / linePitch() - 1));
}

// The line as drawn now: from the head while the tree is counted, else from the index.
std::optional<JsonTreeLine> JsonTreeViewer::shownLine(int line) const
{
    // The head's first lines are served without building anything, so hit tests on a tree still
    // being counted stay cheap.
    if (m_head && line >= 0 && line < headLinesShown)
        return m_head->line(line);
    ensureBuilt();
    if (line < 0 || line >= lineCount())
        return std::nullopt;
    return m_index.line(line);
}

void JsonTreeViewer::rebuild(bool mayCountLater)
{
    // Cleared first: afterLinesChanged below reaches prepare through contentHeight, and a set flag
    // would start a second rebuild.
    m_dirty = false;
    stopCounting();
    if (mayCountLater && countsLater()) {
        // An empty index while the worker counts; the head supplies the painted lines until then.
        m_index = JsonTreeIndex();
        countLater();
    } else {
        // A missing document gives an empty index, as does the default-constructed one.
        m_index = m_document ? JsonTreeIndex(m_document, m_onlyPaths) : JsonTreeIndex();
    }
    // All per-tree state goes back to its start: cached diffs, measured width, current line,
    // toggle hover and press, and matches. Folds are lost with the old index, and both scroll bars
    // return to the start.
    m_diffCache.clear();
    m_widestText = 0;
    m_current = -1;
    m_hoverToggle = -1;
    m_pressedToggle = -1;
    m_matches = {};
    m_match = -1;
    m_matchLine = -1;
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    if (QAccessible::isActive())
        resetJsonTreeAccessibleLines(this);
    // Runs the open find again over the new tree without jumping to its first match.
    if (!m_findText.isEmpty())
        findMatches(false);
    afterLinesChanged();
}

// Called whenever the number or positions of lines may have changed. It refreshes the scroll
// ranges, size hint and paint, and tells listeners that the height and the folds have changed.
void JsonTreeViewer::afterLinesChanged()
{
    updateScrollBars();
    updateGeometry();
    viewport()->update();
    Q_EMIT contentHeightChanged();
    Q_EMIT foldsChanged();
}

// --- what is shown

std::optional<QString> JsonTreeViewer::errorMessage() const
{
    return m_error;
}

const json::value *JsonTreeViewer::document() const
{
    return m_document.get();
}

int JsonTreeViewer::lineCount() const
{
    ensureBuilt();
    return int(std::min<qint64>(m_index.lineCount(), std::numeric_limits<int>::max() / linePitch() - 1));
}

// For an error, the height is the word-wrapped message at the viewport width less padding (at
// least 50 pixels). Otherwise it is lines * pitch + 2 * padding; for example, 10 lines give 10 *
// 21 + 8 = 218.
int JsonTreeViewer::contentHeight() const
{
    if (m_error) {
        const QFontMetrics fm(font());
        const int width = std::max(50, viewport()->width() - 2 * style::padding);
        return fm.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, *m_error).height()
            + 2 * style::padding;
    }
    prepare();
    const int lines = shownLineCount();
    return lines == 0 ? 0 : lines * linePitch() + 2 * style::padding;
}

QSize JsonTreeViewer::sizeHint() const
{
    const int frame = 2 * frameWidth();
    // The preferred height follows the content but stops at 600 pixels plus the frame.
    return { 320 + frame, std::min(contentHeight(), 600) + frame };
}

QSize JsonTreeViewer::minimumSizeHint() const
{
    return { 80, linePitch() + 2 * style::padding };
}

int JsonTreeViewer::firstVisibleLine() const
{
    // lineAt returns -1 while the top padding is in view, so the result is clamped into the valid
    // lines.
    return std::clamp(lineAt(0), 0, std::max(0, lineCount() - 1));
}

int JsonTreeViewer::lineTop(int line) const
{
    return style::padding + line * linePitch() - verticalScrollBar()->value();
}

int JsonTreeViewer::lineAt(int y) const
{
    const int offset = y + verticalScrollBar()->value() - style::padding;
    return offset < 0 ? -1 : offset / linePitch();
}

int JsonTreeViewer::textLeft(int depth) const
{
    // Example: depth 2 with no horizontal scroll gives 4 + 2 * 14 = 32.
    return style::padding + depth * style::indentStep - horizontalScrollBar()->value();
}

void JsonTreeViewer::updateScrollBars()
{
    const int pitch = linePitch();
    QScrollBar *vertical = verticalScrollBar();
    // The page step is one line less than the viewport, so one line stays in view across a page.
    vertical->setRange(0, std::max(0, contentHeight() - viewport()->height()));
    vertical->setPageStep(std::max(pitch, viewport()->height() - pitch));
    vertical->setSingleStep(pitch);
    QScrollBar *horizontal = horizontalScrollBar();
    // m_widestText only grows as lines are painted, so the horizontal range covers the widest line
    // drawn so far, not the widest in the tree.
    horizontal->setRange(0, std::max(0, m_widestText + 2 * style::padding - viewport()->width()));
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(fontMetrics().horizontalAdvance(u'0') * 4);
}

// Splits a line into coloured runs: the quoted key when there is one, then the bracket, scalar or
// string, then the comma. `number` is the line's index and is only used to look up its path for a
// diff. A folded Open line reads, for example, `"a": {... }`.
std::vector<JsonTreeViewer::Run> JsonTreeViewer::runsFor(const JsonTreeLine &line, qint64 number) const
{
    std::vector<Run> runs;
    const auto add = [&runs](QString text, const QColor &color, Run::Kind kind = Run::Plain) {
        runs.push_back({ std::move(text), color, kind });
    };
    const auto open = [&](const json::value &v) { return v.is_object() ? u"{"_s : u"["_s; };
    const auto close = [&](const json::value &v) { return v.is_object() ? u"}"_s : u"]"_s; };
    const json::value &value = *line.value;

    if (line.hasKey) {
        bool cut = false;
        const QString key = visibleText(fromUtf8Capped(line.key, &cut));
        add(u"\""_s, style::quoteColor);
        add(key, style::keyColor, Run::Searchable);
        if (cut)
            add(u"\u2026"_s, style::ellipsisColor, Run::Cut);
        add(u"\""_s, style::quoteColor);
        add(u": "_s, style::textColor);
    }
    switch (line.kind) {
    case JsonTreeLine::Kind::Open:
        add(open(value), style::bracketColor);
        if (line.folded) {
            add(u"... "_s, style::ellipsisColor);
            add(close(value), style::bracketColor);
        }
        break;
    case JsonTreeLine::Kind::Close:
        add(close(value), style::bracketColor);
        break;
    case JsonTreeLine::Kind::Leaf:
        if (value.is_object() || value.is_array()) {
            add(open(value) + close(value), style::bracketColor);
        } else if (value.is_string()) {
            bool cut = false;
            const QString own = fromUtf8Capped(value.get_string(), &cut);
            add(u"\""_s, style::stringColor);
            QList<DiffSegment> segments;
            // Only a string leaf whose path is highlighted as Changed gets a diff. The OnlyA
            // default keeps an unlisted path from counting as Changed.
            if (!m_peerTexts.isEmpty() && !m_highlights.isEmpty()) {
                const QString path = m_index.path(number);
                if (m_highlights.value(path, JsonHighlight::OnlyA) == JsonHighlight::Changed
                    && m_highlights.contains(path))
                    segments = diffFor(path, cut ? toQString(value.get_string()) : own);
            }
            if (segments.isEmpty()) {
                add(visibleText(own), style::stringColor, Run::Searchable);
            } else {
                // `drawn` counts the characters already added, and each segment is cut to what
                // remains of `own`. Example: `own` has 100000 characters and the segments are
                // 99990 equal plus 50 changed; the second segment is cut to its first 10
                // characters, and any later segments are skipped.
                qsizetype drawn = 0;
                for (const DiffSegment &segment : std::as_const(segments)) {
                    if (drawn >= own.size())
                        break;
                    const QString piece = segment.text.left(own.size() - drawn);
                    drawn += piece.size();
                    if (segment.equal)
                        add(visibleText(piece), style::stringColor, Run::Searchable);
                    else
                        add(visibleText(piece), style::diffMarkText, Run::DiffMark);
                }
            }
            if (cut)
                add(u"\u2026"_s, style::ellipsisColor, Run::Cut);
            add(u"\""_s, style::stringColor);
        } else {
            // Numbers, booleans and null, in the value colour.
            add(scalarText(value), style::valueColor, Run::Searchable);
        }
        break;
    }
    if (line.comma)
        add(u","_s, style::bracketColor);
    return runs;
}

// Returns nothing when there is no peer text or it equals `own`. Results are cached per path,
// keyed on `own`: a different `own` for the same path computes the diff again. The cache is
// cleared on every rebuild.
QList<DiffSegment> JsonTreeViewer::diffFor(const QString &path, const QString &own) const
{
    const auto peer = m_peerTexts.constFind(path);
    if (peer == m_peerTexts.cend() || *peer == own)
        return {};
    auto cached = m_diffCache.find(path);
    if (cached == m_diffCache.end())
        cached = m_diffCache.insert(path, { own, stringDiffSegments(own, *peer) });
    else if (cached->own != own)
        *cached = { own, stringDiffSegments(own, *peer) };
    return cached->segments;
}

// The runs joined, so the text matches what is drawn: capped with an ellipsis, with control
// characters shown as pictures.
QString JsonTreeViewer::lineText(int line) const
{
    ensureBuilt();
    if (line < 0 || line >= lineCount())
        return {};
    QString text;
    for (const Run &run : runsFor(m_index.line(line), line))
        text += run.text;
    return text;
}

// --- painting

void JsonTreeViewer::paintEvent(QPaintEvent *event)
{
    prepare();
    QPainter painter(viewport());
    painter.setFont(font());
    const QRect clip = event->rect();
    const int width = viewport()->width();

    // The message is shifted by the scroll value, so a long error scrolls like the tree.
    if (m_error) {
        painter.setPen(style::errorColor);
        painter.drawText(rect().adjusted(style::padding, style::padding, -style::padding, -style::padding)
                             .translated(0, -verticalScrollBar()->value()),
            Qt::TextWordWrap | Qt::AlignTop | Qt::AlignLeft, *m_error);
        return;
    }
    // Scrolled past the head of a tree still being counted: counted now.
    if (m_head && lineAt(clip.bottom()) >= headLinesShown)
        ensureBuilt();
    const int count = shownLineCount();
    if (count == 0)
        return;
    const int pitch = linePitch();
    // Only lines that meet the clip rectangle are painted.
    const int first = std::max(0, lineAt(clip.top()));
    const int last = std::min(count - 1, lineAt(clip.bottom()));
    if (first > last)
        return;
    // When m_head survives the check above, every painted line lies below headLinesShown, so the
    // dereference has a line to read.
    const auto lineOf = [this](int line) { return m_head ? *m_head->line(line) : m_index.line(line); };

    const QFontMetrics fm(font());
    const int cell = fm.horizontalAdvance(u'0');
    // Baseline offset from a line's top: the gap, then half of the spare height when the font is
    // shorter than the text line, then the font's ascent.
    const int ascent = style::lineGap + (textLineHeight() - fm.height()) / 2 + fm.ascent();

    // Current line.
    if (m_current >= first && m_current <= last) {
        painter.fillRect(QRect(0, lineTop(m_current), width, pitch),
            hasFocus() ? style::focusedLineBackground : style::currentLineBackground);
    }

    // Highlighted nodes that reach into view: the branches around the first line, then every
    // node starting in view. Outer ones first, so inner tints lie on top.
    if (!m_highlights.isEmpty()) {
        std::vector<std::pair<JsonTreeNodeRange, JsonHighlight>> marks;
        std::vector<JsonTreeNodeRange> around = m_index.enclosingNodes(first);
        // enclosingNodes lists innermost first; reversing it puts outer tints down first.
        std::reverse(around.begin(), around.end());
        for (JsonTreeNodeRange &node : around) {
            if (const auto it = m_highlights.constFind(node.path); it != m_highlights.cend())
                marks.emplace_back(std::move(node), *it);
        }
        // The first line's node is already among the enclosing ones. Close lines and the root's
        // brackets start no new node, so they are skipped.
        for (int line = first + 1; line <= last; ++line) {
            const JsonTreeLine l = m_index.line(line);
            if (l.kind == JsonTreeLine::Kind::Close || (l.root && l.kind != JsonTreeLine::Kind::Leaf))
                continue;
            JsonTreeNodeRange node = m_index.nodeRange(line);
            if (const auto it = m_highlights.constFind(node.path); it != m_highlights.cend())
                marks.emplace_back(std::move(node), *it);
        }
        for (const auto &[node, kind] : marks) {
            const style::HighlightColors colors = style::highlightColors(kind);
            // The box reaches one indent step left of the text so it covers the fold toggle. A
            // scalar document's "(root)" line has no toggle and is not shifted.
            const int left = textLeft(node.depth) - (node.path == jsonRootPath ? 0 : style::indentStep);
            // Ends are clamped to one line beyond the painted range, so a node of millions of
            // lines gives a box that fits in int and whose top and bottom edges stay out of view.
            const int top = lineTop(int(std::max<qint64>(node.first, first - 1)));
            const int bottom = lineTop(int(std::min<qint64>(node.last, last + 1))) + pitch;
            // The half-pixel offset centres the 1-pixel outline on whole pixels.
            const QRectF box(left + 0.5, top + 0.5, width - left - 1.0, bottom - top - 1.0);
            painter.fillRect(box, colors.background);
            painter.setPen(QPen(colors.outline, 1));
            painter.drawRect(box);
        }
    }

    const QString needle = m_findText;
    for (int line = first; line <= last; ++line) {
        const JsonTreeLine l = lineOf(line);
        const int top = lineTop(line);
        // A line cut by the bottom edge may have its toggle wholly out of view: no box, no glyph.
        if (const QRect box = toggleRectOf(l, line); !box.isNull()) {
            painter.setRenderHint(QPainter::Antialiasing, true);
            QColor border = style::valueColor;
            border.setAlphaF(m_hoverToggle == line ? 0.9f : 0.45f);
            if (m_hoverToggle == line) {
                QColor fill = style::valueColor;
                fill.setAlphaF(0.18f);
                painter.setBrush(fill);
            } else {
                painter.setBrush(Qt::NoBrush);
            }
            painter.setPen(QPen(border, 1));
            painter.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
            painter.setRenderHint(QPainter::Antialiasing, false);
            // The glyphs are drawn as strokes: "−" and "+" centred in the box.
            painter.setPen(QPen(style::valueColor, 1.5));
            const QPointF c = QRectF(box).center();
            painter.drawLine(QPointF(c.x() - 3, c.y()), QPointF(c.x() + 3, c.y()));
            if (l.folded)
                painter.drawLine(QPointF(c.x(), c.y() - 3), QPointF(c.x(), c.y() + 3));
            painter.setBrush(Qt::NoBrush);
        }

        int x = textLeft(l.depth);
        const int baseline = top + ascent;
        const bool isMatchLine = line == m_matchLine;
        for (const Run &run : runsFor(l, line)) {
            // Long runs are not measured: each character is taken as one cell wide, which only
            // holds for the monospace font.
            const bool windowed = run.text.size() > windowedRunLength;
            const int advance = windowed ? int(run.text.size()) * cell : fm.horizontalAdvance(run.text);
            // Runs wholly outside the clip are skipped, but x still advances past them.
            if (x + advance < clip.left() || x > clip.right()) {
                x += advance;
                continue;
            }
            qsizetype from = 0;
            qsizetype to = run.text.size();
            if (windowed) {
                // Keeps the cells that meet the clip plus 8 either side. Example: x = 4, clip 0 to
                // 800, cell 8: from = max(0, -4 / 8 - 8) = 0 and to = 796 / 8 + 8 = 107.
                from = std::clamp<qsizetype>((clip.left() - x) / cell - 8, 0, run.text.size());
                to = std::clamp<qsizetype>((clip.right() - x) / cell + 8, from, run.text.size());
            }
            const QString shown = run.text.mid(from, to - from);
            const int shownX = x + (windowed ? int(from) * cell : 0);
            if (run.kind == Run::DiffMark) {
                const int w = windowed ? int(shown.size()) * cell : advance;
                painter.fillRect(QRect(shownX, top + style::lineGap, w, textLineHeight()), style::diffMarkBackground);
            }
            // Matches are searched within the shown part of each run, case ignored. Every
            // occurrence on the current match's line gets the stronger tint.
            if (!needle.isEmpty() && run.kind != Run::Plain && run.kind != Run::Cut) {
                for (qsizetype at = shown.indexOf(needle, 0, Qt::CaseInsensitive); at >= 0;
                     at = shown.indexOf(needle, at + needle.size(), Qt::CaseInsensitive)) {
                    const int mx = shownX + fm.horizontalAdvance(shown.left(at));
                    const int mw = fm.horizontalAdvance(shown.mid(at, needle.size()));
                    painter.fillRect(QRect(mx, top + style::lineGap, mw, textLineHeight()),
                        isMatchLine ? style::currentFindBackground : style::findBackground);
                }
            }
            painter.setPen(run.color);
            painter.drawText(QPoint(shownX, baseline), shown);
            x += advance;
        }
        // The width in content coordinates, independent of scrolling. The scroll bars are updated
        // from a queued call, not during the paint.
        const int lineWidth = x + horizontalScrollBar()->value() - style::padding;
        if (lineWidth > m_widestText) {
            m_widestText = lineWidth;
            QMetaObject::invokeMethod(
                this, [this] { updateScrollBars(); }, Qt::QueuedConnection);
        }
    }
}

QRect JsonTreeViewer::toggleRect(int line) const
{
    ensureBuilt();
    if (line < 0 || line >= lineCount())
        return {};
    return toggleRectOf(m_index.line(line), line);
}

// A square of side 13 one indent step left of the text, centred vertically: 4 pixels below the
// line's top when the pitch is 21. It is null when it lies wholly outside the viewport.
QRect JsonTreeViewer::toggleRectOf(const JsonTreeLine &line, int number) const
{
    if (!line.foldable)
        return {};
    const int top = lineTop(number) + (linePitch() - style::toggleSize) / 2;
    const QRect box(textLeft(line.depth) - style::indentStep, top, style::toggleSize, style::toggleSize);
    return box.intersects(viewport()->rect()) ? box : QRect();
}

// --- folding

bool JsonTreeViewer::isFoldable(int line) const
{
    ensureBuilt();
    return line >= 0 && line < lineCount() && m_index.line(line).foldable;
}

bool JsonTreeViewer::isFolded(int line) const
{
    ensureBuilt();
    return line >= 0 && line < lineCount() && m_index.line(line).folded;
}

// Only a change of state counts; the index refuses non-foldable lines and repeats.
void JsonTreeViewer::setFolded(int line, bool folded)
{
    ensureBuilt();
    if (!m_index.setFolded(line, folded))
        return;
    m_hoverToggle = -1;
    // A current line that now falls past the end moves to the branch just folded.
    if (m_current > line && m_current >= lineCount())
        m_current = line;
    // The match's line number may have moved.
    m_matchLine = -1;
    afterLinesChanged();
    // Tells assistive tools that the lines after this branch have changed.
    notifyJsonTreeFolded(this, line);
}

void JsonTreeViewer::setAllFolded(bool folded)
{
    ensureBuilt();
    // Nothing checks whether anything changed, so listeners are always told.
    m_index.setAllFolded(folded);
    m_current = std::min(m_current, lineCount() - 1);
    afterLinesChanged();
}

std::vector<std::vector<quint32>> JsonTreeViewer::foldedNodes() const
{
    // Not built yet: the next build starts without folds.
    if (m_dirty)
        return {};
    return m_index.foldedNodes();
}

// An empty list returns before anything is built.
void JsonTreeViewer::setFoldedNodes(const std::vector<std::vector<quint32>> &nodes)
{
    if (nodes.empty())
        return;
    ensureBuilt();
    bool changed = false;
    for (const std::vector<quint32> &positions : nodes)
        changed = m_index.foldNode(positions) || changed;
    if (!changed)
        return;
    m_current = std::min(m_current, lineCount() - 1);
    m_matchLine = -1;
    afterLinesChanged();
}

void JsonTreeViewer::toggle(int line)
{
    // Folded state is read before the change, so the call flips it; the line is then made current.
    setFolded(line, !isFolded(line));
    setCurrentLine(line);
}

// Uses shownLine, so hovering over the head of a tree still being counted does not force a full
// build.
bool JsonTreeViewer::toggleHit(const QPoint &pos, int *line) const
{
    const int at = lineAt(pos.y());
    const std::optional<JsonTreeLine> shown = shownLine(at);
    if (!shown)
        return false;
    const QRect box = toggleRectOf(*shown, at);
    // A little slack around the small box.
    if (box.isEmpty() || !box.adjusted(-2, -3, 1, 3).contains(pos))
        return false;
    *line = at;
    return true;
}

// --- mouse and keys

bool JsonTreeViewer::viewportEvent(QEvent *event)
{
    return QAbstractScrollArea::viewportEvent(event);
}

bool JsonTreeViewer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_findInput || event->type() != QEvent::KeyPress)
        return QAbstractScrollArea::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    switch (key->key()) {
    case Qt::Key_Escape:
        closeFind();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter first runs a pending or changed find; only an unchanged find moves between
        // matches, backwards with Shift.
        if (m_findDelay->isActive() || m_findInput->text() != m_findText) {
            m_findDelay->stop();
            runFind();
        } else if (key->modifiers() & Qt::ShiftModifier) {
            findPrevious();
        } else {
            findNext();
        }
        return true;
    default:
        break;
    }
    if (key->matches(QKeySequence::FindNext)) {
        findNext();
        return true;
    }
    if (key->matches(QKeySequence::FindPrevious)) {
        findPrevious();
        return true;
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

// A press on a toggle is only recorded; the fold happens on release over the same toggle. Any
// other press sets the current line and is ignored, so the widget around the tree receives it too.
void JsonTreeViewer::mousePressEvent(QMouseEvent *event)
{
    int line = -1;
    if (event->button() == Qt::LeftButton && toggleHit(event->position().toPoint(), &line)) {
        m_pressedToggle = line;
        event->accept();
        return;
    }
    const int at = lineAt(event->position().toPoint().y());
    if (at >= 0 && at < lineCount())
        setCurrentLine(at);
    // Everything but a toggle also belongs to the view around the tree.
    event->ignore();
}

void JsonTreeViewer::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click counts as a press, so a fast second click on a toggle folds again when it is
    // released.
    mousePressEvent(event);
}

void JsonTreeViewer::mouseReleaseEvent(QMouseEvent *event)
{
    const int pressed = m_pressedToggle;
    m_pressedToggle = -1;
    int line = -1;
    // Release over a different toggle, or off every toggle, cancels the press without folding.
    if (pressed >= 0 && event->button() == Qt::LeftButton) {
        if (toggleHit(event->position().toPoint(), &line) && line == pressed)
            toggle(line);
        event->accept();
        return;
    }
    event->ignore();
}

void JsonTreeViewer::mouseMoveEvent(QMouseEvent *event)
{
    int line = -1;
    const int hover = toggleHit(event->position().toPoint(), &line) ? line : -1;
    if (hover != m_hoverToggle) {
        m_hoverToggle = hover;
        viewport()->setCursor(hover >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        viewport()->update();
    }
    // Moves are kept only while a toggle is held down; otherwise they pass to the widget around
    // the tree.
    event->setAccepted(m_pressedToggle >= 0);
}

void JsonTreeViewer::leaveEvent(QEvent *event)
{
    if (m_hoverToggle >= 0) {
        m_hoverToggle = -1;
        viewport()->update();
    }
    QAbstractScrollArea::leaveEvent(event);
}

void JsonTreeViewer::setCurrentLine(int line)
{
    ensureBuilt();
    // Any line is clamped into range; an empty tree gives -1.
    const int clamped = lineCount() == 0 ? -1 : std::clamp(line, 0, lineCount() - 1);
    if (clamped == m_current)
        return;
    m_current = clamped;
    viewport()->update();
    notifyJsonTreeCurrent(this, m_current);
}

// Scrolls as little as possible: a line above the view is aligned at the top, a line below at the
// bottom. The ranges are refreshed first so the target value is within them.
void JsonTreeViewer::scrollToLine(int line)
{
    ensureBuilt();
    if (line < 0 || line >= lineCount())
        return;
    const int pitch = linePitch();
    const int top = style::padding + line * pitch;
    QScrollBar *bar = verticalScrollBar();
    updateScrollBars();
    if (top < bar->value())
        bar->setValue(top - style::padding);
    else if (top + pitch > bar->value() + viewport()->height())
        bar->setValue(top + pitch - viewport()->height() + style::padding);
}

void JsonTreeViewer::keyPressEvent(QKeyEvent *event)
{
    // Built before anything else, so keys act on real line numbers and not on a head's placeholder
    // count.
    ensureBuilt();
    if (event->matches(QKeySequence::Find)) {
        openFind();
        return;
    }
    if (event->matches(QKeySequence::FindNext)) {
        findNext();
        return;
    }
    if (event->matches(QKeySequence::FindPrevious)) {
        findPrevious();
        return;
    }
    if (event->key() == Qt::Key_Escape && isFindOpen()) {
        closeFind();
        return;
    }
    const int count = lineCount();
    if (count == 0) {
        event->ignore();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        if (m_current >= 0)
            copy(valueText(m_current));
        return;
    }
    // Lines in the viewport less one, at least 1; for example a 210-pixel viewport with a pitch of
    // 21 gives 9.
    const int page = std::max(1, viewport()->height() / linePitch() - 1);
    // With no current line, Up and Down first select the first visible line without moving from
    // it.
    const int current = m_current < 0 ? firstVisibleLine() : m_current;
    int target = -1;
    switch (event->key()) {
    case Qt::Key_Up:
        target = m_current < 0 ? current : current - 1;
        break;
    case Qt::Key_Down:
        target = m_current < 0 ? current : current + 1;
        break;
    case Qt::Key_PageUp:
        target = current - page;
        break;
    case Qt::Key_PageDown:
        target = current + page;
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = count - 1;
        break;
    // Left folds an open branch. On any other line it goes to the enclosing branch's Open line,
    // and the root's lines stay where they are.
    case Qt::Key_Left:
        if (isFoldable(current) && !isFolded(current)) {
            setFolded(current, true);
            target = current;
        } else {
            const qint64 parent = m_index.parentLine(current);
            target = parent >= 0 ? int(parent) : current;
        }
        break;
    // Right unfolds a folded branch, steps to the first line inside an open one, and stays put on
    // anything else.
    case Qt::Key_Right:
        if (isFoldable(current) && isFolded(current)) {
            setFolded(current, false);
            target = current;
        } else if (isFoldable(current)) {
            target = current + 1;
        } else {
            target = current;
        }
        break;
    default:
        event->ignore();
        return;
    }
    setCurrentLine(std::clamp(target, 0, count - 1));
    scrollToLine(m_current);
}

void JsonTreeViewer::contextMenuEvent(QContextMenuEvent *event)
{
    ensureBuilt();
    // A menu opened from the keyboard acts on the current line and opens just below it.
    const int line = event->reason() == QContextMenuEvent::Mouse ? lineAt(event->pos().y()) : m_current;
    if (line < 0 || line >= lineCount()) {
        event->ignore();
        return;
    }
    setCurrentLine(line);
    QMenu menu(this);
    menu.setObjectName(u"json-tree-menu"_s);
    QAction *value = menu.addAction(m_catalogue.t(u"jsonTree.copyValue"_s));
    value->setObjectName(u"json-tree-copy-value"_s);
    QAction *path = menu.addAction(m_catalogue.t(u"jsonTree.copyPath"_s));
    path->setObjectName(u"json-tree-copy-path"_s);
    // Root bracket lines have no path, so copying a path is offered only where one exists.
    path->setEnabled(!displayPath(line).isEmpty());
    QAction *subtree = menu.addAction(m_catalogue.t(u"jsonTree.copyJson"_s));
    subtree->setObjectName(u"json-tree-copy-json"_s);
    // Each action captures the line number at the time the menu opened.
    connect(value, &QAction::triggered, this, [this, line] { copy(valueText(line)); });
    connect(path, &QAction::triggered, this, [this, line] { copy(displayPath(line)); });
    connect(subtree, &QAction::triggered, this, [this, line] { copy(subtreeJson(line)); });
    const QPoint at = event->reason() == QContextMenuEvent::Mouse
        ? event->globalPos()
        : viewport()->mapToGlobal(QPoint(textLeft(0), lineTop(line) + linePitch()));
    menu.exec(at);
    event->accept();
}

void JsonTreeViewer::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        // Widths measured with the old font no longer hold; they are measured again as lines are
        // painted.
        m_widestText = 0;
        updateScrollBars();
    }
    QAbstractScrollArea::changeEvent(event);
}

void JsonTreeViewer::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    layoutFindBar();
}

// The whole viewport is repainted instead of shifted. The hovered toggle is cleared because the
// content moved under the pointer.
void JsonTreeViewer::scrollContentsBy(int, int)
{
    m_hoverToggle = -1;
    viewport()->update();
}

// --- copy

QString JsonTreeViewer::path(int line) const
{
    ensureBuilt();
    return line >= 0 && line < lineCount() ? m_index.path(line) : QString();
}

QString JsonTreeViewer::displayPath(int line) const
{
    ensureBuilt();
    return line >= 0 && line < lineCount() ? m_index.displayPath(line) : QString();
}

QString JsonTreeViewer::valueText(int line) const
{
    ensureBuilt();
    if (line < 0 || line >= lineCount())
        return {};
    // For a branch line this gives its pretty JSON; for a string, the whole unescaped text.
    return scalarText(*m_index.line(line).value);
}

QString JsonTreeViewer::subtreeJson(int line) const
{
    ensureBuilt();
    if (line < 0 || line >= lineCount())
        return {};
    return prettyJson(*m_index.line(line).value);
}

void JsonTreeViewer::copy(const QString &text)
{
    m_desktop.writeClipboardText(text);
}

// --- find

void JsonTreeViewer::retranslate()
{
    m_findInput->setPlaceholderText(m_catalogue.t(u"jsonTree.findPlaceholder"_s));
    m_findPrevious->setToolTip(m_catalogue.t(u"jsonTree.findPrevious"_s));
    m_findPrevious->setAccessibleName(m_findPrevious->toolTip());
    m_findNext->setToolTip(m_catalogue.t(u"jsonTree.findNext"_s));
    m_findNext->setAccessibleName(m_findNext->toolTip());
    m_findClose->setToolTip(m_catalogue.t(u"jsonTree.findClose"_s));
    m_findClose->setAccessibleName(m_findClose->toolTip());
    updateFindCount();
}

void JsonTreeViewer::layoutFindBar()
{
    const QSize hint = m_findBar->sizeHint();
    // The bar is at least 300 pixels or its hint, but no wider than the viewport less 8, and never
    // under 120. Example: a viewport 200 wide gives min(300, 192) = 192.
    const int width = std::min(std::max(hint.width(), 300), viewport()->width() - 8);
    m_findBar->setGeometry(viewport()->geometry().right() - width - 4, viewport()->geometry().top() + 4,
        std::max(width, 120), hint.height());
}

void JsonTreeViewer::openFind()
{
    layoutFindBar();
    m_findBar->show();
    m_findBar->raise();
    m_findInput->setFocus(Qt::ShortcutFocusReason);
    m_findInput->selectAll();
}

void JsonTreeViewer::closeFind()
{
    m_findDelay->stop();
    m_findBar->hide();
    m_findText.clear();
    // A find still running on the worker is for text no longer wanted; its result will be dropped.
    ++m_findGeneration;
    m_matches = {};
    m_match = -1;
    m_matchLine = -1;
    setFocus(Qt::OtherFocusReason);
    viewport()->update();
}

bool JsonTreeViewer::isFindOpen() const
{
    // !isHidden counts the bar as open once shown, even while the viewer itself is off screen.
    return m_findBar->isVisible() || !m_findBar->isHidden();
}

void JsonTreeViewer::setFindText(const QString &text)
{
    if (!isFindOpen())
        openFind();
    m_findInput->setText(text);
    m_findDelay->stop();
    runFind();
}

void JsonTreeViewer::runFind()
{
    // Builds the full index before the find. A non-empty find text keeps countsLater false from
    // then on.
    ensureBuilt();
    m_findText = m_findInput->text();
    findMatches(true);
}

bool JsonTreeViewer::findsOnWorker() const
{
    // Unlike countsLater, highlights and peers do not matter here: findIn reads only the document,
    // as drawn without listed paths.
    return m_document && m_onlyPaths.isEmpty()
        && unfoldedLineCountUpTo(*m_document, countLaterLines) > countLaterLines;
}

void JsonTreeViewer::findMatches(bool goToFirst)
{
    // Later finds and invalidate bump the same counter, so an earlier worker result is ignored.
    const int generation = ++m_findGeneration;
    m_matches = {};
    m_match = -1;
    m_matchLine = -1;
    if (!m_findText.isEmpty() && findsOnWorker()) {
        // A walk through a large answer takes a while (150 ms for 48 MB): on the worker, with
        // the count waiting meanwhile.
        m_findCount->setText(u"\u2026"_s);
        viewport()->update();
        startViewTask(this, matchesOnWorker(m_document, m_findText), [this, generation, goToFirst](JsonTreeMatches found) {
            if (generation != m_findGeneration)
                return; // another find, or other data, came meanwhile
            m_matches = std::move(found);
            showMatches(goToFirst);
        });
        return;
    }
    if (!m_findText.isEmpty())
        m_matches = m_index.find(m_findText);
    showMatches(goToFirst);
}

void JsonTreeViewer::showMatches(bool goToFirst)
{
    // Matches found while the view is rebuilt are not jumped to; only a new find moves to its
    // first match.
    if (goToFirst && !m_matches.isEmpty())
        goToMatch(0);
    updateFindCount();
    viewport()->update();
}

int JsonTreeViewer::matchCount() const
{
    return int(m_matches.size());
}

void JsonTreeViewer::findNext()
{
    // Changed text runs a new find, which jumps to its first match; otherwise the next match wraps
    // from last to first.
    if (m_findInput->text() != m_findText)
        runFind();
    else if (!m_matches.isEmpty())
        goToMatch(m_match < 0 ? 0 : int((m_match + 1) % m_matches.size()));
}

void JsonTreeViewer::findPrevious()
{
    // From no match or from the first, the previous match wraps to the last.
    if (m_findInput->text() != m_findText)
        runFind();
    else if (!m_matches.isEmpty())
        goToMatch(m_match <= 0 ? int(m_matches.size() - 1) : m_match - 1);
}

void JsonTreeViewer::goToMatch(int match)
{
    ensureBuilt();
    const qint64 before = m_index.lineCount();
    // reveal unfolds the branches above the node, which can change the line count, so the lines
    // are refreshed only when it did. A node that is not drawn gives -1, and then neither the
    // current line nor the scroll changes.
    const qint64 line = m_index.reveal(m_matches.at(match));
    m_match = match;
    m_matchLine = int(line);
    if (m_index.lineCount() != before)
        afterLinesChanged();
    if (line >= 0) {
        setCurrentLine(int(line));
        // Centre the match unless it is already in view.
        const int top = style::padding + int(line) * linePitch();
        QScrollBar *bar = verticalScrollBar();
        if (top < bar->value() || top + linePitch() > bar->value() + viewport()->height())
            bar->setValue(top - viewport()->height() / 2);
    }
    updateFindCount();
    viewport()->update();
}

void JsonTreeViewer::updateFindCount()
{
    if (m_findText.isEmpty())
        m_findCount->clear();
    else if (m_matches.isEmpty())
        m_findCount->setText(m_catalogue.t(u"jsonTree.findNone"_s));
    else
        m_findCount->setText(m_catalogue.t(u"jsonTree.findCount"_s,
            { { u"current", QString::number(m_match + 1) }, { u"count", QString::number(m_matches.size()) } }));
    // Previous and next work only when there is a match to move to.
    m_findPrevious->setEnabled(m_matches.size() > 0);
    m_findNext->setEnabled(m_matches.size() > 0);
    if (!m_findBar->isHidden())
        layoutFindBar();
}

} // namespace kvn
