/*
 * Exercises the cluster-data functions. They build an IndexCatalogue from an index listing, filter
 * its index entries and alias groups by text, and check whether a name belongs to it. They also
 * parse a mapping response into fields with nested paths and optional mapping types. The field
 * queries are tested directly, and MappingFieldIndex must then answer every text, type and limit
 * exactly as the plain functions do. The helpers json, describe and names turn inputs and results
 * into compact strings, so each case is a single list comparison.
 */
#include <QtTest>

#include "constructor/cluster_data.h"
#include "json/json.h"

using namespace Qt::StringLiterals;
using namespace kvn;

namespace {

// Parses test input. qFatal stops the whole run on malformed JSON, so a typo in a literal never
// passes for a parser result.
boost::json::value json(const QString &text)
{
    JsonParseResult parsed = parseJson(text);
    if (!parsed.ok())
        qFatal("bad JSON in test: %s", qPrintable(text));
    return std::move(*parsed.value);
}

// index a without aliases, b with x, c with y and x (listing order), unsorted on purpose
const QString exampleListing
    = uR"({"c":{"aliases":{"y":{},"x":{}}},"a":{"aliases":{}},"b":{"aliases":{"x":{"is_write_index":true}}}})"_s;

// "name esType nestedPath [indexType]" per field, for compact comparisons.
QStringList describe(const QList<MappingField> &fields)
{
    // One line per field: an absent esType or nestedPath prints as "-", and the mapping type is
    // appended only when present, e.g. "n.x long n doc" or "tags keyword -".
    QStringList out;
    for (const MappingField &field : fields) {
        QString line = field.name + u' ' + field.esType.value_or(u"-"_s) + u' ' + field.nestedPath.value_or(u"-"_s);
        if (field.indexType)
            line += u' ' + *field.indexType;
        out.append(line);
    }
    return out;
}

// Each entry as its name followed by its aliases in order, e.g. "c(y,x)".
QStringList names(const QList<IndexEntry> &entries)
{
    QStringList out;
    for (const IndexEntry &entry : entries)
        out.append(entry.name + u'(' + entry.aliases.join(u',') + u')');
    return out;
}

// Each group as its name followed by its indexes, e.g. "x(b,c)".
QStringList names(const QList<AliasGroup> &groups)
{
    QStringList out;
    for (const AliasGroup &group : groups)
        out.append(group.name + u'(' + group.indexes.join(u',') + u')');
    return out;
}

} // namespace

class ClusterDataTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void catalogue()
    {
        const IndexCatalogue catalogue = buildIndexCatalogue(json(exampleListing));
        // Indexes come out sorted by name whatever the listing order, while each index keeps its
        // aliases in listing order, so c keeps y before x.
        QCOMPARE(names(catalogue.indexes), (QStringList { u"a()"_s, u"b(x)"_s, u"c(y,x)"_s }));
        // Groups follow the alias names, each listing its indexes, and the "no alias" pseudo-group
        // holding a comes last.
        QCOMPARE(names(catalogue.aliases), (QStringList { u"x(b,c)"_s, u"y(c)"_s, u"no alias(a)"_s }));

        // Every index here has an alias, so no pseudo-group appears.
        const IndexCatalogue allAliased = buildIndexCatalogue(json(uR"({"b":{"aliases":{"Z":{}}},"a":{"aliases":{"_":{}}}})"_s));
        QCOMPARE(names(allAliased.aliases), (QStringList { u"Z(b)"_s, u"_(a)"_s })); // ordinal: 'Z' < '_'
        // An empty object and a non-object both yield an empty catalogue, without even a
        // pseudo-group.
        QCOMPARE(buildIndexCatalogue(json(u"{}"_s)), IndexCatalogue());
        QCOMPARE(buildIndexCatalogue(json(u"[1]"_s)), IndexCatalogue());
        // An index without an `aliases` member has none.
        QCOMPARE(names(buildIndexCatalogue(json(uR"({"q":{}})"_s)).aliases), QStringList { u"no alias(q)"_s });
    }

    void filters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("indexes");
        QTest::addColumn<QStringList>("groups");

        // Text that is blank after trimming keeps everything in catalogue order.
        QTest::newRow("empty keeps all") << u"  "_s << QStringList { u"a()"_s, u"b(x)"_s, u"c(y,x)"_s }
                                         << QStringList { u"x(b,c)"_s, u"y(c)"_s, u"no alias(a)"_s };
        // "x" keeps indexes b and c through their alias, with their alias lists cut down to x.
        // Group x is kept for its name, but neither b nor c matches "x", so it lists no indexes.
        QTest::newRow("x narrows aliases") << u"x"_s << QStringList { u"b(x)"_s, u"c(x)"_s }
                                           << QStringList { u"x()"_s };
        // Trimmed and case-blind, " C " keeps index c with none of its aliases, since neither
        // matches. Groups x and y are kept for holding c, cut down to it.
        QTest::newRow("index name hides aliases") << u" C "_s << QStringList { u"c()"_s }
                                                  << QStringList { u"x(c)"_s, u"y(c)"_s };
        // "alias" occurs in the pseudo-group label but in no real name, and the label alone never
        // keeps the group.
        QTest::newRow("no alias group never kept for its name") << u"alias"_s << QStringList() << QStringList();
        // "a" matches index a, which brings along the pseudo-group that holds it.
        QTest::newRow("no alias group by its index") << u"a"_s << QStringList { u"a()"_s }
                                                     << QStringList { u"no alias(a)"_s };
    }

    void filters()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, indexes);
        QFETCH(QStringList, groups);
        const IndexCatalogue catalogue = buildIndexCatalogue(json(exampleListing));
        QCOMPARE(names(filterIndexEntries(catalogue.indexes, text)), indexes);
        QCOMPARE(names(filterAliasGroups(catalogue.aliases, text)), groups);
    }

    void filterNamesIsTrimmedAndCaseBlind()
    {
        // The text is trimmed and matched case-blind, so " LOG " finds "logs-2024".
        QCOMPARE(filterNames({ u"logs-2024"_s, u"other"_s }, u" LOG "_s), QStringList { u"logs-2024"_s });
        // A null text keeps all names in their input order, without sorting.
        QCOMPARE(filterNames({ u"b"_s, u"a"_s }, QString()), (QStringList { u"b"_s, u"a"_s }));
    }

    void contains_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("found");
        // Names are trimmed but compared case-sensitively, and only real index and alias names
        // count. The pseudo-group label, a pattern, a comma list and blank text are all absent.
        QTest::newRow("alias") << u"x"_s << true;
        QTest::newRow("index") << u"c"_s << true;
        QTest::newRow("trimmed") << u" b "_s << true;
        QTest::newRow("case-sensitive") << u"C"_s << false;
        QTest::newRow("pseudo-group") << u"no alias"_s << false;
        QTest::newRow("pattern") << u"*"_s << false;
        QTest::newRow("list") << u"a,b"_s << false;
        QTest::newRow("blank") << u" "_s << false;
    }

    void contains()
    {
        QFETCH(QString, name);
        QFETCH(bool, found);
        QCOMPARE(catalogueContains(buildIndexCatalogue(json(exampleListing)), name), found);
    }

    void mapping_data()
    {
        QTest::addColumn<QString>("response");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QStringList>("types");

        // In a typeless mapping the keyword multi-field under name is not a field, user.name
        // records its nested parent user, and no mapping types are reported.
        QTest::newRow("typeless, multi-field not listed")
            << uR"({"i":{"mappings":{"properties":{"user":{"type":"nested","properties":{"name":{"type":"text","fields":{"keyword":{"type":"keyword"}}}}},"tags":{"type":"keyword"}}}}})"_s
            << QStringList { u"user.name text user"_s, u"tags keyword -"_s } << QStringList();
        // Fields take the innermost nested path, so c and the object-held o.d both get a.b. The
        // nested field e has no properties and is listed itself, with its own path.
        QTest::newRow("innermost nested path; object inside nested inside nested")
            << uR"({"i":{"mappings":{"properties":{"a":{"type":"nested","properties":{"b":{"type":"nested","properties":{"c":{"type":"long"},"o":{"properties":{"d":{"type":"keyword"}}}}},"e":{"type":"nested"}}}}}}})"_s
            << QStringList { u"a.b.c long a.b"_s, u"a.b.o.d keyword a.b"_s, u"a.e nested a.e"_s } << QStringList();
        // An object with properties but no type acts only as a container. "f", whose type is not a
        // string, is still listed, with no type.
        QTest::newRow("object without type is not listed")
            << uR"({"i":{"mappings":{"properties":{"host":{"properties":{"name":{"type":"keyword"}}},"f":{"type":{"x":1}}}}}})"_s
            << QStringList { u"host.name keyword -"_s, u"f - -"_s } << QStringList();
        // A typed mapping tags each field with its type name. The _default_ fields are listed, but
        // _default_ is left out of the types.
        QTest::newRow("typed with _default_ first")
            << uR"({"i":{"mappings":{"_default_":{"properties":{"d":{"type":"date"}}},"doc":{"properties":{"f":{"type":"keyword"}}}}}})"_s
            << QStringList { u"d date - _default_"_s, u"f keyword - doc"_s } << QStringList { u"doc"_s };
        // Types are gathered from all indexes and sorted, so c, a and b become a, b, c.
        QTest::newRow("three types kept, sorted")
            << uR"({"i":{"mappings":{"c":{"properties":{}},"a":{"properties":{}}}},"j":{"mappings":{"b":{"properties":{}}}}})"_s
            << QStringList() << QStringList { u"a"_s, u"b"_s, u"c"_s };
        QTest::newRow("one type")
            << uR"({"i":{"mappings":{"doc":{"properties":{"n":{"type":"nested","properties":{"x":{"type":"long"}}}}}}}})"_s
            << QStringList { u"n.x long n doc"_s } << QStringList { u"doc"_s };
        // The same field in two indexes is listed once per index, and filterDistinct later merges
        // such duplicates.
        QTest::newRow("alias over two indexes lists fields twice")
            << uR"({"l1":{"mappings":{"properties":{"level":{"type":"keyword"}}}},"l2":{"mappings":{"properties":{"level":{"type":"keyword"}}}}})"_s
            << QStringList { u"level keyword -"_s, u"level keyword -"_s } << QStringList();
        // Keys such as _source, dynamic and _meta in a typeless mapping are neither fields nor
        // types.
        QTest::newRow("typeless without fields keeps its settings out of the types")
            << uR"({"i":{"mappings":{"_source":{"enabled":false},"dynamic":"strict","_meta":{"v":1}}}})"_s
            << QStringList() << QStringList();
        // An index without mappings and a non-object entry are skipped, while k still yields its
        // field.
        QTest::newRow("index without mappings skipped, garbage ignored")
            << uR"({"i":{},"j":5,"k":{"mappings":{"properties":{"z":{"type":"boolean"}}}}})"_s
            << QStringList { u"z boolean -"_s } << QStringList();
        QTest::newRow("not an object") << u"[]"_s << QStringList() << QStringList();
    }

    void mapping()
    {
        QFETCH(QString, response);
        QFETCH(QStringList, fields);
        QFETCH(QStringList, types);
        const MappingFields parsed = parseMappingFields(json(response));
        QCOMPARE(describe(parsed.fields), fields);
        QCOMPARE(parsed.types, types);
    }

    void fieldQueries()
    {
        // In list order the fields are Name, ok and n.x (doc), then ok and msg (log), at positions
        // 0 to 4.
        const MappingFields parsed = parseMappingFields(json(
            uR"({"i":{"mappings":{"doc":{"properties":{"Name":{"type":"text"},"ok":{"type":"boolean"},"n":{"type":"nested","properties":{"x":{"type":"long"}}}}},"log":{"properties":{"ok":{"type":"keyword"},"msg":{"type":"text"}}}}}})"_s));
        const QList<MappingField> &fields = parsed.fields;
        // An empty optional type means any type.
        const std::optional<QString> any;
        const std::optional<QString> doc = u"doc"_s;
        const std::optional<QString> log = u"log"_s;

        // Filtering trims and ignores case, so " NA " finds Name.
        QCOMPARE(describe(filterFields(fields, any, u" NA "_s)), QStringList { u"Name text - doc"_s });
        QCOMPARE(filterFields(fields, u""_s, QString()).size(), 5); // empty type = any type
        QCOMPARE(describe(filterFields(fields, log, QString())), (QStringList { u"ok keyword - log"_s, u"msg text - log"_s }));
        // "s" matches only msg, and a limit of 1 leaves that one field.
        QCOMPARE(filterFields(fields, any, u"s"_s, 1).size(), 1);
        // Positions refer to the original list: doc's ok sits at 1 and log's ok at 3.
        QCOMPARE(filterFieldPositions(fields, any, u"ok"_s), (QList<qsizetype> { 1, 3 }));

        // An empty name counts as existing.
        QVERIFY(fieldExists(fields, any, QString()));
        QVERIFY(fieldExists(fields, any, u" msg "_s));
        // msg is mapped only under log, so it does not exist for doc.
        QVERIFY(!fieldExists(fields, doc, u"msg"_s));
        // Existence is trimmed but case-sensitive, unlike the filter, so "name" does not find
        // Name.
        QVERIFY(!fieldExists(fields, any, u"name"_s));
        // n.x in doc has nested path n, while log has no n.x at all, so it yields nullopt.
        QCOMPARE(fieldNestedPath(fields, doc, u"n.x"_s), u"n"_s);
        QCOMPARE(fieldNestedPath(fields, log, u"n.x"_s), std::nullopt);
        // Both ok fields match any type, and doc's boolean at position 1 precedes log's keyword at
        // 3.
        QCOMPARE(fieldEsType(fields, any, u"ok"_s), u"boolean"_s); // first in list order
        QVERIFY(isBooleanField(fields, doc, u"ok"_s));
        // Under log, ok is a keyword, not a boolean.
        QVERIFY(!isBooleanField(fields, log, u"ok"_s));
        QVERIFY(!isBooleanField(fields, any, u" "_s));
    }

    // The prepared field list answers as the plain functions do, for any text, type and limit.
    void fieldIndexAgreesWithTheFunctions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QString>>("type");
        QTest::addColumn<qsizetype>("limit");
        const std::optional<QString> any;
        // Texts cover blank input, mixed case, dotted paths, a multi-field path that is never
        // listed, ß and umlauts, a surrogate-pair emoji, embedded NUL characters and a text
        // matching nothing. Each is tried with any, doc and log types and with limits -1, 0, 1 and
        // 30, giving 192 rows.
        for (const QString &text : { u""_s, u" "_s, u"o"_s, u"OK"_s, u" na "_s, u"n.x"_s, u"x"_s, u"."_s,
                 u"größe"_s, u"GRÖ"_s, u"ß"_s, u"\U0001F600"_s, u"a\u0000b"_s, u"\u0000"_s, u"zzz"_s,
                 u"msg.raw"_s }) {
            for (const auto &type : { any, std::optional<QString>(u"doc"_s), std::optional<QString>(u"log"_s) }) {
                for (qsizetype limit : { qsizetype(-1), qsizetype(0), qsizetype(1), qsizetype(30) })
                    QTest::addRow("[%s] %s %lld", qPrintable(text), qPrintable(type.value_or(u"any"_s)),
                        static_cast<long long>(limit))
                        << text << type << limit;
            }
        }
    }

    void fieldIndexAgreesWithTheFunctions()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<QString>, type);
        QFETCH(qsizetype, limit);
        const MappingFields parsed = parseMappingFields(json(
            uR"({"i":{"mappings":{"doc":{"properties":{"Name":{"type":"text"},"ok":{"type":"boolean"},"Größe":{"type":"long"},"n":{"type":"nested","properties":{"x":{"type":"long"},"y\u0000z":{"type":"keyword"}}},"😀":{"type":"keyword"}}},"log":{"properties":{"ok":{"type":"keyword"},"msg":{"type":"text","fields":{"raw":{"type":"keyword"}}},"grÖsse":{"type":"long"}}}}}})"_s));
        // The index is built once over the parsed fields and must hand them back unchanged and in
        // order.
        const MappingFieldIndex index(parsed.fields);
        QCOMPARE(index.fields(), parsed.fields);
        // Each query is compared with its plain function on the same inputs.
        QCOMPARE(index.filterPositions(type, text, limit), filterFieldPositions(parsed.fields, type, text, limit));
        QCOMPARE(describe(index.filter(type, text, limit)), describe(filterFields(parsed.fields, type, text, limit)));
        QCOMPARE(index.exists(type, text), fieldExists(parsed.fields, type, text));
        QCOMPARE(index.isBoolean(type, text), isBooleanField(parsed.fields, type, text));
        // Every field found by its own name, with its nested path.
        for (const MappingField &field : parsed.fields) {
            // The name is padded with spaces, so find must trim as fieldExists does. A field
            // outside the type, such as n.x under log, must come back null.
            const MappingField *found = index.find(type, u' ' + field.name + u' ');
            QCOMPARE(found ? found->nestedPath : std::nullopt, fieldNestedPath(parsed.fields, type, field.name));
            QCOMPARE(found != nullptr, fieldExists(parsed.fields, type, field.name));
        }
    }

    // An alias over three indexes maps "level" three times alike: offered once. A field the
    // indexes map differently is offered once per way; the limit counts what is offered.
    void distinctFieldsToPickFrom()
    {
        // Fields: level as keyword in a, b and c; msg as text in a and as keyword in b; lever as
        // long in c.
        const MappingFields parsed = parseMappingFields(json(
            uR"({"a":{"mappings":{"properties":{"level":{"type":"keyword"},"msg":{"type":"text"}}}},"b":{"mappings":{"properties":{"level":{"type":"keyword"},"msg":{"type":"keyword"}}}},"c":{"mappings":{"properties":{"level":{"type":"keyword"},"lever":{"type":"long"}}}}})"_s));
        const MappingFieldIndex index(parsed.fields);
        // The plain filter keeps all four matches: three level fields and lever.
        QCOMPARE(index.filter(std::nullopt, u"le"_s).size(), 4);
        // The three identical level fields collapse into one, in first-seen order.
        QCOMPARE(describe(index.filterDistinct(std::nullopt, u"le"_s)),
            (QStringList { u"level keyword -"_s, u"lever long -"_s }));
        // msg is offered twice because its two mappings differ.
        QCOMPARE(describe(index.filterDistinct(std::nullopt, QString())),
            (QStringList { u"level keyword -"_s, u"msg text -"_s, u"msg keyword -"_s, u"lever long -"_s }));
        // The limit counts distinct fields, so 2 keeps level and the text msg.
        QCOMPARE(describe(index.filterDistinct(std::nullopt, QString(), 2)),
            (QStringList { u"level keyword -"_s, u"msg text -"_s }));
        // A zero limit yields nothing.
        QVERIFY(index.filterDistinct(std::nullopt, u"le"_s, 0).isEmpty());
    }
};

// Runs the slots without creating any application object.
QTEST_APPLESS_MAIN(ClusterDataTest)
#include "cluster_data_test.moc"
