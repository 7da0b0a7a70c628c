#pragma once

#include <QString>

class QWidget;

namespace kvn {

// Style classes are the space-separated words of a widget's dynamic property "class", matched in
// the style sheet with [class~="name"]. Both setters re-polish the widget, so a change is drawn
// at once; nothing happens when the classes are already the same.
void setStyleClass(QWidget *widget, const QString &classes);
void setStyleClassEnabled(QWidget *widget, const QString &name, bool enabled);
bool hasStyleClass(const QWidget *widget, const QString &name);

} // namespace kvn
