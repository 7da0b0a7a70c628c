#include "shell/start_application.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QMainWindow>
#include <QScrollArea>
#include <QTimer>

#include "cluster/cluster_view.h"
#include "compare/compare_view.h"
#include "connection/server_bar.h"
#include "constructor/constructor_view.h"
#include "constructor/search_results.h"
#include "direct/direct_query_view.h"
#include "direct/direct_results.h"
#include "history/history_view.h"
#include "platform/platform_context.h"
#include "results/json_tree_viewer.h"
#include "shell/app_layout.h"
#include "shell/app_stores.h"
#include "shell/results_compare_link.h"
#include "shell/cluster_direct_link.h"
#include "shell/settings_menu.h"
#include "shell/startup_services.h"
#include "widgets/first_frame.h"
#include "widgets/palette.h"
#include "widgets/view_task.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

constexpr int updateCheckDelayMs = 2000;

// Qt's own texts (the Yes/No buttons of standard dialogs) follow the chosen language.
void applyQtTranslations(QTranslator &translator, const QLocale &locale)
{
    QCoreApplication::removeTranslator(&translator);
    if (locale.language() == QLocale::English)
        return;
    if (translator.load(locale, u"qtbase"_s, u"_"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&translator);
}

QString readResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

void applyLook()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(14);
    QApplication::setFont(font);
    QApplication::setPalette(applicationPalette());
    qApp->setStyleSheet(applicationStyleSheet());
}

// The one place where the tabs get their views; a subsystem adds its factory here.
ViewFactories viewFactories(AppStores &stores)
{
    ViewFactories views;
    views[u"cluster"_s] = [&stores](QWidget *parent) -> QWidget * {
        ClusterViewServices services;
        services.catalogueIndexNames = [&stores] {
            QStringList names;
            for (const IndexEntry &entry : stores.clusterData.indexes())
                names.append(entry.name);
            return names;
        };
        services.catalogueLoaded = [&stores] { return stores.clusterData.catalogLoaded(); };
        services.loadCatalogue = [&stores] { return stores.clusterData.loadIndexes(); };
        services.openIndexInDirectQuery = [&stores](const QString &index) {
            openIndexInDirectQuery(stores.direct, stores.navigation, index);
        };
        services.jsonViewer = [&stores](const boost::json::value &data, QWidget *viewParent) -> QWidget * {
            auto *viewer = new JsonTreeViewer(stores.catalogue, stores.context.desktop(), viewParent);
            viewer->setData(data);
            return viewer;
        };
        return new ClusterView(stores.cluster, stores.connection, stores.catalogue, stores.context.dialogs(),
            stores.context.desktop(), std::move(services), parent);
    };
    auto compareLink = std::make_shared<ResultsCompareLink>(stores.jsonCompare, stores.navigation);
    views[u"constructor"_s] = [&stores, compareLink](QWidget *parent) -> QWidget * {
        // The results are built with the query form, in their slot (see startApplication).
        return new ConstructorView(stores.constructor, stores.clusterData, stores.connection,
            stores.context.platform(), stores.context.desktop(), stores.catalogue, parent,
            [&stores, compareLink](QWidget *slot) {
                return createSearchResults(stores.constructor,
                    { stores.catalogue, stores.context.platform(), stores.context.desktop(),
                        stores.context.storage(), compareLink.get(), &stores.context.dialogs() },
                    slot);
            });
    };
    views[u"direct"_s] = [&stores, compareLink](QWidget *parent) -> QWidget * {
        auto *view = new DirectQueryView(stores.direct, stores.connection, stores.clusterData, stores.catalogue,
            stores.context.dialogs(), stores.context.desktop(), parent);
        view->setResultsWidget(createDirectResults(stores.direct,
            { stores.catalogue, stores.context.platform(), stores.context.desktop(), stores.context.storage(),
                compareLink.get(), &stores.context.dialogs() },
            view));
        return view;
    };
    views[u"history"_s] = [&stores](QWidget *parent) -> QWidget * {
        return new HistoryView(stores.connection, stores.historyApply, stores.context.storage(),
            stores.context.platform(), stores.catalogue, parent);
    };
    views[u"compare"_s] = [&stores](QWidget *parent) -> QWidget * {
        return new CompareView(stores.jsonCompare, stores.catalogue, stores.context.desktop(), parent);
    };
    return views;
}

// The server bar fills in and connects to options.startUrl when one was given.
ServerBarFactory serverBarFactory(AppStores &stores, const StartOptions &options)
{
    return [&stores, startUrl = options.startUrl](const ServerBarParts &parts, QWidget *parent) -> QWidget * {
        ServerBarOptions bar;
        bar.settingsMenu = parts.settingsMenu;
        bar.createSettingsPanelBody = parts.createSettingsPanelBody;
        bar.widthWatcher = parts.widthWatcher;
        bar.startUrl = startUrl;
        auto *serverBar = new ServerBar(
            stores.connection, stores.servers, stores.catalogue, stores.context.dialogs(), std::move(bar), parent);
        // One message at start: a store file that could not be used is said at once (reads then go
        // to a fresh or in-memory store), else every setting the start-up reads could not read.
        QObject::connect(
            serverBar, &ServerBar::storedStateRead, serverBar,
            [&stores, serverBar] {
                stores.servers.setShowsReadFailure(true);
                if (!stores.context.storage().startupProblem())
                    startViewTask(serverBar, reportUnreadKeys(stores.context));
            },
            Qt::SingleShotConnection);
        return serverBar;
    };
}

} // namespace

