#include "results/hits_results_table.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListView>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <qcoro/qcorofuture.h>

#include "i18n/catalogue.h"
#include "platform/platform_context.h"
#include "results/hits_table_model.h"
#include "json/json.h"
#include "json/json_background.h"
#include "widgets/copied_mark.h"
#include "widgets/first_frame.h"
#include "widgets/palette.h"
#include "widgets/link_button.h"
#include "widgets/style_class.h"
#include "widgets/tab_order.h"
#include "widgets/view_task.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

constexpr int maxCellWidth = 280;
// Hit lists up to this long get their columns at once; of a longer one the table shows the
// columns of this many first hits while the JSON worker collects those of all.
constexpr std::size_t columnsAtOnceHits = 500;
// Hit lists up to this long are written out for a copy or a CSV at once; a longer one (10,000 log
// hits take half a second) on the JSON worker, so the window keeps painting meanwhile.
constexpr std::size_t exportAtOnceHits = 1000;
constexpr int maxTableHeight = 720;
constexpr int pickerMaxHeight = 160;

// Card geometry of the documents layout.
constexpr int cardPadding = 10;
constexpr int cardGap = 8;
constexpr int pairGap = 12;
constexpr int pairLineGap = 3;

constexpr QColor cardBackground = palette::surface;
constexpr QColor cardBorder = palette::border;
constexpr QColor textColor = palette::text;
constexpr QColor mutedText = palette::mutedText;
constexpr QColor pathText = palette::jsonKey;

} // namespace

// A table whose "_id" column stays at the left edge while the other columns scroll sideways:
// a second view over the same model shows only that column on top of the first.
class FrozenIdTableView final : public QTableView
{
public:
    explicit FrozenIdTableView(QWidget *parent)
        : QTableView(parent)
        , m_frozen(new QTableView(this))
    {
        setObjectName(u"kvn-table-grid"_s);
        setWordWrap(false);
        setTextElideMode(Qt::ElideRight);
        setHorizontalScrollMode(ScrollPerPixel);
        setVerticalScrollMode(ScrollPerPixel);
        setSelectionBehavior(SelectItems);
        verticalHeader()->hide();
        verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        horizontalHeader()->setMaximumSectionSize(maxCellWidth);
        horizontalHeader()->setHighlightSections(false);
        horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

        m_frozen->setObjectName(u"kvn-table-frozen-id"_s);
        m_frozen->setFocusPolicy(Qt::NoFocus);
        m_frozen->verticalHeader()->hide();
        m_frozen->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        m_frozen->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_frozen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_frozen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_frozen->setVerticalScrollMode(ScrollPerPixel);
        m_frozen->setWordWrap(false);
        m_frozen->setTextElideMode(Qt::ElideRight);
        m_frozen->setFrameShape(QFrame::NoFrame);
        viewport()->stackUnder(m_frozen);

        connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
            if (section == 0) {
                m_frozen->setColumnWidth(0, size);
                placeFrozen();
            }
        });
        connect(m_frozen->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
            &QAbstractSlider::setValue);
        connect(verticalScrollBar(), &QAbstractSlider::valueChanged, m_frozen->verticalScrollBar(),
            &QAbstractSlider::setValue);
    }

    void setModel(QAbstractItemModel *model) override
    {
        QTableView::setModel(model);
        m_frozen->setModel(model);
        m_frozen->setSelectionModel(selectionModel());
        connect(model, &QAbstractItemModel::modelReset, this, &FrozenIdTableView::refit);
        refit();
    }

    // Column widths from the content of the rows of the first screen, each at most 280 px: the
    // columns a window as wide as this one shows at once, the others once that is painted. A
    // hidden table (the documents layout) measures when it is shown.
    void refit()
    {
        m_fitPending = true;
        if (!model() || !isVisible())
            return;
        m_fitPending = false;
        const int columns = model()->columnCount();
        for (int column = 1; column < columns; ++column)
            m_frozen->setColumnHidden(column, true);
        const int rowHeight = std::max(1, verticalHeader()->defaultSectionSize());
        horizontalHeader()->setResizeContentsPrecision(maxTableHeight / rowHeight + 1);
        const int inView = window()->width();
        int column = 0;
        for (int x = 0; column < columns && x <= inView; ++column) {
            fitColumn(column);
            x += columnWidth(column);
        }
        m_fitFrom = column < columns ? column : -1;
        for (int later = column; later < columns; ++later)
            setColumnWidth(later, horizontalHeader()->defaultSectionSize());
        m_frozen->setColumnWidth(0, columnWidth(0));
        placeFrozen();
    }

    QTableView *frozen() const { return m_frozen; }

    // The widest one-line cell text of the measured rows plus the item margins, as the delegate
    // would size it, without laying out each cell's whole text: a column stops at the 280 px cap
    // and a long text is measured on its first characters while they stay below it.
    int sizeHintForColumn(int column) const override
    {
        if (!model())
            return -1;
        ensurePolished();
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        const QFontMetrics &fm = option.fontMetrics;
        const int margins = itemMargins(option);
        const int cap = horizontalHeader()->maximumSectionSize() - margins;
        const int rows = model()->rowCount();
        const int wanted = std::max(1, horizontalHeader()->resizeContentsPrecision());
        int first = std::max(0, verticalHeader()->visualIndexAt(0));
        first = std::max(0, std::min(first, rows - wanted));
        const int end = std::min(rows, first + wanted);
        int widest = 0;
        for (int row = first; row < end && widest < cap; ++row) {
            const QString text = model()->data(model()->index(row, column), Qt::DisplayRole).toString();
            widest = std::max(widest, oneLineAdvance(fm, text, cap));
        }
        return widest + margins + (showGrid() ? 1 : 0);
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QTableView::showEvent(event);
        if (m_fitPending)
            refit();
    }

    void paintEvent(QPaintEvent *event) override
    {
        QTableView::paintEvent(event);
        if (m_fitFrom < 0 || m_fitScheduled)
            return;
        // The columns past the window's edge, once the first frame is out.
        m_fitScheduled = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_fitScheduled = false;
                const int from = std::exchange(m_fitFrom, -1);
                if (from < 0 || !model())
                    return;
                for (int column = from; column < model()->columnCount(); ++column)
                    fitColumn(column);
            },
            Qt::QueuedConnection);
    }

    void resizeEvent(QResizeEvent *event) override
    {
        QTableView::resizeEvent(event);
        placeFrozen();
    }

    void scrollTo(const QModelIndex &index, ScrollHint hint) override
    {
        // The frozen column is always in view: scrolling sideways to it would only hide the others.
        if (index.column() > 0)
            QTableView::scrollTo(index, hint);
    }

    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override
    {
        const QModelIndex current = QTableView::moveCursor(action, modifiers);
        // Keep a cell moved to by the keyboard clear of the frozen column.
        if (action == MoveLeft && current.column() > 0
            && visualRect(current).topLeft().x() < m_frozen->columnWidth(0)) {
            const int offset = visualRect(current).topLeft().x() - m_frozen->columnWidth(0);
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() + offset);
        }
        return current;
    }

