/*
 * Shows one search answer: a meta line with the count, the time and the tools, a transfer row
 * while the response arrives, then an error, a grid of hit cards, a hits table or the whole
 * response as a JSON tree. The setters for the hits, the full data and the error feed
 * ResultsViewState through inputsChanged. refresh then redoes the view choice, the meta line and
 * the body from that state. Body widgets are created when shown and deleted when not. The stored
 * view is read once in the background at construction, and each pick writes it back without
 * waiting; while busy, each shown panel is dimmed and shielded from the pointer.
 */
#include "results/results_viewer.h"

#include <algorithm>

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include "i18n/catalogue.h"
#include "platform/http_transfer.h"
#include "platform/platform_context.h"
#include "platform/storage_keys.h"
#include "results/hits_results_table.h"
#include "results/results_json_view.h"
#include "json/json.h"
#include "widgets/breakpoints.h"
#include "widgets/link_button.h"
#include "widgets/style_class.h"
#include "widgets/view_task.h"
#include "widgets/window_width_watcher.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

constexpr qreal busyOpacity = 0.55;
// The order of the view buttons in the switcher.
const QList<ResultsView> allViews { ResultsView::Hits, ResultsView::Table, ResultsView::Documents, ResultsView::Full };

QString viewLabelKey(ResultsView view)
{
    switch (view) {
    case ResultsView::Hits:
        return u"constructor.showViewHits"_s;
    case ResultsView::Table:
        return u"constructor.showViewTable"_s;
    case ResultsView::Documents:
        return u"constructor.showViewDocuments"_s;
    case ResultsView::Full:
        return u"constructor.showViewFull"_s;
    }
    // Reached only for a value outside the enum.
    return {};
}

// Lies over a busy panel and takes every pointer event, so nothing under it reacts.
class BusyShield final : public QWidget
{
public:
    explicit BusyShield(QWidget *panel)
        : QWidget(panel)
    {
        // setPanelBusy finds the shield again by this name to delete it.
        setObjectName(u"kvn-results-busy-shield"_s);
        setAttribute(Qt::WA_NoSystemBackground);
        setMouseTracking(true);
        setGeometry(panel->rect());
        // Watching the panel lets the shield follow its size and stay on top of children added
        // later.
        panel->installEventFilter(this);
        raise();
        show();
    }

protected:
    // Pointer, wheel, context-menu and tooltip events are accepted and stopped here, so they never
    // reach the panel below; other events, painting included, take the usual path.
    bool event(QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::ToolTip:
            event->accept();
            return true;
        default:
            return QWidget::event(event);
        }
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A child added later would be stacked above the shield, so it is raised again, and its
        // geometry follows the panel's size.
        if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) {
            setGeometry(parentWidget()->rect());
            raise();
        }
        // Returning false leaves the panel's own handling of these events unchanged.
        return false;
    }
};

// A busy panel is drawn at 55 % and ignores the pointer.
void setPanelBusy(QWidget *panel, bool busy)
{
    // The kvnBusy property makes a call with the state already set do nothing, so the effect and
    // the shield are added once and removed once.
    if (!panel || panel->property("kvnBusy").toBool() == busy)
        return;
    panel->setProperty("kvnBusy", busy);
    if (busy) {
        // Parented to the panel; replacing the effect with null in the else branch removes it.
        auto *effect = new QGraphicsOpacityEffect(panel);
        effect->setOpacity(busyOpacity);
        panel->setGraphicsEffect(effect);
        // Owned by the panel and found again by its object name.
        new BusyShield(panel);
    } else {
        panel->setGraphicsEffect(nullptr);
        // Only a direct child with the shield's name is looked up; when none is found, null is
        // deleted, which does nothing.
        delete panel->findChild<QWidget *>(u"kvn-results-busy-shield"_s, Qt::FindDirectChildrenOnly);
    }
}

