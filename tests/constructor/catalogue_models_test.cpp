/*
 * Checks that IndexListModel and AliasGroupModel, both fed from one shared CatalogueLookup, show
 * as rows exactly what filterIndexEntries and filterAliasGroups keep for a filter text. modelItems
 * folds the rows back into "name:line,line," strings, and the test compares them with the same
 * strings built from the plain filter results, so order, membership and grouping are all checked
 * at once. A QAbstractItemModelTester watches each model from before its lookup is set and reports
 * inconsistent signals as test failures. Further cases type and take back filter text, swap
 * lookups, inspect the pseudo-group's roles and headers, and match CatalogueLookup::contains
 * against catalogueContains.
 */
#include <boost/json/object.hpp>

#include <QAbstractItemModelTester>
#include <QtTest>

#include "constructor/catalogue_lookup.h"
#include "constructor/catalogue_models.h"
#include "json/json.h"

using namespace Qt::StringLiterals;
using namespace kvn;

namespace {

// A catalogue with shared and private aliases, indexes without any, mixed case, names beyond
// ASCII and an index literally named after the pseudo-group.
IndexCatalogue sampleCatalogue()
{
    // Sixty indexes, Idx-0 to Idx-59, get aliases by divisibility. Multiples of 3 share "Logs",
    // and multiples of 4 get "team-0" or "team-4", since i % 8 can only be 0 or 4 there. Multiples
    // of 7 get their own "solo<i>". So Idx-0 carries all three, Idx-12 has Logs and team-4, and
    // Idx-1 has none.
    boost::json::object listing;
    for (int i = 0; i < 60; ++i) {
        boost::json::object aliases;
        if (i % 3 == 0)
            aliases["Logs"] = boost::json::object();
        if (i % 4 == 0)
            aliases[("team-" + std::to_string(i % 8)).c_str()] = boost::json::object();
        if (i % 7 == 0)
            aliases[("solo" + std::to_string(i)).c_str()] = boost::json::object();
        boost::json::object index;
        index["aliases"] = std::move(aliases);
        listing[("Idx-" + std::to_string(i)).c_str()] = std::move(index);
    }
    // An index literally named "no alias" with no `aliases` member, so it has no aliases and lands
    // in the pseudo-group whose label shares its name.
    listing["no alias"] = boost::json::object();
    boost::json::object umlauts;
    umlauts["ÄLIAS-Größe"] = boost::json::object();
    // Non-ASCII, mixed-case index and alias names, so the filter texts "größe", "ÄL" and "ö" reach
    // the filters' case handling beyond ASCII.
    listing["Größe-Öl"] = boost::json::object { { "aliases", std::move(umlauts) } };
    return buildIndexCatalogue(boost::json::value(std::move(listing)));
}

// The model's rows read back as entries: a line starting an item opens it, further lines add
// to it.
QStringList modelItems(const QAbstractItemModel &model)
{
    // Column 0 of each row carries the item flags and names. Column 1 carries one alias (index
    // model) or one index (group model) per line, matching the expected strings built below.
    QStringList items;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QString first = model.index(row, 0).data(CatalogueLinesModel::PickNameRole).toString();
        const QString label = model.index(row, 0).data().toString();
        const QString second = model.index(row, 1).data().toString();
        // A row flagged FirstOfItemRole starts a new entry, and later rows only append to
        // items.last(), so the model's first row is expected to open an item.
        if (model.index(row, 0).data(CatalogueLinesModel::FirstOfItemRole).toBool())
            items.append((first.isEmpty() ? label : first) + u':');
        // An empty second column adds nothing, so an item without aliases reads back as just
        // "name:".
        if (!second.isEmpty())
            items.last() += second + u',';
    }
    return items;
}

// Builds the same form that modelItems reads back, in the filter's order, e.g. an entry c with
// aliases y and x gives "c:y,x,".
QStringList expectedIndexItems(const QList<IndexEntry> &entries)
{
    QStringList items;
    for (const IndexEntry &entry : entries) {
        QString item = entry.name + u':';
        for (const QString &alias : entry.aliases)
            item += alias + u',';
        items.append(item);
    }
    return items;
}

// Same form for groups: the group name followed by its member indexes, e.g. "x:b,c,".
QStringList expectedGroupItems(const QList<AliasGroup> &groups)
{
    QStringList items;
    for (const AliasGroup &group : groups) {
        QString item = group.name + u':';
        for (const QString &index : group.indexes)
            item += index + u',';
        items.append(item);
    }
    return items;
}

} // namespace

class CatalogueModelsTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Sixteen texts: blank and space-only, padded and upper-case variants, prefixes of index and
    // alias names, "alias" and "no" (found in the pseudo-group label and the "no alias" index),
    // "zzz" which matches nothing, and non-ASCII fragments. Brackets in the row name keep the
    // blank texts distinguishable.
    void modelsShowWhatTheFiltersKeep_data()
    {
        QTest::addColumn<QString>("text");
        for (const QString &text : { u""_s, u"  "_s, u"logs"_s, u" LOGS "_s, u"idx-1"_s, u"team"_s, u"team-4"_s,
                 u"solo"_s, u"alias"_s, u"no"_s, u"-"_s, u"zzz"_s, u"3"_s, u"größe"_s, u"ÄL"_s, u"ö"_s })
            QTest::newRow(qPrintable(u'[' + text + u']')) << text;
    }

    void modelsShowWhatTheFiltersKeep()
    {
        QFETCH(QString, text);
        const IndexCatalogue catalogue = sampleCatalogue();
        const auto lookup = std::make_shared<CatalogueLookup>(catalogue);

        IndexListModel indexes;
        AliasGroupModel groups;
        // The testers are attached before setLookup and setFilterText, so they check every change
        // signal those calls emit.
        QAbstractItemModelTester indexTester(&indexes, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester groupTester(&groups, QAbstractItemModelTester::FailureReportingMode::QtTest);
        indexes.setLookup(lookup);
        groups.setLookup(lookup);
        indexes.setFilterText(text);
        groups.setFilterText(text);

        QCOMPARE(modelItems(indexes), expectedIndexItems(filterIndexEntries(catalogue.indexes, text)));
        // The pseudo-group shows its label, in English the same words.
        QCOMPARE(modelItems(groups), expectedGroupItems(filterAliasGroups(catalogue.aliases, text)));
        // itemCount is compared with the number of kept entries, not with rowCount, which also
        // counts an entry's continuation lines.
        QCOMPARE(indexes.itemCount(), filterIndexEntries(catalogue.indexes, text).size());
    }

    // Letter by letter and back, as typed: the tables follow the filters at every step, and a
    // step that keeps the same lines leaves the views alone.
    void typingKeepsTheModelsInStep()
    {
        const IndexCatalogue catalogue = sampleCatalogue();
        const auto lookup = std::make_shared<CatalogueLookup>(catalogue);
        IndexListModel indexes;
        AliasGroupModel groups;
        QAbstractItemModelTester indexTester(&indexes, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester groupTester(&groups, QAbstractItemModelTester::FailureReportingMode::QtTest);
        indexes.setLookup(lookup);
        groups.setLookup(lookup);
        // Only the index model's resets are counted.
        QSignalSpy resets(&indexes, &QAbstractItemModel::modelReset);
        // The steps grow from "i" to "idx-12" and then shrink back to "", twelve texts in all, so
        // the filters first narrow and then widen again.
        const QString word = u"idx-12"_s;
        QStringList steps;
        for (qsizetype i = 1; i <= word.size(); ++i)
            steps.append(word.left(i));
        for (qsizetype i = word.size() - 1; i >= 0; --i)
            steps.append(word.left(i));
        for (const QString &text : std::as_const(steps)) {
            indexes.setFilterText(text);
            groups.setFilterText(text);
            QCOMPARE(modelItems(indexes), expectedIndexItems(filterIndexEntries(catalogue.indexes, text)));
            QCOMPARE(modelItems(groups), expectedGroupItems(filterAliasGroups(catalogue.aliases, text)));
        }
        // At least one step reset the model, yet there are fewer resets than steps, so some steps
        // updated the view without a reset or not at all.
        QVERIFY(resets.size() > 0);
        QVERIFY(resets.size() < steps.size());

        // Edits anywhere in the text, back and forth between texts that hold one another.
        for (const QString &text : { u"team-4"_s, u"eam-4"_s, u"m-4"_s, u"am-4"_s, u"team"_s, u"idx-1"_s, u"x-1"_s,
                 u"dx-12"_s, u"x-12"_s, u"idx-2"_s, u"ö"_s, u"größe"_s, u"Öl"_s, u"ä"_s, u"älias-g"_s, u"ß"_s, u" x"_s,
                 u"-"_s, u"s-"_s, u"logs"_s, u"o"_s }) {
            indexes.setFilterText(text);
            groups.setFilterText(text);
            QCOMPARE(modelItems(indexes), expectedIndexItems(filterIndexEntries(catalogue.indexes, text)));
            QCOMPARE(modelItems(groups), expectedGroupItems(filterAliasGroups(catalogue.aliases, text)));
        }

        // A word longer than the answers kept, typed and taken back to nothing, then other
        // words starting with the same or other letters: each step still shows what the filters
        // keep (answers and lines kept from earlier steps are reused).
        QStringList again;
        // Each word is typed in and taken back. "team-4-solo-idx" alone gives 30 steps, and each
        // later word starts again from the empty text the previous one ends on.
        for (const QString &word : { u"team-4-solo-idx"_s, u"t"_s, u"ta"_s, u"idx-1"_s, u"i"_s, u"t"_s }) {
            for (qsizetype i = 1; i <= word.size(); ++i)
                again.append(word.left(i));
            for (qsizetype i = word.size() - 1; i >= 0; --i)
                again.append(word.left(i));
        }
        for (const QString &text : std::as_const(again)) {
            indexes.setFilterText(text);
            groups.setFilterText(text);
            QCOMPARE(modelItems(indexes), expectedIndexItems(filterIndexEntries(catalogue.indexes, text)));
            QCOMPARE(modelItems(groups), expectedGroupItems(filterAliasGroups(catalogue.aliases, text)));
        }

        // A new catalogue of the same shape shows its own names.
        const auto one = [](const char *name) {
            boost::json::object listing;
            listing[name] = boost::json::object();
            return std::make_shared<CatalogueLookup>(buildIndexCatalogue(boost::json::value(std::move(listing))));
        };
        // The empty filter keeps every entry, so only the swapped lookup decides what shows.
        indexes.setFilterText(QString());
        indexes.setLookup(one("first"));
        QCOMPARE(modelItems(indexes), QStringList { u"first:"_s });
        // Swapping lookups under the same filter text must replace the rows rather than keep those
        // of "first".
        indexes.setLookup(one("second"));
        QCOMPARE(modelItems(indexes), QStringList { u"second:"_s });
    }

    void pseudoGroupIsALabel()
    {
        const auto lookup = std::make_shared<CatalogueLookup>(sampleCatalogue());
        AliasGroupModel groups;
        groups.setLookup(lookup);
        // Walks up from the last row to the first row of the last item, which the test expects to
        // be the pseudo-group.
        const int last = groups.rowCount() - 1;
        int first = last;
        while (!groups.index(first, 0).data(CatalogueLinesModel::FirstOfItemRole).toBool())
            --first;
        QCOMPARE(groups.index(first, 0).data().toString(), u"no alias"_s);
        QVERIFY(groups.index(first, 0).data(CatalogueLinesModel::NoAliasLabelRole).toBool());
        QCOMPARE(groups.index(first, 0).data(CatalogueLinesModel::PickNameRole).toString(), QString());
        // Column 1 of that row picks Idx-1, an index without aliases because 1 is not a multiple
        // of 3, 4 or 7.
        QCOMPARE(groups.index(first, 1).data(CatalogueLinesModel::PickNameRole).toString(), u"Idx-1"_s);
        // Both models title their alias column "Alias": column 0 in the group model, column 1 in
        // the index model.
        QCOMPARE(groups.headerData(0, Qt::Horizontal).toString(), u"Alias"_s);
        QCOMPARE(IndexListModel().headerData(1, Qt::Horizontal).toString(), u"Alias"_s);
    }

    void lookupContains()
    {
        const IndexCatalogue catalogue = sampleCatalogue();
        const CatalogueLookup lookup(catalogue);
        // Covers an alias in exact and lower case, a padded index name, a private alias, the
        // pseudo-group label (also a real index name here), a pattern, blank text and a team
        // alias.
        for (const QString &name :
            { u"Logs"_s, u"logs"_s, u" Idx-7 "_s, u"solo14"_s, u"no alias"_s, u"Idx-*"_s, u""_s, u"team-0"_s })
            QCOMPARE(lookup.contains(name), catalogueContains(catalogue, name));
        // A catalogue whose only index "a" has no aliases, and so has a pseudo-group, still does
        // not count the pseudo-group's label as a name.
        QVERIFY(!CatalogueLookup(buildIndexCatalogue(parseJson(uR"({"a":{}})"_s).value.value())).contains(u"no alias"_s));
    }
};

// Runs the slots with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(CatalogueModelsTest)
#include "catalogue_models_test.moc"
