#pragma once

#include <memory>

#include <QPalette>
#include <QPointer>
#include <QTranslator>

#include <qcoro/qcorotask.h>

#include "shell/app_layout.h"
#include "shell/start_options.h"

class QMainWindow;

namespace kvn {

class AppStores;
class PlatformContext;

// What startApplication leaves running: the context, every store and the layout shown in the
// window. Destroy it before the window.
class AppSession final
{
public:
    AppSession(std::shared_ptr<PlatformContext> context, StartOptions options);
    ~AppSession();
    AppSession(const AppSession &) = delete;
    AppSession &operator=(const AppSession &) = delete;

    PlatformContext &context() { return *m_context; }
    AppStores &stores() { return *m_stores; }
    const StartOptions &options() const { return m_options; }
    // Null until the layout is mounted, and after the window deleted it.
    AppLayout *layout() const { return m_layout; }

private:
    friend QCoro::Task<std::unique_ptr<AppSession>> startApplication(
        QMainWindow &, std::shared_ptr<PlatformContext>, StartOptions);

    std::shared_ptr<PlatformContext> m_context;
    StartOptions m_options;
    // Declared before the stores, whose locale applier uses it.
    std::unique_ptr<QTranslator> m_qtTranslator;
    std::unique_ptr<AppStores> m_stores;
    QPointer<AppLayout> m_layout;
};

// The start-up sequence, run once: register the platform context, create the stores, load the
// stored language, then mount the layout in `window` on the first tab; once it is shown the
// usage ping starts and the update check follows 2000 ms later.
QCoro::Task<std::unique_ptr<AppSession>> startApplication(
    QMainWindow &window, std::shared_ptr<PlatformContext> context, StartOptions options);

// The application style sheet: the theme, then every other sheet under ":/korvane/styles/".
QString applicationStyleSheet();

// The dark theme's colours as the application palette, for what the style sheet does not reach:
// standard dialogs, their item views and anything Qt draws from the palette alone.
QPalette applicationPalette();

} // namespace kvn