// The line above the results stays one line while all it shows fits the viewer's width; past
// that, the tools (collapse, expand, the column choice) move to a line of their own below it,
// so a long translation never makes the page wider than the window.
class MetaLines final : public QObject
{
public:
    // `spill` follows `lead` on the first line; `tools` follow `spill`.
    MetaLines(QWidget *meta, QHBoxLayout *first, QWidget *lead, QWidget *spill, QList<QWidget *> tools)
        : QObject(meta)
        , m_meta(meta)
        , m_first(first)
        , m_lead(lead)
        , m_spill(spill)
        , m_tools(std::move(tools))
    {
        // The given first line and two extra lines are stacked; fit moves the spill and the tools
        // among them.
        auto *lines = new QVBoxLayout(meta);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(6);
        lines->addLayout(first);
        for (QHBoxLayout *&line : m_more) {
            line = new QHBoxLayout;
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(first->spacing());
            // The stretch is added first, so items inserted at index 0 or 1 stay to its left.
            line->addStretch(1);
            lines->addLayout(line);
        }
        // The row takes the width it is offered instead of asking for the width of one line.
        meta->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // Each resize and layout request of the meta widget runs fit again.
        meta->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_meta && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
            fit();
        return QObject::eventFilter(watched, event);
    }

private:
    // Where the spilled item and the tools go when one line is too narrow: the tools first, then
    // the spilled item too, then each on a line of its own.
    enum class Wrap { None, Tools, Spill, SpillApart };

    // Sums the size hints of the shown items plus the first line's spacing between them; e.g.
    // widths 80, 40 and 120 with spacing 10 need 260.
    int widthOf(const QList<QWidget *> &items) const
    {
        int needed = 0;
        int shown = 0;
        for (QWidget *item : items) {
            if (item->isHidden())
                continue;
            needed += item->sizeHint().width();
            ++shown;
        }
        return needed + std::max(0, shown - 1) * m_first->spacing();
    }

    void fit()
    {
        const int width = m_meta->width();
        // Every direct child of the meta widget; widthOf skips the hidden ones. firstAlone is what
        // stays on the first line once the spill and the tools have moved away.
        const QList<QWidget *> all = m_meta->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        QList<QWidget *> firstAlone;
        for (QWidget *item : all) {
            if (item != m_spill && !m_tools.contains(item))
                firstAlone.append(item);
        }
        Wrap wrap = Wrap::None;
        // The tools move down first when the whole line does not fit. If the first line is still
        // too wide with the spill, the spill moves too: beside the tools when the two fit on one
        // line, else each on its own line.
        if (widthOf(all) > width) {
            wrap = Wrap::Tools;
            if (widthOf(firstAlone + QList<QWidget *> { m_spill }) > width)
                wrap = widthOf(m_tools + QList<QWidget *> { m_spill }) > width ? Wrap::SpillApart : Wrap::Spill;
        }
        // Widgets move only when the wrap changes, so the layout request that moving them causes
        // ends in no further change.
        if (wrap == m_wrap)
            return;
        m_wrap = wrap;
        // The spill and the tools are taken out of every line before they are placed again, so
        // none sits in two lines.
        for (QWidget *item : m_tools + QList<QWidget *> { m_spill }) {
            m_first->removeWidget(item);
            for (QHBoxLayout *line : m_more)
                line->removeWidget(item);
        }
        // Insertion on the first line starts right after the lead item.
        int at = m_first->indexOf(m_lead) + 1;
        if (wrap == Wrap::None || wrap == Wrap::Tools)
            m_first->insertWidget(at++, m_spill);
        else
            m_more[0]->insertWidget(0, m_spill);
        // E.g. Tools: spill after the lead, tools from index 0 of the second line; Spill: spill at
        // index 0 of the second line, tools from index 1; SpillApart: tools from index 0 of the
        // third line.
        QHBoxLayout *toolsLine = wrap == Wrap::None ? m_first : wrap == Wrap::SpillApart ? m_more[1] : m_more[0];
        int toolAt = wrap == Wrap::None ? at : wrap == Wrap::Spill ? 1 : 0;
        for (QWidget *tool : std::as_const(m_tools))
            toolsLine->insertWidget(toolAt++, tool);
    }

