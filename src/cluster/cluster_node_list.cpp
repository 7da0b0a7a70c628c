/*
 * Paints every visible node of a cluster as a flat, top-to-bottom sequence of blocks inside one
 * scroll area: a head per node, an optional metrics block, and one block per index when the node
 * is expanded. rebuild copies the store's nodes into m_entries, and relayout turns them into
 * m_blocks with contiguous, ascending content-y tops. paintEvent, updateMetricBlocks and blockAt
 * binary-search that order so that only the blocks in view are visited. hitsOf recomputes a
 * block's clickable rectangles from fonts and texts on each call, and painting, hover, clicks and
 * revealTarget all share it. Structural store signals rebuild the list, while stats and monitoring
 * signals only repaint the visible metric blocks.
 */
#include "cluster/cluster_node_list.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>

#include "cluster/cluster_metric_sparkline.h"
#include "cluster/cluster_store.h"
#include "cluster/painted_text.h"
#include "i18n/catalogue.h"
#include "widgets/palette.h"
#include "json/json.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

// Layout sizes in logical pixels. relayout, hitsOf and the paint methods all read them, so
// changing one keeps block heights and hit rectangles in step.
constexpr int marginX = 12;
constexpr int indent = 28;
constexpr int headHeight = 40;
constexpr int metricsTopPad = 4;
constexpr int metricsBottomPad = 10;
constexpr int slotGap = 8;
constexpr int lastValueWidth = 200;
constexpr int lastValueHeight = 48;
constexpr int indexHeadHeight = 28;
constexpr int shardHeight = 22;
constexpr int shardLine = 26;
constexpr int shardGap = 4;
constexpr int indexBottomPad = 6;
// Width of the red stripe drawn at the left of each block of the unassigned group. The node head's
// toggle starts this width plus 6 further right.
constexpr int unassignedBar = 4;

constexpr QColor textColor = palette::text;
constexpr QColor mutedColor = palette::mutedText;
constexpr QColor accentColor = palette::accent;
constexpr QColor brandColor = palette::brandText;
constexpr QColor borderColor = palette::border;
constexpr QColor surfaceColor = palette::surface;
constexpr QColor secondSurface = palette::secondSurface;
constexpr QColor buttonBorder = palette::buttonBorder;
// The red of unassigned copies and of a red health.
const QColor errorColor(0xe7, 0x4c, 0x3c);

// Copies the base font with a pixel size and weight. Measurement in relayout and hitsOf and the
// painting both use it, so measured widths match drawn text.
QFont sized(const QFont &base, int pixels, bool bold = false)
{
    QFont font(base);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// hitsOf measures this exact string for the toggle width and paintNodeHead draws it, so the arrow
// is part of the measured width.
QString arrowText(bool expanded, const QString &name)
{
    return (expanded ? u"▾ "_s : u"▸ "_s) + name;
}

} // namespace

