/*
 * Shows a JSON array of hits as a virtual grid of one to three columns: only the items whose rows
 * overlap the viewport exist as widgets, and placeItems creates, places and deletes them on each
 * scroll, resize or layout change. Row tops come from per-hit body heights, first estimated from
 * each hit's line count, 200 at once and the rest on the JSON worker after the first frame, then
 * replaced by measured heights once a body's content exists. A generation counter drops estimates
 * meant for an earlier array. W/S moves between expanded hits scroll, settle and focus the target,
 * and the copy and compare buttons keep their texts in step with their marks.
 */
#include "results/hits_results_grid.h"

#include <algorithm>

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <qcoro/qcorofuture.h>

#include "i18n/catalogue.h"
#include "platform/platform_context.h"
#include "results/hit_grid_item.h"
#include "results/hit_keys.h"
#include "results/json_tree_style.h"
#include "json/json.h"
#include "json/json_background.h"
#include "widgets/copied_mark.h"
#include "widgets/first_frame.h"
#include "widgets/view_task.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

constexpr int rowGap = 12;
constexpr int columnGap = 16;
// How long a compare button shows "added" when no comparison can be made yet.
constexpr int addedMarkMs = 2000;
// Space left above a hit that a move scrolls to.
constexpr int moveMargin = 8;
// 13 px text at a line height of 1.45 with a pixel above and below.
constexpr int treeLineHeight = 21;
// Hits whose bodies are estimated when they arrive; the rest start at their average and get
// their own estimates from the JSON worker.
constexpr std::size_t estimatedAtOnce = 200;

// Lines the tree draws for a value with every branch unfolded: one per scalar or empty branch,
// an opening and a closing line around a branch's children.
qsizetype jsonLineCount(const boost::json::value &value)
{
    // {"a":1,"b":[2,3]} counts 2 + 1 + (2 + 1 + 1) = 7 lines.
    if (const boost::json::object *object = value.if_object()) {
        if (object->empty())
            return 1;
        qsizetype lines = 2;
        for (const auto &member : *object)
            lines += jsonLineCount(member.value());
        return lines;
    }
    if (const boost::json::array *array = value.if_array()) {
        if (array->empty())
            return 1;
        qsizetype lines = 2;
        for (const boost::json::value &element : *array)
            lines += jsonLineCount(element);
        return lines;
    }
    return 1;
}

int estimatedBodyHeight(const boost::json::value &hit)
{
    // The cap keeps the product in int range (a million lines at 21 px is 21,000,000); 7 lines
    // give 147 px plus both paddings on each side.
    const qsizetype lines = std::min<qsizetype>(jsonLineCount(hit), 1'000'000);
    return int(lines) * treeLineHeight + 2 * jsontree::padding + 2 * HitGridItem::bodyPadding;
}

} // namespace

HitsResultsGrid::HitsResultsGrid(ResultsServices services, BodyFactory bodyFactory, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_services(services)
    , m_bodyFactory(std::move(bodyFactory))
    , m_compareTimer(new QTimer(this))
    , m_copied(new CopiedMark(this))
    , m_scrollAnimation(new QPropertyAnimation(verticalScrollBar(), "value", this))
{
    setObjectName(u"kvn-hits-grid"_s);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(treeLineHeight * 2);
    m_scrollAnimation->setDuration(220);
    m_scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_scrollAnimation, &QPropertyAnimation::finished, this, [this] {
        // A negative pending move means no move waits on this animation.
        if (m_pendingMove < 0)
            return;
        placeItems();
        settleOn(m_pendingMove);
        if (HitGridItem *target = m_items.value(m_pendingMove))
            target->focusBody();
        m_pendingMove = -1;
    });

    m_compareTimer->setSingleShot(true);
    m_compareTimer->setInterval(addedMarkMs);
    connect(m_compareTimer, &QTimer::timeout, this, [this] {
        // Only a Set mark expires; a Ready mark stays, so its button keeps offering the
        // comparison.
        if (m_compareMark && m_compareMark->phase == CompareMark::Phase::Set) {
            m_compareMark.reset();
            refreshItemTexts();
        }
    });
    connect(m_copied, &CopiedMark::changed, this, &HitsResultsGrid::refreshItemTexts);
    connect(&services.catalogue, &Catalogue::languageChanged, this, &HitsResultsGrid::refreshItemTexts);
}

HitsResultsGrid::~HitsResultsGrid() = default;