    QWidget *m_meta;
    QHBoxLayout *m_first;
    QHBoxLayout *m_more[2] = {};
    QWidget *m_lead;
    QWidget *m_spill;
    QList<QWidget *> m_tools;
    Wrap m_wrap = Wrap::None;
};

} // namespace

ResultsViewer::ResultsViewer(ResultsServices services, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_meta(new QWidget(this))
    , m_resultsLabel(new QLabel(m_meta))
    , m_timeLabel(new QLabel(m_meta))
    , m_collapseAllLink(linkButton(u"kvn-results-collapse-all"_s, m_meta))
    , m_expandAllLink(linkButton(u"kvn-results-expand-all"_s, m_meta))
    , m_columnSwitcher(new QWidget(m_meta))
    , m_columnsLabel(new QLabel(m_columnSwitcher))
    , m_viewSwitcher(new QWidget(m_meta))
    , m_showLabel(new QLabel(m_viewSwitcher))
    , m_viewSelect(new QComboBox(m_viewSwitcher))
    , m_metaLayout(new QHBoxLayout)
    , m_transferRow(new QWidget(this))
    , m_transferLabel(new QLabel(m_transferRow))
    , m_cancel(linkButton(u"kvn-results-cancel"_s, m_transferRow))
    , m_error(new QLabel(this))
    , m_hint(new QLabel(this))
    , m_noResults(new QLabel(this))
    , m_width(new WindowWidthWatcher(this))
{
    setObjectName(u"kvn-results-viewer"_s);
    m_meta->setObjectName(u"kvn-results-meta"_s);
    m_resultsLabel->setObjectName(u"kvn-results-count"_s);
    m_timeLabel->setObjectName(u"kvn-results-time"_s);
    setStyleClass(m_timeLabel, u"muted"_s);
    m_columnSwitcher->setObjectName(u"kvn-results-columns"_s);
    m_viewSwitcher->setObjectName(u"kvn-results-view-switcher"_s);
    m_viewSelect->setObjectName(u"kvn-results-view-select"_s);
    m_error->setObjectName(u"kvn-results-error"_s);
    setStyleClass(m_error, u"error"_s);
    m_error->setWordWrap(true);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_hint->setObjectName(u"kvn-results-hint"_s);
    setStyleClass(m_hint, u"muted"_s);
    // Longer in some languages than a narrow window is wide.
    m_hint->setWordWrap(true);
    m_noResults->setObjectName(u"kvn-results-empty"_s);
    m_noResults->setFrameShape(QFrame::StyledPanel);
    m_noResults->setAlignment(Qt::AlignCenter);
    m_noResults->setMinimumHeight(60);

    auto *columnsLayout = new QHBoxLayout(m_columnSwitcher);
    columnsLayout->setContentsMargins(0, 0, 0, 0);
    columnsLayout->setSpacing(4);
    columnsLayout->addWidget(m_columnsLabel);

    auto *viewLayout = new QHBoxLayout(m_viewSwitcher);
    viewLayout->setContentsMargins(0, 0, 0, 0);
    viewLayout->setSpacing(4);
    viewLayout->addWidget(m_showLabel);
    viewLayout->addWidget(m_viewSelect);
    // One checkable button per view, all made now; refreshMeta shows only the enabled ones, and
    // none in a narrow window, where the combo box takes over.
    for (ResultsView view : allViews) {
        auto *button = new QPushButton(m_viewSwitcher);
        button->setObjectName(u"kvn-results-view-"_s + resultsViewName(view));
        button->setCheckable(true);
        // The view is stored on the button so refreshMeta and retranslate can read it back.
        button->setProperty("kvnView", int(view));
        connect(button, &QPushButton::clicked, this, [this, view] { pickView(view); });
        viewLayout->addWidget(button);
        m_viewButtons.append(button);
    }
    // The combo items carry the view names as data, turned back into views here.
    connect(m_viewSelect, &QComboBox::activated, this, [this](int index) {
        pickView(normalizeResultsView(m_viewSelect->itemData(index).toString()));
    });

    m_metaLayout->setContentsMargins(0, 0, 0, 0);
    m_metaLayout->setSpacing(10);
    m_metaLayout->addWidget(m_resultsLabel);
    m_metaLayout->addWidget(m_timeLabel);
    m_metaLayout->addWidget(m_collapseAllLink);
    m_metaLayout->addWidget(m_expandAllLink);
    m_metaLayout->addWidget(m_columnSwitcher);
    // refreshMeta swaps the weights of this stretch and the one after the switcher to move the
    // switcher right or left.
    m_metaLayout->addStretch(1);
    m_metaLayout->addWidget(m_viewSwitcher);
    m_metaLayout->addStretch(0);
    // MetaLines gives the meta widget its vertical layout with m_metaLayout as the first line; the
    // time label is the item that spills, and the collapse, expand and column controls are the
    // tools.
    new MetaLines(
        m_meta, m_metaLayout, m_resultsLabel, m_timeLabel, { m_collapseAllLink, m_expandAllLink, m_columnSwitcher });

    // A link with no callback does nothing, and refreshMeta hides it.
    connect(m_collapseAllLink, &QPushButton::clicked, this, [this] {
        if (m_collapseAll)
            m_collapseAll();
    });
    connect(m_expandAllLink, &QPushButton::clicked, this, [this] {
        if (m_expandAll)
            m_expandAll();
    });

    m_bodyLayout = new QVBoxLayout(this);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(8);
    m_transferRow->setObjectName(u"kvn-results-transfer"_s);
    m_transferLabel->setObjectName(u"kvn-results-transfer-text"_s);
    setStyleClass(m_transferLabel, u"muted"_s);
    auto *transferLayout = new QHBoxLayout(m_transferRow);
    transferLayout->setContentsMargins(0, 0, 0, 0);
    transferLayout->setSpacing(10);
    transferLayout->addWidget(m_transferLabel);
    transferLayout->addWidget(m_cancel);
    transferLayout->addStretch(1);
    m_transferRow->hide();
    // Cancel aborts the current transfer; the row is updated through abortRequested.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_transfer)
            m_transfer->abort();
    });

    m_bodyLayout->addWidget(m_meta);
    m_bodyLayout->addWidget(m_transferRow);
    m_bodyLayout->addWidget(m_error);
    m_bodyLayout->addWidget(m_hint);
    m_bodyLayout->addWidget(m_noResults);
    // Grid, table and full box are inserted before m_noResults later, so this stretch stays last.
    m_bodyLayout->addStretch(0);

    connect(&services.catalogue, &Catalogue::languageChanged, this, &ResultsViewer::retranslate);
    // With a column preference, a width change recomputes the allowed columns; without one, the
    // meta line is redone only when the width crosses the drop-down threshold.
    connect(m_width, &WindowWidthWatcher::widthChanged, this, [this](int width) {
        if (m_columnsPreference)
            setColumnsLayout(useResultsColumnsLayout(width, *m_columnsPreference));
        else if ((width <= resultsSwitcherDropDownMaxWidth) != m_compactSwitcher)
            refreshMeta();
    });
    // Column buttons follow the default layout until a preference arrives; the stored view is read
    // in the background and refresh runs again once it is in.
    rebuildColumnSwitcher();
    retranslate();
    refresh();
    startViewTask(this, loadPreference());
}

