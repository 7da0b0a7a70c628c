#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include <QList>
#include <QSet>
#include <QString>

#include "constructor/cluster_data.h"
#include "constructor/folded_names.h"

// The index catalogue prepared once per load for filtering at every keystroke: names folded,
// aliases and indexes cross-referenced by position, known names in a set. The catalogue tables
// show "lines": an entry with several names beside it takes one line per name, so every line
// has the same height and a view paints only the lines it shows.
namespace kvn {

class CatalogueLookup final
{
public:
    CatalogueLookup() = default;
    explicit CatalogueLookup(IndexCatalogue catalogue);

    const IndexCatalogue &catalogue() const { return m_catalogue; }
    // catalogueContains() in constant time.
    bool contains(const QString &name) const;

    // One line of a catalogue table. Index list: `item` is the entry, `detail` the position of
    // the alias in that entry's list (-1: none). Alias groups: `item` is the group, `detail` the
    // position of the index in the group's list (-1: none).
    struct Line
    {
        int item = 0;
        int detail = -1;
        bool firstOfItem = true;

        friend bool operator==(const Line &, const Line &) = default;
    };

    // The lines of filterIndexEntries() and filterAliasGroups() for the typed text.
    QList<Line> indexListLines(const QString &text) const;
    QList<Line> aliasGroupLines(const QString &text) const;

private:
    // Which entry names and which group names contain the typed text, and the lines of each
    // table once asked. The table on show asks at every keystroke, the other for the same text
    // when it is chosen, and typing mostly adds or takes back a letter: the last few answers are
    // kept, and a text that contains a kept one only looks at its matches. Answers for a single
    // letter are kept apart: they are the dearest (most names hold the letter) and every word
    // typed and taken back passes through its first letter.
    struct Matches
    {
        QString text;
        std::vector<char> entries;
        std::vector<char> groups;
        std::optional<QList<Line>> indexLines;
        std::optional<QList<Line>> groupLines;
    };
    Matches &matchesFor(const QString &folded) const;
    // Whether alias `detail` of entry `item` (or index `detail` of group `item`) contains the
    // text, for a name that is not an entry or group of its own.
    bool aliasContains(int item, int detail, const QString &folded) const;
    bool groupIndexContains(int item, int detail, const QString &folded) const;

    IndexCatalogue m_catalogue;
    FoldedNames m_foldedIndexes; // per index entry
    FoldedNames m_foldedGroups; // per alias group
    // Per entry, the group of each of its aliases (-1: none), end to end; entry i's run starts
    // at m_entryGroupStart[i]. The same per group for the entry of each of its indexes.
    std::vector<int> m_entryGroups;
    std::vector<int> m_entryGroupStart;
    std::vector<int> m_groupEntries;
    std::vector<int> m_groupEntryStart;
    QSet<QString> m_knownNames;
    int m_noAliasGroup = -1;
    // The lines of an empty text: every entry and every group.
    QList<Line> m_allIndexLines;
    QList<Line> m_allGroupLines;
    mutable std::deque<Matches> m_matches; // newest first
    mutable std::deque<Matches> m_letterMatches; // of one-letter texts, newest first
};

using CatalogueLookupPtr = std::shared_ptr<const CatalogueLookup>;

} // namespace kvn
