#pragma once

#include <functional>

class QObject;
class QWidget;

namespace kvn {

// Runs work once, right after the window's first frame is painted, so start-up work that the
// first frame does not show does not delay it. A window that is still hidden when the event
// loop first runs (nothing will paint) runs it then; a shown window that paints nothing for three
// seconds from then (minimised) runs it after those. Nothing runs once context is gone.
void runAfterFirstFrame(QWidget &window, QObject *context, std::function<void()> work);

} // namespace kvn
