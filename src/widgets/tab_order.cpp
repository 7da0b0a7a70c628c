#include "widgets/tab_order.h"

#include <utility>
#include <vector>

#include <QApplication>
#include <QList>
#include <QVariant>
#include <QWidget>

namespace kvn {

namespace {

// A widget whose focus goes to another (an input with a clear button, to its field) is a Tab stop
// of its own where it stands, whatever its own policy.
bool takesFocus(const QWidget *widget)
{
    while (widget->focusProxy())
        widget = widget->focusProxy();
    return widget->focusPolicy() != Qt::NoFocus;
}

// QWidget::setTabOrder leaves alone a widget whose own policy is NoFocus, even one with a focus
// proxy; such a widget (and, since setting a policy passes it on, its proxies) gets a policy for
// the move and its own back afterwards.
class MovablePolicy
{
public:
    explicit MovablePolicy(QWidget *widget)
    {
        if (widget->focusPolicy() != Qt::NoFocus)
            return;
        for (QWidget *w = widget; w; w = w->focusProxy())
            m_saved.emplace_back(w, w->focusPolicy());
        widget->setFocusPolicy(Qt::StrongFocus);
    }
    ~MovablePolicy()
    {
        for (const auto &[widget, policy] : m_saved)
            widget->setFocusPolicy(policy);
    }
    Q_DISABLE_COPY_MOVE(MovablePolicy)

private:
    std::vector<std::pair<QWidget *, Qt::FocusPolicy>> m_saved;
};

// The last Tab stop before `container` in the widget tree of `window` (depth first, children in
// the order they were made), or null.
QWidget *stopAhead(QWidget *window, const QWidget *container)
{
    QWidget *last = nullptr;
    const auto visit = [&](const auto &self, QWidget *widget) -> bool {
        if (widget == container)
            return true;
        if (widget != window && takesFocus(widget))
            last = widget;
        for (QObject *child : widget->children()) {
            auto *w = qobject_cast<QWidget *>(child);
            if (w && !w->isWindow() && self(self, w))
                return true;
        }
        return false;
    };
    return visit(visit, window) ? last : nullptr;
}

} // namespace

void keepTabOrderInPlace(QWidget *container)
{
    QWidget *window = container->window();
    QList<QWidget *> inside;
    for (QWidget *w = container->nextInFocusChain(); w != container; w = w->nextInFocusChain()) {
        if (takesFocus(w) && w->window() == window && container->isAncestorOf(w))
            inside.append(w);
    }
    if (inside.isEmpty())
        return;
    // The stop ahead of it in the widget tree, not in the chain: setTabOrder leaves a widget
    // where it is when only widgets without focus stand between, so an earlier panel filled later
    // may still sit at the end of the chain.
    QWidget *before = stopAhead(window, container);
    // With nothing focusable ahead of it, the content stays last in the (circular) order.
    if (!before)
        return;
    // setTabOrder moves a compound widget (a spin box and its line edit) as a whole and leaves
    // a pair that already follows each other as it is.
    for (QWidget *w : std::as_const(inside)) {
        const MovablePolicy first(before);
        const MovablePolicy second(w);
        QWidget::setTabOrder(before, w);
        before = w;
    }
}

void setEnabledKeepingFocus(QWidget *widget, bool enabled)
{
    static const char *const kept = "kvnFocusKept";
    if (!enabled && widget->isEnabled() && widget->hasFocus()) {
        widget->setProperty(kept, true);
        widget->clearFocus();
    }
    widget->setEnabled(enabled);
    if (enabled && widget->property(kept).toBool()) {
        widget->setProperty(kept, QVariant());
        if (!QApplication::focusWidget())
            widget->setFocus(Qt::OtherFocusReason);
    }
}

void chainTabStops(const QList<QWidget *> &stops)
{
    QWidget *before = nullptr;
    for (QWidget *w : stops) {
        if (!w || !takesFocus(w))
            continue;
        if (before) {
            const MovablePolicy first(before);
            const MovablePolicy second(w);
            QWidget::setTabOrder(before, w);
        }
        before = w;
    }
}

} // namespace kvn
