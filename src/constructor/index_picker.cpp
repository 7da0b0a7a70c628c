#include "constructor/index_picker.h"

#include <array>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "connection/connection_store.h"
#include "constructor/catalogue_models.h"
#include "constructor/cluster_data_store.h"
#include "constructor/constructor_store.h"
#include "constructor/item_text_painter.h"
#include "i18n/catalogue.h"
#include "widgets/input_with_clear.h"
#include "widgets/palette.h"
#include "widgets/style_class.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

constexpr int kTableMaxHeight = 220;

// Names that pick are drawn as links, the "no alias" label in italics; a line separates entries.
class CatalogueCellDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void invalidate() { m_text.invalidate(); }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(CatalogueLinesModel::NoAliasLabelRole).toBool()) {
            option->font.setItalic(true);
            option->palette.setColor(QPalette::Text, palette::mutedText);
        } else if (!index.data(CatalogueLinesModel::PickNameRole).toString().isEmpty()) {
            option->palette.setColor(QPalette::Text, palette::accent);
        }
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem cell(option);
        initStyleOption(&cell, index);
        // The rows area is filled with the table's background (CatalogueTable) and nothing else.
        if (!ItemTextPainter::handles(cell) || !m_text.drawOver(painter, cell, palette::inputBackground))
            QStyledItemDelegate::paint(painter, option, index);
        // The line along the top (a one-pixel fill draws the same pixels as the line, quicker).
        if (index.row() > 0 && index.data(CatalogueLinesModel::FirstOfItemRole).toBool())
            painter->fillRect(QRect(option.rect.topLeft(), QSize(option.rect.width(), 1)), palette::border);
    }

private:
    ItemTextPainter m_text;
};

// A catalogue table whose rows area paints its own background, so a keystroke that changes the
// rows repaints the rows only, not the table's rounded frame and the panels beneath it. Where a
// corner of the rows area meets a rounded corner of the frame, the few pixels outside the
// rounding are left to the frame (a mask).
class CatalogueTable final : public QTableView
{
public:
    explicit CatalogueTable(QWidget *parent)
        : QTableView(parent)
    {
        viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // The background of QTableView[class~="data-table"] in the style sheet.
            QPainter painter(viewport());
            painter.fillRect(event->rect(), palette::inputBackground);
        }
        QTableView::paintEvent(event);
    }

    bool viewportEvent(QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
            maskCorners();
        return QTableView::viewportEvent(event);
    }

    void resizeEvent(QResizeEvent *event) override
    {
        QTableView::resizeEvent(event);
        maskCorners();
    }

    void scrollContentsBy(int dx, int dy) override
    {
        // Moving the painted rows would move the frame's corner pixels with them: while
        // scrolling the rows area is repainted with what lies beneath it, as before.
        const bool opaque = viewport()->testAttribute(Qt::WA_OpaquePaintEvent);
        viewport()->setAttribute(Qt::WA_OpaquePaintEvent, false);
        QTableView::scrollContentsBy(dx, dy);
        viewport()->setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    }

    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::StyleChange) {
            if (auto *cells = dynamic_cast<CatalogueCellDelegate *>(itemDelegate()))
                cells->invalidate();
        }
        QTableView::changeEvent(event);
    }

