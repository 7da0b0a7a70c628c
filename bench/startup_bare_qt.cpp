// The baseline of bench_startup: a bare Qt Widgets window of Korvane's size with one label,
// ending right after its first frame exactly as korvane does under KORVANE_QUIT_AFTER_FIRST_FRAME
// (an event posted ahead of all else ends the process once the frame is flushed).
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QVBoxLayout>

namespace {

class QuitAfterFirstFrame final : public QObject
{
public:
    explicit QuitAfterFirstFrame(QWidget &central)
        : m_central(central)
    {
        qApp->installEventFilter(this);
    }

    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::User) {
            std::fflush(nullptr);
            std::_Exit(0);
        }
        return QObject::event(event);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (widget == &m_central || m_central.isAncestorOf(widget)) {
            qApp->removeEventFilter(this);
            QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::HighEventPriority);
        }
        return false;
    }

private:
    QWidget &m_central;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Korvane"));
    window.resize(1280, 900);
    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->addWidget(new QLabel(QStringLiteral("Korvane")));
    window.setCentralWidget(central);
    QuitAfterFirstFrame quit(*central);
    window.show();
    return QApplication::exec();
}
