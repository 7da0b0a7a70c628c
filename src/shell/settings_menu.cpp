/*
 * Shows a gear button that opens a floating settings panel. The panel is parented to the top-level
 * window rather than to this widget, so it can overlay other widgets. ensurePanel creates the
 * panel lazily, and place positions it through settingsPanelPosition. The panel is placed again on
 * window resizes, on moves of the gear or its ancestors, and after language changes. While the
 * panel is open, an application-wide event filter closes it on outside presses or Escape.
 */
#include "shell/settings_menu.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "i18n/catalogue.h"
#include "shell/layout_geometry.h"
#include "widgets/style_class.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

QAccessibleInterface *settingsPanelAccessible(const QString &, QObject *object)
{
    // Only SettingsPanel objects get the dialog role. Returning null leaves every other object to
    // Qt's other accessibility factories.
    if (auto *panel = qobject_cast<SettingsPanel *>(object))
        return new QAccessibleWidget(panel, QAccessible::Dialog);
    return nullptr;
}

void installAccessibleFactory()
{
    // The static initialiser runs once per process, so constructing many panels installs the
    // factory only once.
    static const bool installed = [] {
        QAccessible::installFactory(settingsPanelAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

SettingsPanel::SettingsPanel(QWidget *parent)
    : QFrame(parent)
{
    // Installed before any panel needs an accessible interface, so the factory is already in place
    // for this one.
    installAccessibleFactory();
    setObjectName(u"kvn-settings-menu"_s);
    setAttribute(Qt::WA_StyledBackground);
    // The effect is parented to the panel, and setGraphicsEffect hands its ownership to the panel.
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(28);
    shadow->setOffset(0, 8);
    shadow->setColor(QColor(0, 0, 0, 150));
    setGraphicsEffect(shadow);
}

SettingsPanel::~SettingsPanel() = default;

SettingsMenu::SettingsMenu(SettingsPanelBodyFactory createBody, const Catalogue &catalogue, QWidget *parent)
    : QWidget(parent)
    , m_createBody(std::move(createBody))
    , m_catalogue(catalogue)
    , m_gear(new QToolButton(this))
{
    setObjectName(u"settings-menu"_s);
    m_gear->setObjectName(u"settings-gear"_s);
    m_gear->setIcon(QIcon(u":/korvane/gear.svg"_s));
    m_gear->setIconSize(QSize(18, 18));
    m_gear->setFixedSize(28, 28);
    m_gear->setCursor(Qt::PointingHandCursor);
    setStyleClass(m_gear, u"icon-button"_s);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_gear);

    // Each click flips the state: it opens a closed panel and closes an open one.
    connect(m_gear, &QToolButton::clicked, this, &SettingsMenu::toggle);
    retranslate();
    connect(&m_catalogue, &Catalogue::languageChanged, this, &SettingsMenu::retranslate);
}

SettingsMenu::~SettingsMenu()
{
    // The application filter may still be installed if the menu is destroyed while open.
    qApp->removeEventFilter(this);
    // The panel lives in the window, not in this widget; it goes with its menu.
    delete m_panel;
}

bool SettingsMenu::isOpen() const
{
    // If the window deletes the panel, the QPointer becomes null, so this returns false instead of
    // touching a dead object.
    return m_panel && m_panel->isVisible();
}

void SettingsMenu::toggle()
{
    if (isOpen())
        close();
    else
        open();
}

void SettingsMenu::open()
{
    if (isOpen())
        return;
    ensurePanel();
    // The first placement uses the size hint before the panel has been shown.
    m_panel->adjustSize();
    place();
    m_panel->show();
    m_panel->raise();
    // Re-placed after the first layout pass, once the panel's real size is known.
    m_panel->adjustSize();
    place();
    // Installed on the whole application, so presses and key events anywhere reach eventFilter.
    // close() removes it again.
    qApp->installEventFilter(this);
    // The open style class and the active icon mark the gear while the panel shows.
    setStyleClass(m_gear, u"icon-button open"_s);
    m_gear->setIcon(QIcon(u":/korvane/gear-active.svg"_s));
    Q_EMIT openChanged(true);
}

void SettingsMenu::close()
{
    if (!isOpen())
        return;
    qApp->removeEventFilter(this);
    // Checked before hiding, because hiding moves focus out of the panel.
    const bool focusInside = m_panel->isAncestorOf(QApplication::focusWidget());
    m_panel->hide();
    setStyleClass(m_gear, u"icon-button"_s);
    m_gear->setIcon(QIcon(u":/korvane/gear.svg"_s));
    // Focus goes back to the gear only if it was inside the panel and the gear is still shown. In
    // the compact form the gear is hidden, so focus stays where Qt puts it.
    if (focusInside && m_gear->isVisible())
        m_gear->setFocus(Qt::PopupFocusReason);
    Q_EMIT openChanged(false);
}

void SettingsMenu::retranslate()
{
    const QString title = m_catalogue.t(u"settings.title"_s);
    m_gear->setToolTip(title);
    m_gear->setAccessibleName(title);
    if (m_panel) {
        m_panel->setAccessibleName(title);
        // The body retranslates after this menu (it was built later); fit the panel to its new
        // texts once every view has them, or a longer label squeezes the language box.
        QTimer::singleShot(0, this, [this] {
            // The panel may have been closed before this queued call runs.
            if (isOpen()) {
                m_panel->adjustSize();
                place();
            }
        });
    }
}

void SettingsMenu::ensurePanel()
{
    QWidget *window = this->window();
    // The panel is reused only while its parent is the current window. After this menu moves to
    // another window, the old panel is deleted, a new one is built there, and the window filter
    // moves with it.
    if (m_panel && m_panel->parentWidget() == window)
        return;
    delete m_panel;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    // Window events let eventFilter place the panel again when the window is resized.
    m_window->installEventFilter(this);

    m_panel = new SettingsPanel(window);
    m_panel->setAccessibleName(m_catalogue.t(u"settings.title"_s));
    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(16, 14, 16, 16);
    // The factory builds the body inside the panel; the layout gives it 16/14/16/16 margins.
    layout->addWidget(m_createBody(m_panel));
    // Created hidden, so open() can size and place it before it appears.
    m_panel->hide();
}

void SettingsMenu::place()
{
    if (!m_panel || !m_window)
        return;
    // The gear's corner in window coordinates, the same space as the panel's parent, so the result
    // of settingsPanelPosition can be used directly by move().
    const QPoint gearTopLeft = m_gear->mapTo(m_window, QPoint(0, 0));
    SettingsPanelPlacement placement;
    placement.anchor = QRectF(gearTopLeft, m_gear->size());
    placement.window = m_window->size();
    // The real width and height are passed, so the assumed width is never used on this path.
    placement.panelWidth = m_panel->width();
    placement.panelHeight = m_panel->height();
    m_panel->move(settingsPanelPosition(placement));
}

bool SettingsMenu::isInside(const QWidget *widget) const
{
    // Walks up the parent chain. A widget counts as inside when it is this menu, the panel, or any
    // descendant of either.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (w == this || w == m_panel)
            return true;
    }
    return false;
}

bool SettingsMenu::eventFilter(QObject *watched, QEvent *event)
{
    // A window resize places the open panel again and is passed on, not consumed.
    if (watched == m_window && event->type() == QEvent::Resize && isOpen()) {
        place();
        return false;
    }
    if (!isOpen())
        return false;
    switch (event->type()) {
    case QEvent::Move: {
        // Scrolling the page moves the gear's ancestors, not the gear.
        auto *widget = qobject_cast<QWidget *>(watched);
        // Places the panel again when the gear or any of its ancestors moves, so the panel follows
        // the gear.
        if (widget && (widget == m_gear || widget->isAncestorOf(m_gear)))
            place();
        break;
    }
    case QEvent::MouseButtonPress: {
        auto *widget = qobject_cast<QWidget *>(watched);
        // A drop-down list of the panel opens as its own popup window: clicks there are inside.
        if (widget && !isInside(widget) && !QApplication::activePopupWidget()
            && !(widget->windowFlags() & Qt::Popup))
            close();
        break;
    }
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            auto *widget = qobject_cast<QWidget *>(watched);
            // Escape closes the panel only when its target is inside this menu or the panel and no
            // popup is active. Returning true consumes the key so it goes no further.
            if (widget && isInside(widget) && !QApplication::activePopupWidget()) {
                close();
                return true;
            }
        }
        break;
    default:
        break;
    }
    // Every other event continues to its target.
    return false;
}

void SettingsMenu::hideEvent(QHideEvent *event)
{
    // The compact form hides the gear; an open panel would be left without its button.
    close();
    // The base handler still runs after the panel is closed.
    QWidget::hideEvent(event);
}

} // namespace kvn