void HitsResultsGrid::setHits(std::shared_ptr<const boost::json::value> hits)
{
    // The same shared array changes nothing: items, marks and scroll position stay.
    if (hits == m_hits)
        return;
    m_hits = std::move(hits);
    for (HitGridItem *item : std::as_const(m_items))
        delete item;
    m_items.clear();
    m_compareMark.reset();
    m_copied->stop();
    const auto count = std::size_t(hitCount());
    // Estimates still running for the previous array see a different generation and are dropped.
    ++m_estimatesGeneration;
    m_bodyHeights.assign(count, 0);
    m_measured.assign(count, false);
    const std::size_t atOnce = std::min(count, estimatedAtOnce);
    qint64 total = 0;
    for (std::size_t position = 0; position < atOnce; ++position) {
        m_bodyHeights[position] = estimatedBodyHeight(*hitAt(int(position)));
        total += m_bodyHeights[position];
    }
    // With 500 hits, 200 are estimated here and their average fills the other 300 until the
    // worker's estimates arrive; atOnce is then 200, so the division is never by zero.
    if (atOnce < count) {
        std::fill(m_bodyHeights.begin() + std::ptrdiff_t(atOnce), m_bodyHeights.end(), int(total / qint64(atOnce)));
        estimateLater(atOnce);
    }
    verticalScrollBar()->setValue(0);
    invalidateLayout();
}

void HitsResultsGrid::estimateLater(std::size_t from)
{
    const int generation = m_estimatesGeneration;
    // Once the first frame is out: it has both cores meanwhile.
    runAfterFirstFrame(*this, this, [this, generation, from] {
        // Checked again when the results arrive, since setHits may run while the worker counts.
        if (generation != m_estimatesGeneration)
            return;
        startViewTask(this, estimatedBodyHeights(m_hits, from), [this, generation, from](std::vector<int> heights) {
            if (generation == m_estimatesGeneration)
                applyEstimates(from, heights);
        });
    });
}

QCoro::Task<std::vector<int>> HitsResultsGrid::estimatedBodyHeights(
    std::shared_ptr<const boost::json::value> hits, std::size_t from)
{
    // The response is shared and never changed, so the worker may read it while it is shown.
    auto heights = std::make_shared<std::vector<int>>();
    QFuture<void> done = runOnJsonWorker([hits = std::move(hits), heights, from] {
        const boost::json::array &array = hits->get_array();
        // The min guards a starting position past the end of the array.
        heights->reserve(array.size() - std::min(from, array.size()));
        for (std::size_t position = from; position < array.size(); ++position)
            heights->push_back(estimatedBodyHeight(array[position]));
    });
    co_await done;
    co_return std::move(*heights);
}

void HitsResultsGrid::applyEstimates(std::size_t from, const std::vector<int> &heights)
{
    ensureLayout();
    // The row at the top edge stays where it is on screen; rows below it move.
    const int top = verticalScrollBar()->value();
    // The anchor is the last row whose top is at or above the scroll value: with tops [0, 300,
    // 600] and value 450 the anchor is row 1 at offset 150.
    const auto above = std::upper_bound(m_rowTops.begin(), m_rowTops.end(), top);
    const std::size_t anchorRow = std::size_t(std::max<std::ptrdiff_t>(0, above - m_rowTops.begin() - 1));
    const int offset = m_rowTops.empty() ? 0 : top - m_rowTops[anchorRow];
    bool changed = false;
    for (std::size_t i = 0; i < heights.size() && from + i < m_bodyHeights.size(); ++i) {
        const std::size_t position = from + i;
        // Measured heights always win over estimates.
        if (!m_measured[position] && m_bodyHeights[position] != heights[i]) {
            m_bodyHeights[position] = heights[i];
            changed = true;
        }
    }
    if (!changed)
        return;
    m_layoutDirty = true;
    ensureLayout();
    // Read before stop(), which ends the Running state.
    const int pendingMove = m_scrollAnimation->state() == QAbstractAnimation::Running ? m_pendingMove : -1;
    m_scrollAnimation->stop();
    if (pendingMove >= 0) {
        moveTo(pendingMove, false); // its target moved with the rows
        return;
    }
    // Putting the anchor row back at its offset keeps the content at the top edge from jumping
    // when rows above it change height.
    if (anchorRow < m_rowTops.size())
        verticalScrollBar()->setValue(m_rowTops[anchorRow] + offset);
    placeItems();
}

void HitsResultsGrid::setColumns(int columns)
{
    // 0 becomes 1 and 5 becomes 3.
    columns = std::clamp(columns, 1, 3);
    if (columns == m_columns)
        return;
    m_columns = columns;
    invalidateLayout();
}

