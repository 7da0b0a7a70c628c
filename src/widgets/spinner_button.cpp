/*
 * Draws one SVG symbol centred in a tool button and turns it with a looping animation while work
 * runs. The animation's value is an angle in degrees; each step stores it and repaints.
 * setSpinning disables the button while it turns, and when it stops the angle goes back to
 * upright.
 */
#include "widgets/spinner_button.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QVariantAnimation>

#include "widgets/icons.h"

namespace kvn {

SpinnerButton::SpinnerButton(QByteArray symbol, QWidget *parent, int turnMs)
    : QToolButton(parent)
    , m_symbol(std::move(symbol))
    , m_spin(new QVariantAnimation(this))
{
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    m_spin->setDuration(turnMs);
    // -1 loops until setSpinning(false) stops it, and each loop runs from 0 to 360 degrees in
    // turnMs.
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_angle = value.toReal();
        update();
    });
    setCursor(Qt::PointingHandCursor);
}

void SpinnerButton::setSpinning(bool spinning)
{
    setEnabled(!spinning);
    if (spinning) {
        // Starting only when not running keeps a second setSpinning(true) from restarting the turn
        // at 0 degrees.
        if (m_spin->state() != QAbstractAnimation::Running)
            m_spin->start();
        return;
    }
    m_spin->stop();
    m_angle = 0;
    update();
}

bool SpinnerButton::isSpinning() const
{
    return m_spin->state() == QAbstractAnimation::Running;
}

void SpinnerButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // The style draws only the frame and background; icon and text are emptied because the symbol
    // is painted over them below.
    option.icon = QIcon();
    option.text.clear();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);

    const qreal side = qMin(iconSize().width(), iconSize().height());
    const QRectF target(QPointF(0, 0), QSizeF(side, side));
    const QColor color
        = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    // The square of the smaller icon side is moved to the button's centre, so the symbol turns
    // about its own middle.
    icons::paintSvg(painter, target.translated(QRectF(rect()).center() - target.center()), m_symbol, color,
        m_angle);
}

} // namespace kvn