ResultsViewer::~ResultsViewer() = default;

QCoro::Task<> ResultsViewer::loadPreference()
{
    // The viewer may be deleted while the read waits; self is then null and nothing else is
    // touched.
    QPointer<ResultsViewer> self(this);
    StorageAdapter &storage = m_services.storage;
    boost::json::value stored;
    // On failure stored stays null, which normalizes to hits.
    try {
        stored = co_await storage.get(StorageKeys::resultsView);
    } catch (const std::exception &) {
        // An unreadable preference is no preference.
    }
    if (!self)
        co_return;
    // Resolves against the inputs already set; refresh shows the result and the signal tells
    // listeners the preference is in.
    m_state.preferenceRead(normalizeResultsView(stored));
    refresh();
    Q_EMIT preferenceLoadedChanged();
}

void ResultsViewer::pickView(ResultsView view)
{
    // The pick shows at once; storing it follows in the background.
    m_state.pick(view);
    refresh();
    StorageAdapter &storage = m_services.storage;
    // Storage and name are passed as parameters rather than captured, so they live in the
    // coroutine's frame and not in a lambda that ends when pickView returns.
    auto write = [](StorageAdapter &storage, QString name) -> QCoro::Task<> {
        try {
            co_await storage.set(StorageKeys::resultsView, boost::json::value(toJsonString(name)));
        } catch (const std::exception &) {
            // The choice holds for this run.
        }
    };
    startViewTask(this, write(storage, resultsViewName(view)));
}

