#pragma once

#include <QString>

class QWidget;

// Style classes of the app's style sheet: the words of a widget's dynamic property "class",
// matched with [class~="name"]. Changing them re-polishes the widget so the change shows at once.
namespace kvn::connection_style {

void setClasses(QWidget *widget, const QString &classes);
void setClassEnabled(QWidget *widget, const QString &name, bool enabled);

} // namespace kvn::connection_style
