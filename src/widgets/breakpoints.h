#pragma once

// Window widths (logical px) at which views change form, in one place so every view switches at
// the same width.
namespace kvn {

// The server bar is compact at this width and below.
inline constexpr int compactLayoutMaxWidth = 960;
// The product name beside the logo is hidden below this width.
inline constexpr int productNameMinWidth = 720;
// The status pill shows its short text within a narrow width at this width and below.
inline constexpr int narrowStatusMaxWidth = 600;
// The results grid shows at most one column up to the first width and two up to the second.
inline constexpr int resultsOneColumnMaxWidth = 640;
inline constexpr int resultsTwoColumnsMaxWidth = 900;
// The results view switcher is a drop-down up to this width.
inline constexpr int resultsSwitcherDropDownMaxWidth = 1100;

// Below this width forms wrap: each filter row of the constructor becomes a block, its toolbar
// takes two lines.
inline constexpr int formWrapBelowWidth = 640;

constexpr bool isCompactWidth(int windowWidth)
{
    return windowWidth <= compactLayoutMaxWidth;
}

constexpr bool showsProductName(int windowWidth)
{
    return windowWidth >= productNameMinWidth;
}

constexpr bool formWraps(int windowWidth)
{
    return windowWidth >= 0 && windowWidth < formWrapBelowWidth;
}

} // namespace kvn
