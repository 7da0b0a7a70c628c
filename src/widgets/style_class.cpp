#include "widgets/style_class.h"

#include <QStringList>
#include <QStyle>
#include <QVariant>
#include <QWidget>

namespace kvn {

namespace {

const char *const classProperty = "class";

QStringList classesOf(const QWidget *widget)
{
    return widget->property(classProperty).toString().split(u' ', Qt::SkipEmptyParts);
}

} // namespace

void setStyleClass(QWidget *widget, const QString &classes)
{
    const QString normalised = classes.split(u' ', Qt::SkipEmptyParts).join(u' ');
    if (widget->property(classProperty).toString() == normalised)
        return;
    widget->setProperty(classProperty, normalised);
    // A widget not polished yet gets its first polish now, which reads the classes; polishing
    // it here and again when it is first shown would cost twice.
    if (!widget->testAttribute(Qt::WA_WState_Polished)) {
        widget->ensurePolished();
        return;
    }
    // The style sheet caches the attributes it matched; only a re-polish reads them again.
    QStyle *style = widget->style();
    style->unpolish(widget);
    style->polish(widget);
    widget->update();
}

void setStyleClassEnabled(QWidget *widget, const QString &name, bool enabled)
{
    QStringList classes = classesOf(widget);
    if (classes.contains(name) == enabled)
        return;
    if (enabled)
        classes.append(name);
    else
        classes.removeAll(name);
    setStyleClass(widget, classes.join(u' '));
}

bool hasStyleClass(const QWidget *widget, const QString &name)
{
    return classesOf(widget).contains(name);
}

} // namespace kvn
