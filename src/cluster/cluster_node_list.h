#pragma once

#include <optional>

#include <QAbstractScrollArea>
#include <QList>
#include <QRect>
#include <QString>

#include "cluster/cluster_layout.h"

namespace kvn {

class Catalogue;
class ClusterStore;

// The node list of the Cluster tab: every visible node with its badges, metrics and (when
// expanded) its indexes and shard copies, painted in one scroll area. Only the blocks in view are
// painted, so a node with thousands of shard copies creates no widgets at all.
class ClusterNodeList final : public QAbstractScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClusterNodeList)

public:
    enum class Target { Toggle, Info, IndexName, DirectQuery, Metadata, Shard };

    ClusterNodeList(ClusterStore &store, const Catalogue &catalogue, QWidget *parent = nullptr);
    ~ClusterNodeList() override;

    // Whether indexes offer the "Direct query" link.
    void setDirectQueryAvailable(bool available);
    // Re-reads nodes, filter, expansion and parameters from the store.
    void rebuild();

    int contentHeight() const { return m_contentHeight; }
    int blockCount() const { return int(m_blocks.size()); }
    // Scrolls the target into view and gives its rectangle in viewport coordinates (empty when
    // there is none). For keyboard users' and tests' sake the list can be driven by name.
    QRect revealTarget(Target target, const QString &nodeId, const QString &index = {}, const QString &shard = {});

Q_SIGNALS:
    void openIndexInDirectQuery(const QString &index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    enum class BlockKind { NodeHead, Metrics, IndexEntry };
    struct Block
    {
        BlockKind kind;
        int node = 0;
        int index = -1;
        int top = 0;
        int height = 0;
    };
    struct Entry
    {
        const ClusterNode *node = nullptr;
        QList<IndexShards> indexes;
        bool expanded = false;
        bool canBeMaster = false;
    };
    struct Hit
    {
        Target target;
        int block = -1;
        int shard = -1;
        QRect rect; // content coordinates
        friend bool operator==(const Hit &a, const Hit &b)
        {
            return a.target == b.target && a.block == b.block && a.shard == b.shard;
        }
    };

    void relayout();
    void updateScrollBar();
    void updateMetricBlocks();
    int blockAt(int contentY) const;
    QList<Hit> hitsOf(int block) const;
    std::optional<Hit> hitAt(QPoint viewportPos) const;
    void activate(const Hit &hit);
    QList<QRect> shardRects(const IndexShards &index, int top) const;
    int indexHeight(const IndexShards &index) const;
    int shardWidth(const ShardCopy &copy) const;
    void layoutMetricSlots();

    void paintNodeHead(QPainter &painter, const Block &block, const QRect &rect) const;
    void paintMetrics(QPainter &painter, const Block &block, const QRect &rect) const;
    void paintIndex(QPainter &painter, const Block &block, const QRect &rect) const;

    ClusterStore &m_store;
    const Catalogue &m_catalogue;
    bool m_directQueryAvailable = false;
    QList<Entry> m_entries;
    QList<Block> m_blocks;
    QList<QRect> m_metricSlots; // relative to the metrics block, one per shown parameter
    QList<int> m_metricParams; // position in statParams of each slot
    int m_metricsHeight = 0;
    int m_contentHeight = 0;
    int m_layoutWidth = 0;
    int m_digitWidth = 8; // of the shard buttons' font
    std::optional<Hit> m_hover;
    std::optional<Hit> m_pressed;
};

} // namespace kvn
