/*
 * Builds one full server-bar window for view tests, over the real HTTP, SQLite and keychain
 * adapters and the real stores, with dialogs answered by the test. ServerBarSession creates its
 * members in declaration order, so every store is handed adapters that already exist. The
 * constructor then lays the bar above a stretching main area. A test calls start() before driving
 * the bar through find(), openAuthPanel() or dropdown(). storeJson parses a JSON literal and waits
 * until it is written under a storage key.
 */
#pragma once

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include "connection/connection_store.h"
#include "connection/credential_store.h"
#include "connection/server_bar.h"
#include "connection/server_dropdown.h"
#include "connection/servers_store.h"
#include "i18n/catalogue.h"
#include "platform/keychain_secret_store.h"
#include "platform/network_http_adapter.h"
#include "platform/platform_context.h"
#include "platform/sqlite_storage_adapter.h"
#include "platform/storage_keys.h"
#include "scripted_services.h"
#include "json/json.h"
#include "wait_for.h"

namespace kvn::test {

// One app start with the server bar in a window: the real adapters over a temporary data folder
// and the keychain, the real stores, and dialogs answered by the test.
struct ServerBarSession
{
    // Members are built in declaration order, not in the order of this list; the two agree here,
    // so each store gets references to members declared above it.
    explicit ServerBarSession(const QString &dataDir, QString startUrl = {})
        : storage(dataDir)
        , secrets(QStringLiteral("app.korvane.test.connection-views"))
        , credentials(secrets, storage)
        , platform(QStringLiteral("2.2.3"), dialogs, desktop)
        , persistence(storage)
        , connection(http, storage, credentials)
        , servers(persistence, dialogs, platform, connection)
    {
        // The gear and every widget below get the window as parent, so the window owns and deletes
        // them.
        auto *gear = new QToolButton(&window);
        gear->setObjectName(QStringLiteral("settings-gear"));
        ServerBarOptions options;
        options.settingsMenu = gear;
        // The settings body is a plain label with an object name, so a test can look it up once
        // the bar has built the settings panel.
        options.createSettingsPanelBody = [](QWidget *parent) -> QWidget * {
            auto *body = new QLabel(QStringLiteral("settings"), parent);
            body->setObjectName(QStringLiteral("settings-body"));
            return body;
        };
        options.startUrl = std::move(startUrl);
        bar = new ServerBar(connection, servers, catalogue, dialogs, std::move(options), &window);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(bar);
        auto *below = new QWidget(&window);
        below->setObjectName(QStringLiteral("app-main"));
        // Stretch 1 gives the spare height to the main area, so the bar itself is not stretched.
        layout->addWidget(below, 1);
        window.resize(1200, 700);
    }

    // Shows the window and waits for the bar's start-up (saved servers, last host).
    bool start()
    {
        QSignalSpy started(bar, &ServerBar::started);
        window.show();
        // Checking the count first catches a started signal sent during show(), before wait()
        // could see it; otherwise it waits up to 10 s and gives false on timeout.
        return started.count() > 0 || started.wait(10000);
    }

    // Gives null when no child has this type and name; callers here dereference the result
    // directly.
    template<typename T> T *find(const QString &name) const { return window.findChild<T *>(name); }

    // Types `address` (when given) into the host input, then opens the authentication panel.
    [[nodiscard]] bool openAuthPanel(const QString &address = {})
    {
        if (!address.isEmpty())
            QTest::keyClicks(find<QLineEdit>(QStringLiteral("host-input")), address);
        QTest::mouseClick(find<QToolButton>(QStringLiteral("auth-toggle")), Qt::LeftButton);
        // Polls with qWaitFor's default timeout and gives false if the panel never becomes
        // visible.
        return QTest::qWaitFor([this] { return find<QFrame>(QStringLiteral("auth-panel"))->isVisible(); });
    }

    ServerDropdown *dropdown() const { return bar->serversDropdown(); }

    NetworkHttpAdapter http;
    SqliteStorageAdapter storage;
    KeychainSecretStore secrets;
    CredentialStore credentials;
    ScriptedDialogService dialogs;
    RecordingDesktopServices desktop;
    PlatformAdapter platform;
    ServersPersistence persistence;
    ConnectionStore connection;
    ServersStore servers;
    Catalogue catalogue;
    // The window is declared after the stores, so it is destroyed before them, and it takes the
    // bar, which refers to those stores, with it.
    QWidget window;
    ServerBar *bar = nullptr;
};

inline void storeJson(StorageAdapter &storage, const QString &key, const char *json)
{
    const auto parsed = parseJson(QByteArray(json));
    // On a parse failure QVERIFY2 returns from this helper only, so nothing is written; the test
    // is marked failed, but the caller keeps running.
    QVERIFY2(parsed.ok(), qPrintable(parsed.error.message));
    kvn::test::waitFor(storage.set(key, *parsed.value));
}

} // namespace kvn::test