void HitsResultsGrid::setCollapsed(const QSet<int> &collapsed)
{
    if (collapsed == m_collapsed)
        return;
    m_collapsed = collapsed;
    invalidateLayout();
    // The item exists only if the placement done by invalidateLayout created it for a visible row.
    if (m_focusAfterExpand >= 0 && !m_collapsed.contains(m_focusAfterExpand)) {
        if (HitGridItem *expanded = m_items.value(m_focusAfterExpand))
            expanded->focusBody();
    }
    m_focusAfterExpand = -1;
}

void HitsResultsGrid::setBusy(bool busy)
{
    m_busy = busy;
}

int HitsResultsGrid::hitCount() const
{
    const boost::json::array *hits = m_hits ? m_hits->if_array() : nullptr;
    // Anything other than an array counts as no hits.
    return hits ? int(hits->size()) : 0;
}

const boost::json::value *HitsResultsGrid::hitAt(int position) const
{
    const boost::json::array *hits = m_hits ? m_hits->if_array() : nullptr;
    // Null for a position outside the array or when there is no array.
    return hits && position >= 0 && std::size_t(position) < hits->size() ? &(*hits)[std::size_t(position)]
                                                                         : nullptr;
}

QList<int> HitsResultsGrid::livePositions() const
{
    QList<int> positions = m_items.keys();
    std::sort(positions.begin(), positions.end());
    return positions;
}

void HitsResultsGrid::invalidateLayout()
{
    m_layoutDirty = true;
    placeItems();
}

int HitsResultsGrid::itemHeight(int position) const
{
    if (m_collapsed.contains(position))
        return HitGridItem::headerHeight;
    // position must be below hitCount, since m_bodyHeights has one entry per hit.
    return HitGridItem::headerHeight + HitGridItem::toolbarHeight + m_bodyHeights[std::size_t(position)];
}

void HitsResultsGrid::ensureLayout()
{
    if (!m_layoutDirty)
        return;
    m_layoutDirty = false;
    const int count = hitCount();
    // Rounds up: 7 hits in 3 columns make 3 rows. m_rowTops gets rows + 1 entries, the last being
    // the content height; gaps go only between rows, so row heights 100 and 50 give [0, 112, 162].
    const int rows = (count + m_columns - 1) / m_columns;
    m_rowTops.assign(std::size_t(rows) + 1, 0);
    for (int row = 0; row < rows; ++row) {
        int height = 0;
        for (int position = row * m_columns; position < std::min(count, (row + 1) * m_columns); ++position)
            height = std::max(height, itemHeight(position));
        m_rowTops[std::size_t(row) + 1] = m_rowTops[std::size_t(row)] + height + (row + 1 < rows ? rowGap : 0);
    }
    updateScrollRange();
}

int HitsResultsGrid::itemTop(int position)
{
    ensureLayout();
    // Position 5 in 3 columns lies in row 1.
    return m_rowTops[std::size_t(position / m_columns)];
}

int HitsResultsGrid::columnWidth() const
{
    // A 500 px viewport with 3 columns gives (500 - 32) / 3 = 156 px; never below 1.
    return std::max(1, (viewport()->width() - (m_columns - 1) * columnGap) / m_columns);
}

void HitsResultsGrid::updateScrollRange()
{
    const int content = m_rowTops.empty() ? 0 : m_rowTops.back();
    verticalScrollBar()->setPageStep(viewport()->height());
    // The scroll range ends where the last row's bottom meets the viewport's bottom, or at 0 when
    // everything fits.
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
}

void HitsResultsGrid::placeItems()
{
    // A measured body can change the row heights; a few passes settle them.
    for (int pass = 0; pass < 3; ++pass) {
        ensureLayout();
        const int top = verticalScrollBar()->value();
        const int bottom = top + viewport()->height();
        const int rows = int(m_rowTops.size()) - 1;
        const auto first = std::upper_bound(m_rowTops.begin(), m_rowTops.end(), top);
        // The first row is the last one starting at or above the top edge, so a row cut off at the
        // top is kept.
        const int firstRow = std::max(0, int(first - m_rowTops.begin()) - 1);
        QSet<int> wanted;
        // Rows are taken until one starts at or below the bottom edge.
        for (int row = firstRow; row < rows && m_rowTops[std::size_t(row)] < bottom; ++row) {
            for (int position = row * m_columns; position < std::min(hitCount(), (row + 1) * m_columns); ++position)
                wanted.insert(position);
        }

        for (auto it = m_items.begin(); it != m_items.end();) {
            if (wanted.contains(it.key())) {
                ++it;
                continue;
            }
            // Items out of view are hidden at once and deleted through deleteLater.
            it.value()->hide();
            it.value()->deleteLater();
            it = m_items.erase(it);
        }
        const int width = columnWidth();
        for (int position : std::as_const(wanted)) {
            HitGridItem *item = m_items.value(position);
            if (!item)
                item = makeItem(position);
            const bool collapsed = m_collapsed.contains(position);
            if (!collapsed && !item->bodyContent()) {
                // Shares the response: the tree holds the hit without copying it.
                std::shared_ptr<const boost::json::value> hit(m_hits, hitAt(position));
                QWidget *content = m_bodyFactory(std::move(hit), item->body());
                // Both filters send key presses and layout requests of the body to eventFilter.
                content->installEventFilter(this);
                item->body()->installEventFilter(this);
                item->setBodyContent(content);
            }
            // Headers are centred only in a single column.
            item->setCollapsed(collapsed, m_columns == 1);
            if (!collapsed && item->bodyContent())
                measured(position, item->bodyContent()->minimumHeight() + 2 * HitGridItem::bodyPadding);
            const int row = position / m_columns;
            const int column = position % m_columns;
            // x is column × (width + gap); y is the row top relative to the current scroll value.
            item->setGeometry(column * (width + columnGap), m_rowTops[std::size_t(row)] - top, width, itemHeight(position));
            item->show();
        }
        if (!m_layoutDirty)
            break;
    }
    refreshItemTexts();
}

