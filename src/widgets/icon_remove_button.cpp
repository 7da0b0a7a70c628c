/*
 * A tool button styled by its style class, showing a 16 px trash icon in the palette's error
 * colour. setTitle puts one text into both the tooltip and the accessible name.
 */
#include "widgets/icon_remove_button.h"

#include "widgets/icons.h"
#include "widgets/palette.h"
#include "widgets/style_class.h"

using namespace Qt::StringLiterals;

namespace kvn {

IconRemoveButton::IconRemoveButton(QWidget *parent)
    : QToolButton(parent)
{
    setStyleClass(this, u"icon-remove-button"_s);
    setCursor(Qt::PointingHandCursor);
    setMinimumSize(28, 28);
    setIconSize(QSize(16, 16));
    setIcon(icons::iconFromSvg(icons::trashSymbol(), palette::error, 16));
}

IconRemoveButton::~IconRemoveButton() = default;

void IconRemoveButton::setTitle(const QString &title)
{
    setToolTip(title);
    setAccessibleName(title);
}

} // namespace kvn
