/*
 * Builds, from an index catalogue, two linked tables: index entries with their aliases, and alias
 * groups with the indexes they hold. Given a filter text, it returns the lines each table shows.
 * Links between the tables are kept in flat vectors with per-row start offsets, each link resolved
 * to a row of the other table or -1. Results per lowercased text are kept in two small
 * recently-used deques, one of them for single letters. Each holds the entry and group matches
 * plus lazily built line lists. A new text hands the matches of the longest kept text it contains
 * to the search. contains() checks a name against every index and alias name.
 */
#include "constructor/catalogue_lookup.h"

#include <vector>

#include <QHash>

namespace kvn {

namespace {

// Each deque keeps at most this many texts, so up to 16 in all.
constexpr std::size_t kKeptMatches = 8;

// The lines of one table. Per item, the names beside it that the text is in, or the item alone
// when only its own name holds it. A name beside it that is an item of the other table (`refs`,
// per item from `starts`) matches as that item does; any other is asked of `nameContains`.
template<typename NameContains>
QList<CatalogueLookup::Line> crossLines(const std::vector<int> &refs, const std::vector<int> &starts,
    const std::vector<char> &refMatches, const std::vector<char> &itemMatches, NameContains nameContains)
{
    QList<CatalogueLookup::Line> lines;
    const int count = int(starts.size()) - 1;
    // `starts` ends with one extra offset equal to refs.size(), hence the minus one. Example:
    // starts [0,2,2] is two items: item 0 with details 0 and 1, and item 1 with none.
    for (int i = 0; i < count; ++i) {
        const int begin = starts[std::size_t(i)];
        const int end = starts[std::size_t(i) + 1];
        bool first = true;
        for (int k = begin; k < end; ++k) {
            const int ref = refs[std::size_t(k)];
            if (ref >= 0 ? bool(refMatches[std::size_t(ref)]) : nameContains(i, k - begin)) {
                lines.append({ i, k - begin, first });
                first = false;
            }
        }
        // `first` still true means no detail matched, so the item alone is shown only if it
        // matches by itself.
        if (first && itemMatches[std::size_t(i)])
            lines.append({ i, -1, true });
    }
    return lines;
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
        // With duplicate index names, the later row wins.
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
        // A group with no indexes still gets one line with detail -1.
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
    // Exact, case-sensitive match after trimming; a blank name is never known.
    return !wanted.isEmpty() && m_knownNames.contains(wanted);
}

CatalogueLookup::Matches &CatalogueLookup::matchesFor(const QString &folded) const
{
    // Single-character texts are kept apart from longer ones, each in their own deque. A hit moves
    // to the front, so eviction drops the least recently used.
    std::deque<Matches> &kept = folded.size() == 1 ? m_letterMatches : m_matches;
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (it->text == folded) {
            if (it != kept.begin()) {
                Matches found = std::move(*it);
                kept.erase(it);
                kept.push_front(std::move(found));
            }
            return kept.front();
        }
    }
    // The longest kept text inside this one: every name holding this text holds that one.
    const Matches *narrower = nullptr;
    for (const std::deque<Matches> *answers : { &m_matches, &m_letterMatches }) {
        for (const Matches &answer : *answers) {
            // Both deques are searched: with "ab" and "abc" kept, "abcd" starts from "abc", and a
            // kept "a" can narrow "ab".
            if (folded.contains(answer.text) && (!narrower || answer.text.size() > narrower->text.size()))
                narrower = &answer;
        }
    }
    Matches found { folded,
        narrower ? m_foldedIndexes.matches(folded, narrower->entries) : m_foldedIndexes.matches(folded),
        narrower ? m_foldedGroups.matches(folded, narrower->groups) : m_foldedGroups.matches(folded), {}, {} };
    // The pseudo-group is found by none of its letters.
    if (m_noAliasGroup >= 0)
        found.groups[std::size_t(m_noAliasGroup)] = 0;
    kept.push_front(std::move(found));
    // The ninth text pushes out the oldest.
    if (kept.size() > kKeptMatches)
        kept.pop_back();
    return kept.front();
}

bool CatalogueLookup::aliasContains(int item, int detail, const QString &folded) const
{
    // The alias is lowercased on each call; `folded` is already trimmed and lowercased.
    return m_catalogue.indexes.at(item).aliases.at(detail).toLower().contains(folded);
}

bool CatalogueLookup::groupIndexContains(int item, int detail, const QString &folded) const
{
    return m_catalogue.aliases.at(item).indexes.at(detail).toLower().contains(folded);
}

QList<CatalogueLookup::Line> CatalogueLookup::indexListLines(const QString &text) const
{
    const QString folded = text.trimmed().toLower();
    // An empty or blank filter shows every line.
    if (folded.isEmpty())
        return m_allIndexLines;
    Matches &matches = matchesFor(folded);
    // Built once per kept text and reused; a text dropped from the deque is built again when next
    // asked.
    if (!matches.indexLines) {
        matches.indexLines = crossLines(m_entryGroups, m_entryGroupStart, matches.groups, matches.entries,
            [&](int item, int detail) { return aliasContains(item, detail, folded); });
    }
    return *matches.indexLines;
}

QList<CatalogueLookup::Line> CatalogueLookup::aliasGroupLines(const QString &text) const
{
    const QString folded = text.trimmed().toLower();
    if (folded.isEmpty())
        return m_allGroupLines;
    Matches &matches = matchesFor(folded);
    if (!matches.groupLines) {
        // The mirror of indexListLines: group rows, linked to index entries through
        // m_groupEntries.
        matches.groupLines = crossLines(m_groupEntries, m_groupEntryStart, matches.entries, matches.groups,
            [&](int item, int detail) { return groupIndexContains(item, detail, folded); });
    }
    return *matches.groupLines;
}

} // namespace kvn