bool ResultsViewer::hitsIsList() const
{
    // A null pointer or a value that is not an array is no list, and hitCount gives 0 for it.
    return m_hits && m_hits->is_array();
}

qsizetype ResultsViewer::hitCount() const
{
    return hitsIsList() ? qsizetype(m_hits->get_array().size()) : 0;
}

void ResultsViewer::setHits(std::shared_ptr<const boost::json::value> hits)
{
    m_hits = std::move(hits);
    inputsChanged();
}

void ResultsViewer::setTotal(std::optional<double> total)
{
    m_total = total;
    refreshMeta();
}

void ResultsViewer::setTime(std::optional<QString> time)
{
    m_time = std::move(time);
    refreshMeta();
}

void ResultsViewer::setFullData(std::shared_ptr<const boost::json::value> fullData)
{
    m_fullData = std::move(fullData);
    inputsChanged();
}

void ResultsViewer::setErrorText(const QString &errorText)
{
    m_errorText = errorText;
    inputsChanged();
}

void ResultsViewer::setBusy(bool busy)
{
    // Same state returns early, so the panels are not rebuilt.
    if (busy == m_busy)
        return;
    m_busy = busy;
    refresh();
}

void ResultsViewer::setTransfer(HttpTransfer *transfer)
{
    if (m_transfer == transfer)
        return;
    // Every connection from the old transfer to this viewer is dropped, so its later signals no
    // longer touch the row.
    if (m_transfer)
        disconnect(m_transfer, nullptr, this, nullptr);
    m_transfer = transfer;
    if (transfer) {
        connect(transfer, &HttpTransfer::progressChanged, this, &ResultsViewer::refreshTransfer);
        connect(transfer, &HttpTransfer::activeChanged, this, &ResultsViewer::refreshTransfer);
        connect(transfer, &HttpTransfer::abortRequested, this, &ResultsViewer::refreshTransfer);
        connect(transfer, &QObject::destroyed, this, &ResultsViewer::refreshTransfer);
    }
    refreshTransfer();
}

void ResultsViewer::refreshTransfer()
{
    // The row shows only while a transfer is set and active; otherwise it is hidden and its text
    // left as it was.
    const bool running = m_transfer && m_transfer->isActive();
    m_transferRow->setVisible(running);
    if (!running)
        return;
    const Catalogue &catalogue = m_services.catalogue;
    const QLocale locale;
    // Sizes in SI units with one decimal in the user's locale; e.g. 1500000 bytes reads as 1.5 MB.
    const QString received = locale.formattedDataSize(m_transfer->bytesReceived(), 1, QLocale::DataSizeSIFormat);
    const std::optional<qint64> total = m_transfer->bytesTotal();
    // With a known total the text names both sizes; otherwise only the size received.
    m_transferLabel->setText(total
            ? catalogue.t(u"results.receivingOf"_s,
                  { { u"received", received },
                      { u"total", locale.formattedDataSize(*total, 1, QLocale::DataSizeSIFormat) } })
            : catalogue.t(u"results.receiving"_s, { { u"received", received } }));
    // Cancel is disabled once an abort was asked for, so it cannot be asked twice.
    m_cancel->setEnabled(!m_transfer->wasAborted());
}

