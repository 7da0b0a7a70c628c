#pragma once

#include <QList>

class QWidget;

namespace kvn {

// For a panel filled after its window was built (content made when first shown): Qt puts widgets
// made later at the end of the window's Tab order. This moves the focusable widgets inside
// `container` to where the widget tree has them, right after the last focusable widget ahead of
// `container` in the tree, as if they had been built with it.
void keepTabOrderInPlace(QWidget *container);

// Puts `stops` one after the other in the Tab order, from where the first one stands: for a
// layout that shows its widgets in another order than they were made. Widgets that take no
// focus are passed over.
void chainTabStops(const QList<QWidget *> &stops);

// Enables or disables `widget` for a run of work (a button that is off while its request runs)
// without moving the keyboard focus: Qt hands the focus of a widget being disabled to the next
// Tab stop, where a key meant for this one would press another button. The focus waits instead
// and comes back when the widget is enabled again, unless the user has put it somewhere else.
void setEnabledKeepingFocus(QWidget *widget, bool enabled);

} // namespace kvn
