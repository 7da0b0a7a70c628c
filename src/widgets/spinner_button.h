#pragma once

#include <QByteArray>
#include <QToolButton>

class QVariantAnimation;

namespace kvn {

// A tool button that draws one symbol (an SVG text, see icons.h) in its text colour and, while
// the work it started runs, is disabled and turns the symbol once every `turnMs`.
class SpinnerButton final : public QToolButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SpinnerButton)

public:
    explicit SpinnerButton(QByteArray symbol, QWidget *parent = nullptr, int turnMs = 850);

    void setSpinning(bool spinning);
    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QByteArray m_symbol;
    QVariantAnimation *m_spin;
    qreal m_angle = 0;
};

} // namespace kvn
