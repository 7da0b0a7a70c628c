/*
 * Tests ServersStore over real SQLite storage in a fresh temporary directory. init builds the
 * chain storage, persistence, scripted dialogs, platform, credentials, connection and servers
 * store, writes storedList under the servers key and loads it, and cleanup tears the chain down in
 * reverse order. The scripted dialog service records each message and confirm title and answers
 * with confirmAnswer, so tests can check exactly what the user was told. The cases cover the
 * stored round trip, an alias that follows the connection's host, add-form checks, renaming,
 * confirmed removal, moves, and what happens when another connection locks the database during a
 * write or a read.
 */
#include <optional>

#include <boost/json/value.hpp>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include "connection/connection_store.h"
#include "connection/credential_store.h"
#include "connection/servers_store.h"
#include "platform/keychain_secret_store.h"
#include "platform/network_http_adapter.h"
#include "platform/sqlite_storage_adapter.h"
#include "platform/storage_keys.h"
#include "scripted_services.h"
#include "storage_lock.h"
#include "wait_for.h"
#include "json/json.h"

using namespace Qt::StringLiterals;
using namespace kvn;

namespace {

// The last host is stored without normalising and group s has no fixed key, so the load and save
// test can show both conversions.
const QString storedList
    = u"["
      "{\"id\":\"g\",\"name\":\"Prod\",\"is_group\":true,\"fixed\":true},"
      "{\"id\":\"1\",\"name\":\"Main\",\"host\":\"http://prod:9200\",\"is_group\":false,\"group_id\":\"g\"},"
      "{\"id\":\"s\",\"name\":\"Sub\",\"is_group\":true,\"group_id\":\"g\"},"
      "{\"id\":\"2\",\"name\":\"Deep\",\"host\":\"http://deep:9200\",\"is_group\":false,\"group_id\":\"s\"},"
      "{\"id\":\"3\",\"name\":\"Local\",\"host\":\"localhost:9200/\",\"is_group\":false}"
      "]"_s;

} // namespace

class ServersStoreTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each emplace takes references to objects made before it, so the order matters. The list is
    // written before load() runs, so every test starts with five entries.
    void init()
    {
        QVERIFY(m_dir.emplace().isValid());
        m_storage.emplace(m_dir->path());
        m_persistence.emplace(*m_storage);
        m_dialogs.emplace();
        m_platform.emplace(u"2.2.3"_s, *m_dialogs, m_desktop);
        m_credentials.emplace(m_secrets, *m_storage);
        m_connection.emplace(m_http, *m_storage, *m_credentials);
        m_servers.emplace(*m_persistence, *m_dialogs, *m_platform, *m_connection);
        test::waitFor(m_storage->set(StorageKeys::serversPref, *parseJson(storedList).value));
        test::waitFor(m_servers->load());
    }

    // The reverse order destroys each object before the ones it refers to, and the directory goes
    // last, after the storage has closed its file.
    void cleanup()
    {
        m_servers.reset();
        m_connection.reset();
        m_credentials.reset();
        m_platform.reset();
        m_dialogs.reset();
        m_persistence.reset();
        m_storage.reset();
        m_dir.reset();
    }

    void loadAndSaveKeepTheStoredForm()
    {
        QVERIFY(m_servers->loaded());
        QCOMPARE(m_servers->list().size(), 5);
        QCOMPARE(m_servers->list().last().host, u"http://127.0.0.1:9200"_s);

        // Saving the list as loaded rewrites storage in the form that reading produced.
        test::waitFor(m_servers->save(m_servers->list()));
        // Groups read back carry `fixed`; hosts are written normalised.
        QCOMPARE(stored(),
            u"[{\"id\":\"g\",\"name\":\"Prod\",\"is_group\":true,\"fixed\":true},"
            "{\"id\":\"1\",\"name\":\"Main\",\"host\":\"http://"
            "prod:9200\",\"is_group\":false,\"group_id\":\"g\"},"
            "{\"id\":\"s\",\"name\":\"Sub\",\"is_group\":true,\"fixed\":false,\"group_id\":\"g\"},"
            "{\"id\":\"2\",\"name\":\"Deep\",\"host\":\"http://"
            "deep:9200\",\"is_group\":false,\"group_id\":\"s\"},"
            "{\"id\":\"3\",\"name\":\"Local\",\"host\":\"http://127.0.0.1:9200\",\"is_group\":false}]"_s);
    }

    void currentAliasFollowsHostAndList()
    {
        // Three host changes each change the alias (none, then Local, then Prod / Main, then
        // none), so the spy expects three emissions.
        QSignalSpy changed(&*m_servers, &ServersStore::currentAliasChanged);
        QCOMPARE(m_servers->currentAlias(), std::nullopt);
        QVERIFY(!m_servers->hostIsUnsaved());

        m_connection->setHost(u"127.0.0.1:9200"_s);
        QCOMPARE(m_servers->currentAlias(), u"Local"_s);
        QVERIFY(!m_servers->hostIsUnsaved());
        m_connection->setHost(u"http://prod:9200/"_s);
        QCOMPARE(m_servers->currentAlias(), u"Prod / Main"_s);
        m_connection->setHost(u"new:1"_s);
        QCOMPARE(m_servers->currentAlias(), std::nullopt);
        QVERIFY(m_servers->hostIsUnsaved());
        QCOMPARE(changed.size(), 3);

        // The new host takes its address from the connection's current host, new:1, and saving it
        // turns the unsaved host into a saved one.
        m_servers->startAdd(AddMode::Type::Host);
        m_servers->setNewAlias(u"New"_s);
        QVERIFY(test::waitFor(m_servers->saveNew()));
        QCOMPARE(m_servers->currentAlias(), u"New"_s);
        QVERIFY(!m_servers->hostIsUnsaved());
    }

    // An empty message means the save must succeed; written is the tail of the stored array from
    // the new entry's name on, because the id is generated.
    void saveNew_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("group");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("written"); // the new entry's JSON without its id
        QTest::newRow("blank alias") << u"new:1"_s << false << QString() << u"  "_s << u"Please add alias"_s
                                     << QString();
        QTest::newRow("no host") << u"  "_s << false << QString() << u"X"_s << u"Please add host"_s
                                 << QString();
        // The alias is trimmed before comparison, so " Local " clashes with the existing "Local".
        QTest::newRow("alias of a host") << u"new:1"_s << false << QString() << u" Local "_s
                                         << u"This alias is already used"_s << QString();
        QTest::newRow("address already saved") << u"localhost:9200"_s << false << QString() << u"Again"_s
                                               << u"This host URL is already in the list"_s << QString();
        // A group's alias must differ from every host and group, yet the "host with the alias of a
        // group" row shows that a host may reuse a group's name.
        QTest::newRow("group with the alias of a host")
            << QString() << true << QString() << u"Main"_s << u"This alias is already used"_s << QString();
        QTest::newRow("group with the alias of a group")
            << QString() << true << QString() << u"Sub"_s << u"This alias is already used"_s << QString();
        QTest::newRow("host with the alias of a group")
            << u"new:1/"_s << false << QString() << u"Prod"_s << QString()
            << u"\"name\":\"Prod\",\"host\":\"http://new:1\",\"is_group\":false}"_s;
        // The alias is saved trimmed, and the parent chosen in startAdd becomes group_id.
        QTest::newRow("host into a group")
            << u"new:1"_s << false << u"s"_s << u" N "_s << QString()
            << u"\"name\":\"N\",\"host\":\"http://new:1\",\"is_group\":false,\"group_id\":\"s\"}"_s;
        QTest::newRow("new group, no fixed") << QString() << true << QString() << u"Dev"_s << QString()
                                             << u"\"name\":\"Dev\",\"is_group\":true}"_s;
    }

    void saveNew()
    {
        QFETCH(QString, host);
        QFETCH(bool, group);
        QFETCH(QString, parent);
        QFETCH(QString, alias);
        QFETCH(QString, message);
        QFETCH(QString, written);
        // The host is set before startAdd, matching the order used when a host is added.
        m_connection->setHost(host);
        m_servers->startAdd(group ? AddMode::Type::Group : AddMode::Type::Host,
            parent.isEmpty() ? std::nullopt : std::optional<QString>(parent));
        m_servers->setNewAlias(alias);
        // The snapshot lets a refused save prove that storage was not touched.
        const QString before = stored();

        QCOMPARE(test::waitFor(m_servers->saveNew()), message.isEmpty());

        // A refusal shows exactly one message and keeps the form open with the typed alias.
        if (!message.isEmpty()) {
            QCOMPARE(m_dialogs->messages, QStringList { message });
            QVERIFY(m_servers->addMode().has_value());
            QCOMPARE(m_servers->newAlias(), alias);
            QCOMPARE(stored(), before);
            return;
        }
        QVERIFY(m_dialogs->messages.isEmpty());
        QVERIFY(!m_servers->addMode().has_value());
        // The new entry is appended after the five stored ones.
        QVERIFY2(stored().endsWith(written + u']'), qPrintable(stored()));
        QCOMPARE(m_servers->list().size(), 6);
    }

    void entriesAddedInOneMillisecondGetDistinctIds()
    {
        for (const QString &name : { u"A"_s, u"B"_s, u"C"_s }) {
            m_servers->startAdd(AddMode::Type::Group);
            m_servers->setNewAlias(name);
            QVERIFY(test::waitFor(m_servers->saveNew()));
        }
        QSet<QString> ids;
        for (const SavedEntry &entry : m_servers->list())
            ids.insert(entry.id);
        // The five loaded entries plus three new ones must give eight distinct ids.
        QCOMPARE(ids.size(), 8);
    }

    void rename_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("blank") << u"3"_s << u" "_s << u"Please add alias"_s;
        QTest::newRow("name of another entry") << u"3"_s << u"Prod"_s << u"This alias is already used"_s;
        // Renaming to the current name is not a clash with itself.
        QTest::newRow("own name") << u"3"_s << u"Local"_s << QString();
        QTest::newRow("new name trimmed") << u"s"_s << u" Staging "_s << QString();
    }

    void rename()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, message);
        const SavedEntry entry = *std::find_if(m_servers->list().cbegin(), m_servers->list().cend(),
            [&id](const SavedEntry &e) { return e.id == id; });
        // The result is checked against storage read back directly, so the test sees what was
        // written and not only the in-memory list.
        QCOMPARE(test::waitFor(m_servers->rename(entry, name)), message.isEmpty());
        QCOMPARE(m_dialogs->messages, message.isEmpty() ? QStringList() : QStringList { message });
        const SavedList list = readStoredServers(test::waitFor(m_storage->get(StorageKeys::serversPref)));
        const auto renamed
            = std::find_if(list.cbegin(), list.cend(), [&id](const SavedEntry &e) { return e.id == id; });
        // On a refusal the stored name stays the entry's old name.
        QCOMPARE(renamed->name, message.isEmpty() ? name.trimmed() : entry.name);
    }

    void removeAsksFirst_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("remaining");
        const QString groupQuestion
            = u"Do you really want to delete group «Sub»? All nested groups and hosts inside will be deleted"_s;
        // Removing s also removes 2, which sits inside it.
        QTest::newRow("group, yes") << u"s"_s << true << groupQuestion
                                    << QStringList { u"g"_s, u"1"_s, u"3"_s };
        QTest::newRow("group, no") << u"s"_s << false << groupQuestion
                                   << QStringList { u"g"_s, u"1"_s, u"s"_s, u"2"_s, u"3"_s };
        // Unlike moving, removal is allowed for a fixed group and clears all of its contents,
        // leaving only 3.
        QTest::newRow("fixed group with everything inside")
            << u"g"_s << true
            << u"Do you really want to delete group «Prod»? All nested groups and hosts inside will be deleted"_s
            << QStringList { u"3"_s };
        QTest::newRow("host") << u"1"_s << true << u"Do you really want to delete host «Main»?"_s
                              << QStringList { u"g"_s, u"s"_s, u"2"_s, u"3"_s };
    }

    void removeAsksFirst()
    {
        QFETCH(QString, id);
        QFETCH(bool, answer);
        QFETCH(QString, question);
        QFETCH(QStringList, remaining);
        m_dialogs->confirmAnswer = answer;
        const SavedEntry entry = *std::find_if(m_servers->list().cbegin(), m_servers->list().cend(),
            [&id](const SavedEntry &e) { return e.id == id; });

        // The dialog is asked exactly once, titled "Confirm", whatever the answer; a no leaves all
        // five entries stored.
        QCOMPARE(test::waitFor(m_servers->remove(entry)), answer);

        QCOMPARE(m_dialogs->messages, QStringList { question });
        QCOMPARE(m_dialogs->confirmTitles, QStringList { u"Confirm"_s });
        QStringList ids;
        for (const SavedEntry &e : readStoredServers(test::waitFor(m_persistence->load())))
            ids.append(e.id);
        if (answer)
            QCOMPARE(ids, remaining);
        else
            QCOMPARE(ids.size(), 5);
    }

    void moveEntryWritesTreeOrder()
    {
        // Host 3 goes to slot 0 of s, ahead of 2, and the stored list is rewritten depth-first
        // with g as its only root.
        test::waitFor(m_servers->moveEntry(u"3"_s, u"s"_s, 0));
        QStringList ids;
        for (const SavedEntry &e : readStoredServers(test::waitFor(m_persistence->load())))
            ids.append(e.groupId ? e.id + u'<' + *e.groupId : e.id);
        QCOMPARE(ids, (QStringList { u"g"_s, u"1<g"_s, u"s<g"_s, u"3<s"_s, u"2<s"_s }));
        QCOMPARE(m_servers->childrenOf(u"s"_s).size(), 2);
        QCOMPARE(m_servers->rootEntries().size(), 1);
    }

    void refusedMoveWritesNothing()
    {
        // A sentinel string replaces the stored list, so any write by a refused move would show as
        // a changed value.
        test::waitFor(m_storage->set(StorageKeys::serversPref, boost::json::value("sentinel")));
        QVERIFY(!m_servers->canMoveEntry(u"g"_s, std::nullopt));
        test::waitFor(m_servers->moveEntry(u"g"_s, std::nullopt, 3));
        // Moving a group into itself is refused in the same way as moving the fixed g.
        test::waitFor(m_servers->moveEntry(u"s"_s, u"s"_s, 0));
        QCOMPARE(stored(), u"\"sentinel\""_s);
    }

    void addFormState()
    {
        QSignalSpy changed(&*m_servers, &ServersStore::addModeChanged);
        m_servers->startAdd(AddMode::Type::Group, u"s"_s);
        QVERIFY(m_servers->isAddingInGroup(u"s"_s));
        QVERIFY(!m_servers->isAddingInGroup(u"g"_s));
        QCOMPARE(m_servers->groupName(u"s"_s), u"Sub"_s);
        m_servers->setNewAlias(u"x"_s);
        // Cancelling clears both the add mode and the alias typed so far.
        m_servers->cancelAdd();
        QVERIFY(!m_servers->addMode());
        QCOMPARE(m_servers->newAlias(), QString());
        QCOMPARE(changed.size(), 3);
    }

    void failedWriteIsShownAndTheListKept()
    {
        // Another connection holds the file's lock past the busy timeout during the write.
        SqliteStorageAdapter storage(m_dir->path(), 200);
        ServersPersistence persistence(storage);
        ServersStore servers(persistence, *m_dialogs, *m_platform, *m_connection);
        test::waitFor(servers.load());
        QCOMPARE(servers.list().size(), 5);
        // The lock is taken after a successful load, so only the write meets it.
        test::ExclusiveLock lock(storage.filePath());
        QVERIFY(lock.held());

        servers.startAdd(AddMode::Type::Group);
        servers.setNewAlias(u"Kept"_s);
        // saveNew still reports success: the failed write is shown as one message and the new
        // group stays in memory.
        QVERIFY(test::waitFor(servers.saveNew()));

        QCOMPARE(m_dialogs->messages.size(), 1);
        QVERIFY(!m_dialogs->messages.first().isEmpty());
        QCOMPARE(servers.list().size(), 6);
        QCOMPARE(servers.list().last().name, u"Kept"_s);
        lock.release();
        // The fixture storage, read after the lock is released, still holds the original list.
        QCOMPARE(stored(), compactJson(*parseJson(storedList).value));
    }

    void failedReadNeverOverwritesTheStoredList()
    {
        SqliteStorageAdapter storage(m_dir->path(), 200);
        ServersPersistence persistence(storage);
        ServersStore servers(persistence, *m_dialogs, *m_platform, *m_connection);
        test::ExclusiveLock lock(storage.filePath());
        QVERIFY(lock.held());

        // The load fails: shown once, and the list is not taken for empty.
        test::waitFor(servers.load());
        // A failed load still marks the store as loaded, with one message naming the saved
        // servers.
        QVERIFY(servers.loaded());
        QCOMPARE(m_dialogs->messages.size(), 1);
        QVERIFY2(m_dialogs->messages.first().contains(u"saved servers"_s), qPrintable(m_dialogs->messages.first()));
        // A second failed load adds no further message.
        test::waitFor(servers.load());
        QCOMPARE(m_dialogs->messages.size(), 1);

        // An add while the file is still locked stays in memory.
        m_connection->setHost(u"http://new:9200"_s);
        servers.startAdd(AddMode::Type::Host);
        servers.setNewAlias(u"New"_s);
        QVERIFY(test::waitFor(servers.saveNew()));
        // The failed load left the list empty, so the in-memory list holds only the new host.
        QCOMPARE(servers.list().size(), 1);
        lock.release();
        QCOMPARE(stored(), compactJson(*parseJson(storedList).value));

        // The next change reads again and writes over what it read: nothing stored is lost.
        m_connection->setHost(u"http://other:9200"_s);
        servers.startAdd(AddMode::Type::Host);
        servers.setNewAlias(u"Other"_s);
        // This save reads storage again and writes the stored entries followed by the in-memory
        // New and the new Other, without a second message.
        QVERIFY(test::waitFor(servers.saveNew()));
        QCOMPARE(m_dialogs->messages.size(), 1);
        QStringList names;
        for (const SavedEntry &entry : readStoredServers(*parseJson(stored()).value))
            names.append(entry.name);
        QCOMPARE(names, (QStringList { u"Prod"_s, u"Main"_s, u"Sub"_s, u"Deep"_s, u"Local"_s, u"New"_s, u"Other"_s }));
        QCOMPARE(servers.list().size(), 7);
    }

private:
    // Reads the servers key through the fixture storage as compact JSON, so comparisons do not
    // depend on whitespace.
    QString stored() { return compactJson(test::waitFor(m_storage->get(StorageKeys::serversPref))); }

    // Each optional is rebuilt in init and cleared in cleanup, giving every test fresh objects;
    // the plain members live as long as the test object.
    std::optional<QTemporaryDir> m_dir;
    std::optional<SqliteStorageAdapter> m_storage;
    std::optional<ServersPersistence> m_persistence;
    std::optional<test::ScriptedDialogService> m_dialogs;
    test::RecordingDesktopServices m_desktop;
    std::optional<PlatformAdapter> m_platform;
    NetworkHttpAdapter m_http;
    // Never reached here: only selecting a host reads credentials.
    KeychainSecretStore m_secrets { u"app.korvane.test.servers"_s };
    std::optional<CredentialStore> m_credentials;
    std::optional<ConnectionStore> m_connection;
    std::optional<ServersStore> m_servers;
};

// Runs an event loop without widgets, which the awaited tasks and the signal spies need.
QTEST_GUILESS_MAIN(ServersStoreTest)
#include "servers_store_test.moc"
