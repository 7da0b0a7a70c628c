/*
 * Builds one hit of the grid as a vertical stack: a self-painted header button, a fixed-height
 * toolbar of small buttons, and a framed body that stretches to hold the JSON content handed in
 * later. setCollapsed hides toolbar and body and rewrites the header text, while setBodyContent
 * and focusBody route keyboard focus to the content once it exists. The header draws itself either
 * bold and left-aligned or centred between two horizontal rules.
 */
#include "results/hit_grid_item.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/palette.h"
#include "widgets/style_class.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

constexpr QColor ruleColour = palette::border;
constexpr QColor headerText = palette::text;

QPushButton *smallButton(const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    setStyleClass(button, u"results-small"_s);
    // Clicking one of these buttons leaves keyboard focus where it was, for example in a hit's
    // body.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

HitHeaderButton::HitHeaderButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(u"kvn-hit-header"_s);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void HitHeaderButton::setCentred(bool centred)
{
    if (centred == m_centred)
        return;
    m_centred = centred;
    update();
}

QSize HitHeaderButton::sizeHint() const
{
    // Width is the text plus 16 px of margin; height is the grid's fixed header height.
    return QSize(fontMetrics().horizontalAdvance(text()) + 16, HitGridItem::headerHeight);
}

void HitHeaderButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = rect();
    QFont font = this->font();
    // Bold only in the left-aligned form.
    font.setBold(!m_centred);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    painter.setPen(headerText);
    if (!m_centred) {
        painter.drawText(area.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
        return;
    }
    // The rules stop 10 px short of the text: at width 200 and text width 40, left is 80, the left
    // rule spans 0 to 70 and the right one 130 to 200.
    const int textWidth = metrics.horizontalAdvance(text());
    const int gap = 10;
    const int left = (area.width() - textWidth) / 2;
    const int middle = area.center().y();
    painter.drawText(area, Qt::AlignCenter, text());
    painter.setPen(ruleColour);
    // The clamps keep the rule ends inside the widget when the text is wider than the area.
    painter.drawLine(0, middle, std::max(0, left - gap), middle);
    painter.drawLine(std::min(area.width(), left + textWidth + gap), middle, area.width(), middle);
}

HitGridItem::HitGridItem(int position, bool withCompare, QWidget *parent)
    : QWidget(parent)
    , m_position(position)
    , m_header(new HitHeaderButton(this))
    , m_toolbar(new QWidget(this))
    , m_copy(smallButton(u"kvn-hit-copy"_s, m_toolbar))
    , m_body(new QFrame(this))
{
    setObjectName(u"kvn-hit-item"_s);
    // Fixed heights keep each item's height equal to header plus toolbar plus body, which is the
    // sum the grid lays its rows out with.
    m_header->setFixedHeight(headerHeight);
    m_toolbar->setFixedHeight(toolbarHeight);
    auto *tools = new QHBoxLayout(m_toolbar);
    tools->setContentsMargins(0, 2, 0, 2);
    tools->setSpacing(6);
    tools->addWidget(m_copy);
    // Compare buttons exist only when asked for; otherwise compareButton returns null.
    if (withCompare) {
        m_compareA = smallButton(u"kvn-hit-compare-a"_s, m_toolbar);
        m_compareB = smallButton(u"kvn-hit-compare-b"_s, m_toolbar);
        tools->addWidget(m_compareA);
        tools->addWidget(m_compareB);
    }
    tools->addStretch(1);

    m_body->setObjectName(u"kvn-hit-body"_s);
    setStyleClass(m_body, u"results-json-box"_s);
    // ClickFocus lets a click on the body make it, or through its focus proxy the content, the
    // focus widget.
    m_body->setFocusPolicy(Qt::ClickFocus);
    m_body->setAutoFillBackground(true);
    // With autoFill on, the Window colour of this palette fills the body's background.
    QPalette dark = m_body->palette();
    dark.setColor(QPalette::Window, kvn::palette::inputBackground);
    m_body->setPalette(dark);
    auto *bodyLayout = new QVBoxLayout(m_body);
    bodyLayout->setContentsMargins(bodyPadding, bodyPadding, bodyPadding, bodyPadding);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(m_toolbar);
    layout->addWidget(m_body, 1);
}

// The body's focus proxy forwards focus given to the frame on to the content.
void HitGridItem::setBodyContent(QWidget *content)
{
    m_content = content;
    m_body->layout()->addWidget(content);
    m_body->setFocusProxy(content);
}

void HitGridItem::setCollapsed(bool collapsed, bool centred)
{
    m_collapsed = collapsed;
    m_toolbar->setVisible(!collapsed);
    m_body->setVisible(!collapsed);
    m_header->setCentred(centred);
    // Collapsed shows "▸", expanded "▾", followed by the 1-based number, so position 0 reads "▾
    // 1".
    m_header->setText((collapsed ? u"\u25B8 "_s : u"\u25BE "_s) + QString::number(m_position + 1));
}

void HitGridItem::focusBody()
{
    // Before content exists, the frame itself takes the focus.
    if (m_content)
        m_content->setFocus(Qt::OtherFocusReason);
    else
        m_body->setFocus(Qt::OtherFocusReason);
}

bool HitGridItem::hasFocusInBody() const
{
    // The window's focus widget: the one that gets the keys once the window is active.
    const QWidget *focus = window()->focusWidget();
    // The window's focus widget stays set while the window is inactive, so this still answers
    // then.
    return focus && (focus == m_body || m_body->isAncestorOf(focus));
}

} // namespace kvn