// Signals that change which blocks exist or their heights call rebuild. Stats and monitoring
// signals only repaint the metric blocks. The final rebuild fills the list before it is first
// shown.
ClusterNodeList::ClusterNodeList(ClusterStore &store, const Catalogue &catalogue, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_store(store)
    , m_catalogue(catalogue)
{
    setObjectName(u"cluster-node-list"_s);
    setFrameShape(QFrame::NoFrame);
    // Without mouse tracking, mouseMoveEvent would arrive only while a button is held, and hover
    // would not update.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
    // Rows wrap to the viewport width, so there is never anything to scroll sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);

    connect(&m_store, &ClusterStore::layoutChanged, this, &ClusterNodeList::rebuild);
    connect(&m_store, &ClusterStore::indexFilterChanged, this, &ClusterNodeList::rebuild);
    connect(&m_store, &ClusterStore::expansionChanged, this, &ClusterNodeList::rebuild);
    connect(&m_store, &ClusterStore::paramsChanged, this, &ClusterNodeList::rebuild);
    connect(&m_store, &ClusterStore::statsChanged, this, &ClusterNodeList::updateMetricBlocks);
    connect(&m_store, &ClusterStore::monitoringChanged, this, &ClusterNodeList::updateMetricBlocks);
    connect(&m_catalogue, &Catalogue::languageChanged, this, &ClusterNodeList::rebuild);
    rebuild();
}

ClusterNodeList::~ClusterNodeList() = default;

// A repaint is enough because the DirectQuery rectangle is recomputed by hitsOf on each paint or
// click, and no block height depends on it.
void ClusterNodeList::setDirectQueryAvailable(bool available)
{
    m_directQueryAvailable = available;
    viewport()->update();
}

// m_hover and m_pressed hold block positions into the old m_blocks, so they are dropped rather
// than left pointing at different blocks.
void ClusterNodeList::rebuild()
{
    m_entries.clear();
    for (const ClusterNode *node : m_store.visibleNodes()) {
        Entry entry;
        entry.node = node;
        entry.expanded = m_store.isNodeExpanded(node->id);
        // The unassigned group and the current master never get the possible-master badge.
        entry.canBeMaster = !node->isUnassignedGroup() && !node->master && m_store.nodeCanBeMaster(node->id);
        if (entry.expanded)
            entry.indexes = m_store.filteredIndexes(*node);
        m_entries.append(std::move(entry));
    }
    m_hover.reset();
    m_pressed.reset();
    relayout();
}

// Places the enabled parameters' slots left to right, wrapping at the viewport edge. For example,
// with a viewport width of 600, left is 40 and right is 588. Charts are 248×138: the first goes at
// x 40, the second at x 296 (296+248=544 fits), and the third would end at 800, so it wraps to y
// 4+138+8=150. The block height is then 150+138+10=298.
void ClusterNodeList::layoutMetricSlots()
{
    m_metricSlots.clear();
    m_metricParams.clear();
    const int left = marginX + indent;
    // The right edge is at least one last-value card wide, so a very narrow viewport still fits
    // one slot per row.
    const int right = std::max(left + lastValueWidth, viewport()->width() - marginX);
    int x = left;
    int y = metricsTopPad;
    int rowHeight = 0;
    const QList<StatParam> &params = m_store.statParams();
    for (qsizetype i = 0; i < params.size(); ++i) {
        if (!ClusterStore::isStatParamEnabled(params[i]))
            continue;
        // A default SparklineData supplies the chart size (248 wide, 24+96+18=138 high), the same
        // defaults paintMetrics hands to paintBox.
        const SparklineData chart;
        const QSize size = params[i].isGraphic() ? QSize(chart.width, sparkline::boxHeight(chart))
                                                 : QSize(lastValueWidth, lastValueHeight);
        // Checking x > left means the first slot of a row never wraps, so a slot wider than the
        // row still gets its own row.
        if (x > left && x + size.width() > right) {
            x = left;
            y += rowHeight + slotGap;
            rowHeight = 0;
        }
        m_metricSlots.append(QRect(QPoint(x, y), size));
        // Stores the position in the full statParams list, because disabled parameters are skipped
        // and slot numbers differ from parameter positions.
        m_metricParams.append(int(i));
        x += size.width() + slotGap;
        rowHeight = std::max(rowHeight, size.height());
    }
    // With no enabled parameter the height is zero, and relayout then adds no Metrics block.
    m_metricsHeight = m_metricSlots.isEmpty() ? 0 : y + rowHeight + metricsBottomPad;
}

// Digit advance times the shard text length plus 14 of padding, but never below 26. For example, a
// digit width of 7 and a length of 3 gives 35. m_digitWidth comes from relayout.
int ClusterNodeList::shardWidth(const ShardCopy &copy) const
{
    return std::max(26, int(m_digitWidth * copy.shardLength()) + 14);
}

// Uses the same wrapping rule as the metric slots. Rows are shardLine (26) apart, holding a
// 22-high shard plus a 4 gap, and the first row sits under the index head. top is the block's
// content y, so the rectangles are in content coordinates.
QList<QRect> ClusterNodeList::shardRects(const IndexShards &index, int top) const
{
    QList<QRect> rects;
    rects.reserve(index.shards.size());
    const int left = marginX + indent + 8;
    const int right = std::max(left + 40, viewport()->width() - marginX);
    int x = left;
    int y = top + indexHeadHeight;
    for (const ShardCopy &copy : index.shards) {
        const int width = shardWidth(copy);
        if (x > left && x + width > right) {
            x = left;
            y += shardLine;
        }
        rects.append(QRect(x, y, width, shardHeight));
        x += width + shardGap;
    }
    return rects;
}

// The same flow as shardRects, without building the rectangles: the list measures every index.
int ClusterNodeList::indexHeight(const IndexShards &index) const
{
    // With no shards the block is just the head plus padding: 28+6=34.
    if (index.shards.isEmpty())
        return indexHeadHeight + indexBottomPad;
    const int left = marginX + indent + 8;
    const int right = std::max(left + 40, viewport()->width() - marginX);
    int x = left;
    int y = indexHeadHeight;
    for (const ShardCopy &copy : index.shards) {
        const int width = shardWidth(copy);
        if (x > left && x + width > right) {
            x = left;
            y += shardLine;
        }
        x += width + shardGap;
    }
    // The last row's y plus one shard and the padding. For example, two rows give 28+26+22+6=82.
    // This must wrap exactly like shardRects, or shard hits would spill out of their block.
    return y + shardHeight + indexBottomPad;
}

void ClusterNodeList::relayout()
{
    // Remembered so that resizeEvent can skip relayout when only the height changed.
    m_layoutWidth = viewport()->width();
    // Measured before any indexHeight call, because shard widths depend on it.
    m_digitWidth = QFontMetrics(sized(font(), 12)).horizontalAdvance(u'0');
    layoutMetricSlots();
    m_blocks.clear();
    int top = 0;
    for (int n = 0; n < int(m_entries.size()); ++n) {
        const Entry &entry = m_entries[n];
        // Blocks are appended with increasing, gap-free tops. blockAt and both paint loops rely on
        // this order for their binary searches.
        m_blocks.append(Block { BlockKind::NodeHead, n, -1, top, headHeight });
        top += headHeight;
        // The unassigned group has no metrics block, and none exists at all when no parameter is
        // enabled.
        if (!entry.node->isUnassignedGroup() && m_metricsHeight > 0) {
            m_blocks.append(Block { BlockKind::Metrics, n, -1, top, m_metricsHeight });
            top += m_metricsHeight;
        }
        if (entry.expanded) {
            for (int i = 0; i < int(entry.indexes.size()); ++i) {
                const int height = indexHeight(entry.indexes[i]);
                m_blocks.append(Block { BlockKind::IndexEntry, n, i, top, height });
                top += height;
            }
        }
    }
    // The extra 8 leaves space below the last block.
    m_contentHeight = top + 8;
    updateScrollBar();
    viewport()->update();
}

void ClusterNodeList::updateMetricBlocks()
{
    // Stats change only the metric blocks: node heads and indexes in view are not painted again.
    const int offset = verticalScrollBar()->value();
    const int height = viewport()->height();
    // When offset lies in no block (past the last block or in an empty list), the loop starts at
    // the first block whose top is below offset.
    int first = blockAt(offset);
    if (first < 0) {
        const auto found = std::upper_bound(m_blocks.begin(), m_blocks.end(), offset,
            [](int y, const Block &block) { return y < block.top; });
        first = int(std::distance(m_blocks.begin(), found));
    }
    QRegion dirty;
    for (int b = first; b < int(m_blocks.size()) && m_blocks[b].top < offset + height; ++b) {
        const Block &block = m_blocks[b];
        if (block.kind == BlockKind::Metrics)
            dirty += QRect(0, block.top - offset, viewport()->width(), block.height);
    }
    // No metric block in view leaves the region empty, and nothing is repainted.
    if (!dirty.isEmpty())
        viewport()->update(dirty);
}

void ClusterNodeList::updateScrollBar()
{
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // For example, content of 1000 in a 400-high viewport gives a range of 0 to 600. Content
    // shorter than the viewport gives 0 to 0.
    bar->setRange(0, std::max(0, m_contentHeight - viewport()->height()));
}

// Maps a content y to a block position, or -1. upper_bound finds the first block whose top is past
// y, and the block before it is the candidate. For example, with tops 0, 40, 178 and heights 40,
// 138, 34, y 100 lands on position 1, and y 220 (past 178+34) gives -1.
int ClusterNodeList::blockAt(int contentY) const
{
    const auto found = std::upper_bound(m_blocks.begin(), m_blocks.end(), contentY,
        [](int y, const Block &block) { return y < block.top; });
    if (found == m_blocks.begin())
        return -1;
    const int position = int(std::distance(m_blocks.begin(), found)) - 1;
    const Block &block = m_blocks[position];
    return contentY < block.top + block.height ? position : -1;
}

// Returns the clickable rectangles of one block in content coordinates. Metrics blocks have none.
// The Toggle hit comes first, and paintNodeHead places the master badge relative to it.
QList<ClusterNodeList::Hit> ClusterNodeList::hitsOf(int blockPosition) const
{
    QList<Hit> hits;
    const Block &block = m_blocks[blockPosition];
    const Entry &entry = m_entries[block.node];
    const QFont base = font();
    if (block.kind == BlockKind::NodeHead) {
        // Widths from the painted-text cache: node heads are measured on every repaint.
        const QFont bold = sized(base, 14, true);
        const QFont small = sized(base, 12);
        const auto advance = [](const QString &text, const QFont &font) {
            return int(std::ceil(paintedText::width(text, font)));
        };
        // The unassigned group's head starts after its red stripe and a 6 gap.
        int x = marginX + (entry.node->isUnassignedGroup() ? unassignedBar + 6 : 0);
        const int toggleWidth = advance(arrowText(entry.expanded, entry.node->name), bold) + 6;
        const QRect toggle(x, block.top + 8, toggleWidth, 26);
        hits.append(Hit { Target::Toggle, blockPosition, -1, toggle });
        x = toggle.right() + 10;
        // Reserves room for the badge drawn right of the toggle: the master word's advance plus 14
        // of padding plus a 10 gap. The Info link follows after that.
        if (entry.node->master || entry.canBeMaster)
            x += advance(m_catalogue.t(u"cluster.master"_s), small) + 14 + 10;
        if (!entry.node->isUnassignedGroup()) {
            const QRect info(x, block.top + 8, advance(m_catalogue.t(u"cluster.nodeInfo"_s), small) + 6, 26);
            hits.append(Hit { Target::Info, blockPosition, -1, info });
        }
    } else if (block.kind == BlockKind::IndexEntry) {
        const IndexShards &index = entry.indexes[block.index];
        const QFontMetrics bold(sized(base, 13, true));
        const QFontMetrics small(sized(base, 12));
        int x = marginX + indent;
        // Room is left for the links, but the name is never narrower than 80. For example, a width
        // of 500 gives 500-40-220=240.
        const int maxName = std::max(80, viewport()->width() - x - 220);
        const QRect name(x, block.top + 3, std::min(maxName, bold.horizontalAdvance(index.name) + 4), 22);
        hits.append(Hit { Target::IndexName, blockPosition, -1, name });
        x = name.right() + 12;
        if (m_directQueryAvailable) {
            const QRect direct(x, block.top + 3, small.horizontalAdvance(m_catalogue.t(u"cluster.openInDirect"_s)) + 4, 22);
            hits.append(Hit { Target::DirectQuery, blockPosition, -1, direct });
            x = direct.right() + 12;
        }
        // The metadata link exists only when the store holds metadata under this index name.
        if (m_store.indexesMetadata().contains(index.name)) {
            const QRect meta(x, block.top + 3, small.horizontalAdvance(m_catalogue.t(u"cluster.indexMetadata"_s)) + 4, 22);
            hits.append(Hit { Target::Metadata, blockPosition, -1, meta });
        }
        const QList<QRect> shards = shardRects(index, block.top);
        // Each shard hit keeps its position in index.shards, which activate and paintIndex use to
        // find the copy.
        for (int s = 0; s < int(shards.size()); ++s)
            hits.append(Hit { Target::Shard, blockPosition, s, shards[s] });
    }
    return hits;
}

std::optional<ClusterNodeList::Hit> ClusterNodeList::hitAt(QPoint viewportPos) const
{
    // Hit rectangles are in content coordinates, so the viewport point is shifted by the scroll
    // value first.
    const QPoint content = viewportPos + QPoint(0, verticalScrollBar()->value());
    const int block = blockAt(content.y());
    if (block < 0)
        return std::nullopt;
    const QList<Hit> hits = hitsOf(block);
    for (const Hit &hit : hits) {
        if (hit.rect.contains(content))
            return hit;
    }
    return std::nullopt;
}

// Index targets read block.index into the entry's indexes, and Shard reads hit.shard as well. The
// direct-query target only emits a signal, while every other target calls the store.
void ClusterNodeList::activate(const Hit &hit)
{
    const Block block = m_blocks[hit.block];
    const Entry &entry = m_entries[block.node];
    const QString nodeId = entry.node->id;
    switch (hit.target) {
    case Target::Toggle:
        m_store.toggleNodeExpand(nodeId);
        break;
    case Target::Info:
        m_store.showNodeInfo(*entry.node);
        break;
    case Target::IndexName:
        m_store.setIndexFilterFromIndex(entry.indexes[block.index].name);
        break;
    case Target::DirectQuery:
        Q_EMIT openIndexInDirectQuery(entry.indexes[block.index].name);
        break;
    case Target::Metadata:
        m_store.showIndexMetadata(entry.indexes[block.index].name);
        break;
    case Target::Shard: {
        // Copy first: the popup may make the store rebuild this list.
        const boost::json::value record = entry.indexes[block.index].shards[hit.shard].record();
        m_store.showShard(record);
        break;
    }
    }
}

// Scans every block in order. Blocks of other nodes, and index blocks of other index names, are
// skipped. Node heads pass the index check, so Toggle and Info are found with an empty index.
QRect ClusterNodeList::revealTarget(Target target, const QString &nodeId, const QString &index, const QString &shard)
{
    for (int b = 0; b < int(m_blocks.size()); ++b) {
        const Block &block = m_blocks[b];
        const Entry &entry = m_entries[block.node];
        if (entry.node->id != nodeId)
            continue;
        if (block.kind == BlockKind::IndexEntry && entry.indexes[block.index].name != index)
            continue;
        for (const Hit &hit : hitsOf(b)) {
            if (hit.target != target)
                continue;
            if (target == Target::Shard && entry.indexes[block.index].shards[hit.shard].shard() != shard)
                continue;
            QScrollBar *bar = verticalScrollBar();
            // Scrolls only when the target is not fully visible, placing its top a third of the
            // way down. For example, a 300-high viewport and a hit top of 900 give a value of 800.
            // The scroll bar clamps the value to its range.
            if (hit.rect.top() < bar->value() || hit.rect.bottom() > bar->value() + viewport()->height())
                bar->setValue(hit.rect.top() - viewport()->height() / 3);
            // Uses the value after any scroll, so the rectangle matches what is now on screen.
            return hit.rect.translated(0, -bar->value());
        }
    }
    return {};
}

void ClusterNodeList::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const int offset = verticalScrollBar()->value();
    // The dirty rectangle moves into content coordinates, and the painter is shifted the other way
    // so that blocks paint at their content tops.
    const QRect dirty = event->rect().translated(0, offset);
    painter.translate(0, -offset);
    // The dirty top may lie past every block, and the fallback then points at the end, so nothing
    // is painted.
    int first = blockAt(dirty.top());
    if (first < 0) {
        const auto found = std::upper_bound(m_blocks.begin(), m_blocks.end(), dirty.top(),
            [](int y, const Block &block) { return y < block.top; });
        first = int(std::distance(m_blocks.begin(), found));
    }
    for (int b = first; b < int(m_blocks.size()) && m_blocks[b].top <= dirty.bottom(); ++b) {
        const Block &block = m_blocks[b];
        const QRect rect(0, block.top, viewport()->width(), block.height);
        // The region can be a union of separate rectangles (from updateMetricBlocks), so blocks
        // inside its bounding box but outside the region are skipped.
        if (!event->region().intersects(rect.translated(0, -offset)))
            continue; // between two metric blocks a tick repaints
        // Drawn under every block kind of the unassigned group, so the stripe runs unbroken down
        // the group.
        if (m_entries[block.node].node->isUnassignedGroup())
            painter.fillRect(QRect(marginX, block.top, unassignedBar, block.height), errorColor);
        switch (block.kind) {
        case BlockKind::NodeHead:
            paintNodeHead(painter, block, rect);
            break;
        case BlockKind::Metrics:
            paintMetrics(painter, block, rect);
            break;
        case BlockKind::IndexEntry:
            paintIndex(painter, block, rect);
            break;
        }
    }
}