void ResultsViewer::setPreferredTableColumns(const QStringList &columns)
{
    // Kept for a table made later; a live table gets it at once.
    m_preferredTableColumns = columns;
    if (m_table)
        m_table->setPreferredColumns(columns);
}

void ResultsViewer::setColumnsLayout(const ResultsColumnsLayout &layout)
{
    // Column buttons are made anew for the allowed counts, and a live grid takes the effective
    // count.
    m_columnsLayout = layout;
    rebuildColumnSwitcher();
    if (m_grid)
        m_grid->setColumns(layout.effectiveColumns);
    refreshMeta();
}

void ResultsViewer::setColumnsPreference(int preferredColumns)
{
    // Kept so each width change recomputes the layout from it.
    m_columnsPreference = preferredColumns;
    setColumnsLayout(useResultsColumnsLayout(windowWidth(), preferredColumns));
}

void ResultsViewer::setCollapsed(const QSet<int> &collapsed)
{
    // Kept for a grid made later; a live grid gets it at once.
    m_collapsed = collapsed;
    if (m_grid)
        m_grid->setCollapsed(collapsed);
}

void ResultsViewer::setSetColumns(std::function<void(int)> callback)
{
    m_setColumns = std::move(callback);
    // The column switcher shows only with this callback, so the meta line is redone.
    refreshMeta();
}

void ResultsViewer::setToggleCollapsed(std::function<void(int)> callback)
{
    m_toggleCollapsed = std::move(callback);
    // The grid is built only while this callback is set, so the whole view is redone.
    refresh();
}

void ResultsViewer::setCollapseAll(std::function<void()> callback)
{
    m_collapseAll = std::move(callback);
    refreshMeta();
}

void ResultsViewer::setExpandAll(std::function<void()> callback)
{
    m_expandAll = std::move(callback);
    refreshMeta();
}

void ResultsViewer::inputsChanged()
{
    // Derived from the current hits, full data and error text; an empty text means no error.
    m_state.setInputs(ResultsInputs { hitsIsList(), hitCount(), m_fullData != nullptr, !m_errorText.isEmpty() });
    refresh();
}

void ResultsViewer::refresh()
{
    // View choices first, then the meta line, then the body, all reading the same state.
    rebuildViewSwitcher();
    refreshMeta();
    refreshBody();
}

void ResultsViewer::refreshMeta()
{
    // The meta line shows only with a non-empty time and no error.
    const bool showMeta = m_time && !m_time->isEmpty() && m_errorText.isEmpty();
    m_meta->setVisible(showMeta);
    if (!showMeta)
        return;
    const Catalogue &catalogue = m_services.catalogue;
    // The count shows in the hits and table views when a total is known; otherwise the line names
    // the direct response.
    const bool countShown = (m_state.showingHits() || m_state.showingTable()) && m_total;
    const QString count = m_total ? QString::fromStdString(doubleText(*m_total)) : QString();
    m_resultsLabel->setText(countShown ? catalogue.t(u"constructor.results"_s, { { u"count", count } })
                                       : catalogue.t(u"direct.response"_s));
    m_timeLabel->setText(*m_time);
    // Collapse, expand and the column choice need the hits view with at least one hit and their
    // own callback.
    const bool hitsShown = m_state.showingHits() && hitCount() > 0;
    m_collapseAllLink->setVisible(hitsShown && m_collapseAll != nullptr);
    m_expandAllLink->setVisible(hitsShown && m_expandAll != nullptr);
    m_columnSwitcher->setVisible(hitsShown && m_columnsLayout.showColumnSwitcher && m_setColumns != nullptr);
    for (QPushButton *button : std::as_const(m_columnButtons))
        button->setChecked(button->property("kvnColumns").toInt() == m_columnsLayout.effectiveColumns);

    const QList<ResultsView> enabled = m_state.enabled();
    // With one view or none there is nothing to choose, so the switcher hides.
    m_viewSwitcher->setVisible(enabled.size() > 1);
    // The flag is kept so the width watcher can tell when the drop-down threshold is crossed.
    m_compactSwitcher = windowWidth() <= resultsSwitcherDropDownMaxWidth;
    m_viewSelect->setVisible(m_compactSwitcher);
    for (QPushButton *button : std::as_const(m_viewButtons)) {
        const auto view = ResultsView(button->property("kvnView").toInt());
        button->setVisible(!m_compactSwitcher && enabled.contains(view));
        button->setChecked(view == m_state.current());
    }
    // Pushed to the right end only as buttons; the drop-down follows the other controls.
    const int switcherIndex = m_metaLayout->indexOf(m_viewSwitcher);
    // The stretches sit right beside the switcher because MetaLines only moves the items placed
    // before them.
    m_metaLayout->setStretch(switcherIndex - 1, m_compactSwitcher ? 0 : 1);
    m_metaLayout->setStretch(switcherIndex + 1, m_compactSwitcher ? 1 : 0);
}

