#pragma once

#include <QString>

class QPushButton;
class QWidget;

namespace kvn {

// A flat button drawn as a text link by the style sheet; `styleClasses` must include "link".
QPushButton *linkButton(const QString &objectName, QWidget *parent,
                        const QString &styleClasses = QStringLiteral("link"));

} // namespace kvn
