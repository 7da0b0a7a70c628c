#pragma once

#include <QWidget>

class QLabel;

namespace kvn {

class WindowWidthWatcher;

// The logo and the product name at the start of the server bar; the name hides in narrow windows.
class BrandMark final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BrandMark)

public:
    BrandMark(const WindowWidthWatcher &watcher, QWidget *parent = nullptr);
    ~BrandMark() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void renderLogo();

    QLabel *m_logo = nullptr;
    QLabel *m_name = nullptr;
};

} // namespace kvn
