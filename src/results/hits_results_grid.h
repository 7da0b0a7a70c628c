#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <boost/json/value.hpp>

#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <qcoro/qcorotask.h>

#include "results/results_services.h"

class QPropertyAnimation;
class QTimer;

namespace kvn {

class CopiedMark;
class HitGridItem;

// Where the compare buttons of the grid stand: the position and slot last put into compare,
// "set" for 2000 ms after it was stored, "ready" once both slots hold a document.
struct CompareMark
{
    enum class Phase : quint8 { Set, Ready };
    int position = -1;
    HitCompareSlot slot = HitCompareSlot::A;
    Phase phase = Phase::Set;
};

// The hits as collapsible JSON trees in 1 to 3 columns. Only the items in view exist as widgets;
// the others are rows of known height, so 10,000 hits cost 10,000 numbers, not widget trees.
class HitsResultsGrid final : public QAbstractScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HitsResultsGrid)

public:
    // Builds the widget that shows one hit's JSON, with a fixed height that follows its content.
    using BodyFactory = std::function<QWidget *(std::shared_ptr<const boost::json::value> hit, QWidget *parent)>;

    HitsResultsGrid(ResultsServices services, BodyFactory bodyFactory, QWidget *parent = nullptr);
    ~HitsResultsGrid() override;

    void setHits(std::shared_ptr<const boost::json::value> hits);
    void setColumns(int columns);
    void setCollapsed(const QSet<int> &collapsed);
    void setBusy(bool busy);

    int hitCount() const;
    int columns() const { return m_columns; }
    // Positions whose item exists as a widget right now.
    QList<int> livePositions() const;
    HitGridItem *item(int position) const { return m_items.value(position); }
    // Top of the item's header in content coordinates.
    int itemTop(int position);
    const std::optional<CompareMark> &compareMark() const { return m_compareMark; }

    // The nearest expanded item before or after `position`; nothing when there is none.
    std::optional<int> neighbourExpanded(int position, int step) const;
    // Scrolls the item's header to 8 px below the top edge and focuses its body.
    void moveTo(int position, bool animated = true);

Q_SIGNALS:
    void toggleCollapsedRequested(int position);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class HitGridItem;

    const boost::json::value *hitAt(int position) const;
    void invalidateLayout();
    void ensureLayout();
    int itemHeight(int position) const;
    int columnWidth() const;
    void updateScrollRange();
    void placeItems();
    HitGridItem *makeItem(int position);
    void measured(int position, int bodyHeight);
    void estimateLater(std::size_t from);
    static QCoro::Task<std::vector<int>> estimatedBodyHeights(
        std::shared_ptr<const boost::json::value> hits, std::size_t from);
    void settleOn(int position);
    void applyEstimates(std::size_t from, const std::vector<int> &heights);
    void onHeaderClicked(int position);
    void copyHit(int position);
    void compareHit(int position, HitCompareSlot slot);
    void refreshItemTexts();

    ResultsServices m_services;
    BodyFactory m_bodyFactory;
    std::shared_ptr<const boost::json::value> m_hits;
    int m_columns = 1;
    QSet<int> m_collapsed;
    bool m_busy = false;

    // Estimated or measured body height per hit; row tops as prefix sums, rebuilt when dirty.
    std::vector<int> m_bodyHeights;
    std::vector<bool> m_measured; // the body was laid out: its height is no estimate
    int m_estimatesGeneration = 0;
    std::vector<int> m_rowTops;
    bool m_layoutDirty = true;
    int m_lineHeight = 18;

    QHash<int, HitGridItem *> m_items;
    int m_focusAfterExpand = -1;
    int m_pendingMove = -1;

    std::optional<CompareMark> m_compareMark;
    QTimer *m_compareTimer;
    CopiedMark *m_copied;
    QPropertyAnimation *m_scrollAnimation;
};

} // namespace kvn
