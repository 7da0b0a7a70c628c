#include "constructor/catalogue_lookup.h"

#include <vector>

#include <QHash>

namespace kvn {

namespace {

constexpr std::size_t kKeptMatches = 8;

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
    m_groupEntryStart.reserve(std::size_t(m_catalogue.aliases.size()) + 1);
    for (int g = 0; g < m_catalogue.aliases.size(); ++g) {
        const AliasGroup &group = m_catalogue.aliases.at(g);
        m_foldedGroups.append(group.name);
        // The literal names the pseudo-group wherever it appears, as the filters read it.
        if (group.name == noAliasGroupName())
            m_noAliasGroup = g;
        else
            groupByName.insert(group.name, g);
        m_groupEntryStart.push_back(int(m_groupEntries.size()));
        for (const QString &index : group.indexes)
            m_groupEntries.push_back(entryByName.value(index, -1));
        if (group.indexes.isEmpty())
            m_allGroupLines.append({ g, -1, true });
        for (int i = 0; i < group.indexes.size(); ++i)
            m_allGroupLines.append({ g, i, i == 0 });
    }
    m_groupEntryStart.push_back(int(m_groupEntries.size()));
    m_entryGroupStart.reserve(std::size_t(m_catalogue.indexes.size()) + 1);
    for (int i = 0; i < m_catalogue.indexes.size(); ++i) {
        const IndexEntry &entry = m_catalogue.indexes.at(i);
        m_entryGroupStart.push_back(int(m_entryGroups.size()));
        for (const QString &alias : entry.aliases)
            m_entryGroups.push_back(groupByName.value(alias, -1));
        if (entry.aliases.isEmpty())
            m_allIndexLines.append({ i, -1, true });
        for (int a = 0; a < entry.aliases.size(); ++a)
            m_allIndexLines.append({ i, a, a == 0 });
    }
    m_entryGroupStart.push_back(int(m_entryGroups.size()));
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
    for (auto it = m_matches.begin(); it != m_matches.end(); ++it) {
        if (it->text == folded) {
            if (it != m_matches.begin()) {
                Matches found = std::move(*it);
                m_matches.erase(it);
                m_matches.push_front(std::move(found));
            }
            return m_matches.front();
        }
    }
    // The longest kept text inside this one: every name holding this text holds that one.
    const Matches *narrower = nullptr;
    for (const Matches &kept : m_matches) {
        if (folded.contains(kept.text) && (!narrower || kept.text.size() > narrower->text.size()))
            narrower = &kept;
    }
    Matches found { folded, narrower ? m_foldedIndexes.matches(folded, narrower->entries)
                                     : m_foldedIndexes.matches(folded),
        narrower ? m_foldedGroups.matches(folded, narrower->groups) : m_foldedGroups.matches(folded) };
    // The pseudo-group is found by none of its letters.
    if (m_noAliasGroup >= 0)
        found.groups[std::size_t(m_noAliasGroup)] = 0;
    m_matches.push_front(std::move(found));
    if (m_matches.size() > kKeptMatches)
        m_matches.pop_back();
    return m_matches.front();
}

bool CatalogueLookup::aliasContains(int item, int detail, const QString &folded) const
{
    return m_catalogue.indexes.at(item).aliases.at(detail).toLower().contains(folded);
}

bool CatalogueLookup::groupIndexContains(int item, int detail, const QString &folded) const
{
    return m_catalogue.aliases.at(item).indexes.at(detail).toLower().contains(folded);
}

QList<CatalogueLookup::Line> CatalogueLookup::indexListLines(const QString &text) const
{
    const QString folded = text.trimmed().toLower();
    if (folded.isEmpty())
        return m_allIndexLines;
    const Matches &matches = matchesFor(folded);
    const std::vector<char> &groupMatches = matches.groups;
    QList<Line> lines;
    const int count = int(m_catalogue.indexes.size());
    for (int i = 0; i < count; ++i) {
        // The entry's aliases the text is in, or the entry alone when only its name holds it.
        const int begin = m_entryGroupStart[std::size_t(i)];
        const int end = m_entryGroupStart[std::size_t(i) + 1];
        bool first = true;
        for (int k = begin; k < end; ++k) {
            const int group = m_entryGroups[std::size_t(k)];
            if (group >= 0 ? bool(groupMatches[std::size_t(group)]) : aliasContains(i, k - begin, folded)) {
                lines.append({ i, k - begin, first });
                first = false;
            }
        }
        if (first && matches.entries[std::size_t(i)])
            lines.append({ i, -1, true });
    }
    return lines;
}

QList<CatalogueLookup::Line> CatalogueLookup::aliasGroupLines(const QString &text) const
{
    const QString folded = text.trimmed().toLower();
    if (folded.isEmpty())
        return m_allGroupLines;
    const Matches &matches = matchesFor(folded);
    const std::vector<char> &entryMatches = matches.entries;
    QList<Line> lines;
    const int count = int(m_catalogue.aliases.size());
    for (int g = 0; g < count; ++g) {
        // The group's indexes the text is in, or the group alone when only its name holds it.
        const int begin = m_groupEntryStart[std::size_t(g)];
        const int end = m_groupEntryStart[std::size_t(g) + 1];
        bool first = true;
        for (int k = begin; k < end; ++k) {
            const int entry = m_groupEntries[std::size_t(k)];
            if (entry >= 0 ? bool(entryMatches[std::size_t(entry)]) : groupIndexContains(g, k - begin, folded)) {
                lines.append({ g, k - begin, first });
                first = false;
            }
        }
        if (first && matches.groups[std::size_t(g)])
            lines.append({ g, -1, true });
    }
    return lines;
}

} // namespace kvn
