#pragma once

#include <QApplication>
#include <QStringList>
#include <QTest>
#include <QWidget>

namespace kvn::test {

// A focused widget by name: the inner part a widget hands its focus to (a spin box's line edit)
// goes by the name of that widget.
inline QString focusName(const QWidget *widget)
{
    const QWidget *parent = widget->parentWidget();
    if (parent && parent->focusProxy() == widget && !parent->objectName().isEmpty())
        return parent->objectName();
    return widget->objectName();
}

// Where Tab should go in `window`: its visible, enabled Tab stops in the order of the widget tree
// (the order they have when every widget is built with its parent).
inline QStringList treeTabOrder(const QWidget *window)
{
    QStringList names;
    const auto visit = [&](const auto &self, const QWidget *widget) -> void {
        const bool stop = !widget->focusProxy() && (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus
            && widget->isVisibleTo(window) && widget->isEnabled();
        if (stop && (names.isEmpty() || names.last() != focusName(widget)))
            names.append(focusName(widget));
        for (const QObject *child : widget->children()) {
            const auto *w = qobject_cast<const QWidget *>(child);
            if (w && !w->isWindow())
                self(self, w);
        }
    };
    visit(visit, window);
    return names;
}

// The Tab stops visited from the one named `from` on, as many as treeTabOrder has from there.
inline QStringList tabOrderFrom(QWidget *window, const QString &from)
{
    const QStringList tree = treeTabOrder(window);
    const qsizetype start = tree.indexOf(from);
    QWidget *first = nullptr;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->focusProxy() && focusName(w) == from && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
            first = w;
    }
    if (start < 0 || !first)
        return {};
    first->setFocus(Qt::TabFocusReason);
    QStringList names { from };
    for (int step = 0; step < 200 && names.size() < tree.size() - start; ++step) {
        QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
        const QWidget *focused = window->focusWidget();
        if (!focused)
            break;
        if (names.last() != focusName(focused))
            names.append(focusName(focused));
    }
    return names;
}

} // namespace kvn::test
