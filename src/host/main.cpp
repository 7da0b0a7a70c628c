#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QThread>

#include "host/host_context.h"
#include "i18n/translate.h"
#include "platform/build_config.h"
#include "platform/desktop_platform_context.h"
#include "platform/desktop_update_installer.h"
#include "platform/http_updater.h"
#include "shell/start_application.h"
#include "widgets/brand.h"
#include "widgets/first_frame.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int contextThreadStackBytes = 8 * 1024 * 1024;

// For bench_startup only: KORVANE_QUIT_AFTER_FIRST_FRAME ends the process once the first frame
// that shows the mounted layout is on screen. The end is an event posted ahead of everything
// else queued, handled once that frame is flushed: work deferred until after the first frame
// and the teardown are not part of the start-up measured.
class QuitAfterFirstFrame final : public QObject
{
public:
    explicit QuitAfterFirstFrame(QMainWindow &window)
        : m_window(window)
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
        QWidget *central = m_window.centralWidget();
        auto *widget = static_cast<QWidget *>(watched);
        if (central && (widget == central || central->isAncestorOf(widget))) {
            qApp->removeEventFilter(this);
            QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::HighEventPriority);
        }
        return false;
    }

private:
    QMainWindow &m_window;
};

[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "%s\n", qUtf8Printable(message));
    std::fflush(stderr);
    std::exit(1);
}

// The context is built on a thread of its own with a large stack; the main thread waits for it.
kvn::HostContext buildContextOnWorker(const QStringList &arguments)
{
    std::optional<kvn::HostContext> context;
    QString error;
    bool ran = false;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        ran = true;
        try {
            context = kvn::buildHostContext(arguments);
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
    }));
    thread->setObjectName(u"context"_s);
    thread->setStackSize(contextThreadStackBytes);
    thread->start();
    thread->wait();
    if (!ran)
        fail(u"unable to create thread with 8MiB stack"_s);
    if (!context)
        fail(u"the generated application context failed during creation: "_s + error);
    return *std::move(context);
}

QCoro::Task<std::unique_ptr<kvn::AppSession>> start(
    QMainWindow &window, std::shared_ptr<kvn::PlatformContext> context, kvn::StartOptions options)
{
    try {
        co_return co_await kvn::startApplication(window, std::move(context), std::move(options));
    } catch (const std::exception &e) {
        fail(u"starting the application failed: "_s + QString::fromUtf8(e.what()));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", KORVANE_PRODUCT_NAME, KORVANE_APP_VERSION);
            return 0;
        }
    }

    QApplication app(argc, argv);
    QThread::currentThread()->setObjectName(u"main"_s);
    QApplication::setApplicationName(QStringLiteral(KORVANE_PRODUCT_NAME));
    QApplication::setApplicationVersion(QStringLiteral(KORVANE_APP_VERSION));
    QApplication::setDesktopFileName(QStringLiteral(KORVANE_APP_ID));

    const kvn::HostContext host = buildContextOnWorker(QApplication::arguments().mid(1));

    QMainWindow window;
    window.setObjectName(u"main"_s);
    window.setWindowTitle(host.productName);
    // Drawn from SVG at every size: not needed for the first frame.
    kvn::runAfterFirstFrame(window, &window, [&window] { window.setWindowIcon(kvn::appIcon()); });
    // Drops stay inside the window's own widgets; the window never takes files.
    window.setAcceptDrops(false);
    window.resize(host.windowSize);

    kvn::DesktopContextOptions services;
    services.usageEndpoint = host.usageEndpoint;
    if (const auto key = kvn::minisignKeyFromBytes(host.updatePublicKey); key && !host.updateEndpoint.isEmpty()) {
        kvn::HttpUpdaterConfig updates;
        updates.manifestUrl = host.updateEndpoint;
        updates.publicKey = *key;
        updates.currentVersion = host.appVersion;
        updates.target = kvn::updateTargetName();
        services.updater = std::make_unique<kvn::HttpUpdater>(
            std::move(updates), std::make_unique<kvn::DesktopUpdateInstaller>());
    }
    auto context = kvn::createDesktopPlatformContext(
        [&window] { return &window; }, [] { return kvn::translate(u"common.confirmTitle"_s); }, std::move(services));
    std::unique_ptr<QuitAfterFirstFrame> quitAfterFirstFrame;
    if (qEnvironmentVariableIsSet("KORVANE_QUIT_AFTER_FIRST_FRAME"))
        quitAfterFirstFrame = std::make_unique<QuitAfterFirstFrame>(window);
    std::unique_ptr<kvn::AppSession> session;
    QCoro::connect(start(window, std::move(context), host.startOptions), &window,
        [&session](std::unique_ptr<kvn::AppSession> started) { session = std::move(started); });
    window.show();

    const int status = QApplication::exec();
    session.reset();
    // The context's SQLite connection, network manager and keychain jobs must go while the
    // application object still exists, not at static destruction after it.
    kvn::registerContext(nullptr);
    if (status != 0)
        fail(u"running the application failed (exit status %1)"_s.arg(status));
    return 0;
}