private:
    void maskCorners()
    {
        // The frame of QTableView[class~="data-table"]: 1 px border, 6 px radius.
        constexpr int border = 1;
        constexpr int inner = 6 - border;
        const QRect frame = rect().adjusted(border, border, -border, -border);
        const QRect area = viewport()->geometry();
        const QPoint last(area.width() - 1, area.height() - 1);
        const std::array<bool, 4> corners { area.topLeft() == frame.topLeft(), area.topRight() == frame.topRight(),
            area.bottomLeft() == frame.bottomLeft(), area.bottomRight() == frame.bottomRight() };
        // Resizes and moves ask several times for the same mask.
        if (area.size() == m_maskedSize && corners == m_maskedCorners)
            return;
        m_maskedSize = area.size();
        m_maskedCorners = corners;
        QRegion mask(QRect(QPoint(), area.size()));
        const auto cutCorner = [&](QPoint corner, int stepX, int stepY) {
            // Pixels not wholly inside the rounding of radius `inner` drawn from `corner`: in each
            // pixel row from the corner, a run from the edge.
            for (int j = 0; j < inner; ++j) {
                int run = 0;
                while (run < inner && (inner - run) * (inner - run) + (inner - j) * (inner - j) > inner * inner)
                    ++run;
                if (run > 0) {
                    const int x = stepX > 0 ? corner.x() : corner.x() - run + 1;
                    mask -= QRect(x, corner.y() + j * stepY, run, 1);
                }
            }
        };
        if (corners[0])
            cutCorner(QPoint(0, 0), 1, 1);
        if (corners[1])
            cutCorner(QPoint(last.x(), 0), -1, 1);
        if (corners[2])
            cutCorner(QPoint(0, last.y()), 1, -1);
        if (corners[3])
            cutCorner(last, -1, -1);
        if (corners[0] || corners[1] || corners[2] || corners[3])
            viewport()->setMask(mask);
        else
            viewport()->clearMask();
    }

    QSize m_maskedSize;
    std::array<bool, 4> m_maskedCorners {};
};

} // namespace