void ResultsViewer::rebuildViewSwitcher()
{
    const QList<ResultsView> enabled = m_state.enabled();
    // No index-change signal fires while the list is refilled.
    const QSignalBlocker blocker(m_viewSelect);
    m_viewSelect->clear();
    for (ResultsView view : enabled)
        m_viewSelect->addItem(m_services.catalogue.t(viewLabelKey(view)), resultsViewName(view));
    // A current view that is not enabled gives index -1, an empty selection.
    m_viewSelect->setCurrentIndex(int(enabled.indexOf(m_state.current())));
}

void ResultsViewer::rebuildColumnSwitcher()
{
    // Old buttons are deleted first, so the switcher holds one button per allowed count.
    qDeleteAll(m_columnButtons);
    m_columnButtons.clear();
    for (int count : std::as_const(m_columnsLayout.allowedColumnOptions)) {
        auto *button = new QPushButton(QString::number(count), m_columnSwitcher);
        button->setObjectName(u"kvn-results-columns-"_s + QString::number(count));
        button->setCheckable(true);
        button->setProperty("kvnColumns", count);
        // The count goes to the host; refreshMeta then sets the checked states from the effective
        // count, undoing the click's own toggle unless the layout now matches it.
        connect(button, &QPushButton::clicked, this, [this, count] {
            if (m_setColumns)
                m_setColumns(count);
            refreshMeta();
        });
        m_columnSwitcher->layout()->addWidget(button);
        m_columnButtons.append(button);
    }
}

