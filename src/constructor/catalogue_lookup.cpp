#include "constructor/catalogue_lookup.h"

#include <vector>

#include <QHash>

namespace kvn {

namespace {

void appendItemLines(QList<CatalogueLookup::Line> &lines, int item, const QList<int> &details)
{
    if (details.isEmpty()) {
        lines.append({ item, -1, true });
        return;
    }
    for (qsizetype i = 0; i < details.size(); ++i)
        lines.append({ item, details.at(i), i == 0 });
}

} // namespace

CatalogueLookup::CatalogueLookup(IndexCatalogue catalogue)
    : m_catalogue(std::move(catalogue))
{
    QHash<QString, int> entryByName;
    QHash<QString, int> groupByName;
    m_foldedIndexes.reserve(m_catalogue.indexes.size());
    for (int i = 0; i < m_catalogue.indexes.size(); ++i) {
        const IndexEntry &entry = m_catalogue.indexes.at(i);
        m_foldedIndexes.append(entry.name);
        entryByName.insert(entry.name, i);
        m_knownNames.insert(entry.name);
        for (const QString &alias : entry.aliases)
            m_knownNames.insert(alias);
    }
    m_foldedGroups.reserve(m_catalogue.aliases.size());
    for (int g = 0; g < m_catalogue.aliases.size(); ++g) {
        const AliasGroup &group = m_catalogue.aliases.at(g);
        m_foldedGroups.append(group.name);
        // The literal names the pseudo-group wherever it appears, as the filters read it.
        if (group.name == noAliasGroupName())
            m_noAliasGroup = g;
        else
            groupByName.insert(group.name, g);
        QList<int> entries;
        entries.reserve(group.indexes.size());
        for (const QString &index : group.indexes)
            entries.append(entryByName.value(index, -1));
        m_groupEntries.append(std::move(entries));
    }
    m_entryAliasGroups.reserve(m_catalogue.indexes.size());
    for (const IndexEntry &entry : std::as_const(m_catalogue.indexes)) {
        QList<int> groups;
        groups.reserve(entry.aliases.size());
        for (const QString &alias : entry.aliases)
            groups.append(groupByName.value(alias, -1));
        m_entryAliasGroups.append(std::move(groups));
    }
    // A real alias literally named "no alias" is still a known name; the pseudo-group is not.
    m_knownNames.remove(noAliasGroupName());
    for (const IndexEntry &entry : std::as_const(m_catalogue.indexes)) {
        if (entry.name == noAliasGroupName() || entry.aliases.contains(noAliasGroupName()))
            m_knownNames.insert(noAliasGroupName());
    }
}

bool CatalogueLookup::contains(const QString &name) const
{
    const QString wanted = name.trimmed();
    return !wanted.isEmpty() && m_knownNames.contains(wanted);
}

const CatalogueLookup::Matches &CatalogueLookup::matchesFor(const QString &folded) const
{
    if (!m_matches || m_matches->text != folded) {
        std::vector<char> groups = m_foldedGroups.matches(folded);
        // The pseudo-group is found by none of its letters.
        if (m_noAliasGroup >= 0)
            groups[std::size_t(m_noAliasGroup)] = 0;
        m_matches = Matches { folded, m_foldedIndexes.matches(folded), std::move(groups) };
    }
    return *m_matches;
}

QList<CatalogueLookup::Line> CatalogueLookup::indexListLines(const QString &text) const
{
    const QString folded = text.trimmed().toLower();
    QList<Line> lines;
    lines.reserve(m_catalogue.indexes.size());
    if (folded.isEmpty()) {
        for (int i = 0; i < m_catalogue.indexes.size(); ++i) {
            const qsizetype aliases = m_catalogue.indexes.at(i).aliases.size();
            if (aliases == 0)
                lines.append({ i, -1, true });
            for (int a = 0; a < aliases; ++a)
                lines.append({ i, a, a == 0 });
        }
        return lines;
    }
    const Matches &matches = matchesFor(folded);
    const std::vector<char> &groupMatches = matches.groups;
    QList<int> shown;
    for (int i = 0; i < m_catalogue.indexes.size(); ++i) {
        shown.clear();
        const QList<int> &groups = m_entryAliasGroups.at(i);
        for (int a = 0; a < groups.size(); ++a) {
            const int group = groups.at(a);
            const bool hit = group >= 0 ? bool(groupMatches[std::size_t(group)])
                                        : m_catalogue.indexes.at(i).aliases.at(a).toLower().contains(folded);
            if (hit)
                shown.append(a);
        }
        if (shown.isEmpty() && !matches.entries[std::size_t(i)])
            continue;
        appendItemLines(lines, i, shown);
    }
    return lines;
}

QList<CatalogueLookup::Line> CatalogueLookup::aliasGroupLines(const QString &text) const
{
    const QString folded = text.trimmed().toLower();
    QList<Line> lines;
    if (folded.isEmpty()) {
        for (int g = 0; g < m_catalogue.aliases.size(); ++g) {
            const qsizetype indexes = m_catalogue.aliases.at(g).indexes.size();
            if (indexes == 0)
                lines.append({ g, -1, true });
            for (int i = 0; i < indexes; ++i)
                lines.append({ g, i, i == 0 });
        }
        return lines;
    }
    const Matches &matches = matchesFor(folded);
    const std::vector<char> &entryMatches = matches.entries;
    QList<int> shown;
    for (int g = 0; g < m_catalogue.aliases.size(); ++g) {
        shown.clear();
        const QList<int> &entries = m_groupEntries.at(g);
        for (int i = 0; i < entries.size(); ++i) {
            const int entry = entries.at(i);
            const bool hit = entry >= 0 ? bool(entryMatches[std::size_t(entry)])
                                        : m_catalogue.aliases.at(g).indexes.at(i).toLower().contains(folded);
            if (hit)
                shown.append(i);
        }
        const bool keepForName = matches.groups[std::size_t(g)];
        if (shown.isEmpty() && !keepForName)
            continue;
        appendItemLines(lines, g, shown);
    }
    return lines;
}

} // namespace kvn
