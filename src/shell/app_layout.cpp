/*
 * Assembles the main page as a vertical stack of server bar, tab strip, separator, the stretching
 * view area and the footer, and swaps the view area's content whenever the navigation's current
 * tab changes. Views come from per-tab factories, with a faded-logo placeholder when a tab has no
 * factory or its factory returns null. The width watcher and settings menu are built before the
 * server bar because its factory receives them through ServerBarParts.
 */
#include "shell/app_layout.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QVBoxLayout>

#include "shell/app_footer.h"
#include "shell/app_stores.h"
#include "shell/settings_menu.h"
#include "shell/tab_strip.h"
#include "widgets/brand.h"
#include "widgets/icons.h"
#include "widgets/style_class.h"
#include "widgets/window_width_watcher.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

// Stands in for a tab whose view is not built yet: the empty view area with a faint mark.
QWidget *createPlaceholderView(const QString &tab, QWidget *parent)
{
    auto *view = new QWidget(parent);
    view->setObjectName(tab + u"-view"_s);
    view->setAttribute(Qt::WA_StyledBackground);
    setStyleClass(view, u"placeholder-view"_s);
    auto *mark = new QLabel(view);
    // The logo is rendered for the view's device pixel ratio, then faded to 7% opacity by the
    // effect set on the label.
    mark->setPixmap(icons::renderSvg(logoResource, QSize(120, 120), view->devicePixelRatioF()));
    auto *fade = new QGraphicsOpacityEffect(mark);
    fade->setOpacity(0.07);
    mark->setGraphicsEffect(fade);
    auto *layout = new QVBoxLayout(view);
    layout->addWidget(mark, 0, Qt::AlignCenter);
    return view;
}

} // namespace

AppLayout::AppLayout(
    AppStores &stores, const ServerBarFactory &serverBarFactory, ViewFactories views, QWidget *parent)
    : QWidget(parent)
    , m_stores(stores)
    , m_views(std::move(views))
{
    setObjectName(u"app-layout"_s);
    setAttribute(Qt::WA_StyledBackground);

    m_widthWatcher = new WindowWidthWatcher(this);
    // Re-emitted as the layout's own compactChanged signal.
    connect(m_widthWatcher, &WindowWidthWatcher::compactChanged, this, &AppLayout::compactChanged);

    m_settingsMenu = new SettingsMenu(settingsPanelBodyFactory(), m_stores.catalogue, this);
    ServerBarParts parts;
    parts.widthWatcher = m_widthWatcher;
    parts.settingsMenu = m_settingsMenu;
    parts.createSettingsPanelBody = settingsPanelBodyFactory();
    m_serverBar = serverBarFactory(parts, this);

    m_tabStrip = new TabStrip(m_stores.navigation, m_stores.cluster, m_stores.catalogue, this);
    auto *tabRule = new QFrame(this);
    setStyleClass(tabRule, u"separator"_s);

    m_main = new QWidget(this);
    m_main->setObjectName(u"app-main"_s);
    m_main->setAttribute(Qt::WA_StyledBackground);
    m_main->setMinimumHeight(200);
    m_mainLayout = new QVBoxLayout(m_main);
    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_mainLayout->setSpacing(0);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_serverBar);
    layout->addWidget(m_tabStrip);
    layout->addWidget(tabRule);
    layout->addWidget(m_main, 1);
    layout->addWidget(new AppFooter(this));

    // The first view is shown before connecting, so the page starts with a view; each later tab
    // change rebuilds it.
    showView();
    connect(&m_stores.navigation, &Navigation::currentTabChanged, this, &AppLayout::showView);
}

AppLayout::~AppLayout() = default;

bool AppLayout::isCompact() const
{
    return m_widthWatcher->isCompact();
}

void AppLayout::registerView(const QString &tab, ViewFactory factory)
{
    // operator[] inserts or replaces the factory; only the current tab is rebuilt now, other tabs
    // use it when next shown.
    m_views[tab] = std::move(factory);
    if (tab == m_stores.navigation.currentTab())
        showView();
}

void AppLayout::showView()
{
    // m_view is null the first time; the old view leaves the layout and is hidden at once, while
    // deleteLater defers its destruction to the event loop.
    if (m_view) {
        m_mainLayout->removeWidget(m_view);
        m_view->hide();
        m_view->deleteLater();
    }
    const QString tab = m_stores.navigation.currentTab();
    m_view = createView(tab, m_main);
    m_mainLayout->addWidget(m_view);
    m_view->show();
    Q_EMIT viewChanged(tab, m_view);
}

QWidget *AppLayout::createView(const QString &tab, QWidget *parent) const
{
    const auto found = m_views.find(tab);
    // An empty function is skipped rather than called, falling through to the placeholder.
    if (found != m_views.end() && found->second) {
        if (QWidget *view = found->second(parent))
            return view;
    }
    return createPlaceholderView(tab, parent);
}

SettingsPanelBodyFactory AppLayout::settingsPanelBodyFactory()
{
    // The returned factory captures `this`, so every body it builds reads this layout's stores.
    return [this](QWidget *parent) -> QWidget * {
        return new SettingsPanelBody(
            m_stores.locale, m_stores.catalogue, m_stores.context.platform(), &m_stores.usagePing,
            &m_stores.bodyLimit, parent);
    };
}

} // namespace kvn
