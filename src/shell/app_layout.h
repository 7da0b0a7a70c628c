#pragma once

#include <functional>
#include <map>

#include <QPointer>
#include <QWidget>

#include "shell/settings_panel_body.h"

class QVBoxLayout;

namespace kvn {

class AppStores;
class SettingsMenu;
class TabStrip;
class WindowWidthWatcher;

// What the layout hands to the server bar it hosts.
struct ServerBarParts
{
    // The window's width breakpoints (compact form, product name).
    const WindowWidthWatcher *widthWatcher = nullptr;
    // The gear and its floating panel; the bar puts it at the end of its row (it is reparented).
    SettingsMenu *settingsMenu = nullptr;
    // Builds the settings body for the compact menu panel (see CompactMenu).
    SettingsPanelBodyFactory createSettingsPanelBody;
};

using ServerBarFactory = std::function<QWidget *(const ServerBarParts &parts, QWidget *parent)>;
// Builds a tab's view under `parent`; called each time the tab is shown.
using ViewFactory = std::function<QWidget *(QWidget *parent)>;
using ViewFactories = std::map<QString, ViewFactory>;

// The one page of the application: server bar, tab strip, the current tab's view and the footer.
// A tab's view exists only while the tab is shown; its state lives in the stores.
class AppLayout final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppLayout)

public:
    // Tabs without a factory show an empty placeholder view named "<tab>-view".
    AppLayout(AppStores &stores, const ServerBarFactory &serverBarFactory, ViewFactories views,
        QWidget *parent = nullptr);
    ~AppLayout() override;

    // Replaces a tab's factory; a shown view of that tab is rebuilt at once.
    void registerView(const QString &tab, ViewFactory factory);

    QWidget *currentView() const { return m_view; }
    QWidget *serverBar() const { return m_serverBar; }
    SettingsMenu *settingsMenu() const { return m_settingsMenu; }
    const WindowWidthWatcher &widthWatcher() const { return *m_widthWatcher; }
    bool isCompact() const;

Q_SIGNALS:
    void compactChanged(bool compact);
    // After the new view is in place.
    void viewChanged(const QString &tab, QWidget *view);

private:
    void showView();
    QWidget *createView(const QString &tab, QWidget *parent) const;
    SettingsPanelBodyFactory settingsPanelBodyFactory();

    AppStores &m_stores;
    ViewFactories m_views;
    WindowWidthWatcher *m_widthWatcher = nullptr;
    SettingsMenu *m_settingsMenu = nullptr;
    QWidget *m_serverBar = nullptr;
    TabStrip *m_tabStrip = nullptr;
    QWidget *m_main = nullptr;
    QVBoxLayout *m_mainLayout = nullptr;
    QPointer<QWidget> m_view;
};

} // namespace kvn
