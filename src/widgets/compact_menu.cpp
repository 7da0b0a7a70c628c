/*
 * Drives the compact bar's menu: a toggle button and a panel, both children of the bar, whose open
 * state lives in m_open and changes only through setOpen. Opening builds the panel body once from
 * the stored factory, swaps the button's icon and names, and installs an application-wide event
 * filter; closing removes that filter. attach follows the width watcher, so compact form shows the
 * button instead of the gear, and leaving compact form closes the panel. The filter closes the
 * panel on any mouse press on a widget outside the bar.
 */
#include "widgets/compact_menu.h"

#include <utility>

#include <QApplication>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include "widgets/style_class.h"
#include "widgets/window_width_watcher.h"

using namespace Qt::StringLiterals;

namespace kvn {

CompactMenu::CompactMenu(const PanelBodyFactory &createBody, QWidget *bar)
    : QObject(bar)
    , m_bar(bar)
    , m_button(new QToolButton(bar))
    , m_panel(new QWidget(bar))
    , m_createBody(createBody)
{
    m_button->setObjectName(u"header-menu-button"_s);
    m_button->setIconSize(QSize(18, 18));
    m_button->setFixedSize(28, 28);
    m_button->setCursor(Qt::PointingHandCursor);
    setStyleClass(m_button, u"icon-button"_s);
    m_button->hide();

    m_panel->setObjectName(u"header-menu-panel"_s);
    m_panel->setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(20, 14, 20, 16);
    m_panel->hide();

    // Toggling goes through setOpen, so the style class, texts, event filter and signal stay in
    // step with m_open.
    connect(m_button, &QToolButton::clicked, this, [this] { setOpen(!m_open); });
    applyTexts();
}

CompactMenu::~CompactMenu()
{
    // The check skips removal when no application object exists any more; the filter is only
    // installed while the panel is open.
    if (qApp)
        qApp->removeEventFilter(this);
}

void CompactMenu::attach(const WindowWidthWatcher &watcher, QWidget *gear)
{
    m_gear = gear;
    connect(&watcher, &WindowWidthWatcher::compactChanged, this, &CompactMenu::setCompact);
    // Applies the current width at once instead of waiting for the first change signal.
    setCompact(watcher.isCompact());
}

void CompactMenu::setCompact(bool compact)
{
    m_button->setVisible(compact);
    // m_gear is a QPointer, so a gear that was deleted reads as null and is skipped; before attach
    // it is null as well.
    if (m_gear)
        m_gear->setVisible(!compact);
    // Leaving compact form hides the button, so an open panel would lose its toggle; closing it
    // also removes the event filter.
    if (!compact)
        setOpen(false);
}

void CompactMenu::setOpen(bool open)
{
    // The early return keeps the filter from being installed twice and openChanged from firing
    // without a change.
    if (open == m_open)
        return;
    m_open = open;
    if (open)
        buildBody();
    m_panel->setVisible(open);
    setStyleClassEnabled(m_button, u"open"_s, open);
    applyTexts();
    // The filter sees every event in the application, so it is only installed while the panel is
    // open.
    if (open)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
    Q_EMIT openChanged(open);
}

void CompactMenu::buildBody()
{
    // std::exchange empties the stored factory, so the body is built on the first open only; later
    // opens find it null, add nothing, and keep the body built first.
    const PanelBodyFactory createBody = std::exchange(m_createBody, nullptr);
    if (QWidget *body = createBody ? createBody(m_panel) : nullptr) {
        body->setMaximumWidth(420);
        // The cast holds because the constructor gave the panel a QVBoxLayout.
        static_cast<QVBoxLayout *>(m_panel->layout())->addWidget(body, 0, Qt::AlignLeft);
    }
}

void CompactMenu::setTexts(CompactMenuTexts texts)
{
    m_texts = std::move(texts);
    applyTexts();
}

void CompactMenu::applyTexts()
{
    // The button is named for what a click does: the close text while open and the open text while
    // closed. The icon switches along with it.
    const QString &name = m_open ? m_texts.closeMenu : m_texts.openMenu;
    m_button->setAccessibleName(name);
    m_button->setToolTip(name);
    m_button->setIcon(QIcon(m_open ? u":/korvane/close.svg"_s : u":/korvane/menu.svg"_s));
    m_panel->setAccessibleName(m_texts.panel);
}

bool CompactMenu::isInBar(const QWidget *widget) const
{
    // Popups (a combo box list in the settings body) are windows of their own, so walk across
    // window boundaries.
    for (const QWidget *part = widget; part; part = part->parentWidget()) {
        if (part == m_bar)
            return true;
    }
    return false;
}

bool CompactMenu::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && m_open) {
        const auto *widget = qobject_cast<const QWidget *>(watched);
        // When the press lands on a window itself, childAt maps its position to the child under
        // the pointer, and the check below looks at that child instead.
        if (widget && widget->isWindow()) {
            if (const QWidget *child
                = widget->childAt(static_cast<QMouseEvent *>(event)->position().toPoint()))
                widget = child;
        }
        // A press on an object that is not a widget is ignored. A widget with no ancestor equal to
        // the bar closes the panel.
        if (widget && !isInBar(widget))
            setOpen(false);
    }
    // The press is never consumed, so the widget outside the bar still gets it after the panel
    // closes.
    return QObject::eventFilter(watched, event);
}

} // namespace kvn