private:
    // As resizeColumnToContents, within the header's bounds.
    void fitColumn(int column)
    {
        QHeaderView *header = horizontalHeader();
        const int wanted = std::max(sizeHintForColumn(column), header->isHidden() ? 0 : header->sectionSizeHint(column));
        setColumnWidth(column, std::clamp(wanted, header->minimumSectionSize(), header->maximumSectionSize()));
    }

    // What the style adds around a cell's text (focus frame margins).
    int itemMargins(const QStyleOptionViewItem &base) const
    {
        QStyleOptionViewItem option = base;
        option.features |= QStyleOptionViewItem::HasDisplay;
        option.text = u"x"_s;
        const int withText = style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).width();
        return std::max(0, withText - option.fontMetrics.horizontalAdvance(option.text));
    }

    // The width of `text` on one line, exact up to `cap`; beyond it only "at least `cap`".
    static int oneLineAdvance(const QFontMetrics &fm, const QString &text, int cap)
    {
        constexpr qsizetype prefixLength = 64;
        if (text.size() > prefixLength) {
            qsizetype length = prefixLength;
            if (text.at(length - 1).isHighSurrogate())
                ++length;
            const int prefix = fm.horizontalAdvance(text.left(length));
            if (prefix >= cap)
                return prefix;
        }
        return fm.horizontalAdvance(text);
    }

    void placeFrozen()
    {
        m_frozen->setGeometry(frameWidth(), frameWidth(), columnWidth(0),
            viewport()->height() + horizontalHeader()->height());
        m_frozen->horizontalHeader()->setFixedHeight(horizontalHeader()->height());
        m_frozen->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
    }

    QTableView *m_frozen;
    bool m_fitPending = true;
    int m_fitFrom = -1; // the first column still at a provisional width; -1 when none
    bool m_fitScheduled = false;
};

