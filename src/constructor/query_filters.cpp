/*
 * Builds the filter block of the constructor form: a toolbar with add, clear and a mapping-loading
 * note above a container of FilterRow widgets, one per part of the store's query. The store drives
 * it: partsChanged and mappingChanged both reach syncRows, which trims or grows the row list to
 * the part count and then resyncs every row. Which row's suggestion list is open lives only in
 * m_openRow, an index into m_rows, and openSuggestionsOf pushes it to each row. An
 * application-wide event filter refits the rows when a scroll area's child holding this block is
 * resized, and closes the open list on a press outside the rows and the list.
 */
#include "constructor/query_filters.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <limits>

#include "constructor/cluster_data_store.h"
#include "constructor/constructor_store.h"
#include "constructor/field_hint_list.h"
#include "constructor/filter_row.h"
#include "i18n/catalogue.h"
#include "platform/platform_context.h"
#include "widgets/breakpoints.h"
#include "widgets/style_class.h"
#include "widgets/tab_order.h"
#include "widgets/view_task.h"
#include "widgets/window_width_watcher.h"

using namespace Qt::StringLiterals;

namespace kvn {

QueryFilters::QueryFilters(ConstructorStore &store, ClusterDataStore &clusterData, PlatformAdapter &platform,
    const Catalogue &catalogue, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_clusterData(clusterData)
    , m_platform(platform)
    , m_catalogue(catalogue)
{
    setObjectName(u"query-filters"_s);

    m_add = new QPushButton(this);
    m_add->setObjectName(u"add-filter"_s);
    m_clear = new QPushButton(this);
    m_clear->setObjectName(u"clear-filters"_s);
    m_loading = new QLabel(this);
    m_loading->setObjectName(u"mapping-loading"_s);
    setStyleClass(m_loading, u"muted"_s);
    auto *toolbar = new QHBoxLayout;
    toolbar->setSpacing(8);
    toolbar->addWidget(m_add);
    toolbar->addWidget(m_clear);
    toolbar->addWidget(m_loading);
    toolbar->addStretch(1);

    m_container = new QWidget(this);
    m_container->setObjectName(u"filters-container"_s);
    m_rowsLayout = new QVBoxLayout(m_container);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(6);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addLayout(toolbar);
    layout->addWidget(m_container);

    connect(m_add, &QPushButton::clicked, this, [this] { m_store.addFilter(); });
    connect(m_clear, &QPushButton::clicked, this, &QueryFilters::clearAll);
    connect(&m_store, &ConstructorStore::partsChanged, this, &QueryFilters::syncRows);
    connect(&m_clusterData, &ClusterDataStore::mappingChanged, this, [this] {
        m_loading->setVisible(m_clusterData.loadingMapping());
        syncRows();
    });
    connect(&m_catalogue, &Catalogue::languageChanged, this, &QueryFilters::retranslate);
    // Installed on the whole application so that presses anywhere, including on a suggestion list
    // floating outside the rows, reach eventFilter; the destructor removes it.
    qApp->installEventFilter(this);
    m_width = new WindowWidthWatcher(this);
    connect(m_width, &WindowWidthWatcher::widthChanged, this, &QueryFilters::fitRows);

    // The connections above only cover later changes; these calls show the state present now.
    m_loading->setVisible(m_clusterData.loadingMapping());
    retranslate();
    syncRows();
}

QueryFilters::~QueryFilters()
{
    // Skipped when no application object exists any more.
    if (qApp)
        qApp->removeEventFilter(this);
}

void QueryFilters::syncRows()
{
    const qsizetype count = m_store.query().parts.size();
    // A row may be removed from within its own remove button's click.
    while (m_rows.size() > count) {
        FilterRow *row = m_rows.takeLast();
        // Hidden and taken out of the layout at once, so it stops showing and taking space before
        // the deferred delete runs.
        row->hide();
        m_rowsLayout->removeWidget(row);
        row->deleteLater();
    }
    while (m_rows.size() < count) {
        // Rows are only appended or taken from the end, so each row's position stays equal to its
        // index in m_rows.
        auto *row = new FilterRow(int(m_rows.size()), m_store, m_clusterData, *this, m_catalogue, m_container);
        // Wrapping is set before the row enters the layout, so it is first laid out in its final
        // shape.
        row->setWrapped(rowWraps(row));
        m_rowsLayout->addWidget(row);
        keepTabOrderInPlace(row);
        m_rows.append(row);
    }
    // An open list on a removed row is forgotten: with row 2 open and the parts dropping from 3 to
    // 2, it resets.
    if (m_openRow && *m_openRow >= count)
        m_openRow.reset();
    // Every row, new or kept, is synced again, since the part it shows may have changed in place.
    for (FilterRow *row : std::as_const(m_rows)) {
        row->setSuggestionsOpen(m_openRow == row->position());
        row->sync();
    }
    // With zero parts only the toolbar shows.
    m_container->setVisible(count > 0);
    fitRows();
}

bool QueryFilters::rowsWrapped() const
{
    // The window width from the watcher decides this, not this widget's own width.
    return formWraps(m_width->width());
}

bool QueryFilters::rowWraps(const FilterRow *row) const
{
    // A row wraps when the whole form does, or when its one-line width exceeds what the viewport
    // can show.
    return rowsWrapped() || row->lineWidth() > availableWidth();
}

int QueryFilters::availableWidth() const
{
    // Our own width follows the widest row, so ask the page's viewport what it can show.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(w);
        // Only a scroll area whose content widget holds the container counts; other ancestors are
        // skipped.
        if (!area || !area->widget() || !area->widget()->isAncestorOf(m_container))
            continue;
        const int left = m_container->mapTo(area->widget(), QPoint(0, 0)).x();
        // The container's left offset is taken off both sides: a viewport 800 wide with the
        // container 16 in leaves 768.
        return area->viewport()->width() - 2 * left;
    }
    // With no enclosing scroll area no width limit applies, so only rowsWrapped() can wrap a row.
    return std::numeric_limits<int>::max();
}

void QueryFilters::fitRows()
{
    for (FilterRow *row : std::as_const(m_rows))
        row->setWrapped(rowWraps(row));
}

void QueryFilters::openSuggestionsOf(std::optional<int> position)
{
    // Same position: nothing to push to the rows.
    if (m_openRow == position)
        return;
    m_openRow = position;
    // nullopt closes every list; a position past the last row opens none.
    for (FilterRow *row : std::as_const(m_rows))
        row->setSuggestionsOpen(m_openRow == row->position());
}

void QueryFilters::clearAll()
{
    // Nothing to clear, so no confirmation is asked.
    if (m_store.query().parts.isEmpty())
        return;
    // The store is cleared only if the confirmation comes back yes; the rows then follow through
    // partsChanged.
    startViewTask(this, m_platform.confirm(m_catalogue.t(u"constructor.confirmClearFilters"_s)),
        [this](bool yes) {
            if (yes)
                m_store.clearFilters();
        });
}

bool QueryFilters::eventFilter(QObject *watched, QEvent *event)
{
    // The watched widget is a direct child of a scroll area, such as its viewport; its resize
    // changes what availableWidth() reports.
    if (event->type() == QEvent::Resize && !m_rows.isEmpty()) {
        const auto *widget = qobject_cast<const QWidget *>(watched);
        if (widget && widget->parentWidget() && qobject_cast<QScrollArea *>(widget->parentWidget())
            && widget->isAncestorOf(this))
            fitRows();
    }
    if (event->type() == QEvent::MouseButtonPress && m_openRow) {
        const auto *widget = qobject_cast<const QWidget *>(watched);
        // A press delivered to a top-level window is narrowed to the child under the cursor, so
        // the tests below see the real target.
        if (widget && widget->isWindow()) {
            if (const QWidget *child = widget->childAt(static_cast<QMouseEvent *>(event)->position().toPoint()))
                widget = child;
        }
        // The open list floats outside the rows; a press on it picks.
        const QWidget *list = *m_openRow < m_rows.size() ? m_rows.at(*m_openRow)->suggestionList() : nullptr;
        const bool onList = list && (widget == list || list->isAncestorOf(widget));
        // A press inside the rows container or on the open list keeps it open; any other closes
        // it.
        if (widget && widget != m_container && !m_container->isAncestorOf(widget) && !onList)
            openSuggestionsOf(std::nullopt);
    }
    // The event is always passed on; this filter only watches.
    return QWidget::eventFilter(watched, event);
}

void QueryFilters::retranslate()
{
    const Catalogue &c = m_catalogue;
    m_add->setText(c.t(u"constructor.addFilter"_s));
    m_clear->setText(c.t(u"constructor.clearFilters"_s));
    m_loading->setText(c.t(u"constructor.loadingMapping"_s));
    for (FilterRow *row : std::as_const(m_rows))
        row->retranslate();
    // Translated texts change row widths, so wrapping is checked again.
    fitRows();
}

} // namespace kvn
