/*
 * Tests SettingsMenu: a gear button whose panel body is built on demand by a factory that creates
 * a SettingsPanelBody from the stores. init places an "elsewhere" button, a stretch and the menu
 * in a shown 1000 × 600 window, so the gear sits at the right. The tests cover the panel's
 * accessible name and role, its placement under the gear and inside the window, its rows and their
 * translation, and the storing of the usage ping and the answer size limit. They also cover
 * closing by gear click or outside click, and following the gear when the page scrolls.
 */
#include <algorithm>
#include <memory>

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include "local_http_server.h"
#include "platform/network_http_adapter.h"
#include "platform/storage_keys.h"
#include "shell/app_stores.h"
#include "shell/settings_menu.h"
#include "shell/settings_panel_body.h"
#include "shell/startup_services.h"
#include "shell_test_context.h"
#include "wait_for.h"

using namespace kvn;
using namespace Qt::StringLiterals;

// The gear and its panel on their own, in a window whose width the test chooses.
class SettingsMenuTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<test::ShellTestContext>();
        QVERIFY(m_env->isValid());
        m_env->registerIt();
        m_stores = std::make_unique<AppStores>(*m_env->context(), u"constructor"_s);
        m_window = std::make_unique<QWidget>();
        m_other = new QPushButton(u"elsewhere"_s, m_window.get());
        // The factory receives the panel as parent, so the body is owned by it. The body reads the
        // locale, catalogue and platform, and gets pointers to the usage ping and body limit
        // stores.
        m_menu = new SettingsMenu(
            [this](QWidget *parent) -> QWidget * {
                return new SettingsPanelBody(
                    m_stores->locale, m_stores->catalogue, m_stores->context.platform(), &m_stores->usagePing,
                    &m_stores->bodyLimit, parent);
            },
            m_stores->catalogue, m_window.get());
        auto *row = new QHBoxLayout(m_window.get());
        // The 4 px margins and the stretch push the menu to the window's right edge.
        row->setContentsMargins(4, 4, 4, 4);
        row->addWidget(m_other);
        row->addStretch(1);
        row->addWidget(m_menu);
        m_window->resize(1000, 600);
        m_window->show();
        // Waits until the window is mapped, so geometry and mouse clicks are real.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        // The window goes first: the widgets it owns refer to the stores, and the stores refer to
        // the context.
        m_window.reset();
        m_stores.reset();
        m_env.reset();
    }

    void gearOpensADialogNamedSettings()
    {
        QToolButton *gear = m_menu->gearButton();
        QCOMPARE(gear->toolTip(), u"Settings"_s);
        QCOMPARE(gear->accessibleName(), u"Settings"_s);
        QTest::mouseClick(gear, Qt::LeftButton);
        QVERIFY(m_menu->isOpen());
        // The panel is found by object name among the window's descendants.
        SettingsPanel *panel = m_window->findChild<SettingsPanel *>(u"kvn-settings-menu"_s);
        QVERIFY(panel && panel->isVisible());
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(panel);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Dialog);
        QCOMPARE(accessible->text(QAccessible::Name), u"Settings"_s);
        // Right-aligned 4 px under the gear.
        const QRect gearRect(gear->mapTo(m_window.get(), QPoint(0, 0)), gear->size());
        // right() is inclusive, so the 8 px margin limit is width - 8 - 1. In the 1000 px window
        // the panel's right edge is at most 991, and equals the gear's right edge when that is
        // smaller.
        QCOMPARE(panel->geometry().right(), std::min(gearRect.right(), m_window->width() - 8 - 1));
        // bottom() is inclusive too, so + 1 is the first row below the gear and + 4 is the gap.
        QCOMPARE(panel->y(), gearRect.bottom() + 1 + 4);
    }

    void panelShowsTheSettingsRows()
    {
        m_menu->open();
        SettingsPanel *panel = m_menu->panel();
        QCOMPARE(panel->findChild<QLabel *>(u"settings-heading"_s)->text(), u"Settings"_s);
        QCOMPARE(panel->findChild<QLabel *>(u"settings-platform"_s)->text(), u"native"_s);
        // This is the appVersion that ShellTestContext sets.
        QCOMPARE(panel->findChild<QLabel *>(u"settings-app-version"_s)->text(), u"2.2.3"_s);
        auto *combo = panel->findChild<QComboBox *>();
        QVERIFY(combo);
        // The language box lists 8 entries.
        QCOMPARE(combo->count(), 8);
        auto *website = panel->findChild<QPushButton *>(u"settings-website-link"_s);
        QCOMPARE(website->text(), u"korvane.app"_s);
        QTest::mouseClick(website, Qt::LeftButton);
        // The context's desktop services record opened links instead of opening them, and the
        // panel stays open after the click.
        QCOMPARE(m_env->desktop().openedUrls, QStringList { u"https://korvane.app/"_s });
        QVERIFY(m_menu->isOpen());

        // The panel follows a language switch like every view.
        kvn::test::waitFor(m_stores->locale.setLocale(u"fr"_s));
        // The heading is compared with the raw French catalogue text, so no translation is written
        // into the test.
        QCOMPARE(panel->findChild<QLabel *>(u"settings-heading"_s)->text(),
            *Catalogue::rawText(u"fr"_s, u"settings.title"_s));
    }

    // A language with longer labels widens the open panel at once: the language box keeps the
    // width it needs.
    void openPanelFitsTheNewLanguage()
    {
        m_menu->open();
        SettingsPanel *panel = m_menu->panel();
        auto *combo = panel->findChild<QComboBox *>();
        QVERIFY(combo);
        // Before the switch, the language box is not squeezed below its size hint.
        QVERIFY(combo->width() >= combo->sizeHint().width());
        const int englishWidth = panel->width();
        kvn::test::waitFor(m_stores->locale.setLocale(u"es"_s));
        // QTRY polls because the relayout after a locale change need not happen synchronously.
        QTRY_VERIFY(panel->width() > englishWidth);
        QTRY_VERIFY(combo->width() >= combo->sizeHint().width());
        // After the switch the panel is sized to its own hint, and it still stays 8 px inside the
        // window's right edge.
        QCOMPARE(panel->width(), panel->sizeHint().width());
        QVERIFY(panel->geometry().right() <= m_window->width() - 8);
    }

    // On by default; a click switches the ping off and the choice is stored.
    void usagePingSwitchIsStored()
    {
        m_menu->open();
        auto *box = m_menu->panel()->findChild<QCheckBox *>(u"settings-usage-ping"_s);
        QVERIFY(box);
        // The ping starts enabled.
        QVERIFY(box->isChecked());
        QCOMPARE(box->text(), u"Send a usage ping at start-up"_s);
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(!box->isChecked());
        QVERIFY(!m_stores->usagePing.enabled());
        // The store changes at once, but the stored value is written asynchronously, so it is
        // polled through usagePingEnabled.
        QTRY_VERIFY(!kvn::test::waitFor(usagePingEnabled(m_env->context()->storage())));

        // A panel opened later shows the stored choice.
        UsagePingStore reloaded(m_env->context()->storage());
        // A separate store loading from the same storage stands for a later start.
        kvn::test::waitFor(reloaded.load());
        QVERIFY(!reloaded.enabled());
        // A second click turns the ping back on, and storage follows.
        QTest::mouseClick(box, Qt::LeftButton);
        QTRY_VERIFY(kvn::test::waitFor(usagePingEnabled(m_env->context()->storage())));
    }

    // The largest answer read: 512 MiB until changed; a change is stored and applies to the
    // next request, and a later start reads it back (an unusable stored value is the default).
    void bodyLimitIsStoredAndApplied()
    {
        m_menu->open();
        auto *box = m_menu->panel()->findChild<QSpinBox *>(u"settings-max-body"_s);
        QVERIFY(box);
        // The spin box starts at the 512 MiB default.
        QCOMPARE(box->value(), 512);
        QCOMPARE(box->accessibleName(), u"Largest answer"_s);
        QCOMPARE(box->suffix(), u" MiB"_s);

        test::LocalHttpServer server(
            [](const test::ReceivedRequest &) { return test::reply(200, QByteArray(2 * 1024 * 1024, 'x')); });
        QVERIFY(server.listen());
        // Returns either the byte count or the error's key and message, so one text comparison
        // covers success and refusal.
        const auto fetch = [&server](HttpAdapter &http) -> QString {
            HttpRequest request;
            request.url = server.url(u"/big/_search"_s);
            try {
                const HttpResponse response = kvn::test::waitFor(http.request(request));
                return u"read %1 bytes"_s.arg(response.rawBody.size());
            } catch (const TransportError &error) {
                return error.key() + u' ' + error.message();
            }
        };
        QCOMPARE(fetch(m_env->context()->http()), u"read 2097152 bytes"_s);

        // The store takes the spin box value at once, but storage is written asynchronously, hence
        // the QTRY on the stored value.
        box->setValue(1);
        QCOMPARE(m_stores->bodyLimit.limitMib(), 1);
        QTRY_COMPARE(kvn::test::waitFor(m_env->context()->storage().get(StorageKeys::maxBodyMib)),
            boost::json::value(1));
        const QString refused = fetch(m_env->context()->http());
        // QVERIFY2 prints the actual text if the prefix does not match.
        QVERIFY2(refused.startsWith(u"http.tooLarge The answer is larger than 1 MiB"_s), qPrintable(refused));

        // A later start: the stored limit reaches its own adapter before any request.
        NetworkHttpAdapter restarted;
        // Loading the store pushes the stored limit into the adapter it was given: 1 MiB becomes 1
        // << 20 = 1048576 bytes.
        BodyLimitStore reloaded(m_env->context()->storage(), restarted);
        kvn::test::waitFor(reloaded.load());
        QCOMPARE(reloaded.limitMib(), 1);
        QCOMPARE(restarted.maxBodyBytes(), qint64(1) << 20);
        QVERIFY(fetch(restarted).startsWith(u"http.tooLarge"_s));

        // The rejected values are zero, 1048576 MiB, a number given as a string, and null. For
        // each, a fresh adapter and store load it, and both end at their defaults.
        for (const boost::json::value &unusable :
            { boost::json::value(0), boost::json::value(1 << 20), boost::json::value("64"), boost::json::value() }) {
            kvn::test::waitFor(m_env->context()->storage().set(StorageKeys::maxBodyMib, unusable));
            NetworkHttpAdapter http;
            BodyLimitStore store(m_env->context()->storage(), http);
            kvn::test::waitFor(store.load());
            QCOMPARE(store.limitMib(), BodyLimitStore::defaultMib);
            QCOMPARE(http.maxBodyBytes(), NetworkHttpAdapter::defaultMaxBodyBytes);
        }

        // The open panel follows a change made elsewhere.
        kvn::test::waitFor(m_stores->bodyLimit.setLimitMib(2048));
        // The open spin box follows a change made through the store.
        QCOMPARE(box->value(), 2048);
        // At 2048 MiB the 2 MiB answer is read again, so the context's adapter follows the store's
        // limit.
        QCOMPARE(fetch(m_env->context()->http()), u"read 2097152 bytes"_s);
    }

    // A second gear click closes the panel. Clicks on the panel's heading and on the panel itself
    // keep it open. A click on the other button closes and hides it.
    void closesOnSecondGearClickAndOnClicksOutside()
    {
        QToolButton *gear = m_menu->gearButton();
        QTest::mouseClick(gear, Qt::LeftButton);
        QVERIFY(m_menu->isOpen());
        QTest::mouseClick(gear, Qt::LeftButton);
        QVERIFY(!m_menu->isOpen());

        QTest::mouseClick(gear, Qt::LeftButton);
        QLabel *heading = m_menu->panel()->findChild<QLabel *>(u"settings-heading"_s);
        QTest::mouseClick(heading, Qt::LeftButton);
        // The point (4, 4) is clicked on the panel widget itself rather than on one of its rows.
        QTest::mouseClick(m_menu->panel(), Qt::LeftButton, {}, QPoint(4, 4));
        QVERIFY(m_menu->isOpen());

        QTest::mouseClick(m_other, Qt::LeftButton);
        QVERIFY(!m_menu->isOpen());
        QVERIFY(!m_menu->panel()->isVisible());
    }

    void staysEightPixelsInsideANarrowWindow()
    {
        // At 200 px the panel cannot reach the gear's right edge, so the left margin decides and x
        // is 8.
        m_window->resize(200, 600);
        // The window system may apply the resize later, so the width is polled.
        QTRY_COMPARE(m_window->width(), 200);
        m_menu->open();
        SettingsPanel *panel = m_menu->panel();
        QVERIFY(panel->width() > 0);
        QCOMPARE(panel->x(), 8);

        // Widening the open window moves the panel back: both margins hold, and its right edge
        // returns to the gear's, limited to 700 - 8 - 1 = 691.
        m_window->resize(700, 600);
        QTRY_COMPARE(m_window->width(), 700);
        QVERIFY(m_menu->isOpen());
        QVERIFY(panel->x() >= 8);
        QVERIFY(panel->geometry().right() + 1 <= 700 - 8);
        const QRect gearRect(
            m_menu->gearButton()->mapTo(m_window.get(), QPoint(0, 0)), m_menu->gearButton()->size());
        QCOMPARE(panel->geometry().right(), std::min(gearRect.right(), 700 - 8 - 1));
    }

    // Scrolling the page moves the gear; the open panel stays right under it.
    void followsTheGearWhenThePageScrolls()
    {
        // This test uses its own window with a scroll area. The 1500 px tall content scrolls in
        // the 700 px window, and the menu sits 250 px down, aligned right.
        QWidget window;
        auto *page = new QScrollArea(&window);
        page->setWidgetResizable(true);
        auto *content = new QWidget;
        content->setMinimumHeight(1500);
        auto *menu = new SettingsMenu(
            [this](QWidget *parent) -> QWidget * {
                return new SettingsPanelBody(
                    m_stores->locale, m_stores->catalogue, m_stores->context.platform(), &m_stores->usagePing,
                    &m_stores->bodyLimit, parent);
            },
            m_stores->catalogue, content);
        auto *column = new QVBoxLayout(content);
        column->addSpacing(250);
        column->addWidget(menu, 0, Qt::AlignRight);
        column->addStretch(1);
        page->setWidget(content);
        auto *frame = new QVBoxLayout(&window);
        frame->setContentsMargins(0, 0, 0, 0);
        frame->addWidget(page);
        window.resize(800, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Maps the gear's bottom-left corner into window coordinates, so the value changes when
        // the page scrolls.
        const auto gearBottom = [&] {
            return menu->gearButton()->mapTo(&window, QPoint(0, menu->gearButton()->height())).y();
        };
        menu->open();
        const int before = gearBottom();
        QCOMPARE(menu->panel()->y(), before + 4);
        // Scrolling by 200 moves the gear up 200. The panel is checked right away, so it follows
        // without waiting for an event.
        page->verticalScrollBar()->setValue(200);
        QCOMPARE(gearBottom(), before - 200);
        QVERIFY(menu->isOpen());
        QCOMPARE(menu->panel()->y(), gearBottom() + 4);
    }

private:
    std::unique_ptr<test::ShellTestContext> m_env;
    std::unique_ptr<AppStores> m_stores;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window. The raw pointers stay valid until cleanup resets the window.
    QPushButton *m_other = nullptr;
    SettingsMenu *m_menu = nullptr;
};

QTEST_MAIN(SettingsMenuTest)
#include "settings_menu_test.moc"
