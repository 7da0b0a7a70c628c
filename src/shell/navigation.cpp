/*
 * Holds the current tab name, checks names against a fixed list and emits only on a real switch.
 */
#include "shell/navigation.h"

using namespace Qt::StringLiterals;

namespace kvn {

// An unknown initial name, such as an empty string, starts on "constructor" instead of failing.
Navigation::Navigation(const QString &initialTab, QObject *parent)
    : QObject(parent)
    , m_currentTab(isTabName(initialTab) ? initialTab : defaultTab())
{ }

Navigation::~Navigation() = default;

const QStringList &Navigation::tabNames()
{
    // Built once on the first call; the returned reference stays valid for the rest of the run.
    static const QStringList names { u"constructor"_s, u"direct"_s, u"history"_s, u"compare"_s,
        u"cluster"_s };
    return names;
}

bool Navigation::isTabName(const QString &name)
{
    return tabNames().contains(name);
}

QString Navigation::defaultTab()
{
    return u"constructor"_s;
}

QString Navigation::labelKey(const QString &name)
{
    return u"tabs."_s + name;
}

bool Navigation::openTab(const QString &name)
{
    if (!isTabName(name))
        return false;
    // Returns true without emitting, so listeners never see the same name twice in a row.
    if (name == m_currentTab)
        return true;
    m_currentTab = name;
    Q_EMIT currentTabChanged(name);
    return true;
}

} // namespace kvn