namespace {

// The documents list: its delegate asks for a new layout once cards it only estimated turn out
// taller or shorter when painted.
class DocumentsListView final : public QListView
{
public:
    using QListView::QListView;

    void relayoutSoon() { scheduleDelayedItemsLayout(); }
};

// One card per hit: the id (or "#position") and score, then a path/value pair per visible
// column with the value wrapped. The cards of the first screen are measured when the hits or the
// width change, the others start at their average height and are measured when first painted,
// so a long list costs one number per card until it is scrolled through.
class DocumentCardDelegate final : public QStyledItemDelegate
{
public:
    DocumentCardDelegate(const HitsTableModel &model, DocumentsListView *view, const Catalogue &catalogue)
        : QStyledItemDelegate(view)
        , m_model(model)
        , m_view(view)
        , m_catalogue(catalogue)
    {
        connect(&model, &QAbstractItemModel::modelReset, this, [this] {
            m_longestPath.reset();
            m_heights.clear();
            m_keyHeights.clear();
        });
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const Geometry g = geometry(option);
        ensureHeights(option, g);
        const std::size_t row = std::size_t(index.row());
        return QSize(g.width, row < m_heights.size() ? std::abs(m_heights[row]) : cardHeight(option, g, index.row()));
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const Geometry g = geometry(option);
        const QFontMetrics &fm = option.fontMetrics;
        const int row = index.row();
        ensureHeights(option, g);
        if (std::size_t(row) < m_heights.size() && m_heights[std::size_t(row)] < 0) {
            // An estimate: measured now; the list moves the cards below once it differs.
            const int exact = cardHeight(option, g, row);
            if (exact != -m_heights[std::size_t(row)])
                m_view->relayoutSoon();
            m_heights[std::size_t(row)] = exact;
        }
        const QRect card = option.rect.adjusted(0, 0, -1, -cardGap - 1);
        painter->save();
        painter->setClipRect(option.rect, Qt::IntersectClip);
        painter->setPen(cardBorder);
        painter->setBrush(cardBackground);
        painter->drawRoundedRect(card, 4, 4);

        const QString id = m_model.cellText(row, 0);
        const QString score = m_model.cellText(row, 1);
        int y = card.top() + cardPadding;
        int x = card.left() + cardPadding;
        QFont bold = option.font;
        bold.setBold(true);
        painter->setFont(bold);
        painter->setPen(textColor);
        const QString head = id.isEmpty() ? u"#"_s + QString::number(row + 1) : id;
        const QString shownHead = QFontMetrics(bold).elidedText(head, Qt::ElideRight, g.textWidth);
        painter->drawText(QRect(x, y, g.textWidth, g.lineHeight), Qt::AlignLeft | Qt::AlignVCenter, shownHead);
        if (!score.isEmpty()) {
            const int headWidth = QFontMetrics(bold).horizontalAdvance(shownHead) + pairGap;
            painter->setFont(option.font);
            painter->setPen(mutedText);
            painter->drawText(QRect(x + headWidth, y, std::max(0, g.textWidth - headWidth), g.lineHeight),
                Qt::AlignLeft | Qt::AlignVCenter, u"_score "_s + score);
        }
        y += g.lineHeight + cardPadding / 2;
        painter->setFont(option.font);

        const int columns = m_model.columnCount() - 2;
        if (columns == 0) {
            painter->setPen(mutedText);
            painter->drawText(QRect(x, y, g.textWidth, g.lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                m_catalogue.t(u"constructor.tableColumnsEmpty"_s));
        }
        for (int c = 0; c < columns; ++c) {
            const QString value = m_model.cellText(row, c + 2);
            const int height = pairHeight(fm, g, value, c);
            painter->setPen(pathText);
            painter->drawText(QRect(x, y, g.keyWidth, height), Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere,
                m_model.columns().at(c));
            painter->setPen(textColor);
            painter->drawText(QRect(x + g.keyWidth + pairGap, y, g.valueWidth, height),
                Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextWrapAnywhere, value);
            y += height + pairLineGap;
        }
        painter->restore();
    }

private:
    struct Geometry
    {
        int width;
        int textWidth;
        int keyWidth;
        int valueWidth;
        int lineHeight;
    };

    Geometry geometry(const QStyleOptionViewItem &option) const
    {
        Geometry g {};
        g.lineHeight = option.fontMetrics.height();
        g.width = std::max(120, cardsWidth(g.lineHeight) - 2);
        g.textWidth = g.width - 2 * cardPadding;
        // Measured once per set of columns, not for every card.
        if (!m_longestPath || m_longestPathFont != option.font) {
            // Text is laid out at fractional advances: a width rounded down would wrap the
            // longest path by its last letter.
            const QFontMetricsF metrics(option.font);
            qreal longest = 0;
            for (const QString &path : m_model.columns())
                longest = std::max(longest, metrics.horizontalAdvance(path));
            m_longestPath = int(std::ceil(longest)) + 1;
            m_longestPathFont = option.font;
        }
        g.keyWidth = std::min(*m_longestPath, g.textWidth * 2 / 5);
        g.valueWidth = std::max(40, g.textWidth - g.keyWidth - pairGap);
        return g;
    }

    // The width the cards are laid out at. A list sure to scroll is measured at the width it has
    // once its scroll bar shows, so the bar coming up does not measure the first cards again.
    int cardsWidth(int lineHeight) const
    {
        const int width = m_view->viewport()->width();
        // The bar takes its width from the viewport once it shows.
        const bool barShown = width < m_view->contentsRect().width();
        if (barShown || m_view->verticalScrollBarPolicy() != Qt::ScrollBarAsNeeded)
            return width;
        // Each card at its least: the head and one line per column.
        const int columns = std::max(1, m_model.columnCount() - 2);
        const qint64 leastCard
            = cardPadding + lineHeight + cardPadding / 2 + qint64(columns) * (lineHeight + pairLineGap) + cardPadding + cardGap;
        const bool scrolls = qint64(m_model.rowCount()) * leastCard > m_view->viewport()->height();
        if (!scrolls)
            return width;
        // Asked for every card's size: the bar's width is looked up once.
        if (!m_barWidth)
            m_barWidth = m_view->verticalScrollBar()->sizeHint().width();
        return width - *m_barWidth;
    }

    // Heights per card for the current hits, width and font: measured ones as they are,
    // estimates negated.
    void ensureHeights(const QStyleOptionViewItem &option, const Geometry &g) const
    {
        const int rows = m_model.rowCount();
        if (std::size_t(rows) == m_heights.size() && g.width == m_heightsWidth && option.font == m_heightsFont)
            return;
        m_heightsWidth = g.width;
        m_heightsFont = option.font;
        m_keyHeights.clear();
        m_heights.assign(std::size_t(rows), 0);
        // The cards of the first screen (twice over) exactly; the rest at their average.
        const int screen = 2 * std::max(m_view->viewport()->height(), 1);
        qint64 total = 0;
        int measured = 0;
        while (measured < rows && measured < firstMeasuredCards && total < screen) {
            const int height = cardHeight(option, g, measured);
            m_heights[std::size_t(measured)] = height;
            total += height;
            ++measured;
        }
        const int estimate = measured > 0 ? int(total / measured) : 0;
        for (int row = measured; row < rows; ++row)
            m_heights[std::size_t(row)] = -std::max(1, estimate);
    }

    int cardHeight(const QStyleOptionViewItem &option, const Geometry &g, int row) const
    {
        int height = cardPadding + g.lineHeight + cardPadding / 2;
        const int columns = m_model.columnCount() - 2;
        if (columns == 0)
            height += g.lineHeight;
        for (int c = 0; c < columns; ++c)
            height += pairHeight(option.fontMetrics, g, m_model.cellText(row, c + 2), c) + pairLineGap;
        return height + cardPadding + cardGap;
    }

    int pairHeight(const QFontMetrics &fm, const Geometry &g, const QString &value, int column) const
    {
        const int flags = Qt::TextWordWrap | Qt::TextWrapAnywhere;
        const int valueHeight = value.isEmpty() ? g.lineHeight
                                                : fm.boundingRect(QRect(0, 0, g.valueWidth, 1 << 24), flags, value).height();
        // A path wraps the same on every card.
        if (m_keyHeights.size() != std::size_t(m_model.columns().size()) || m_keyHeightsWidth != g.keyWidth) {
            m_keyHeights.assign(std::size_t(m_model.columns().size()), -1);
            m_keyHeightsWidth = g.keyWidth;
        }
        int &keyHeight = m_keyHeights[std::size_t(column)];
        if (keyHeight < 0)
            keyHeight = fm.boundingRect(QRect(0, 0, std::max(1, g.keyWidth), 1 << 24), flags, m_model.columns().at(column))
                            .height();
        return std::max({ g.lineHeight, valueHeight, keyHeight });
    }

    // Cards measured exactly when the hits or the width change, at most.
    static constexpr int firstMeasuredCards = 64;

    const HitsTableModel &m_model;
    DocumentsListView *m_view;
    const Catalogue &m_catalogue;
    mutable std::optional<int> m_barWidth;
    mutable std::optional<int> m_longestPath;
    mutable QFont m_longestPathFont;
    mutable std::vector<int> m_heights;
    mutable int m_heightsWidth = -1;
    mutable QFont m_heightsFont;
    mutable std::vector<int> m_keyHeights;
    mutable int m_keyHeightsWidth = -1;
};

} // namespace

HitsResultsTable::HitsResultsTable(ResultsServices services, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_model(new HitsTableModel(this))
    , m_columnsButton(new QPushButton(this))
    , m_showAll(linkButton(u"kvn-table-show-all"_s, this))
    , m_clear(linkButton(u"kvn-table-clear"_s, this))
    , m_separator(new QFrame(this))
    , m_copy(new QPushButton(this))
    , m_download(new QPushButton(this))
    , m_picker(new QListWidget(this))
    , m_stack(new QStackedWidget(this))
    , m_table(new FrozenIdTableView(m_stack))
    , m_documents(new DocumentsListView(m_stack))
    , m_copied(new CopiedMark(this))
{
    setObjectName(u"kvn-results-table"_s);
    m_columnsButton->setObjectName(u"kvn-table-columns"_s);
    m_columnsButton->setCheckable(true);
    m_copy->setObjectName(u"kvn-table-copy"_s);
    m_download->setObjectName(u"kvn-table-download"_s);
    m_separator->setFrameShape(QFrame::VLine);
    m_separator->setObjectName(u"kvn-table-separator"_s);

    m_picker->setObjectName(u"kvn-table-picker"_s);
    m_picker->setMaximumHeight(pickerMaxHeight);
    m_picker->setUniformItemSizes(true);
    m_picker->hide();

    m_table->setModel(m_model);

    m_documents->setObjectName(u"kvn-table-documents"_s);
    m_documents->setModel(m_model);
    m_documents->setItemDelegate(
        new DocumentCardDelegate(*m_model, static_cast<DocumentsListView *>(m_documents), services.catalogue));
    m_documents->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_documents->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_documents->setResizeMode(QListView::Adjust);
    m_documents->setSelectionMode(QAbstractItemView::NoSelection);
    m_documents->setFrameShape(QFrame::NoFrame);
    m_stack->addWidget(m_table);
    m_stack->addWidget(m_documents);

    auto *toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(0, 0, 0, 0);
    toolbar->setSpacing(8);
    toolbar->addWidget(m_columnsButton);
    toolbar->addWidget(m_showAll);
    toolbar->addWidget(m_clear);
    toolbar->addWidget(m_separator);
    toolbar->addWidget(m_copy);
    toolbar->addWidget(m_download);
    toolbar->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addLayout(toolbar);
    layout->addWidget(m_picker);
    layout->addWidget(m_stack, 1);

    connect(m_columnsButton, &QPushButton::toggled, this, [this](bool open) {
        m_picker->setVisible(open);
        updateToolbar();
    });
    connect(m_showAll, &QPushButton::clicked, this, [this] { setSelection(std::nullopt); });
    connect(m_clear, &QPushButton::clicked, this, [this] { setSelection(QSet<QString>()); });
    connect(m_copy, &QPushButton::clicked, this, &HitsResultsTable::copyAsText);
    connect(m_download, &QPushButton::clicked, this, [this] { startViewTask(this, downloadCsv()); });
    connect(m_picker, &QListWidget::itemChanged, this, &HitsResultsTable::onPickerItemChanged);
    connect(m_copied, &CopiedMark::changed, this, &HitsResultsTable::retranslate);
    connect(&services.catalogue, &Catalogue::languageChanged, this, &HitsResultsTable::retranslate);

    retranslate();
    updateToolbar();
}

HitsResultsTable::~HitsResultsTable() = default;

void HitsResultsTable::setHits(std::shared_ptr<const boost::json::value> hits)
{
    // The viewer hands the hits again with every other input; the same list keeps its columns,
    // widths and measured cards.
    if (hits == m_hits)
        return;
    m_hits = std::move(hits);
    m_model->setHits(m_hits);
    collectColumns();
}

void HitsResultsTable::collectColumns()
{
    const int generation = ++m_columnsGeneration;
    const boost::json::array *hits = m_hits ? m_hits->if_array() : nullptr;
    m_columnsComplete = !hits || hits->size() <= columnsAtOnceHits;
    m_columns = hits ? collectHitColumns(*hits, columnsAtOnceHits) : QStringList();
    if (!m_columnsComplete) {
        // Once the first frame is out: it has both cores meanwhile.
        runAfterFirstFrame(*this, this, [this, generation] {
            if (generation != m_columnsGeneration)
                return;
            startViewTask(this, collectAllColumns(m_hits), [this, generation](QStringList columns) {
                if (generation != m_columnsGeneration)
                    return; // other hits came meanwhile
                m_columns = std::move(columns);
                m_columnsComplete = true;
                recomputeColumns();
            });
        });
    }
    recomputeColumns();
}

QCoro::Task<QStringList> HitsResultsTable::collectAllColumns(std::shared_ptr<const boost::json::value> hits)
{
    // The response is shared and never changed, so the worker may read it while it is shown.
    auto columns = std::make_shared<QStringList>();
    QFuture<void> done = runOnJsonWorker([hits = std::move(hits), columns, locale = QLocale()] {
        *columns = collectHitColumns(hits->get_array(), locale);
    });
    co_await done;
    co_return std::move(*columns);
}

void HitsResultsTable::completeColumns()
{
    if (m_columnsComplete)
        return;
    // Asked for before the worker is done: collected here, and the worker's answer is dropped.
    ++m_columnsGeneration;
    m_columns = collectHitColumns(m_hits->get_array());
    m_columnsComplete = true;
    recomputeColumns();
}

void HitsResultsTable::setTableLayout(HitsTableLayout layout)
{
    m_layout = layout;
    m_stack->setCurrentWidget(layout == HitsTableLayout::Documents ? static_cast<QWidget *>(m_documents)
                                                                   : static_cast<QWidget *>(m_table));
}

void HitsResultsTable::setPreferredColumns(const QStringList &preferredColumns)
{
    if (preferredColumns == m_preferred)
        return;
    m_preferred = preferredColumns;
    recomputeColumns();
}

qsizetype HitsResultsTable::hitCount() const
{
    const boost::json::array *hits = m_hits ? m_hits->if_array() : nullptr;
    return hits ? qsizetype(hits->size()) : 0;
}

QStringList HitsResultsTable::visibleColumns() const
{
    return visibleTableColumns(m_ordered, m_selection);
}

void HitsResultsTable::recomputeColumns()
{
    const QStringList ordered = orderedTableColumns(m_columns, m_preferred);
    if (ordered != m_ordered) {
        m_ordered = ordered;
        m_selection.reset();
        rebuildPicker();
    }
    applyVisibleColumns();
}

void HitsResultsTable::setSelection(ColumnSelection selection)
{
    m_selection = std::move(selection);
    {
        const QSignalBlocker blocker(m_picker);
        for (int i = 0; i < m_picker->count(); ++i) {
            QListWidgetItem *item = m_picker->item(i);
            const bool ticked = !m_selection || m_selection->contains(item->text());
            item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
        }
    }
    applyVisibleColumns();
}

void HitsResultsTable::applyVisibleColumns()
{
    m_model->setColumns(visibleColumns());
    updateToolbar();
}

void HitsResultsTable::rebuildPicker()
{
    const QSignalBlocker blocker(m_picker);
    m_picker->clear();
    for (const QString &path : std::as_const(m_ordered)) {
        auto *item = new QListWidgetItem(path, m_picker);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(!m_selection || m_selection->contains(path) ? Qt::Checked : Qt::Unchecked);
    }
}

void HitsResultsTable::onPickerItemChanged(QListWidgetItem *item)
{
    setSelection(toggledColumnSelection(m_ordered, m_selection, item->text()));
}

void HitsResultsTable::updateToolbar()
{
    const qsizetype visible = m_model->columnCount() - 2;
    const qsizetype hidden = m_ordered.size() - visible;
    QString columnsText = m_services.catalogue.t(u"constructor.tableColumns"_s);
    if (hidden > 0)
        columnsText += u' ' + QString::number(visible) + u'/' + QString::number(m_ordered.size());
    m_columnsButton->setText(columnsText);
    m_showAll->setVisible(m_selection.has_value());
    m_clear->setVisible(visible > 0);
    const bool anyHit = hitCount() > 0;
    m_separator->setVisible(anyHit);
    m_copy->setVisible(anyHit);
    m_download->setVisible(anyHit);
}

void HitsResultsTable::retranslate()
{
    m_showAll->setText(m_services.catalogue.t(u"constructor.tableColumnsShowAll"_s));
    m_clear->setText(m_services.catalogue.t(u"constructor.tableColumnsClear"_s));
    m_copy->setText(m_services.catalogue.t(m_copied->isActive() ? u"common.copied"_s : u"constructor.tableCopyAsText"_s));
    m_download->setText(m_services.catalogue.t(u"constructor.tableDownloadCsv"_s));
    updateToolbar();
    m_documents->viewport()->update();
}

void HitsResultsTable::copyAsText()
{
    const boost::json::array *hits = m_hits ? m_hits->if_array() : nullptr;
    if (!hits || hits->empty() || !m_copy->isEnabled())
        return;
    completeColumns();
    const auto copy = [this](const QString &text) {
        if (m_services.desktop.writeClipboardText(text))
            m_copied->start();
    };
    if (hits->size() <= exportAtOnceHits) {
        copy(hitsAsText(*hits, visibleColumns(), m_layout));
        return;
    }
    setEnabledKeepingFocus(m_copy, false);
    startViewTask(this, writtenOffThread(m_hits, visibleColumns(), m_layout, false), [this, copy](QString text) {
        setEnabledKeepingFocus(m_copy, true);
        copy(text);
    });
}

QCoro::Task<> HitsResultsTable::downloadCsv()
{
    const boost::json::array *hits = m_hits ? m_hits->if_array() : nullptr;
    if (!hits || hits->empty() || !m_download->isEnabled())
        co_return;
    completeColumns();
    QString contents;
    if (hits->size() <= exportAtOnceHits) {
        contents = hitsCsvFileContents(*hits, visibleColumns());
    } else {
        const QPointer<HitsResultsTable> self(this);
        setEnabledKeepingFocus(m_download, false);
        contents = co_await writtenOffThread(m_hits, visibleColumns(), m_layout, true);
        if (!self)
            co_return;
        setEnabledKeepingFocus(m_download, true);
    }
    SaveTextFileRequest request { std::move(contents), hitsCsvFileName(QDateTime::currentDateTimeUtc()) };
    PlatformAdapter &platform = m_services.platform;
    try {
        // The table may be gone when the dialog closes: nothing of it is touched after this.
        co_await platform.saveTextFile(std::move(request));
    } catch (const PlatformError &) {
        // A failed save is not reported, as a cancelled one.
    }
}

QCoro::Task<QString> HitsResultsTable::writtenOffThread(
    std::shared_ptr<const boost::json::value> hits, QStringList columns, HitsTableLayout layout, bool csv)
{
    // The response is shared and never changed, so the worker may read it while it is shown.
    auto text = std::make_shared<QString>();
    QFuture<void> done = runOnJsonWorker([hits = std::move(hits), columns = std::move(columns), layout, csv, text] {
        *text = csv ? hitsCsvFileContents(hits->get_array(), columns) : hitsAsText(hits->get_array(), columns, layout);
    });
    co_await done;
    co_return std::move(*text);
}

void HitsResultsTable::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (window() != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    fitTableHeight();
}

bool HitsResultsTable::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::Resize)
        fitTableHeight();
    return QWidget::eventFilter(watched, event);
}

void HitsResultsTable::fitTableHeight()
{
    const int windowHeight = window() ? window()->height() : 900;
    m_stack->setMaximumHeight(std::min(windowHeight * 7 / 10, maxTableHeight));
}

} // namespace kvn
