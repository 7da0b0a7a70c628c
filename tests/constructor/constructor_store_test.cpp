/*
 * Integration tests for the constructor (query builder) store, run against a live search engine,
 * an nginx-fronted engine with Basic auth, or a local stub server. Each test gets a new Session
 * over a new temporary directory in init(), so SQLite storage and query history start empty.
 * cleanup() waits for catalogue requests and searches to finish before it destroys the Session.
 * Most tests first call connectTo(), which waits for both the connect and the catalogue load. They
 * then edit the form through setIndex, addFilter and setPart, await search(), and read hits,
 * totals, errors and stored history back. Helpers build filter parts and pull ids and sources out
 * of the store's JSON result.
 */
#include <functional>
#include <memory>

#include <boost/json/array.hpp>

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "connection/connection_store.h"
#include "connection/credential_store.h"
#include "constructor/cluster_data_store.h"
#include "constructor/constructor_store.h"
#include "history/history_store.h"
#include "local_http_server.h"
#include "platform/http_transfer.h"
#include "platform/keychain_secret_store.h"
#include "platform/network_http_adapter.h"
#include "platform/sqlite_storage_adapter.h"
#include "platform/storage_keys.h"
#include "support/test_env.h"
#include "wait_for.h"
#include "json/json.h"

using namespace Qt::StringLiterals;
using namespace kvn;

namespace {

// One app run: the real adapters, the connection, the cluster-data and constructor stores,
// wired as the shell wires them.
struct Session
{
    // Members are initialised in declaration order (http, storage, secrets, credentials,
    // connection, clusterData, constructor), not in the order of this list. Each later member
    // takes references to earlier ones, so the declarations must keep this order. http is
    // default-constructed before the rest.
    explicit Session(const QString &dataDir)
        : storage(dataDir)
        , secrets(u"app.korvane.test.constructor-store"_s)
        , credentials(secrets, storage)
        , connection(http, storage, credentials)
        , clusterData(connection)
        , constructor(connection, clusterData, storage)
    {
        // This is set after construction because connection is built before clusterData, which
        // itself takes the connection. With the hook in place, a connect loads the catalogue and a
        // failed one resets it, as catalogueAfterConnect checks.
        connection.setIndexCatalogueHook(&clusterData.catalogueHook());
    }

    // Returns false if the connect fails or if the catalogue has not settled within qWaitFor's
    // default timeout. Otherwise the index list is ready for the test to read.
    bool connectTo(const QString &url)
    {
        if (!test::waitFor(connection.connect(url)))
            return false;
        // Both conditions are needed: the catalogue must be marked loaded and no index listing may
        // still be running.
        return QTest::qWaitFor([this] { return clusterData.catalogLoaded() && !clusterData.loadingIndexes(); });
    }

    NetworkHttpAdapter http;
    SqliteStorageAdapter storage;
    KeychainSecretStore secrets;
    CredentialStore credentials;
    ConnectionStore connection;
    ClusterDataStore clusterData;
    ConstructorStore constructor;
};

// Starts from newFilterPart() so that members not set here (type, nestedPath, range operators)
// keep their defaults. The clause kind defaults to "must".
FilterPart part(const QString &field, const QString &filterType, const QString &value,
    const QString &globalType = u"must"_s)
{
    FilterPart p = newFilterPart();
    p.field = field;
    p.filterType = filterType;
    p.value = value;
    p.globalType = globalType;
    return p;
}

const boost::json::array &hitsOf(const ConstructorStore &store)
{
    // A static empty array lets the helper return a reference even when there is no result or the
    // result is not an array. Tests then see size 0.
    static const boost::json::array none;
    // This is empty after a failed search (engineErrorsArePrettyPrinted checks !searchHits()).
    const auto hits = store.searchHits();
    return hits && hits->is_array() ? hits->get_array() : none;
}

QSet<QString> idsOf(const boost::json::array &hits)
{
    QSet<QString> ids;
    for (const boost::json::value &hit : hits)
        ids.insert(jsonStringMember(hit, "_id"));
    return ids;
}

const boost::json::value &sourceOf(const boost::json::value &hit)
{
    // boost::json's at() throws std::out_of_range if a hit has no _source.
    return hit.as_object().at("_source");
}

QString text(const boost::json::value &source, std::string_view key)
{
    return jsonStringMember(source, key);
}


} // namespace

using SourceCheck = std::function<bool(const boost::json::value &)>;
// These declarations let QTest data columns carry a FilterPart and a std::function predicate.
Q_DECLARE_METATYPE(kvn::FilterPart)
Q_DECLARE_METATYPE(SourceCheck)

class ConstructorStoreTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { KVN_REQUIRE_KEYRING_SESSION(); }

    void init()
    {
        // emplace() replaces any earlier directory, so each test gets its own empty storage.
        QVERIFY(m_dir.emplace().isValid());
        m_session = std::make_unique<Session>(m_dir->path());
    }
    void cleanup()
    {
        // Requests still under way end first, so their coroutines finish.
        QVERIFY(QTest::qWaitFor([this] {
            return m_session->clusterData.requestsInFlight() == 0 && !m_session->constructor.searching();
        }));
        // The Session goes before the directory, so the SQLite files are closed before
        // QTemporaryDir deletes them.
        m_session.reset();
        m_dir.reset();
    }

    void catalogueAfterConnect()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_ES_URL");
        ClusterDataStore &data = m_session->clusterData;
        QSignalSpy changes(&data, &ClusterDataStore::catalogueChanged);
        QVERIFY(m_session->connectTo(url));
        // At least two emissions are expected: loading, then loaded.
        QVERIFY(changes.count() >= 2); // loading, then loaded
        QStringList indexes;
        for (const IndexEntry &entry : data.indexes())
            indexes.append(entry.name + u'(' + entry.aliases.join(u',') + u')');
        // Indexes are listed by name, each followed by its aliases. The expected list is
        // alphabetical.
        QCOMPARE(indexes,
            (QStringList { u"audit()"_s, u"customers()"_s, u"empty()"_s, u"logs-2024.01(logs)"_s, u"logs-2024.02(logs)"_s,
                u"logs-2024.03(logs)"_s, u"products(catalog,shop)"_s }));
        QStringList groups;
        for (const AliasGroup &group : data.aliases())
            groups.append(group.name + u'(' + group.indexes.join(u',') + u')');
        // Alias groups are listed by alias name, each with its indexes. Indexes without an alias
        // are gathered last under "no alias".
        QCOMPARE(groups,
            (QStringList { u"catalog(products)"_s, u"logs(logs-2024.01,logs-2024.02,logs-2024.03)"_s,
                u"shop(products)"_s, u"no alias(audit,customers,empty)"_s }));
        QVERIFY(!data.indexesErrorKey());

        // A failed connect resets the catalogue; the form stays.
        m_session->constructor.setIndexText(u"logs"_s);
        // Nothing is expected to listen on port 1, so this connect fails and must reset the
        // catalogue.
        QVERIFY(!test::waitFor(m_session->connection.connect(u"http://127.0.0.1:1"_s)));
        QVERIFY(!data.catalogLoaded());
        QVERIFY(data.indexes().isEmpty());
        // The typed index text outlives the failed connect.
        QCOMPARE(m_session->constructor.query().index, u"logs"_s);
    }

    void catalogueErrorsAndNoHost()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_BASIC_URL");
        KVN_REQUIRE_ENV(user, "KORVANE_TEST_BASIC_USER");
        KVN_REQUIRE_ENV(password, "KORVANE_TEST_BASIC_PASSWORD");
        KVN_REQUIRE_ENV(forbidden, "KORVANE_TEST_FORBIDDEN_USER");
        KVN_REQUIRE_ENV(forbiddenPassword, "KORVANE_TEST_FORBIDDEN_PASSWORD");
        ClusterDataStore &data = m_session->clusterData;
        ConnectionStore &connection = m_session->connection;

        // Not connected: nothing is asked, not even of the address typed into the bar.
        connection.setHost(url);
        // The host is only typed, not connected, so this load returns without filling the
        // catalogue.
        test::waitFor(data.loadIndexes());
        QVERIFY(!data.catalogLoaded());

        connection.setAuthType(AuthType::Basic);
        connection.setAuthUsername(user);
        connection.setAuthPassword(password);
        QVERIFY(m_session->connectTo(url));
        QCOMPARE(data.indexes().size(), 7);

        // The listing answered 403: empty catalogue, "HTTP 403", still loaded (a quiet load).
        connection.setAuthUsername(forbidden);
        connection.setAuthPassword(forbiddenPassword);
        test::waitFor(data.loadIndexes());
        QVERIFY(data.catalogLoaded());
        QVERIFY(!data.loadingIndexes());
        QVERIFY(data.indexes().isEmpty());
        QCOMPARE(data.indexesErrorKey(), u"constructor.indexesLoadFailed"_s);
        QCOMPARE(data.indexesErrorDetail(), u"HTTP 403"_s);
    }

    void mappingLoadsOncePerIndex()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_BASIC_URL");
        KVN_REQUIRE_ENV(user, "KORVANE_TEST_BASIC_USER");
        KVN_REQUIRE_ENV(password, "KORVANE_TEST_BASIC_PASSWORD");
        ConnectionStore &connection = m_session->connection;
        ClusterDataStore &data = m_session->clusterData;
        connection.setAuthType(AuthType::Basic);
        connection.setAuthUsername(user);
        connection.setAuthPassword(password);
        QVERIFY(m_session->connectTo(url));

        // Takes a baseline because the server log accumulates across tests; only the difference is
        // compared.
        const int before = test::requestsLogged(url, u"GET /customers/_mapping "_s);
        // Two loads at once share one request; a later one uses the cache.
        auto first = data.loadMapping(u"customers"_s);
        auto second = data.loadMapping(u"customers"_s);
        QVERIFY(data.loadingMapping());
        test::waitFor(std::move(second));
        // Awaiting in reverse order shows the two loads share one request whichever finishes
        // first.
        test::waitFor(std::move(first));
        test::waitFor(data.loadMapping(u"customers"_s));
        // nginx writes its log line after answering.
        QTRY_COMPARE(test::requestsLogged(url, u"GET /customers/_mapping "_s) - before, 1);
        // The extra wait confirms that no second log line turns up late.
        QTest::qWait(200);
        QCOMPARE(test::requestsLogged(url, u"GET /customers/_mapping "_s) - before, 1);
        QCOMPARE(data.loadedMappingFor(), u"customers"_s);
        QVERIFY(!data.loadingMapping());
        QVERIFY(fieldExists(data.fieldsMap(), {}, u"address.city"_s));
        // Sub-fields of a multi-field are not offered as fields of their own.
        QVERIFY(!fieldExists(data.fieldsMap(), {}, u"name.keyword"_s)); // multi-field
        QVERIFY(isBooleanField(data.fieldsMap(), {}, u"vip"_s));
        // A typeless mapping yields no type names.
        QVERIFY(data.indexTypes().isEmpty());

        // An index without fields (no mapping) is asked again each time; a failure clears.
        test::waitFor(data.loadMapping(u"missing-index"_s));
        QVERIFY(data.fieldsMap().isEmpty());
        // A failed load leaves no mapping marked as loaded, so the next request for it goes to the
        // engine again.
        QCOMPARE(data.loadedMappingFor(), std::nullopt);

        // A load the user has left behind does not bring its fields back.
        auto stale = data.loadMapping(u"products"_s);
        // Clearing while the load is in flight makes its answer stale, so it is dropped when it
        // arrives.
        data.clearMapping();
        test::waitFor(std::move(stale));
        QVERIFY(data.fieldsMap().isEmpty());
    }

    void mappingGenerations()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_ES_URL");
        QVERIFY(m_session->connectTo(url));
        ClusterDataStore &data = m_session->clusterData;
        test::waitFor(data.loadMapping(u"products"_s));
        QStringList described;
        for (const MappingField &field : data.fieldsMap()) {
            // Only fields under a nested object carry a path.
            if (field.nestedPath)
                described.append(field.name + u'@' + *field.nestedPath);
        }
        // Each field takes its innermost nested path: the reviews fields get "variants.reviews",
        // not "variants".
        QCOMPARE(described,
            (QStringList { u"user.name@user"_s, u"user.role@user"_s, u"variants.available@variants"_s,
                u"variants.color@variants"_s, u"variants.reviews.author@variants.reviews"_s,
                u"variants.reviews.posted@variants.reviews"_s, u"variants.reviews.rating@variants.reviews"_s,
                u"variants.reviews.verified@variants.reviews"_s, u"variants.size@variants"_s,
                u"variants.stock@variants"_s }));

        // OpenSearch 2 has dropped mapping types altogether (no include_type_name, no typed paths).
        if (test::isOpenSearch())
            return;
        // The same index as a 6.x-style typed mapping, as the engine sends it on request.
        HttpRequest typed;
        // The request goes straight through the HTTP adapter, bypassing the stores, to get the
        // typed form of the same mapping.
        typed.url = url + u"/products/_mapping?include_type_name=true"_s;
        const HttpResponse response = test::waitFor(m_session->http.request(typed));
        QVERIFY(response.ok);
        const MappingFields parsed = parseMappingFields(response.data);
        QCOMPARE(parsed.types, QStringList { u"_doc"_s });
        // The typed mapping parses to the same number of fields as the typeless one loaded above.
        QCOMPARE(parsed.fields.size(), data.fieldsMap().size());
        QCOMPARE(fieldNestedPath(parsed.fields, u"_doc"_s, u"variants.reviews.rating"_s), u"variants.reviews"_s);
        // A lookup under a type the mapping lacks finds no nested path.
        QCOMPARE(fieldNestedPath(parsed.fields, u"other"_s, u"variants.reviews.rating"_s), std::nullopt);

        // A part typed _doc goes to products/_doc/_search, which the engine still serves.
        ConstructorStore &store = m_session->constructor;
        store.setIndex(u"products"_s);
        store.addFilter();
        FilterPart typedPart = part(u"sku"_s, u"term"_s, u"P-0007"_s);
        // Setting the part's type routes the search through the typed endpoint named in the
        // comment above.
        typedPart.type = u"_doc"_s;
        store.setPart(0, typedPart);
        test::waitFor(store.search());
        QCOMPARE(store.resultErrorText(), QString());
        QCOMPARE(idsOf(hitsOf(store)), QSet<QString> { u"P-0007"_s });
    }

    void everyFilterType_data()
    {
        QTest::addColumn<QString>("index");
        QTest::addColumn<FilterPart>("filter");
        QTest::addColumn<SourceCheck>("holds");

        using Check = std::function<bool(const boost::json::value &)>;
        QTest::newRow("match") << u"logs"_s << part(u"message"_s, u"match"_s, u"orders"_s)
                               << Check([](const auto &s) { return text(s, "message").contains(u"orders"_s); });
        QTest::newRow("match_phrase") << u"logs"_s << part(u"message"_s, u"match_phrase"_s, u"returned 503"_s)
                                      << Check([](const auto &s) { return text(s, "message").contains(u"returned 503"_s); });
        QTest::newRow("term") << u"logs"_s << part(u"level"_s, u"term"_s, u"ERROR"_s)
                              << Check([](const auto &s) { return text(s, "level") == u"ERROR"_s; });
        // The value arrives as the text "false" and must match the JSON boolean false in the
        // documents.
        QTest::newRow("term boolean") << u"logs-2024.02"_s << part(u"success"_s, u"term"_s, u"false"_s)
                                      << Check([](const auto &s) { return s.at("success") == boost::json::value(false); });
        // The value is a comma-and-space separated list; every hit must carry one of its numbers.
        QTest::newRow("terms numbers") << u"logs"_s << part(u"status"_s, u"terms"_s, u"500, 503"_s)
                                       << Check([](const auto &s) {
                                              const auto status = s.at("status").as_int64();
                                              return status == 500 || status == 503;
                                          });
        QTest::newRow("prefix") << u"logs"_s << part(u"service"_s, u"prefix"_s, u"bil"_s)
                                << Check([](const auto &s) { return text(s, "service") == u"billing"_s; });
        // Only the upper operator is set, to "lt". The check demands 100 <= duration < 200, so the
        // default lower operator must be inclusive and the "lt" bound exclusive.
        FilterPart range = part(u"duration_ms"_s, u"range"_s, QString());
        range.valueFrom = u"100"_s;
        range.rangeTo = u"lt"_s;
        range.valueTo = u"200"_s;
        QTest::newRow("range") << u"logs"_s << range << Check([](const auto &s) {
            const auto duration = s.at("duration_ms").as_int64();
            return duration >= 100 && duration < 200;
        });
        // The lower bound is exclusive ("gt"), and the upper value uses engine date math:
        // 2024-02-12 plus one day. The check compares ISO strings and leaves a day of slack above
        // that bound.
        FilterPart dates = part(u"@timestamp"_s, u"range"_s, QString());
        dates.rangeFrom = u"gt"_s;
        dates.valueFrom = u"2024-02-10"_s;
        dates.valueTo = u"2024-02-12||+1d"_s;
        QTest::newRow("range of dates") << u"logs"_s << dates << Check([](const auto &s) {
            const QString at = text(s, "@timestamp");
            return at > u"2024-02-10T"_s && at < u"2024-02-14"_s;
        });
        // The regular expression must match the whole path, so only exactly /api/orders or
        // /api/cart pass.
        QTest::newRow("regexp") << u"logs"_s << part(u"http.path"_s, u"regexp"_s, u"/api/(orders|cart)"_s)
                                << Check([](const auto &s) {
                                       const QString path = text(s.at("http"), "path");
                                       return path == u"/api/orders"_s || path == u"/api/cart"_s;
                                   });
        // The query_string value combines two terms with AND; the check expects messages that
        // begin "POST /api/users".
        QTest::newRow("query_string")
            << u"logs"_s << part(u"message"_s, u"query_string"_s, u"POST AND users"_s)
            << Check([](const auto &s) { return text(s, "message").startsWith(u"POST /api/users"_s); });
        // "?" matches exactly one character, so web-0 followed by one character matches.
        QTest::newRow("wildcard") << u"logs"_s << part(u"host.name"_s, u"wildcard"_s, u"web-0?"_s)
                                  << Check([](const auto &s) { return text(s.at("host"), "name").startsWith(u"web-0"_s); });
        // The last three rows vary the clause kind rather than the query kind. With a lone should
        // clause, that clause must match.
        QTest::newRow("must_not") << u"logs"_s << part(u"level"_s, u"term"_s, u"INFO"_s, u"must_not"_s)
                                  << Check([](const auto &s) { return text(s, "level") != u"INFO"_s; });
        QTest::newRow("filter") << u"customers"_s << part(u"vip"_s, u"match"_s, u"true"_s, u"filter"_s)
                                << Check([](const auto &s) { return s.at("vip") == boost::json::value(true); });
        QTest::newRow("should") << u"customers"_s << part(u"country"_s, u"term"_s, u"DE"_s, u"should"_s)
                                << Check([](const auto &s) { return text(s, "country") == u"DE"_s; });
    }

    void everyFilterType()
    {
        QFETCH(QString, index);
        QFETCH(FilterPart, filter);
        QFETCH(SourceCheck, holds);
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_ES_URL");
        QVERIFY(m_session->connectTo(url));
        ConstructorStore &store = m_session->constructor;
        store.setIndex(index);
        // 500 is enough for every match to fit on one page, which the comparison of hit count with
        // the total below relies on.
        store.setSize(500);
        store.addFilter();
        store.setPart(0, filter);
        test::waitFor(store.search());

        QCOMPARE(store.resultErrorText(), QString());
        const boost::json::array &hits = hitsOf(store);
        QVERIFY2(!hits.empty(), "the filter matched nothing");
        // resultsTotal() is compared as a double, so the hit count is converted first.
        QCOMPARE(double(hits.size()), *store.resultsTotal());
        for (const boost::json::value &hit : hits)
            QVERIFY2(holds(sourceOf(hit)), qPrintable(compactJson(hit)));
    }

    void theTextKindIsTheEnginesToRefuse()
    {
        // Elasticsearch 7 has no "text" query: its refusal is shown as it sent it, pretty.
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_ES_URL");
        QVERIFY(m_session->connectTo(url));
        ConstructorStore &store = m_session->constructor;
        store.setIndex(u"logs"_s);
        store.addFilter();
        store.setPart(0, part(u"message"_s, u"text"_s, u"GET"_s));
        test::waitFor(store.search());
        // The engine's reason is kept word for word inside the pretty-printed body, with ": "
        // spacing.
        QVERIFY(store.resultErrorText().contains(u"\"reason\": \"unknown query [text]\""_s));
    }

    void nestedConditionsCorrelatePerPath()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_ES_URL");
        QVERIFY(m_session->connectTo(url));
        ConstructorStore &store = m_session->constructor;
        store.setIndex(u"products"_s);
        // With no filter and a size above 150, this first search fetches every product as the
        // ground truth for the expected sets.
        store.setSize(200);
        test::waitFor(store.search());
        const boost::json::array all = hitsOf(store);
        QCOMPARE(all.size(), 150u);

        // Computes, on the client side, the ids in the full set whose source passes the predicate.
        // These are compared with what the engine returns.
        auto expected = [&all](const std::function<bool(const boost::json::value &)> &keep) {
            QSet<QString> ids;
            for (const boost::json::value &hit : all) {
                if (keep(sourceOf(hit)))
                    ids.insert(jsonStringMember(hit, "_id"));
            }
            return ids;
        };
        auto anyVariant = [](const boost::json::value &source, const auto &test) {
            for (const boost::json::value &variant : source.at("variants").as_array()) {
                if (test(variant))
                    return true;
            }
            return false;
        };

        // One variant must be red and XL at once (both parts share the path "variants").
        store.addFilter();
        store.addFilter();
        store.setPart(0, part(u"variants.color"_s, u"term"_s, u"red"_s));
        store.setPart(1, part(u"variants.size"_s, u"term"_s, u"XL"_s));
        test::waitFor(store.search());
        // The nested path is filled into the stored part by the search, from the loaded mapping.
        QCOMPARE(store.query().parts.at(0).nestedPath, u"variants"_s); // resolved from the mapping
        const QSet<QString> sameVariant = expected([&](const auto &s) {
            return anyVariant(s, [](const auto &v) { return text(v, "color") == u"red"_s && text(v, "size") == u"XL"_s; });
        });
        QCOMPARE(idsOf(hitsOf(store)), sameVariant);
        const QSet<QString> separately = expected([&](const auto &s) {
            return anyVariant(s, [](const auto &v) { return text(v, "color") == u"red"_s; })
                && anyVariant(s, [](const auto &v) { return text(v, "size") == u"XL"_s; });
        });
        // If no document had red and XL on different variants, the first comparison could not tell
        // correlation from its absence.
        QVERIFY(separately.size() > sameVariant.size()); // the data tells the two apart

        // must_not over the same path: no variant may be red and XL at once.
        FilterPart notRed = store.query().parts.at(0);
        FilterPart notXl = store.query().parts.at(1);
        notRed.globalType = notXl.globalType = u"must_not"_s;
        store.setPart(0, notRed);
        store.setPart(1, notXl);
        test::waitFor(store.search());
        // Both must_not parts share one nested path, so a product is excluded only when a single
        // variant is both red and XL.
        QCOMPARE(idsOf(hitsOf(store)), expected([&](const auto &s) {
            return !anyVariant(s, [](const auto &v) { return text(v, "color") == u"red"_s && text(v, "size") == u"XL"_s; });
        }));

        // Different paths (variants and variants.reviews) do not correlate.
        store.setPart(0, part(u"variants.color"_s, u"term"_s, u"red"_s));
        store.setPart(1, part(u"variants.reviews.rating"_s, u"term"_s, u"5"_s));
        test::waitFor(store.search());
        QCOMPARE(store.query().parts.at(1).nestedPath, u"variants.reviews"_s);
        auto hasFive = [](const boost::json::value &variant) {
            for (const boost::json::value &review : variant.at("reviews").as_array()) {
                if (review.at("rating").as_int64() == 5)
                    return true;
            }
            return false;
        };
        const QSet<QString> uncorrelated = expected([&](const auto &s) {
            return anyVariant(s, [](const auto &v) { return text(v, "color") == u"red"_s; }) && anyVariant(s, hasFive);
        });
        const QSet<QString> correlated = expected(
            [&](const auto &s) { return anyVariant(s, [&](const auto &v) { return text(v, "color") == u"red"_s && hasFive(v); }); });
        QCOMPARE(idsOf(hitsOf(store)), uncorrelated);
        // As above, the data must hold products where the two conditions meet on different
        // variants.
        QVERIFY(uncorrelated.size() > correlated.size());
    }

    void pagingAndHistory()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_ES_URL");
        QVERIFY(m_session->connectTo(url));
        ConstructorStore &store = m_session->constructor;
        store.setIndex(u"logs-2024.01"_s);
        store.setSize(50);

        // Before the first search there is no upper limit: the next-page step searches.
        test::waitFor(store.changePage(+1));
        QCOMPARE(store.query().page, 2);
        // 120 hits at 50 per page give ceil(2.4) = 3 pages, and the last page holds 120 - 100 =
        // 20.
        QCOMPARE(*store.resultsTotal(), 120);
        QCOMPARE(store.totalPages(), 3);
        QCOMPARE(hitsOf(store).size(), 50u);
        test::waitFor(store.changePage(-1));
        QCOMPARE(store.query().page, 1);
        QCOMPARE(hitsOf(store).size(), 50u);
        // Page 1 is the floor: no search runs and the page stays 1.
        test::waitFor(store.changePage(-1)); // below page 1: nothing
        QCOMPARE(store.query().page, 1);
        test::waitFor(store.changePage(+1));
        test::waitFor(store.changePage(+1));
        QCOMPARE(store.query().page, 3);
        // Only the last page holds 20; which hits fall on a page depends on the copy that answers.
        QCOMPARE(hitsOf(store).size(), 20u);
        const QString timeBefore = store.resultsTime().value_or(QString());
        // With 3 pages known, +1 from page 3 sends nothing and leaves the result as it was.
        test::waitFor(store.changePage(+1)); // beyond the last page: nothing
        QCOMPARE(store.query().page, 3);
        QCOMPARE(hitsOf(store).size(), 20u);

        // Five searches of one form, one entry, recorded with page 1.
        const QList<HistoryEntry> history = test::waitFor(loadHistory(m_session->storage, url));
        QCOMPARE(history.size(), 1);
        QCOMPARE(history.first().constructorQuery().page, 1);
        QCOMPARE(history.first().constructorQuery().size, 50);
        QCOMPARE(history.first().constructorQuery().index, u"logs-2024.01"_s);

        // Another form puts a second entry in front.
        store.addSourceField(u" message "_s);
        test::waitFor(store.search());
        const QList<HistoryEntry> after = test::waitFor(loadHistory(m_session->storage, url));
        QCOMPARE(after.size(), 2);
        QCOMPARE(after.first().constructorQuery().sourceFields, QStringList { u"message"_s });
        // Restricting source fields leaves each hit's _source with that single key.
        QCOMPARE(sourceOf(hitsOf(store).at(0)).as_object().size(), 1u);
    }

    void overlappingSearchesShowTheNewest()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_ES_URL");
        QVERIFY(m_session->connectTo(url));
        ConstructorStore &store = m_session->constructor;
        store.setIndex(u"logs-2024.01"_s);
        store.setSize(10);
        // With the mapping at hand each search sends its request at once, with the page of its time.
        QTRY_VERIFY(!m_session->clusterData.loadingMapping());
        QSignalSpy busy(&store, &ConstructorStore::searchingChanged);
        auto first = store.search();
        store.setPage(2);
        // The second search asks for page 2 with 3 hits instead of page 1 with 10, so the hit
        // count shows which answer is displayed.
        store.setSize(3);
        auto second = store.search();
        QVERIFY(store.searching());
        test::waitFor(std::move(first));
        test::waitFor(std::move(second));
        QVERIFY(!store.searching());
        // Overlapping searches raise searchingChanged once on and once off, not once per search.
        QCOMPARE(busy.count(), 2); // on once, off once
        // Hit order differs between a primary and its replica, so the page size tells the answers apart.
        QCOMPARE(hitsOf(store).size(), 3u);
        QCOMPARE(store.query().page, 2);
    }

    // Cancel stops the search at once and gives back the result shown before it.
    void cancelledSearchKeepsTheResultBefore()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_ES_URL");
        QVERIFY(m_session->connectTo(url));
        ConstructorStore &store = m_session->constructor;
        store.setIndex(u"logs-2024.01"_s);
        store.setSize(3);
        test::waitFor(store.search());
        const auto shownHits = store.searchHits();
        QCOMPARE(hitsOf(store).size(), 3u);
        const std::optional<QString> shownTime = store.resultsTime();

        // The store keeps one transfer object across searches, which is why the same pointer is
        // checked again after the next search.
        HttpTransfer *transfer = store.searchTransfer();
        // Aborts the moment the transfer becomes active. The connection is removed after this
        // search so the next one is not aborted.
        const auto cancelOnStart = connect(transfer, &HttpTransfer::activeChanged, this, [transfer](bool active) {
            if (active)
                transfer->abort();
        });
        store.setPage(2);
        test::waitFor(store.search());
        disconnect(cancelOnStart);
        QVERIFY(transfer->wasAborted());
        QVERIFY(!store.searching());
        QCOMPARE(store.resultErrorText(), QString());
        // Both the hits and the time shown before the cancelled search come back.
        QCOMPARE(store.searchHits(), shownHits);
        QCOMPARE(store.resultsTime(), shownTime);

        // The next search runs as usual.
        test::waitFor(store.search());
        // The abort flag is cleared when the same transfer runs again.
        QVERIFY(!transfer->wasAborted());
        // The form is now on page 2, so a completed search shows different hits.
        QVERIFY(store.searchHits() != shownHits);
        QCOMPARE(hitsOf(store).size(), 3u);
    }

    void aliasWildcardAndLists()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_ES_URL");
        QVERIFY(m_session->connectTo(url));
        ConstructorStore &store = m_session->constructor;
        ClusterDataStore &data = m_session->clusterData;

        store.setIndexText(u"logs"_s); // typed in full: the index watch loads the alias's mapping
        QTRY_COMPARE(data.loadedMappingFor(), u"logs"_s);
        // The alias spans three indexes, and each contributes its own trace_id field.
        QCOMPARE(filterFields(data.fieldsMap(), {}, u"trace_id"_s).size(), 3); // once per index
        test::waitFor(store.search());
        // 360 over three indexes matches 120 per index, as logs-2024.01 alone gave in
        // pagingAndHistory; two indexes give 240 below.
        QCOMPARE(*store.resultsTotal(), 360);

        store.setIndexText(u"logs-*"_s);
        // A wildcard pattern is not an existing index name, yet the index list may still be
        // opened.
        QVERIFY(!store.indexExists());
        QVERIFY(store.canShowIndexes());
        test::waitFor(store.search());
        QCOMPARE(*store.resultsTotal(), 360);
        QCOMPARE(data.loadedMappingFor(), u"logs"_s); // a pattern loads no mapping

        store.setIndexText(u"logs-2024.01,logs-2024.03"_s);
        test::waitFor(store.search());
        QCOMPARE(*store.resultsTotal(), 240);

        // Blank index text clears the loaded mapping at once, and the search is refused with
        // "Please select index".
        store.setIndexText(u" "_s);
        QCOMPARE(data.loadedMappingFor(), std::nullopt); // cleared with the index text
        test::waitFor(store.search());
        QCOMPARE(store.resultErrorText(), u"Please select index"_s);
    }

    void engineErrorsArePrettyPrinted()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_ES_URL");
        QVERIFY(m_session->connectTo(url));
        ConstructorStore &store = m_session->constructor;
        store.setIndex(u"logs"_s);
        test::waitFor(store.search());
        QVERIFY(hitsOf(store).size() > 0);
        store.addFilter();
        // "abc" cannot be parsed for the numeric status field, so the engine rejects the query.
        store.setPart(0, part(u"status"_s, u"term"_s, u"abc"_s));
        test::waitFor(store.search());
        const QString shown = store.resultErrorText();
        // The engine's error body is re-indented with two spaces before it is shown.
        QVERIFY(shown.startsWith(u"{\n  \"error\": {\n"_s));
        QVERIFY(shown.contains(u"number_format_exception"_s) || shown.contains(u"For input string"_s));
        // A failed search clears both the hits and the total.
        QVERIFY(!store.searchHits());
        QVERIFY(!store.resultsTotal());
        // The one entry comes from the successful search at the start of this test.
        QCOMPARE(test::waitFor(loadHistory(m_session->storage, url)).size(), 1); // the failure added nothing
    }

    void longIdentifiersStayExact()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_ES_URL");
        QVERIFY(m_session->connectTo(url));
        ConstructorStore &store = m_session->constructor;
        store.setIndex(u"logs"_s);
        store.addFilter();
        // The value is typed as text and must reach the engine without losing digits, so the one
        // matching log is found and its source holds that exact int64.
        store.setPart(0, part(u"trace_id"_s, u"term"_s, u"9007199254740993"_s));
        test::waitFor(store.search());
        QCOMPARE(idsOf(hitsOf(store)), QSet<QString> { u"2024.01-0001"_s });
        QCOMPARE(sourceOf(hitsOf(store).at(0)).at("trace_id"), boost::json::value(std::int64_t(9007199254740993)));

        // A range bound of the same id is that integer, not its double neighbour.
        FilterPart range = part(u"trace_id"_s, u"range"_s, QString());
        range.valueFrom = u"9007199254740993"_s;
        range.valueTo = u"9007199254740993"_s;
        store.setPart(0, range);
        test::waitFor(store.search());
        QCOMPARE(idsOf(hitsOf(store)), QSet<QString> { u"2024.01-0001"_s });

        store.setIndex(u"products"_s);
        // Two extreme values in one terms list must each match exactly one product.
        store.setPart(0, part(u"big_id"_s, u"terms"_s, u"9223372036854775807, -9007199254740993"_s));
        test::waitFor(store.search());
        QCOMPARE(idsOf(hitsOf(store)), (QSet<QString> { u"P-0150"_s, u"P-0149"_s }));
    }

    void refusalsSendNothing()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_ES_URL");
        ConstructorStore &store = m_session->constructor;
        // No connect has happened, so the search is refused with a key and a text and sends
        // nothing.
        store.setIndexText(u"logs"_s);
        test::waitFor(store.search());
        QCOMPARE(store.resultErrorKey(), u"connection.notConnected"_s);
        QCOMPARE(store.resultErrorText(), u"Not connected"_s);

        QVERIFY(m_session->connectTo(url));
        store.setIndexText(u"   "_s);
        test::waitFor(store.search());
        // Blank index text is refused after connecting too. The empty history shows neither
        // refusal was recorded.
        QCOMPARE(store.resultErrorKey(), u"constructor.selectIndex"_s);
        QVERIFY(test::waitFor(loadHistory(m_session->storage, url)).isEmpty());
    }

    void answersNoEngineGives()
    {
        // 502 with an empty body, then a transport failure.
        test::LocalHttpServer server([](const test::ReceivedRequest &request) {
            if (request.target == "/")
                return test::reply(200, R"({"version":{"number":"7.17.0"}})", { { "Content-Type", "application/json" } });
            if (request.target == "/_alias")
                return test::reply(200, R"({"idx":{"aliases":{}}})", { { "Content-Type", "application/json" } });
            return test::reply(502);
        });
        QVERIFY(server.listen());
        QVERIFY(m_session->connectTo(server.url(u"/"_s)));
        ConstructorStore &store = m_session->constructor;
        store.setIndex(u"idx"_s);
        test::waitFor(store.search());
        // With no body to show, the error text falls back to the status line.
        QCOMPARE(store.resultErrorText(), u"HTTP 502"_s);
        // Once the server is closed, the next search fails in transport rather than with an HTTP
        // status.
        server.close();
        test::waitFor(store.search());
        QCOMPARE(store.resultErrorKey(), u"constructor.searchFailed"_s);
        QVERIFY(!store.resultErrorText().isEmpty());
        QVERIFY(!store.searching());
    }

    // No connection is needed here: these are form edits only.
    void formRules()
    {
        ConstructorStore &store = m_session->constructor;
        store.setIndexText(u"x"_s);
        store.addSourceField(u" a "_s);
        store.addSourceField(u"b"_s);
        store.addSourceField(u"c"_s);
        store.addSourceField(u"a"_s);
        store.addSourceField(u"  "_s);
        // Names are trimmed, blanks dropped and duplicates kept once: " a ", "b", "c", "a", "  "
        // become a, b, c.
        QCOMPARE(store.query().sourceFields, (QStringList { u"a"_s, u"b"_s, u"c"_s }));
        store.setPage(4);
        store.replaceSourceField(0, u" "_s);
        QCOMPARE(store.query().page, 4); // a blank name changes nothing
        // "a" at position 0 becomes "c", which already sits at position 2. The two merge into b,
        // c, and the page goes back to 1.
        store.replaceSourceField(0, u"c"_s); // merges with position 2
        QCOMPARE(store.query().sourceFields, (QStringList { u"b"_s, u"c"_s }));
        QCOMPARE(store.query().page, 1);
        store.setPage(3);
        store.setSize(7); // typing the size keeps the page
        QCOMPARE(store.query().page, 3);
        // Adding a filter resets the page to 1, and the new part has no type.
        store.addFilter();
        QCOMPARE(store.query().page, 1);
        QCOMPARE(store.query().parts.first().type, std::nullopt);

        // Clearing the index empties the form but keeps the size, and opens the tables.
        store.clearIndex();
        QCOMPARE(store.query().index, QString());
        QVERIFY(store.query().parts.isEmpty());
        QVERIFY(store.query().sourceFields.isEmpty());
        QCOMPARE(store.query().size, 7);
        QVERIFY(store.showIndexVariants());
        QVERIFY(store.canShowIndexes());

        // Restoring an entry whose parts lack nestedPath.
        const std::optional<HistoryEntry> entry = HistoryEntry::fromJson(parseJson(
            uR"({"type":"constructor","index":"products","size":5,"page":1,"parts":[{"field":"user.name","value":"Alice","unknown":1}],"sourceFields":[" sku","sku"]})"_s)
                                                                              .value.value());
        QVERIFY(entry);
        // The preview is switched on first so the test can show that restoring switches it off.
        store.setShowQueryPreview(true);
        store.restoreFromHistory(*entry);
        QCOMPARE(store.query().index, u"products"_s);
        QCOMPARE(store.query().size, 5);
        // Missing members take defaults: an empty nestedPath and the "must" clause.
        QCOMPARE(store.query().parts.first().nestedPath, QString());
        QCOMPARE(store.query().parts.first().globalType, u"must"_s);
        QCOMPARE(store.query().sourceFields, QStringList { u"sku"_s });
        QVERIFY(!store.showQueryPreview());
    }

    void columnPreference_data()
    {
        // Each row gives a stored JSON text (empty means nothing is stored) and the column count
        // the store should load from it.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("columns");
        QTest::newRow("missing") << QString() << 1;
        QTest::newRow("2") << u"2"_s << 2;
        QTest::newRow("text 3") << u"\"3\""_s << 3;
        // A text value is read by its leading number, so " 2px" gives 2. A fraction, 0, 4, an
        // unreadable text or an object all give 1.
        QTest::newRow("text with tail") << u"\" 2px\""_s << 2;
        QTest::newRow("3.5") << u"3.5"_s << 1;
        QTest::newRow("0") << u"0"_s << 1;
        QTest::newRow("4") << u"4"_s << 1;
        QTest::newRow("unreadable") << u"\"many\""_s << 1;
        QTest::newRow("object") << u"{}"_s << 1;
    }

    void columnPreference()
    {
        QFETCH(QString, stored);
        QFETCH(int, columns);
        if (!stored.isEmpty())
            test::waitFor(m_session->storage.set(StorageKeys::resultsColumns, parseJson(stored).value.value()));
        test::waitFor(m_session->constructor.loadResultsColumns());
        QCOMPARE(m_session->constructor.resultsColumns(), columns);
    }

    void columnPreferenceIsWritten()
    {
        test::waitFor(m_session->constructor.setResultsColumns(3));
        // The preference is stored as a JSON number.
        QCOMPARE(test::waitFor(m_session->storage.get(StorageKeys::resultsColumns)), boost::json::value(3));
        // A second Session over the same directory reads back what the first one wrote.
        Session next(m_dir->path());
        test::waitFor(next.constructor.loadResultsColumns());
        QCOMPARE(next.constructor.resultsColumns(), 3);
    }

private:
    // Held in an optional so init() can create a new directory per test and cleanup() can delete
    // it after the Session.
    std::optional<QTemporaryDir> m_dir;
    std::unique_ptr<Session> m_session;
};

// The tests run without a GUI application object.
QTEST_GUILESS_MAIN(ConstructorStoreTest)
#include "constructor_store_test.moc"
