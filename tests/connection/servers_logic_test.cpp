/*
 * Tests the list functions behind the saved servers: reading and writing the stored JSON, finding
 * an alias for an address, moving and removing entries in a tree of groups and hosts, and picking
 * a new id. A saved list is flat, and each entry names its parent through groupId, so the tree
 * exists only through those links. The helpers build hosts and groups, tree() builds one shared
 * fixture, and shape() flattens a result into one string so that order and parents are checked by
 * a single QCOMPARE. Each data-driven test takes its rows from the matching _data slot through
 * QFETCH.
 */
#include <boost/json/value.hpp>

#include <QtTest>

#include "connection/servers_store.h"
#include "json/json.h"

using namespace Qt::StringLiterals;
using namespace kvn;

// Registers the type so that QTest::addColumn and QFETCH can carry std::optional<QString> in data
// rows.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The fourth field marks the entry as a group and the fifth is the fixed flag, so a host gets
// false and an empty optional.
SavedEntry host(const QString &id, const QString &name, const QString &address,
    std::optional<QString> groupId = std::nullopt)
{
    return SavedEntry { id, name, address, false, std::nullopt, std::move(groupId) };
}

// The default fixed of false makes a group write "fixed":false; passing std::nullopt, as
// newGroupWrittenWithoutFixed does, leaves the key out.
SavedEntry group(const QString &id, const QString &name, std::optional<QString> groupId = std::nullopt,
    std::optional<bool> fixed = false)
{
    return SavedEntry { id, name, QString(), true, fixed, std::move(groupId) };
}

// The list written as "id" or "id<parent" items, to compare orders at a glance.
QString shape(const SavedList &list)
{
    QStringList items;
    for (const SavedEntry &entry : list)
        items.append(entry.groupId ? entry.id + u'<' + *entry.groupId : entry.id);
    return items.join(u' ');
}

// A: top-level hosts a, b, c; group g (fixed) holding x and subgroup s holding y; group h.
SavedList tree()
{
    // The flat order puts b between g and g's children, so a result written depth-first (a g x<g
    // s<g y<s b h c) differs visibly from the input.
    return { host(u"a"_s, u"A"_s, u"http://a"_s), group(u"g"_s, u"G"_s, std::nullopt, true),
        host(u"b"_s, u"B"_s, u"http://b"_s), host(u"x"_s, u"X"_s, u"http://x"_s, u"g"_s),
        group(u"s"_s, u"S"_s, u"g"_s), host(u"y"_s, u"Y"_s, u"http://y"_s, u"s"_s), group(u"h"_s, u"H"_s),
        host(u"c"_s, u"C"_s, u"http://c"_s) };
}

} // namespace

class ServersLogicTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row is read and then written again, so one round trip shows what reading keeps,
    // converts and drops; keys come out in the order id, name, host, is_group, fixed, group_id.
    void readStoredServers_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("written");
        // The number 42 becomes the string "42", is_group 1 counts as true, and a group with no
        // fixed key reads as false.
        QTest::newRow("numeric id and is_group 1 make an unfixed group")
            << u"[{\"id\":42,\"name\":\"Prod\",\"is_group\":1}]"_s
            << u"[{\"id\":\"42\",\"name\":\"Prod\",\"is_group\":true,\"fixed\":false}]"_s;
        QTest::newRow("host normalised")
            << u"[{\"id\":\"1\",\"name\":\"Local\",\"host\":\"localhost:9200/\",\"is_group\":false}]"_s
            << u"[{\"id\":\"1\",\"name\":\"Local\",\"host\":\"http://127.0.0.1:9200\",\"is_group\":false}]"_s;
        // A group with fixed 1 reads as false and only the JSON true stays true; a missing name
        // comes back as "".
        QTest::newRow("fixed only when exactly true")
            << u"[{\"id\":\"g\",\"is_group\":true,\"fixed\":1},{\"id\":\"f\",\"is_group\":true,\"fixed\":true}]"_s
            << u"[{\"id\":\"g\",\"name\":\"\",\"is_group\":true,\"fixed\":false},{\"id\":\"f\",\"name\":\"\",\"is_group\":true,\"fixed\":true}]"_s;
        // A numeric group_id becomes a string, an object is dropped, and a host with no is_group
        // is written with false.
        QTest::newRow("group_id as string or number, else absent")
            << u"[{\"id\":\"h\",\"name\":\"n\",\"host\":\"h:1\",\"group_id\":7},{\"id\":\"i\",\"name\":\"n\",\"host\":\"h:2\",\"group_id\":{}}]"_s
            << u"[{\"id\":\"h\",\"name\":\"n\",\"host\":\"http://h:1\",\"is_group\":false,\"group_id\":\"7\"},{\"id\":\"i\",\"name\":\"n\",\"host\":\"http://h:2\",\"is_group\":false}]"_s;
        // Elements that are not objects, have no usable id, or have an empty, blank or non-string
        // host are removed; a non-string name becomes "" and is_group 2 reads as false, so entries
        // 4 and 5 stay in their order.
        QTest::newRow("bad elements dropped, order kept")
            << u"[1,\"x\",null,{\"name\":\"no id\"},{\"id\":true},{\"id\":\"1\",\"host\":\"\"},{\"id\":\"2\",\"host\":\"  \"},{\"id\":\"3\",\"host\":5},{\"id\":\"4\",\"name\":7,\"host\":\"b\"},{\"id\":\"5\",\"is_group\":2,\"host\":\"c\"}]"_s
            << u"[{\"id\":\"4\",\"name\":\"\",\"host\":\"http://b\",\"is_group\":false},{\"id\":\"5\",\"name\":\"\",\"host\":\"http://c\",\"is_group\":false}]"_s;
        QTest::newRow("not an array") << u"{\"id\":\"1\"}"_s << u"[]"_s;
        QTest::newRow("null") << u"null"_s << u"[]"_s;
    }

    void readStoredServers()
    {
        QFETCH(QString, stored);
        QFETCH(QString, written);
        // Dereferences the parsed value without a check, so every row must hold valid JSON.
        const SavedList list = kvn::readStoredServers(*parseJson(stored).value);
        QCOMPARE(compactJson(writeStoredServers(list)), written);
    }

    void newGroupWrittenWithoutFixed()
    {
        const SavedList list { group(u"1"_s, u"New"_s, std::nullopt, std::nullopt) };
        const QString expected = u"[{\"id\":\"1\",\"name\":\"New\",\"is_group\":true}]"_s;
        QCOMPARE(compactJson(writeStoredServers(list)), expected);
    }

    // The list holds two hosts at the same normalised address ("Local" and "Local again"); the
    // rows expecting "Local" show that the first match in list order wins.
    void aliasForAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<std::optional<QString>>("alias");
        // The trailing slash is stripped before matching, and a host inside a group is named
        // "group / host".
        QTest::newRow("inside a group")
            << u"prod.example:9200/"_s << std::optional<QString>(u"Prod / Main"_s);
        QTest::newRow("top level") << u"localhost:9200"_s << std::optional<QString>(u"Local"_s);
        QTest::newRow("matched by the normalised form")
            << u"127.0.0.1:9200"_s << std::optional<QString>(u"Local"_s);
        // When the parent group is missing, the alias is just the host's own name.
        QTest::newRow("parent group missing") << u"orphan:1"_s << std::optional<QString>(u"Orphan"_s);
        // A matching host with an empty name gives no alias rather than an empty one.
        QTest::newRow("empty name") << u"noname:1"_s << std::optional<QString>();
        QTest::newRow("unsaved") << u"other:1"_s << std::optional<QString>();
        QTest::newRow("empty address") << QString() << std::optional<QString>();
    }

    void aliasForAddress()
    {
        QFETCH(QString, address);
        QFETCH(std::optional<QString>, alias);
        const SavedList list { group(u"g"_s, u"Prod"_s),
            host(u"1"_s, u"Main"_s, u"http://prod.example:9200"_s, u"g"_s),
            host(u"2"_s, u"Local"_s, u"http://127.0.0.1:9200"_s),
            host(u"3"_s, u"Local again"_s, u"http://127.0.0.1:9200"_s),
            host(u"4"_s, u"Orphan"_s, u"http://orphan:1"_s, u"gone"_s),
            host(u"5"_s, QString(), u"http://noname:1"_s) };
        QCOMPARE(kvn::aliasForAddress(list, address), alias);
    }

    // start "abc" means three top-level hosts A, B and C, and anything else means tree(); target
    // is the group to move into, empty for the top level, and index is the slot among that
    // parent's children.
    void moveEntry_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("id");
        QTest::addColumn<std::optional<QString>>("target");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("expected");
        const std::optional<QString> top;
        // The slot counts the children before the moved entry is taken out: from [A,B,C], slot 2
        // sits before C, so removing A gives B A C.
        QTest::newRow("A to 2") << u"abc"_s << u"A"_s << top << 2 << u"B A C"_s;
        QTest::newRow("A to 3, after the last") << u"abc"_s << u"A"_s << top << 3 << u"B C A"_s;
        QTest::newRow("C to 0") << u"abc"_s << u"C"_s << top << 0 << u"C A B"_s;
        // An index of 99 is clamped to the end and an index of -5 is clamped to 0.
        QTest::newRow("index beyond the end clamped") << u"abc"_s << u"B"_s << top << 99 << u"A C B"_s;
        QTest::newRow("negative index clamped") << u"abc"_s << u"C"_s << top << -5 << u"C A B"_s;
        // g's children are x and s, so slot 2 puts a after s and its subtree; a fixed group still
        // takes new children.
        QTest::newRow("host into a fixed group, at its end")
            << u"tree"_s << u"a"_s << std::optional<QString>(u"g"_s) << 2 << u"g x<g s<g y<s a<g b h c"_s;
        QTest::newRow("host out of a nested group to the top")
            << u"tree"_s << u"y"_s << top << 0 << u"y a g x<g s<g b h c"_s;
        QTest::newRow("group with its subtree into another group")
            << u"tree"_s << u"s"_s << std::optional<QString>(u"h"_s) << 0 << u"a g x<g b h s<h y<s c"_s;
        // Refused moves return the list in its input order, while every successful move rewrites
        // the list depth-first.
        QTest::newRow("group into its own subgroup: unchanged")
            << u"tree"_s << u"h"_s << std::optional<QString>(u"h"_s) << 0 << u"a g b x<g s<g y<s h c"_s;
        QTest::newRow("group into a nested subgroup: unchanged")
            << u"tree"_s << u"g"_s << std::optional<QString>(u"s"_s) << 0 << u"a g b x<g s<g y<s h c"_s;
        // A fixed group stays where it is even when it is asked to move within the top level.
        QTest::newRow("fixed group cannot move")
            << u"tree"_s << u"g"_s << top << 0 << u"a g b x<g s<g y<s h c"_s;
        QTest::newRow("unknown entry") << u"tree"_s << u"zz"_s << top << 0 << u"a g b x<g s<g y<s h c"_s;
        QTest::newRow("into a group that does not exist")
            << u"tree"_s << u"a"_s << std::optional<QString>(u"gone"_s) << 0 << u"a g b x<g s<g y<s h c"_s;
        // The roots a g b h c become a c g b h, and each root is then followed by its subtree.
        QTest::newRow("within the top level, tree order rewritten")
            << u"tree"_s << u"c"_s << top << 1 << u"a c g x<g s<g y<s b h"_s;
    }

    void moveEntry()
    {
        QFETCH(QString, start);
        QFETCH(QString, id);
        QFETCH(std::optional<QString>, target);
        QFETCH(int, index);
        QFETCH(QString, expected);
        const SavedList list = start == u"abc" ? SavedList { host(u"A"_s, u"A"_s, u"http://a"_s),
            host(u"B"_s, u"B"_s, u"http://b"_s), host(u"C"_s, u"C"_s, u"http://c"_s) }
                                               : tree();
        const SavedList moved = kvn::moveEntry(list, id, target, index);
        QCOMPARE(shape(moved), expected);
    }

    // The moved entry loses its groupId, so its written JSON has no group_id key.
    void movedEntryTakesItsNewParent()
    {
        const SavedList moved = kvn::moveEntry(tree(), u"x"_s, std::nullopt, 0);
        QCOMPARE(moved.first().id, u"x"_s);
        QVERIFY(!moved.first().groupId.has_value());
        const QString expected
            = u"[{\"id\":\"x\",\"name\":\"X\",\"host\":\"http://x\",\"is_group\":false}]"_s;
        QCOMPARE(compactJson(writeStoredServers({ moved.first() })), expected);
    }

    // o hangs from a group that does not exist, so it is reachable from no root and is left out.
    // Roots [a,g,b,h,c] with slot 2 before b, minus a, give g a b h c.
    void unreachableEntriesAreNotWritten()
    {
        SavedList list = tree();
        list.append(host(u"o"_s, u"O"_s, u"http://o"_s, u"gone"_s));
        QCOMPARE(shape(kvn::moveEntry(list, u"a"_s, std::nullopt, 2)), u"g x<g s<g y<s a b h c"_s);
    }

    void removeEntry_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        // Removing a group takes its whole subtree with it: g goes together with x, s and y.
        QTest::newRow("group with its whole subtree") << u"g"_s << u"a b h c"_s;
        QTest::newRow("nested group only") << u"s"_s << u"a g b x<g h c"_s;
        QTest::newRow("host") << u"x"_s << u"a g b s<g y<s h c"_s;
        QTest::newRow("unknown id") << u"zz"_s << u"a g b x<g s<g y<s h c"_s;
    }

    void removeEntry()
    {
        QFETCH(QString, id);
        QFETCH(QString, expected);
        QCOMPARE(shape(removeEntryFromList(tree(), id)), expected);
    }

    void childrenAndRoots()
    {
        const SavedList list = tree();
        // rootEntriesOf keeps list order, descendantGroupIds includes the group itself but no
        // hosts, and groupNameOf returns an empty string for a host.
        QCOMPARE(shape(rootEntriesOf(list)), u"a g b h c"_s);
        QCOMPARE(shape(kvn::childrenOf(list, u"g"_s)), u"x<g s<g"_s);
        QCOMPARE(descendantGroupIds(list, u"g"_s), (QSet<QString> { u"g"_s, u"s"_s }));
        QCOMPARE(groupNameOf(list, u"s"_s), u"S"_s);
        QCOMPARE(groupNameOf(list, u"a"_s), QString());
    }

    void newEntryIdIsUnique()
    {
        // newEntryId returns the given number when no id uses it; otherwise it steps upward, so
        // 1000 and 1001 are skipped and 1002 is returned.
        SavedList list { host(u"1000"_s, u"A"_s, u"http://a"_s), host(u"1001"_s, u"B"_s, u"http://b"_s) };
        QCOMPARE(newEntryId(list, 999), u"999"_s);
        QCOMPARE(newEntryId(list, 1000), u"1002"_s);
    }
};

// No application object is created, because only plain functions are tested.
QTEST_APPLESS_MAIN(ServersLogicTest)
#include "servers_logic_test.moc"