IndexPicker::IndexPicker(ConstructorStore &store, ClusterDataStore &clusterData, ConnectionStore &connection,
    const Catalogue &catalogue, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_clusterData(clusterData)
    , m_connection(connection)
    , m_catalogue(catalogue)
{
    setObjectName(u"index-picker"_s);

    m_status = new QLabel(this);
    m_status->setObjectName(u"status-text"_s);
    m_status->setWordWrap(true);
    // It may hold a cluster's error text, shown as text, never as HTML.
    m_status->setTextFormat(Qt::PlainText);
    setStyleClass(m_status, u"muted status-text"_s);

    m_row = new QWidget(this);
    m_row->setObjectName(u"index-row"_s);
    m_fromLabel = new QLabel(m_row);
    m_input = new InputWithClear(m_row);
    m_input->lineEdit()->setObjectName(u"index-input"_s);
    m_input->lineEdit()->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    m_input->setMinimumWidth(220);
    m_input->setMaximumWidth(360);
    m_fromLabel->setBuddy(m_input->lineEdit());
    // Level with the text of the field beside it (the row aligns its items to the top).
    m_fromLabel->setMinimumHeight(m_input->sizeHint().height());
    m_fromLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_fieldSlot = new QWidget(m_row);
    auto *slotLayout = new QHBoxLayout(m_fieldSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    auto *rowLayout = new QHBoxLayout(m_row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(8);
    rowLayout->addWidget(m_fromLabel, 0, Qt::AlignTop);
    rowLayout->addWidget(m_input, 1, Qt::AlignTop);
    rowLayout->addWidget(m_fieldSlot, 2, Qt::AlignTop);

    m_panel = new QWidget(this);
    m_panel->setObjectName(u"index-variants"_s);
    m_panel->setAttribute(Qt::WA_StyledBackground);
    m_groupTab = new QToolButton(m_panel);
    m_listTab = new QToolButton(m_panel);
    for (QToolButton *tab : { m_groupTab, m_listTab }) {
        setStyleClass(tab, u"tab-link"_s);
        tab->setFocusPolicy(Qt::NoFocus);
        tab->setCursor(Qt::PointingHandCursor);
    }
    m_groupTab->setObjectName(u"tab-group-by-alias"_s);
    m_listTab->setObjectName(u"tab-index-list"_s);
    m_aliasModel = new AliasGroupModel(this);
    m_indexModel = new IndexListModel(this);
    // The tables are made when the panel first shows (createTables): a start without a
    // connection never needs them.
    m_tables = new QStackedWidget(m_panel);
    auto *tabs = new QHBoxLayout;
    tabs->setSpacing(4);
    tabs->addWidget(m_groupTab);
    tabs->addWidget(m_listTab);
    tabs->addStretch(1);
    auto *panelLayout = new QVBoxLayout(m_panel);
    panelLayout->setContentsMargins(0, 4, 0, 0);
    panelLayout->setSpacing(4);
    panelLayout->addLayout(tabs);
    panelLayout->addWidget(m_tables);

    // The chooser grows and shrinks with the table (it is shorter while the query form shows
    // below): only the strip that changes is repainted, not the index row and the tabs above.
    for (QWidget *box : { static_cast<QWidget *>(this), m_panel, static_cast<QWidget *>(m_tables) })
        box->setAttribute(Qt::WA_StaticContents);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_status);
    layout->addWidget(m_row);
    layout->addWidget(m_panel);

    connect(m_input, &InputWithClear::textEdited, this, [this](const QString &text) { m_store.setIndexText(text); });
    connect(m_input, &InputWithClear::cleared, this, [this] { m_store.clearIndex(); });
    connect(m_input, &InputWithClear::focusGained, this, [this] {
        // After the press that focused it, or the selection is undone by the click.
        QTimer::singleShot(0, m_input->lineEdit(), &QLineEdit::selectAll);
        m_store.onIndexFocus();
    });
    connect(m_input, &InputWithClear::focusLost, this, [this] { m_store.onIndexBlur(); });
    connect(m_groupTab, &QToolButton::clicked, this, [this] { m_store.setIndexesShowMode(u"groupByAlias"_s); });
    connect(m_listTab, &QToolButton::clicked, this, [this] { m_store.setIndexesShowMode(u"indexList"_s); });

    connect(&m_store, &ConstructorStore::indexTextChanged, this, &IndexPicker::syncText);
    connect(&m_store, &ConstructorStore::chooserChanged, this, &IndexPicker::update);
    connect(&m_store, &ConstructorStore::queryChanged, this, &IndexPicker::update);
    connect(&m_clusterData, &ClusterDataStore::catalogueChanged, this, [this] {
        m_aliasModel->setLookup(m_clusterData.lookup());
        m_indexModel->setLookup(m_clusterData.lookup());
        update();
        watchEmptyCatalogue();
    });
    connect(&m_connection, &ConnectionStore::hostChanged, this, &IndexPicker::update);
    connect(&m_connection, &ConnectionStore::connectionStateChanged, this, &IndexPicker::update);
    connect(&m_catalogue, &Catalogue::languageChanged, this, &IndexPicker::retranslate);

    m_aliasModel->setLookup(m_clusterData.lookup());
    m_indexModel->setLookup(m_clusterData.lookup());
    m_emptyCatalogue = m_clusterData.catalogLoaded() && m_clusterData.indexes().isEmpty();
    syncText();
    retranslate();
}

IndexPicker::~IndexPicker() = default;

void IndexPicker::createTables()
{
    if (m_tables->count() > 0)
        return;
    QTableView *aliasTable = createTable(u"alias-table"_s);
    aliasTable->setModel(m_aliasModel);
    QTableView *indexTable = createTable(u"index-table"_s);
    indexTable->setModel(m_indexModel);
    m_tables->addWidget(aliasTable);
    m_tables->addWidget(indexTable);
}

QTableView *IndexPicker::createTable(const QString &objectName)
{
    auto *table = new CatalogueTable(m_tables);
    table->setObjectName(objectName);
    setStyleClass(table, u"data-table"_s);
    // A press picks; the index field keeps the focus, so its focus loss cannot hide the panel first.
    table->setFocusPolicy(Qt::NoFocus);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(false);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->horizontalHeader()->setHighlightSections(false);
    table->verticalHeader()->setDefaultSectionSize(24);
    table->setMaximumHeight(kTableMaxHeight);
    table->setMouseTracking(true);
    table->setItemDelegate(new CatalogueCellDelegate(table));
    connect(table, &QAbstractItemView::pressed, this, [this](const QModelIndex &index) {
        const QString name = index.data(CatalogueLinesModel::PickNameRole).toString();
        if (!name.isEmpty())
            m_store.setIndex(name);
    });
    connect(table, &QAbstractItemView::entered, table, [table](const QModelIndex &index) {
        const bool link = !index.data(CatalogueLinesModel::PickNameRole).toString().isEmpty();
        table->viewport()->setCursor(link ? Qt::PointingHandCursor : Qt::ArrowCursor);
    });
    return table;
}

QString IndexPicker::statusText() const
{
    const Catalogue &c = m_catalogue;
    if (m_connection.host().trimmed().isEmpty())
        return c.t(u"constructor.setHostHint"_s);
    if (m_clusterData.indexesErrorKey() || m_clusterData.indexesErrorDetail()) {
        if (const auto detail = m_clusterData.indexesErrorDetail(); detail && !detail->isEmpty())
            return *detail;
        return c.t(m_clusterData.indexesErrorKey().value_or(u"constructor.indexesLoadFailed"_s));
    }
    if (m_store.indexSelected())
        return {};
    if (m_clusterData.loadingIndexes())
        return c.t(u"constructor.loadingIndexes"_s);
    if (m_clusterData.catalogLoaded())
        return m_clusterData.indexes().isEmpty() ? c.t(u"constructor.noIndexes"_s) : QString();
    const ConnectionStatus status = m_connection.status();
    if (status == ConnectionStatus::Connecting || status == ConnectionStatus::Connected)
        return c.t(u"constructor.loadingIndexes"_s);
    return c.t(u"constructor.clickConnectHint"_s);
}

void IndexPicker::update()
{
    const QString status = statusText();
    m_status->setText(status);
    m_status->setVisible(!status.isEmpty());

    const bool hasHost = !m_connection.host().trimmed().isEmpty();
    const bool hasError = m_clusterData.indexesErrorKey() || m_clusterData.indexesErrorDetail();
    const bool rowShown = hasHost && !hasError
        && (m_store.indexSelected()
            || (!m_clusterData.loadingIndexes() && m_clusterData.catalogLoaded()
                && !m_clusterData.indexes().isEmpty()));
    m_row->setVisible(rowShown);

    const bool panelShown = rowShown && m_store.canShowIndexes();
    if (panelShown)
        createTables();
    m_panel->setVisible(panelShown);
    const bool byAlias = m_store.indexesShowMode() != u"indexList"_s;
    setStyleClassEnabled(m_groupTab, u"active"_s, byAlias);
    setStyleClassEnabled(m_listTab, u"active"_s, !byAlias);
    m_tables->setCurrentIndex(byAlias ? 0 : 1);
    // Only the table on show follows the keystrokes; the other catches up when it is chosen.
    if (panelShown) {
        const QString filter = m_store.query().index;
        if (byAlias)
            m_aliasModel->setFilterText(filter);
        else
            m_indexModel->setFilterText(filter);
    }
}

void IndexPicker::syncText()
{
    m_input->setText(m_store.query().index);
    update();
}

void IndexPicker::watchEmptyCatalogue()
{
    const bool empty = m_clusterData.catalogLoaded() && m_clusterData.indexes().isEmpty();
    if (empty && !m_emptyCatalogue)
        m_store.clearIndex();
    m_emptyCatalogue = empty;
}

void IndexPicker::retranslate()
{
    const Catalogue &c = m_catalogue;
    m_fromLabel->setText(c.t(u"constructor.from"_s));
    m_input->setPlaceholderText(c.t(u"constructor.indexPlaceholder"_s));
    m_input->setClearText(c.t(u"common.clearField"_s));
    m_groupTab->setText(c.t(u"constructor.groupByAlias"_s));
    m_listTab->setText(c.t(u"constructor.indexList"_s));
    m_aliasModel->retranslate();
    m_indexModel->retranslate();
    update();
}

} // namespace kvn
