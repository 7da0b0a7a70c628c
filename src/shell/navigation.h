#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace kvn {

// Which of the five tabs is shown. Other subsystems switch tabs and read the current one through
// this object alone, so they need no widget of the shell.
class Navigation final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Navigation)

public:
    // An unknown name starts on the constructor tab, as the address "/" does.
    explicit Navigation(const QString &initialTab = defaultTab(), QObject *parent = nullptr);
    ~Navigation() override;

    // constructor, direct, history, compare, cluster: the order of the tab strip.
    static const QStringList &tabNames();
    static bool isTabName(const QString &name);
    static QString defaultTab();
    // The catalogue key of a tab's label ("tabs.history").
    static QString labelKey(const QString &name);

    QString currentTab() const { return m_currentTab; }
    // False for an unknown name. Opening the current tab changes nothing and emits nothing.
    bool openTab(const QString &name);

Q_SIGNALS:
    // Emitted after the switch; the layout shows the new view before this returns.
    void currentTabChanged(const QString &name);

private:
    QString m_currentTab;
};

} // namespace kvn
