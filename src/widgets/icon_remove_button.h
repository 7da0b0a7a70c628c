#pragma once

#include <QToolButton>

namespace kvn {

// A small square button with a reddish waste-bin symbol, at least 28 by 28 px. Its title (the
// tooltip and accessible name, "Remove filter" in the constructor) is the caller's.
class IconRemoveButton final : public QToolButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IconRemoveButton)

public:
    explicit IconRemoveButton(QWidget *parent = nullptr);
    ~IconRemoveButton() override;

    void setTitle(const QString &title);
};

} // namespace kvn