void HitsResultsGrid::measured(int position, int bodyHeight)
{
    int &known = m_bodyHeights[std::size_t(position)];
    // A height of zero or less is ignored and leaves the hit unmeasured, so later estimates may
    // still replace it.
    if (bodyHeight > 0)
        m_measured[std::size_t(position)] = true;
    if (bodyHeight > 0 && bodyHeight != known) {
        known = bodyHeight;
        m_layoutDirty = true;
    }
}

HitGridItem *HitsResultsGrid::makeItem(int position)
{
    // Compare buttons exist only when a compare service does; each handler captures the position,
    // which a recreated item gets anew.
    auto *item = new HitGridItem(position, m_services.compare != nullptr, viewport());
    connect(item->header(), &QAbstractButton::clicked, this, [this, position] { onHeaderClicked(position); });
    connect(item->copyButton(), &QPushButton::clicked, this, [this, position] { copyHit(position); });
    if (m_services.compare) {
        connect(item->compareButton(false), &QPushButton::clicked, this,
            [this, position] { compareHit(position, HitCompareSlot::A); });
        connect(item->compareButton(true), &QPushButton::clicked, this,
            [this, position] { compareHit(position, HitCompareSlot::B); });
    }
    m_items.insert(position, item);
    return item;
}

void HitsResultsGrid::onHeaderClicked(int position)
{
    // Remembered so setCollapsed can focus the body once the owner expands it.
    if (m_collapsed.contains(position))
        m_focusAfterExpand = position;
    // The grid does not change m_collapsed itself; the owner answers through setCollapsed.
    Q_EMIT toggleCollapsedRequested(position);
}

void HitsResultsGrid::copyHit(int position)
{
    const boost::json::value *hit = hitAt(position);
    // The copied mark starts only when the clipboard write succeeded.
    if (!hit || !m_services.desktop.writeClipboardText(prettyJson(*hit)))
        return;
    m_copied->start(position);
}

void HitsResultsGrid::compareHit(int position, HitCompareSlot slot)
{
    const boost::json::value *hit = hitAt(position);
    if (!hit || !m_services.compare)
        return;
    // A second click on the same hit and slot, once ready, opens the compare tab instead of
    // storing the hit again.
    if (m_compareMark && m_compareMark->position == position && m_compareMark->slot == slot
        && m_compareMark->phase == CompareMark::Phase::Ready) {
        m_services.compare->openCompareTab();
        return;
    }
    // Taken out before the task so the failure handler needs nothing else from m_services.
    DialogService *dialogs = m_services.dialogs;
    startViewTask(
        // Copied to the heap, not into the answer's arena, which the copy would keep alive.
        this, m_services.compare->setFromHit(slot, boost::json::value(*hit, boost::json::storage_ptr())),
        [this, position, slot] {
            m_compareTimer->stop();
            const bool ready = m_services.compare->canCompare();
            // Ready when both sides can be compared; otherwise Set, which the timer clears after 2
            // s.
            m_compareMark = CompareMark { position, slot, ready ? CompareMark::Phase::Ready : CompareMark::Phase::Set };
            if (!ready)
                m_compareTimer->start();
            refreshItemTexts();
        },
        [this, dialogs](const QString &message) {
            // The slot could not be stored: the buttons stay as they were, and the user learns why.
            if (dialogs)
                startViewTask(this, dialogs->showMessage(message));
        });
}

