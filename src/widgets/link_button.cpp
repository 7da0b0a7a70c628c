/*
 * Builds a flat push button with a pointing-hand cursor, the caller's object name and style
 * classes, which the style sheet draws as a link.
 */
#include "widgets/link_button.h"

#include <QPushButton>

#include "widgets/style_class.h"

namespace kvn {

QPushButton *linkButton(const QString &objectName, QWidget *parent, const QString &styleClasses)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    setStyleClass(button, styleClasses);
    return button;
}

} // namespace kvn
