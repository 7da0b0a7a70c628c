/*
 * Keeps a widget's space-separated "class" words and re-polishes the widget only when the stored
 * text actually changes. setClassEnabled adds or drops one word and then goes through setClasses,
 * so both functions share that compare-first rule.
 */
#include "connection/connection_style.h"

#include <QStringList>
#include <QStyle>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace kvn::connection_style {

namespace {

constexpr const char *kClassProperty = "class";

void repolish(QWidget *widget)
{
    // Unpolishing and then polishing makes the style read the property again, so a selector on the
    // new words applies at once.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace

void setClasses(QWidget *widget, const QString &classes)
{
    if (widget->property(kClassProperty).toString() == classes)
        return;
    widget->setProperty(kClassProperty, classes);
    repolish(widget);
}

void setClassEnabled(QWidget *widget, const QString &name, bool enabled)
{
    QStringList words = widget->property(kClassProperty).toString().split(u' ', Qt::SkipEmptyParts);
    // When the name's presence already matches the request, nothing is done. For example, enabling
    // "active" on "icon-button active" returns here.
    if (words.contains(name) == enabled)
        return;
    if (enabled)
        words.append(name);
    else
        words.removeAll(name);
    setClasses(widget, words.join(u' '));
}

} // namespace kvn::connection_style
