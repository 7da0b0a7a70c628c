/*
 * Creates a watcher owned by the context object. It filters every application event for a paint of
 * the window or one of its children, then runs the work on the next loop turn and deletes itself.
 * A zero-delay timer checks the window when the loop first runs: a hidden or deleted window runs
 * the work at once, and a shown one starts a three-second fallback. m_done makes whichever path
 * comes first the only one that runs.
 */
#include "widgets/first_frame.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace kvn {

namespace {

constexpr int noFrameFallbackMs = 3000;

class FirstFrameWatcher final : public QObject
{
public:
    FirstFrameWatcher(QWidget &window, QObject *context, std::function<void()> work)
        : QObject(context)
        , m_window(&window)
        , m_work(std::move(work))
    {
        qApp->installEventFilter(this);
        QTimer::singleShot(0, this, [this] {
            if (!m_window || !m_window->isVisible())
                run();
            else
                QTimer::singleShot(noFrameFallbackMs, this, [this] { run(); });
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() && m_window) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget == m_window || m_window->isAncestorOf(widget)) {
                qApp->removeEventFilter(this);
                // Queued: the frame being painted is flushed to the screen first.
                QTimer::singleShot(0, this, [this] { run(); });
            }
        }
        return false;
    }

private:
    void run()
    {
        if (m_done)
            return;
        m_done = true;
        qApp->removeEventFilter(this);
        // The work is moved into a local so the call does not depend on the watcher, which is
        // scheduled for deletion just before it.
        const std::function<void()> work = std::move(m_work);
        deleteLater();
        work();
    }

    QPointer<QWidget> m_window;
    std::function<void()> m_work;
    bool m_done = false;
};

} // namespace

void runAfterFirstFrame(QWidget &window, QObject *context, std::function<void()> work)
{
    new FirstFrameWatcher(window, context, std::move(work));
}

} // namespace kvn