void HitsResultsGrid::refreshItemTexts()
{
    const Catalogue &catalogue = m_services.catalogue;
    for (HitGridItem *item : std::as_const(m_items)) {
        const int position = item->position();
        // Only the position the copied mark is active for shows the copied text.
        item->copyButton()->setText(catalogue.t(m_copied->isActiveFor(position) ? u"common.copied"_s : u"common.copy"_s));
        if (!m_services.compare)
            continue;
        for (HitCompareSlot slot : { HitCompareSlot::A, HitCompareSlot::B }) {
            QString key = slot == HitCompareSlot::A ? u"compare.toA"_s : u"compare.toB"_s;
            if (m_compareMark && m_compareMark->position == position && m_compareMark->slot == slot)
                key = m_compareMark->phase == CompareMark::Phase::Ready ? u"compare.goCompare"_s : u"compare.added"_s;
            item->compareButton(slot == HitCompareSlot::B)->setText(catalogue.t(key));
        }
    }
}

std::optional<int> HitsResultsGrid::neighbourExpanded(int position, int step) const
{
    // Collapsed hits are skipped and nothing is returned past either end: from 2 with step -1 and
    // {1} collapsed, the answer is 0.
    for (int next = position + step; next >= 0 && next < hitCount(); next += step) {
        if (!m_collapsed.contains(next))
            return next;
    }
    return std::nullopt;
}

void HitsResultsGrid::moveTo(int position, bool animated)
{
    // Clamped to the scroll range, so the last hits may end up lower than the margin.
    const int target = std::clamp(itemTop(position) - moveMargin, 0, verticalScrollBar()->maximum());
    m_pendingMove = position;
    m_scrollAnimation->stop();
    // Without animation, or with nothing to scroll, the same finish the animation's handler
    // performs happens at once.
    if (!animated || target == verticalScrollBar()->value()) {
        verticalScrollBar()->setValue(target);
        placeItems();
        settleOn(position);
        if (HitGridItem *item = m_items.value(position))
            item->focusBody();
        m_pendingMove = -1;
        return;
    }
    m_scrollAnimation->setStartValue(verticalScrollBar()->value());
    m_scrollAnimation->setEndValue(target);
    // Each animation step changes the scroll bar's value, which reaches scrollContentsBy and so
    // placeItems.
    m_scrollAnimation->start();
}

void HitsResultsGrid::settleOn(int position)
{
    // Items measured on the way in may differ from their estimates and move the target.
    for (int pass = 0; pass < 3; ++pass) {
        // Repeats at most three times, each placement measuring the items that just came into
        // view.
        const int target = std::clamp(itemTop(position) - moveMargin, 0, verticalScrollBar()->maximum());
        if (target == verticalScrollBar()->value())
            return;
        verticalScrollBar()->setValue(target);
        placeItems();
    }
}

void HitsResultsGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Column width, page step and the visible rows all depend on the viewport's size.
    invalidateLayout();
}

void HitsResultsGrid::scrollContentsBy(int, int)
{
    // The offsets are ignored; items are placed from the scroll bar's current value.
    placeItems();
}

bool HitsResultsGrid::eventFilter(QObject *watched, QEvent *event)
{
    auto *content = qobject_cast<QWidget *>(watched);
    HitGridItem *owner = nullptr;
    // Only events of a live item's body frame or content are handled here.
    for (HitGridItem *item : std::as_const(m_items)) {
        if (content && (item->bodyContent() == content || item->body() == content)) {
            owner = item;
            break;
        }
    }
    if (!owner)
        return QAbstractScrollArea::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride: {
        auto *key = static_cast<QKeyEvent *>(event);
        const HitMoveKey move = hitMoveKey(*key);
        if (move == HitMoveKey::None)
            break;
        // Accepting ShortcutOverride keeps shortcuts from taking W or S; the move itself happens
        // on the KeyPress that follows.
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        const int step = move == HitMoveKey::Previous ? -1 : 1;
        if (const std::optional<int> next = neighbourExpanded(owner->position(), step))
            moveTo(*next);
        // The key is consumed even when no expanded neighbour exists, so W and S never reach the
        // content.
        return true;
    }
    case QEvent::LayoutRequest:
        if (!owner->bodyContent())
            break;
        // The content's minimum height may have changed; placement is deferred to the event loop
        // rather than done inside the filter.
        measured(owner->position(), owner->bodyContent()->minimumHeight() + 2 * HitGridItem::bodyPadding);
        if (m_layoutDirty)
            QTimer::singleShot(0, this, [this] { placeItems(); });
        break;
    default:
        break;
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

} // namespace kvn
