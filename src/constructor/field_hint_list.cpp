#include "constructor/field_hint_list.h"

#include <algorithm>

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "constructor/item_text_painter.h"
#include "widgets/palette.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

class HintDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void invalidate() { m_text.invalidate(); }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return { QStyledItemDelegate::sizeHint(option, index).width(), FieldHintList::rowHeight };
    }

protected:
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The highlighted row keeps the style's selection and focus frame.
        QStyleOptionViewItem item(option);
        initStyleOption(&item, index);
        if (!ItemTextPainter::handles(item) || !m_text.draw(painter, item))
            QStyledItemDelegate::paint(painter, option, index);
        const QString type = index.data(FieldHintModel::typeRole).toString();
        if (type.isEmpty())
            return;
        painter->save();
        QFont font = option.font;
        font.setPixelSize(11);
        painter->setFont(font);
        painter->setPen(palette::mutedText);
        painter->drawText(option.rect.adjusted(0, 0, -8, 0), Qt::AlignVCenter | Qt::AlignRight, type);
        painter->restore();
    }

private:
    ItemTextPainter m_text;
};

} // namespace

FieldHintModel::FieldHintModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

FieldHintModel::~FieldHintModel() = default;

void FieldHintModel::setFields(QList<MappingField> fields, bool showIndexType)
{
    // Most keystrokes hand over the list the last one did (the row keeps it); nothing to redo.
    if (showIndexType == m_showIndexType && fields == m_fields)
        return;
    beginResetModel();
    m_fields = std::move(fields);
    m_showIndexType = showIndexType;
    endResetModel();
}

int FieldHintModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_fields.size());
}

QVariant FieldHintModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_fields.size())
        return {};
    const MappingField &field = m_fields.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return field.name;
    case typeRole: {
        QString type = field.esType.value_or(QString());
        if (type.isEmpty() && m_showIndexType)
            type = field.indexType.value_or(QString());
        return type;
    }
    default:
        return {};
    }
}

FieldHintList::FieldHintList(QWidget *parent)
    : QListView(parent)
    , m_model(new FieldHintModel(this))
{
    setObjectName(u"field-hints"_s);
    setFocusPolicy(Qt::NoFocus);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setItemDelegate(new HintDelegate(this));
    // The rows area paints its whole background (paintEvent), so a new highlight or new rows
    // repaint the rows only, not the list's frame and the page beneath it.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setModel(m_model);
    setMaximumWidth(480);
    connect(this, &QAbstractItemView::pressed, this, [this](const QModelIndex &index) {
        if (index.isValid())
            Q_EMIT rowPressed(index.row());
    });
    hide();
}

FieldHintList::~FieldHintList()
{
    for (const QPointer<QWidget> &widget : std::as_const(m_watched)) {
        if (widget)
            widget->removeEventFilter(this);
    }
}

void FieldHintList::setAnchor(QWidget *anchor)
{
    m_anchor = anchor;
    // A press on the list would otherwise hand the focus to the scroll area the page lies in;
    // taking it "for" the input keeps it there. The policy comes first: set through a proxy it
    // would pass to the input and take it out of the Tab order.
    setFocusProxy(nullptr);
    setFocusPolicy(anchor ? Qt::ClickFocus : Qt::NoFocus);
    setFocusProxy(anchor);
    place();
}

QWidget *FieldHintList::floatHost() const
{
    // The widget a scroll area scrolls, so the list moves with the page; else the window.
    for (QWidget *widget = m_anchor; widget && !widget->isWindow(); widget = widget->parentWidget()) {
        QWidget *parent = widget->parentWidget();
        const auto *area = parent ? qobject_cast<const QAbstractScrollArea *>(parent->parentWidget()) : nullptr;
        if (area && area->viewport() == parent)
            return widget;
    }
    return m_anchor ? m_anchor->window() : nullptr;
}

void FieldHintList::watchAnchor(QWidget *host)
{
    // A move of any widget between the anchor and the host moves the anchor on the page.
    QList<QPointer<QWidget>> chain;
    for (QWidget *widget = m_anchor; widget && widget != host; widget = widget->parentWidget())
        chain.append(widget);
    chain.append(host);
    if (chain == m_watched)
        return;
    for (const QPointer<QWidget> &widget : std::as_const(m_watched)) {
        if (widget)
            widget->removeEventFilter(this);
    }
    m_watched = chain;
    for (const QPointer<QWidget> &widget : std::as_const(m_watched))
        widget->installEventFilter(this);
}

void FieldHintList::place()
{
    if (!m_anchor)
        return;
    QWidget *host = floatHost();
    if (!m_wanted || !m_anchor->isVisible() || !host) {
        hide();
        return;
    }
    if (parentWidget() != host)
        setParent(host);
    watchAnchor(host);
    const int width = std::min({ std::max(m_anchor->width(), 320), maximumWidth(), host->width() });
    const QPoint top = m_anchor->mapTo(host, QPoint(0, 0));
    const int x = std::clamp(top.x(), 0, std::max(0, host->width() - width));
    int y = top.y() + m_anchor->height() + 2;
    const int above = top.y() - height() - 2;
    if (y + height() > host->height() && above >= 0)
        y = above;
    setGeometry(x, y, width, height());
    show();
    raise();
}

void FieldHintList::paintEvent(QPaintEvent *event)
{
    {
        // The background of QListView#field-hints in the style sheet.
        QPainter painter(viewport());
        painter.fillRect(event->rect(), palette::surface);
    }
    QListView::paintEvent(event);
}

void FieldHintList::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::StyleChange) {
        if (auto *hints = dynamic_cast<HintDelegate *>(itemDelegate()))
            hints->invalidate();
    }
    QListView::changeEvent(event);
}

bool FieldHintList::eventFilter(QObject *watched, QEvent *event)
{
    const bool onChain = std::any_of(m_watched.cbegin(), m_watched.cend(),
        [watched](const QPointer<QWidget> &widget) { return widget.data() == watched; });
    if (m_anchor && onChain) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
            if (m_wanted)
                place();
            break;
        case QEvent::Hide:
            if (watched == m_anchor)
                hide();
            break;
        default:
            break;
        }
    }
    return QListView::eventFilter(watched, event);
}

void FieldHintList::showFields(QList<MappingField> fields, int highlight, int visibleRows, bool showIndexType)
{
    const qsizetype count = fields.size();
    m_model->setFields(std::move(fields), showIndexType);
    if (count > 0) {
        const QModelIndex current = m_model->index(std::clamp(highlight, 0, int(count) - 1));
        setCurrentIndex(current);
        scrollTo(current);
    }
    setFixedHeight(int(std::min<qsizetype>(count, std::max(1, visibleRows))) * rowHeight + 8);
    m_wanted = count > 0;
    if (m_anchor)
        place();
    else
        setVisible(m_wanted);
}

int FieldHintList::count() const
{
    return m_model->rowCount();
}

QString FieldHintList::nameAt(int row) const
{
    return row >= 0 && row < count() ? m_model->fields().at(row).name : QString();
}

int FieldHintList::highlightedRow() const
{
    return currentIndex().isValid() ? currentIndex().row() : -1;
}

} // namespace kvn
