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

} // namespace kvn
