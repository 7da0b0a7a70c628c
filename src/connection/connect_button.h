#pragma once

#include <QToolButton>

class QVariantAnimation;

namespace kvn {

// The round Connect button; while a connection attempt runs it is disabled and its arrows
// turn once every 0.85 s.
class ConnectButton final : public QToolButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectButton)

public:
    explicit ConnectButton(QWidget *parent = nullptr);

    void setSpinning(bool spinning);
    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVariantAnimation *m_spin;
    qreal m_angle = 0;
};

} // namespace kvn
