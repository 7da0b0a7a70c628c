#pragma once

#include <QtGlobal>

class QKeyEvent;

namespace kvn {

enum class HitMoveKey : quint8 { None, Previous, Next };

// The keys at the W and S positions of the keyboard, whatever letters the layout puts there:
// read from the native scan code where the platform gives one, else from the key itself.
HitMoveKey hitMoveKey(const QKeyEvent &event);

} // namespace kvn
