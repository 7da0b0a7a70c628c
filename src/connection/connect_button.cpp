/*
 * Paints its own circular-arrows symbol in place of an icon or text, rotated by an angle that an
 * endless 0 to 360 animation advances while spinning. Spinning also disables the button, and
 * stopping it restores the upright pose.
 */
#include "connection/connect_button.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QVariantAnimation>

#include "connection/connection_icons.h"

namespace kvn {

ConnectButton::ConnectButton(QWidget *parent)
    : QToolButton(parent)
    , m_spin(new QVariantAnimation(this))
{
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    m_spin->setDuration(850);
    // A count of -1 loops without end; in this file only setSpinning(false) stops it.
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_angle = value.toReal();
        update();
    });
    setCursor(Qt::PointingHandCursor);
}

void ConnectButton::setSpinning(bool spinning)
{
    setEnabled(!spinning);
    if (spinning) {
        // An animation that is already running is not restarted, so repeated calls keep the
        // current angle.
        if (m_spin->state() != QAbstractAnimation::Running)
            m_spin->start();
        return;
    }
    m_spin->stop();
    // stop() emits no further value, so the angle is reset and repainted here.
    m_angle = 0;
    update();
}

bool ConnectButton::isSpinning() const
{
    return m_spin->state() == QAbstractAnimation::Running;
}

void ConnectButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // The style draws only the frame, because icon and text are cleared.
    option.icon = QIcon();
    option.text.clear();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);

    const qreal side = qMin(iconSize().width(), iconSize().height());
    const QRectF target(QPointF(0, 0), QSizeF(side, side));
    const QColor color
        = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    // The square of side min(iconSize) is centred on the button; for example, an icon size of
    // 20x16 on a 32x32 button gives a 16x16 square at (8,8).
    icons::paintCircularArrows(
        painter, target.translated(QRectF(rect()).center() - target.center()), color, m_angle);
}

} // namespace kvn