void ResultsViewer::refreshBody()
{
    const bool error = !m_errorText.isEmpty();
    m_error->setVisible(error);
    m_error->setText(m_errorText);

    // At most one body shows, tried in order grid, empty notice, table, full response; e.g. the
    // hits view with an empty list shows the notice, but not while busy.
    const bool gridShown = !error && m_state.showingHits() && hitCount() > 0;
    const bool emptyShown = !error && m_state.showingHits() && hitsIsList() && hitCount() == 0 && !m_busy;
    const bool tableShown = !error && !gridShown && !emptyShown && m_state.showingTable() && hitCount() > 0;
    const bool fullShown = !error && !gridShown && !emptyShown && !tableShown && m_state.showingFull() && m_fullData;

    // The keyboard hint goes with the grid only.
    m_hint->setVisible(gridShown);
    m_noResults->setVisible(emptyShown);

    // Without the toggle callback no grid is built; the hits view then shows only the hint.
    if (gridShown && m_toggleCollapsed) {
        if (!m_grid) {
            // Each card's tree is as tall as its lines, so the grid scrolls and the cards do not;
            // the services are copied into the factory.
            const ResultsServices services = m_services;
            m_grid = new HitsResultsGrid(
                m_services,
                [services](std::shared_ptr<const boost::json::value> hit, QWidget *parent) {
                    return makeSizedJsonTree(services, std::move(hit), parent);
                },
                this);
            // Inserted just before the empty notice, so it stays above the trailing stretch and
            // takes the spare height with stretch 1.
            m_bodyLayout->insertWidget(m_bodyLayout->indexOf(m_noResults), m_grid, 1);
            connect(m_grid, &HitsResultsGrid::toggleCollapsedRequested, this, [this](int position) {
                if (m_toggleCollapsed)
                    m_toggleCollapsed(position);
            });
        }
        // Columns, collapsed set, hits and busy state are applied on each refresh, to a new grid
        // and a kept one alike.
        m_grid->setColumns(m_columnsLayout.effectiveColumns);
        m_grid->setCollapsed(m_collapsed);
        m_grid->setHits(m_hits);
        m_grid->setBusy(m_busy);
        m_grid->show();
    } else if (m_grid) {
        // Leaving the grid view deletes the grid rather than hiding it.
        delete m_grid;
    }

    if (tableShown) {
        if (!m_table) {
            m_table = new HitsResultsTable(m_services, this);
            m_bodyLayout->insertWidget(m_bodyLayout->indexOf(m_noResults), m_table, 1);
        }
        m_table->setPreferredColumns(m_preferredTableColumns);
        m_table->setHits(m_hits);
        // Documents uses the documents layout; Table uses the grid layout.
        m_table->setTableLayout(
            m_state.current() == ResultsView::Documents ? HitsTableLayout::Documents : HitsTableLayout::Grid);
        m_table->show();
    } else if (m_table) {
        delete m_table;
    }

    if (fullShown) {
        // The box is rebuilt only when the full data pointer changed, so folds in its tree outlive
        // refreshes of the same answer.
        if (!m_fullBox || m_fullShown != m_fullData) {
            delete m_fullBox;
            m_fullBox = new QFrame(this);
            m_fullBox->setObjectName(u"kvn-results-full"_s);
            setStyleClass(m_fullBox, u"results-json-box"_s);
            auto *layout = new QVBoxLayout(m_fullBox);
            layout->setContentsMargins(8, 8, 8, 8);
            layout->addWidget(makeScrollingJsonTree(m_services, m_fullData, m_fullBox));
            m_bodyLayout->insertWidget(m_bodyLayout->indexOf(m_noResults), m_fullBox, 1);
            m_fullShown = m_fullData;
        }
        m_fullBox->show();
    } else if (m_fullBox) {
        delete m_fullBox;
        // The shown document is let go along with its box.
        m_fullShown.reset();
    }
    // Busy state is applied after the panels are made, so new ones are dimmed too; setPanelBusy
    // skips null panels.
    applyBusy();
}

void ResultsViewer::applyBusy()
{
    setPanelBusy(m_grid, m_busy);
    setPanelBusy(m_table, m_busy);
    setPanelBusy(m_fullBox, m_busy);
}

int ResultsViewer::windowWidth() const
{
    // Before the viewer is in a window: wide enough for three grid columns.
    return m_width->width() > 0 ? m_width->width() : 901;
}

// Also runs on each language change; the transfer row, the combo items and the meta line hold
// translated texts too and are redone at the end.
void ResultsViewer::retranslate()
{
    const Catalogue &catalogue = m_services.catalogue;
    m_collapseAllLink->setText(catalogue.t(u"constructor.collapseAll"_s));
    m_expandAllLink->setText(catalogue.t(u"constructor.expandAll"_s));
    m_columnsLabel->setText(catalogue.t(u"constructor.resultsColumns"_s));
    m_showLabel->setText(catalogue.t(u"constructor.showViewLabel"_s));
    for (QPushButton *button : std::as_const(m_viewButtons))
        button->setText(catalogue.t(viewLabelKey(ResultsView(button->property("kvnView").toInt()))));
    m_hint->setText(catalogue.t(u"constructor.keyboardHint"_s));
    m_noResults->setText(catalogue.t(u"constructor.noResults"_s));
    m_cancel->setText(catalogue.t(u"common.cancel"_s));
    refreshTransfer();
    rebuildViewSwitcher();
    refreshMeta();
}

} // namespace kvn