AppSession::AppSession(std::shared_ptr<PlatformContext> context, StartOptions options)
    : m_context(std::move(context))
    , m_options(std::move(options))
{ }

AppSession::~AppSession()
{
    // Views read the stores until they are gone.
    delete m_layout;
}

QString applicationStyleSheet()
{
    const QString folder = u":/korvane/styles/"_s;
    QString sheet = readResource(folder + u"theme.qss"_s);
    const QStringList others = QDir(folder).entryList({ u"*.qss"_s }, QDir::Files, QDir::Name);
    for (const QString &name : others) {
        if (name != u"theme.qss")
            sheet += u'\n' + readResource(folder + name);
    }
    return sheet;
}

QPalette applicationPalette()
{
    QPalette colours;
    const auto set = [&colours](QPalette::ColorRole role, const QColor &colour) {
        colours.setColor(QPalette::All, role, colour);
    };
    set(QPalette::Window, palette::surface);
    set(QPalette::WindowText, palette::text);
    set(QPalette::Base, palette::inputBackground);
    set(QPalette::AlternateBase, palette::background);
    set(QPalette::Text, palette::text);
    set(QPalette::Button, palette::secondSurface);
    set(QPalette::ButtonText, palette::text);
    set(QPalette::BrightText, palette::jsonKey);
    set(QPalette::Highlight, palette::accent);
    set(QPalette::HighlightedText, palette::inputBackground);
    set(QPalette::ToolTipBase, palette::secondSurface);
    set(QPalette::ToolTipText, palette::text);
    set(QPalette::Link, palette::accent);
    set(QPalette::LinkVisited, palette::brandText);
    set(QPalette::Light, palette::buttonBorder);
    set(QPalette::Midlight, palette::inputBorder);
    set(QPalette::Mid, palette::border);
    set(QPalette::Dark, palette::background);
    set(QPalette::Shadow, palette::inputBackground);
    for (const QPalette::ColorRole role :
        { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        colours.setColor(QPalette::Disabled, role, palette::buttonBorder);
    return colours;
}

QCoro::Task<std::unique_ptr<AppSession>> startApplication(
    QMainWindow &window, std::shared_ptr<PlatformContext> context, StartOptions options)
{
    registerContext(context);
    applyLook();

    auto session = std::make_unique<AppSession>(std::move(context), std::move(options));
    session->m_stores = std::make_unique<AppStores>(session->context(), session->m_options.initialTab);
    AppStores &stores = *session->m_stores;
    QPointer<QMainWindow> windowGuard(&window);
    session->m_qtTranslator = std::make_unique<QTranslator>();
    stores.locale.setLocaleApplier([windowGuard, qtTranslator = session->m_qtTranslator.get()](
                                       const QLocale &locale) {
        applyQtTranslations(*qtTranslator, locale);
        if (windowGuard)
            windowGuard->setLocale(locale);
    });

    // The first screen already speaks the stored language. A store that cannot be read leaves
    // the app in English rather than keeping it from starting.
    try {
        co_await stores.locale.load();
    } catch (const std::exception &) { }
    try {
        co_await stores.usagePing.load();
    } catch (const std::exception &) { }
    try {
        co_await stores.bodyLimit.load();
    } catch (const std::exception &) { }
    if (!windowGuard)
        co_return session;

    stores.servers.setShowsReadFailure(false);
    // The window may be made smaller than the layout's minimum; the page then scrolls.
    auto *page = new QScrollArea;
    page->setObjectName(u"app-page"_s);
    page->setFrameShape(QFrame::NoFrame);
    page->setWidgetResizable(true);
    page->setFocusPolicy(Qt::NoFocus); // not a Tab stop, and never the first focus
    window.setCentralWidget(page);
    // Built in its final place: under an application style sheet, moving a built widget tree
    // to another parent polishes every widget in it again.
    auto *layout = new AppLayout(
        stores, serverBarFactory(stores, session->options()), viewFactories(stores), page->viewport());
    session->m_layout = layout;
    page->setWidget(layout);

    PlatformContext &platform = session->context();
    startViewTask(layout, reportStorageProblem(platform));
    // After the first frame: the ping's HTTPS request loads and sets up the TLS library first.
    runAfterFirstFrame(window, layout, [&platform, layout] { startViewTask(layout, sendUsagePing(platform)); });
    // A coarse timer may fire up to 5 % early; the check waits the full two seconds.
    QTimer::singleShot(updateCheckDelayMs, Qt::PreciseTimer, layout,
        [&platform, layout] { startViewTask(layout, runUpdateCheck(platform)); });
    co_return session;
}

} // namespace kvn
