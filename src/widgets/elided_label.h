#pragma once

#include <QLabel>

namespace kvn {

// A one-line text that ends in "…" when the space is too narrow for it; it may shrink to almost
// nothing, so the layout around it decides its width.
class ElidedLabel final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ElidedLabel)

public:
    explicit ElidedLabel(const QString &text = {}, QWidget *parent = nullptr);
    ~ElidedLabel() override;

    QSize minimumSizeHint() const override;
    // The text as drawn in the current width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace kvn
