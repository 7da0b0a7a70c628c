/*
 * Renders the app icon resource at seven square sizes, 16 to 256 px, and gathers them into one
 * QIcon.
 */
#include "widgets/brand.h"

#include "widgets/icons.h"

namespace kvn {

QIcon appIcon()
{
    QIcon icon;
    for (int side : { 16, 24, 32, 48, 64, 128, 256 })
        icon.addPixmap(icons::renderSvg(appIconResource, QSize(side, side), 1.0));
    return icon;
}

} // namespace kvn
