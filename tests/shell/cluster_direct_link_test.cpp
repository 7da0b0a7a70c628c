/*
 * Tests how openIndexInDirectQuery fills the direct query form from an index picked in the cluster
 * view, and that it switches navigation to the "direct" tab. init builds a fresh test context,
 * registers it, and builds an AppStores set on it. cleanup tears them down in the reverse order.
 * If the form's URL and body take no index, the URL is replaced by the search template and the
 * index is stored. If the form already takes an index, whether through a placeholder in the path
 * or body or through a variable named index, only the index name changes.
 */
#include <memory>

#include <QtTest>

#include "direct/direct_query_store.h"
#include "shell/app_stores.h"
#include "shell/cluster_direct_link.h"
#include "shell_test_context.h"

using namespace Qt::StringLiterals;
using namespace kvn;

class ClusterDirectLinkTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<test::ShellTestContext>();
        QVERIFY(m_env->isValid());
        m_env->registerIt();
        m_stores = std::make_unique<AppStores>(*m_env->context(), u"cluster"_s);
    }

    void cleanup()
    {
        // The stores were built from a reference to the context, so they are destroyed before the
        // context that owns it.
        m_stores.reset();
        m_env.reset();
    }

    void formWithoutAnIndexGetsTheSearchTemplate()
    {
        DirectQueryStore &direct = m_stores->direct;
        // "_cat/health" has no index placeholder and the body is empty, so nothing in the form
        // takes an index and the template replaces it.
        direct.setUrl(u"_cat/health"_s);
        direct.setBody(QString());
        openIndexInDirectQuery(direct, m_stores->navigation, u"logs-2024.01"_s);
        QCOMPARE(direct.query().direct_url, u"<index>/_search"_s);
        QCOMPARE(direct.query().direct_index, u"logs-2024.01"_s);
        QCOMPARE(m_stores->navigation.currentTab(), u"direct"_s);
    }

    void formThatTakesAnIndexOnlyGetsTheName_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("variable");
        QTest::newRow("placeholder in the path") << u"<index>/_count"_s << QString() << QString();
        QTest::newRow("placeholder in the body") << u"_reindex"_s << uR"({"source":{"index":"<index>"}})"_s << QString();
        // The name has spaces around it, and the test expects it to count as the index variable
        // anyway.
        QTest::newRow("variable named index") << u"_cat/shards"_s << QString() << u" index "_s;
    }

    void formThatTakesAnIndexOnlyGetsTheName()
    {
        QFETCH(QString, url);
        QFETCH(QString, body);
        QFETCH(QString, variable);
        DirectQueryStore &direct = m_stores->direct;
        direct.setUrl(url);
        direct.setBody(body);
        if (!variable.isEmpty()) {
            direct.addVariable();
            // addVariable appends, so the new variable sits at size - 1. The name is only set when
            // a row gives one.
            direct.setVariableName(int(direct.query().direct_query_variables.size()) - 1, variable);
        }
        openIndexInDirectQuery(direct, m_stores->navigation, u"products"_s);
        // URL and body come back unchanged, which is what distinguishes this case from the
        // template case.
        QCOMPARE(direct.query().direct_url, url);
        QCOMPARE(direct.query().direct_query, body);
        QCOMPARE(direct.query().direct_index, u"products"_s);
        QCOMPARE(m_stores->navigation.currentTab(), u"direct"_s);
    }

private:
    std::unique_ptr<test::ShellTestContext> m_env;
    std::unique_ptr<AppStores> m_stores;
};

QTEST_MAIN(ClusterDirectLinkTest)
#include "cluster_direct_link_test.moc"
