/*
 * Tracks the width of a widget's top-level window through event filters and emits signals when the
 * width or either breakpoint flag changes. The filter on the widget attaches again when the widget
 * is shown or reparented. The filter on the window feeds each resize into update, which compares
 * it against the stored width.
 */
#include "widgets/window_width_watcher.h"

#include <QEvent>
#include <QWidget>

#include "widgets/breakpoints.h"

namespace kvn {

WindowWidthWatcher::WindowWidthWatcher(QWidget *widget)
    : QObject(widget)
    , m_widget(widget)
{
    m_widget->installEventFilter(this);
    attachToWindow();
}

WindowWidthWatcher::~WindowWidthWatcher() = default;

bool WindowWidthWatcher::isCompact() const
{
    return isCompactWidth(m_width);
}

bool WindowWidthWatcher::showsProductName() const
{
    return kvn::showsProductName(m_width);
}

bool WindowWidthWatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_widget && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange))
        attachToWindow();
    else if (watched == m_window && event->type() == QEvent::Resize)
        update(m_window->width());
    return QObject::eventFilter(watched, event);
}

void WindowWidthWatcher::attachToWindow()
{
    QWidget *window = m_widget->window();
    if (window != m_window) {
        // When the widget is its own window, its filter stays, because it also watches show and
        // reparent events.
        if (m_window && m_window != m_widget)
            m_window->removeEventFilter(this);
        m_window = window;
        if (m_window != m_widget)
            m_window->installEventFilter(this);
    }
    // This runs even when the window is unchanged, so a width that changed while the widget was
    // hidden is picked up on show.
    update(m_window->width());
}

void WindowWidthWatcher::update(int width)
{
    if (width == m_width)
        return;
    const bool wasCompact = isCompact();
    const bool hadName = showsProductName();
    // m_width starts at -1, so the first real width emits both flag signals whatever their values.
    const bool first = m_width < 0;
    m_width = width;
    Q_EMIT widthChanged(width);
    if (first || wasCompact != isCompact())
        Q_EMIT compactChanged(isCompact());
    if (first || hadName != showsProductName())
        Q_EMIT productNameVisibleChanged(showsProductName());
}

} // namespace kvn
