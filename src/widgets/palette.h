#pragma once

#include <QColor>

// The colours of the dark theme, for code that paints. The style sheets use the same values
// (their header lists them); a colour that changes changes in both.
namespace kvn::palette {

inline constexpr QColor background(0x1e, 0x21, 0x28);
inline constexpr QColor surface(0x2a, 0x2f, 0x38);
inline constexpr QColor secondSurface(0x35, 0x3b, 0x46);
inline constexpr QColor inputBackground(0x14, 0x17, 0x1c);
inline constexpr QColor text(0xe2, 0xe4, 0xe9);
inline constexpr QColor mutedText(0xb0, 0xb8, 0xc4);
inline constexpr QColor brandText(0xe8, 0xb8, 0x4a);
inline constexpr QColor accent(0xff, 0xbf, 0x47); // also the hover colour
inline constexpr QColor border(0x3a, 0x41, 0x50);
inline constexpr QColor inputBorder(0x4a, 0x53, 0x64);
inline constexpr QColor buttonBorder(0x6a, 0x75, 0x88);
inline constexpr QColor jsonKey(0xff, 0xff, 0xff);
inline constexpr QColor jsonValue = accent;
inline constexpr QColor jsonString(0x84, 0xa3, 0x57);
inline constexpr QColor success(0x3e, 0xcf, 0x8e);
inline constexpr QColor successText(0x27, 0xae, 0x60);
inline constexpr QColor error(0xf0, 0x6a, 0x6a);
// The folder symbol of saved-server groups.
inline constexpr QColor folder = brandText;

} // namespace kvn::palette
