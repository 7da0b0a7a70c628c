/*
 * Exposes a JsonTreeViewer to assistive technology as a tree whose children are only the lines
 * currently in the viewport. The factory builds a TreeAccessible for that viewer class, and it
 * hands out LineAccessible interfaces on demand. Each one is registered once and its id is cached
 * by absolute line number until reset drops them all. A line interface reads its text, fold state
 * and focus from the viewer on every query, and its actions call back into the viewer to fold the
 * line or make it current. The notify functions post state-change and focus events addressed by
 * child index relative to the first visible line, and they do nothing when no accessibility client
 * is active.
 */
#include "results/json_tree_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QScrollBar>

#include "results/json_tree_viewer.h"

namespace kvn {

namespace {

// Holds only the viewer and an absolute line number, so after lines move it describes whatever
// line now has that number, which is why the tree forgets its cached lines on reset.
class LineAccessible final : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    LineAccessible(JsonTreeViewer *tree, int line)
        : m_tree(tree)
        , m_line(line)
    {
    }

    // Valid only while the viewer exists (the QPointer clears when it is destroyed) and while the
    // number is below the viewer's current line count.
    bool isValid() const override { return m_tree && m_line >= 0 && m_line < m_tree->lineCount(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_tree ? m_tree->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_tree.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text kind) const override
    {
        // Only the accessible name carries the line's text; every other text kind is empty.
        if (!isValid() || kind != QAccessible::Name)
            return {};
        return m_tree->lineText(m_line);
    }
    void setText(QAccessible::Text, const QString &) override { }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const int top = 4 + m_line * JsonTreeViewer::linePitch() - m_tree->verticalScrollBar()->value();
        const QRect local(0, top, m_tree->viewport()->width(), JsonTreeViewer::linePitch());
        return QRect(m_tree->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::TreeItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.focusable = true;
        state.selectable = true;
        // Selected marks the current line, and focused additionally requires the viewer itself to
        // hold keyboard focus.
        state.focused = m_tree->hasFocus() && m_tree->currentLine() == m_line;
        state.selected = m_tree->currentLine() == m_line;
        // Expandable, expanded and collapsed are set only on lines that can fold, so a leaf line
        // reports none of them.
        if (m_tree->isFoldable(m_line)) {
            state.expandable = true;
            state.expanded = !m_tree->isFolded(m_line);
            state.collapsed = m_tree->isFolded(m_line);
        }
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        // The toggle action is offered only on foldable lines, and any valid line can be made
        // current.
        if (isValid() && m_tree->isFoldable(m_line))
            return { toggleAction(), setFocusAction() };
        return { setFocusAction() };
    }
    void doAction(const QString &name) override
    {
        if (!isValid())
            return;
        if (name == toggleAction() && m_tree->isFoldable(m_line))
            m_tree->setFolded(m_line, !m_tree->isFolded(m_line));
        else if (name == setFocusAction())
            m_tree->setCurrentLine(m_line);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<JsonTreeViewer> m_tree;
    int m_line;
};

class TreeAccessible final : public QAccessibleWidget
{
public:
    explicit TreeAccessible(JsonTreeViewer *tree)
        : QAccessibleWidget(tree, QAccessible::Tree)
    {
    }
    // Deletes the registered line interfaces along with the tree interface, so none of them
    // outlives it.
    ~TreeAccessible() override { reset(); }

    JsonTreeViewer *tree() const { return static_cast<JsonTreeViewer *>(widget()); }

    // The lines from the first visible one through lastInView; clamped at zero when no line is in
    // view.
    int childCount() const override { return std::max(0, lastInView() - tree()->firstVisibleLine() + 1); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        const int line = tree()->firstVisibleLine() + index;
        // child() is const, so m_lines is mutable. Each absolute line is registered once, and the
        // same id comes back until reset, so repeated queries return the same interface.
        auto id = m_lines.constFind(line);
        if (id == m_lines.cend())
            id = m_lines.insert(line, QAccessible::registerAccessibleInterface(new LineAccessible(tree(), line)));
        return QAccessible::accessibleInterface(*id);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (auto it = m_lines.cbegin(); it != m_lines.cend(); ++it) {
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key() - tree()->firstVisibleLine();
        }
        return -1;
    }
    QAccessibleInterface *focusChild() const override
    {
        const int current = tree()->currentLine();
        if (current < tree()->firstVisibleLine() || current > lastInView())
            return nullptr;
        return child(current - tree()->firstVisibleLine());
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint local = tree()->viewport()->mapFromGlobal(QPoint(x, y));
        // Inverse of LineAccessible::rect: with pitch 20 and scroll 100, a point 44 pixels into
        // the viewport gives (44 + 100 - 4) / 20 = 7.
        const int line = (local.y() + tree()->verticalScrollBar()->value() - 4) / JsonTreeViewer::linePitch();
        return line >= tree()->firstVisibleLine() && line <= lastInView()
            ? child(line - tree()->firstVisibleLine())
            : nullptr;
    }

    void reset()
    {
        for (const QAccessible::Id id : std::as_const(m_lines))
            QAccessible::deleteAccessibleInterface(id);
        m_lines.clear();
    }

private:
    int lastInView() const
    {
        // The last line whose top lies inside the viewport, capped at the document's last line:
        // height 200, scroll 100 and pitch 20 give 296 / 20 = 14.
        const int bottom = tree()->viewport()->height() + tree()->verticalScrollBar()->value() - 4;
        return std::min(tree()->lineCount() - 1, bottom / JsonTreeViewer::linePitch());
    }

    mutable QHash<int, QAccessible::Id> m_lines;
};

TreeAccessible *treeAccessible(JsonTreeViewer *tree)
{
    // The static cast relies on the viewer's interface coming from jsonTreeAccessibleFactory,
    // which builds a TreeAccessible for this class name.
    return static_cast<TreeAccessible *>(QAccessible::queryAccessibleInterface(tree));
}

} // namespace

QAccessibleInterface *jsonTreeAccessibleFactory(const QString &className, QObject *object)
{
    // Matches the namespaced class name and accepts widget objects only.
    if (className == QLatin1String("kvn::JsonTreeViewer") && object && object->isWidgetType())
        return new TreeAccessible(static_cast<JsonTreeViewer *>(object));
    return nullptr;
}

void resetJsonTreeAccessibleLines(JsonTreeViewer *tree)
{
    if (TreeAccessible *accessible = treeAccessible(tree))
        accessible->reset();
}

void notifyJsonTreeFolded(JsonTreeViewer *tree, int line)
{
    if (!QAccessible::isActive())
        return;
    QAccessible::State changed;
    // A fold flips both flags, so both are reported as changed. The child index is relative to the
    // first visible line, the same numbering child() uses.
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(tree, changed);
    event.setChild(line - tree->firstVisibleLine());
    QAccessible::updateAccessibility(&event);
}

void notifyJsonTreeCurrent(JsonTreeViewer *tree, int line)
{
    // Focus events go out only while the viewer has keyboard focus, matching the focused state a
    // line reports.
    if (!QAccessible::isActive() || !tree->hasFocus())
        return;
    QAccessibleEvent event(tree, QAccessible::Focus);
    event.setChild(line - tree->firstVisibleLine());
    QAccessible::updateAccessibility(&event);
}

} // namespace kvn