void ClusterNodeList::paintNodeHead(QPainter &painter, const Block &block, const QRect &rect) const
{
    const Entry &entry = m_entries[block.node];
    sparkline::horizontalLine(painter, marginX, rect.right() - marginX, rect.top() + 0.5, borderColor);

    // The block position is recovered by pointer difference, so block must be an element of
    // m_blocks, as paintEvent passes it.
    const QList<Hit> hits = hitsOf(int(&block - m_blocks.data()));
    const QFont base = font();
    const QFont bold = sized(base, 14, true);
    const QFont small = sized(base, 12);
    for (const Hit &hit : hits) {
        const bool hovered = m_hover && *m_hover == hit;
        if (hit.target == Target::Toggle) {
            painter.setPen(hovered ? accentColor : textColor);
            paintedText::draw(painter, hit.rect, Qt::AlignLeft | Qt::AlignVCenter, arrowText(entry.expanded, entry.node->name), bold);
            if (entry.node->master || entry.canBeMaster) {
                const QString word = m_catalogue.t(entry.node->master ? u"cluster.master"_s : u"cluster.possibleMaster"_s);
                // An 18-high badge centred on the toggle row, 10 right of the toggle.
                const QRect badge(hit.rect.right() + 10, hit.rect.center().y() - 9,
                    int(std::ceil(paintedText::width(word, small))) + 14, 18);
                // A master gets a filled accent pill with dark text, and a possible master gets an
                // outlined one with muted text.
                if (entry.node->master) {
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(accentColor);
                    painter.drawRoundedRect(badge, 9, 9);
                    painter.setPen(QColor(0x1e, 0x21, 0x28));
                } else {
                    painter.setBrush(Qt::NoBrush);
                    painter.setPen(QPen(buttonBorder, 1));
                    painter.drawRoundedRect(QRectF(badge).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
                    painter.setPen(mutedColor);
                }
                paintedText::draw(painter, badge, Qt::AlignCenter, word, small);
            }
        } else if (hit.target == Target::Info) {
            QFont link(small);
            link.setUnderline(hovered);
            painter.setPen(accentColor);
            paintedText::draw(painter, hit.rect, Qt::AlignLeft | Qt::AlignVCenter, m_catalogue.t(u"cluster.nodeInfo"_s), link);
        }
    }
}

void ClusterNodeList::paintMetrics(QPainter &painter, const Block &block, const QRect &rect) const
{
    const Entry &entry = m_entries[block.node];
    const QList<StatParam> &params = m_store.statParams();
    const QList<ClusterStore::NodeMetric> &metrics = m_store.nodeMetrics(entry.node->id);
    const QFont base = font();
    // The same texts for every chart; only the sample count differs, and rarely.
    SparklineTexts texts;
    texts.startMonitoring = m_catalogue.t(u"cluster.chartStartMonitoring"_s);
    texts.waiting = m_catalogue.t(u"cluster.chartWaiting"_s);
    texts.older = m_catalogue.t(u"cluster.chartAxisOlder"_s);
    texts.now = m_catalogue.t(u"cluster.chartAxisNow"_s);
    // Starts at -1 so that the first chart always fills texts.samples. Later charts translate it
    // again only when their count differs from the previous one.
    qsizetype samplesCount = -1;
    // Skips any slot whose parameter position is beyond the store's parameter or metric list, so a
    // shorter metric list leaves those slots blank.
    for (qsizetype s = 0; s < m_metricSlots.size(); ++s) {
        if (m_metricParams[s] >= params.size() || m_metricParams[s] >= metrics.size())
            continue;
        const StatParam &param = params[m_metricParams[s]];
        const QRect slot = m_metricSlots[s].translated(0, rect.top());
        const boost::json::value &value = metrics[m_metricParams[s]].value;
        if (param.isGraphic()) {
            SparklineData data;
            data.metricName = param.name;
            data.currentValue = value;
            data.points = metrics[m_metricParams[s]].series;
            data.min = param.min;
            data.max = param.max;
            data.color = param.color.value_or(QString());
            // The chart receives whether monitoring was started, and SparklineTexts has separate
            // texts for that case.
            data.active = m_store.monitoringWasStarted();
            const qsizetype count = sparkline::samples(data.points).size();
            if (count != samplesCount) {
                samplesCount = count;
                texts.samples = m_catalogue.t(u"cluster.chartSamples"_s, MessageParams { { "count", count } });
            }
            sparkline::paintBox(painter, slot.topLeft(), data, texts);
            continue;
        }
        // Non-graphic parameters get a framed card with the label, the formatted last value and a
        // caption.
        painter.setPen(QPen(borderColor, 1));
        painter.setBrush(surfaceColor);
        painter.drawRoundedRect(QRectF(slot).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        const QRect line(slot.left() + 8, slot.top() + 6, slot.width() - 16, 20);
        const QFont small = sized(base, 12);
        const QFont bold = sized(base, 14, true);
        const QString label = param.name + u':';
        const QString shown = formatMetricValue(value, param.name);
        const int valueWidth = int(std::ceil(paintedText::width(shown, bold)));
        painter.setPen(mutedColor);
        // The label area stops 6 short of the right-aligned value, so the elided label never runs
        // under it.
        const QRect labelRect = line.adjusted(0, 0, -(valueWidth + 6), 0);
        paintedText::draw(painter, labelRect, Qt::AlignLeft | Qt::AlignVCenter, label, small, Qt::ElideMiddle);
        painter.setPen(textColor);
        paintedText::draw(painter, line, Qt::AlignRight | Qt::AlignVCenter, shown, bold);
        painter.setPen(mutedColor);
        paintedText::draw(painter, QRect(line.left(), line.bottom() + 2, line.width(), 16), Qt::AlignLeft | Qt::AlignVCenter,
            m_catalogue.t(u"cluster.lastValue"_s), sized(base, 11));
    }
}

void ClusterNodeList::paintIndex(QPainter &painter, const Block &block, const QRect &rect) const
{
    const Entry &entry = m_entries[block.node];
    const IndexShards &index = entry.indexes[block.index];
    const QList<Hit> hits = hitsOf(int(&block - m_blocks.data()));
    const QFont base = font();
    const QFont bold = sized(base, 13, true);
    const QFont small = sized(base, 12);
    // The separator between indexes is indented to the index column and drawn at a half pixel so
    // it stays one pixel sharp.
    sparkline::horizontalLine(painter, marginX + indent, rect.right() - marginX, rect.top() + 0.5, secondSurface);
    for (const Hit &hit : hits) {
        const bool hovered = m_hover && *m_hover == hit;
        switch (hit.target) {
        case Target::IndexName: {
            QFont link(bold);
            link.setUnderline(hovered);
            painter.setFont(link);
            painter.setPen(brandColor);
            // The name is elided to the hit width that hitsOf capped, so long names stay inside
            // their clickable area.
            painter.drawText(hit.rect, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(link).elidedText(index.name, Qt::ElideMiddle, hit.rect.width()));
            break;
        }
        case Target::DirectQuery:
        case Target::Metadata: {
            QFont link(small);
            link.setUnderline(hovered);
            painter.setFont(link);
            painter.setPen(accentColor);
            painter.drawText(hit.rect, Qt::AlignLeft | Qt::AlignVCenter,
                m_catalogue.t(hit.target == Target::DirectQuery ? u"cluster.openInDirect"_s : u"cluster.indexMetadata"_s));
            break;
        }
        case Target::Shard: {
            const ShardCopy &copy = index.shards[hit.shard];
            // Unassigned is checked first, so an unassigned copy is red even when primary. A
            // primary copy otherwise gets the accent colour and a 1.5 pen.
            const QColor border = copy.unassigned ? errorColor : copy.primary ? accentColor : buttonBorder;
            painter.setPen(QPen(border, copy.primary ? 1.5 : 1));
            painter.setBrush(hovered ? secondSurface : surfaceColor);
            painter.drawRoundedRect(QRectF(hit.rect).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
            painter.setFont(small);
            painter.setPen(copy.unassigned ? errorColor : textColor);
            painter.drawText(hit.rect, Qt::AlignCenter, copy.shard());
            break;
        }
        default:
            break;
        }
    }
}

void ClusterNodeList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A width change alters the wrapping and so every height. A height change only alters the
    // scroll range.
    if (viewport()->width() != m_layoutWidth)
        relayout();
    else
        updateScrollBar();
}

void ClusterNodeList::mouseMoveEvent(QMouseEvent *event)
{
    const std::optional<Hit> hit = hitAt(event->position().toPoint());
    // Hits compare by target, block and shard, not by rectangle, so moving within one target
    // causes no repaint.
    if (hit != m_hover) {
        m_hover = hit;
        viewport()->setCursor(hit ? Qt::PointingHandCursor : Qt::ArrowCursor);
        viewport()->update();
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void ClusterNodeList::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = hitAt(event->position().toPoint());
    QAbstractScrollArea::mousePressEvent(event);
}

void ClusterNodeList::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_pressed) {
        const std::optional<Hit> hit = hitAt(event->position().toPoint());
        // The press is cleared whether or not the release matches, so a drag off a target and back
        // later activates nothing.
        const std::optional<Hit> pressed = std::exchange(m_pressed, std::nullopt);
        if (hit && *hit == *pressed) {
            // Returns without the base handler once the click is consumed.
            activate(*hit);
            return;
        }
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void ClusterNodeList::leaveEvent(QEvent *event)
{
    if (m_hover) {
        m_hover.reset();
        viewport()->update();
    }
    QAbstractScrollArea::leaveEvent(event);
}

void ClusterNodeList::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    // A font change alters the digit width and every text measurement that heights and hits use.
    if (event->type() == QEvent::FontChange)
        relayout();
}

} // namespace kvn
