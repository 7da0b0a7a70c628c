/*
 * Maps a key press to a move to the previous or next hit by the key's position on the keyboard, or
 * to None when Ctrl, Alt or Meta is held. A non-zero native scan code decides alone on each
 * platform; only when it is zero do the Qt keys W and S count, whatever the layout.
 */
#include "results/hit_keys.h"

#include <QKeyEvent>

namespace kvn {

HitMoveKey hitMoveKey(const QKeyEvent &event)
{
    // Shift alone does not prevent a move.
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return HitMoveKey::None;
    const quint32 scanCode = event.nativeScanCode();
    if (scanCode != 0) {
#if defined(Q_OS_WIN)
        // Set 1 scan codes.
        constexpr quint32 w = 0x11, s = 0x1F;
        if (scanCode == w)
            return HitMoveKey::Previous;
        if (scanCode == s)
            return HitMoveKey::Next;
        // Any other scan code means None, even when the layout's letter is W or S.
        return HitMoveKey::None;
#elif defined(Q_OS_MACOS)
        // Virtual key codes name positions on macOS (kVK_ANSI_W, kVK_ANSI_S).
        const quint32 key = event.nativeVirtualKey();
        if (key == 13)
            return HitMoveKey::Previous;
        if (key == 1)
            return HitMoveKey::Next;
        return HitMoveKey::None;
#else
        // X11 and Wayland keycodes: evdev + 8.
        constexpr quint32 w = 25, s = 39;
        if (scanCode == w)
            return HitMoveKey::Previous;
        if (scanCode == s)
            return HitMoveKey::Next;
        return HitMoveKey::None;
#endif
    }
    if (event.key() == Qt::Key_W)
        return HitMoveKey::Previous;
    if (event.key() == Qt::Key_S)
        return HitMoveKey::Next;
    return HitMoveKey::None;
}

} // namespace kvn
