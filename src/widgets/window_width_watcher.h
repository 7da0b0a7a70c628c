#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace kvn {

// Follows the width of the window a widget lives in and reports the two layout breakpoints:
// compact (960 px and narrower) and product name hidden (narrower than 720 px). Shared by every
// server bar so they switch form at the same widths.
class WindowWidthWatcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowWidthWatcher)

public:
    // Watches `widget`'s top-level window; it re-reads the window whenever `widget` is shown.
    explicit WindowWidthWatcher(QWidget *widget);
    ~WindowWidthWatcher() override;

    int width() const { return m_width; }
    bool isCompact() const;
    bool showsProductName() const;

Q_SIGNALS:
    void widthChanged(int width);
    void compactChanged(bool compact);
    void productNameVisibleChanged(bool visible);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void attachToWindow();
    void update(int width);

    QWidget *m_widget = nullptr;
    QPointer<QWidget> m_window;
    int m_width = -1;
};

} // namespace kvn
