/*
 * Keeps the server bar's symbols as SVG markup whose colours are written as the word COLOR. Three
 * of them become icons through iconFromSvg with the caller's colour. The arrows are returned as
 * raw markup instead, for the Connect button. All four share a 16 by 16 viewBox, so they scale to
 * the same square.
 */
#include "connection/connection_icons.h"

#include "widgets/icons.h"

using namespace Qt::StringLiterals;

namespace kvn::icons {

namespace {

constexpr QByteArrayView kLock =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" fill="none" stroke="COLOR" stroke-width="1.5" stroke-linecap="round">
<rect x="3" y="7" width="10" height="7" rx="1.5" fill="COLOR" fill-opacity="0.18"/>
<path d="M5.2 7V5.2a2.8 2.8 0 0 1 5.6 0V7"/><path d="M8 9.8v1.6"/></svg>)";

constexpr QByteArrayView kFolder =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" fill="COLOR" fill-opacity="0.9">
<path d="M1.5 4.2A1.2 1.2 0 0 1 2.7 3h3.4l1.5 1.6h5.7a1.2 1.2 0 0 1 1.2 1.2v6.5a1.2 1.2 0 0 1-1.2 1.2H2.7a1.2 1.2 0 0 1-1.2-1.2z"/></svg>)";

constexpr QByteArrayView kServer =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" fill="none" stroke="COLOR" stroke-width="1.3">
<rect x="2" y="2.5" width="12" height="4.5" rx="1"/><rect x="2" y="9" width="12" height="4.5" rx="1"/>
<circle cx="4.6" cy="4.75" r="0.7" fill="COLOR"/><circle cx="4.6" cy="11.25" r="0.7" fill="COLOR"/></svg>)";

constexpr QByteArrayView kArrows =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" fill="none" stroke="COLOR" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round">
<path d="M13.2 6.4A5.4 5.4 0 0 0 3.3 5"/><path d="M2.8 9.6A5.4 5.4 0 0 0 12.7 11"/>
<path d="M3 2.4v2.9h2.9"/><path d="M13 13.6v-2.9h-2.9"/></svg>)";

} // namespace

QIcon lock(const QColor &color)
{
    return iconFromSvg(kLock, color);
}

QIcon folder(const QColor &color)
{
    return iconFromSvg(kFolder, color);
}

QIcon server(const QColor &color)
{
    return iconFromSvg(kServer, color);
}

QByteArray circularArrowsSymbol()
{
    // Copies the static literal into an owned QByteArray; the copy still holds the COLOR word,
    // unreplaced.
    return kArrows.toByteArray();
}

} // namespace kvn::icons
