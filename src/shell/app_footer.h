#pragma once

#include <QWidget>

class QPushButton;

namespace kvn {

// The page footer: one centred link to the product website, opened in the system browser.
class AppFooter final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppFooter)

public:
    explicit AppFooter(QWidget *parent = nullptr);
    ~AppFooter() override;

private:
    QPushButton *m_link = nullptr;
};

} // namespace kvn
