/*
 * Tests the application shell layout. For each test, init builds a fresh test context, a store
 * bundle, a main window and an AppLayout, and cleanup tears them down in reverse order. The layout
 * gets a placeholder server bar and one injected "cluster" view factory that counts its builds and
 * mirrors the cluster store's monitoring flag. This lets tests prove that switching tabs destroys
 * and rebuilds views while state lives in the stores. Other tests resize the window to check the
 * compact header, the brand label and tab-strip scrolling. Some apply the application palette and
 * style sheet to check control heights and dark dialogs, then clear them again.
 */
#include <algorithm>
#include <memory>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <qcoro/qcorotask.h>

#include "cluster/cluster_store.h"
#include "i18n/catalogue.h"
#include "shell/app_layout.h"
#include "shell/app_stores.h"
#include "shell/placeholder_server_bar.h"
#include "shell/settings_menu.h"
#include "shell/start_application.h"
#include "widgets/style_class.h"
#include "shell/tab_strip.h"
#include "shell_test_context.h"
#include "wait_for.h"

using namespace kvn;
using namespace Qt::StringLiterals;

namespace {

// Runs pending deleteLater requests at once, so a replaced view is really gone when the test
// checks it, and cleanup frees widgets before the stores they reference are reset.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The returned lambda captures the stores by reference, so the AppStores passed in must outlive
// every bar the layout builds with it.
ServerBarFactory placeholderBar(AppStores &stores)
{
    return [&stores](const ServerBarParts &parts, QWidget *parent) -> QWidget * {
        return new PlaceholderServerBar(parts, stores.catalogue, parent);
    };
}

} // namespace

class AppLayoutTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<test::ShellTestContext>();
        QVERIFY(m_env->isValid());
        m_env->registerIt();
        m_stores = std::make_unique<AppStores>(*m_env->context(), u"constructor"_s);
        m_window = std::make_unique<QMainWindow>();
        // Reset for each test, because the cluster factory below increments it every time the
        // layout builds that view.
        m_clusterViewsBuilt = 0;
        ViewFactories views;
        // A cluster view whose only state is the store's flag, as real views keep theirs.
        views[u"cluster"_s] = [this](QWidget *parent) -> QWidget * {
            ++m_clusterViewsBuilt;
            auto *view = new QCheckBox(parent);
            view->setObjectName(u"cluster-view"_s);
            // The check state is read from the store, so a rebuilt view shows whatever an earlier
            // view set. The store is the connection's context object, so the connection ends when
            // the store is destroyed.
            view->setChecked(m_stores->cluster.monitoringEnabled());
            connect(view, &QCheckBox::toggled, &m_stores->cluster, [this](bool on) {
                if (on)
                    m_stores->cluster.startMonitoring();
                else
                    m_stores->cluster.stopMonitoring();
            });
            return view;
        };
        // Once set as the central widget, the layout is owned by the window and deleted with it,
        // which is why m_layout is a plain pointer.
        m_layout = new AppLayout(*m_stores, placeholderBar(*m_stores), std::move(views));
        m_window->setCentralWidget(m_layout);
        m_window->resize(1280, 900);
        m_window->show();
        // Waits until the window is exposed, so later geometry and isVisible checks describe a
        // widget that is really shown.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        // The window and its views go first and their deferred deletes are flushed before the
        // stores are reset, since views and the factory lambda reach into m_stores.
        m_window.reset();
        flushDeletes();
        m_stores.reset();
        m_env.reset();
    }

    void startsOnTheConstructorWithAllTabsInOrder()
    {
        auto *strip = m_layout->findChild<TabStrip *>(u"global-tabs"_s);
        QVERIFY(strip);
        QVERIFY(hasStyleClass(strip, u"global-tabs"_s));
        const QList<GlobalTabButton *> buttons = strip->findChildren<GlobalTabButton *>();
        QStringList labels;
        QList<GlobalTabButton *> ordered(buttons);
        // findChildren gives no layout order, so the buttons are sorted by x to read their labels
        // left to right.
        std::sort(ordered.begin(), ordered.end(), [](auto *a, auto *b) { return a->x() < b->x(); });
        for (auto *button : std::as_const(ordered))
            labels.append(button->text());
        QCOMPARE(labels,
            (QStringList {
                u"Constructor query"_s, u"Direct query"_s, u"History"_s, u"JSON compare"_s, u"Cluster"_s }));
        QVERIFY(hasStyleClass(strip->button(u"constructor"_s), u"active"_s));
        QVERIFY(!hasStyleClass(strip->button(u"history"_s), u"active"_s));
        QCOMPARE(m_layout->currentView()->objectName(), u"constructor-view"_s);
        auto *main = m_layout->findChild<QWidget *>(u"app-main"_s);
        QVERIFY(main->isAncestorOf(m_layout->currentView()));
        // The main area must receive real space in the 900-pixel-high window, not collapse under
        // the header and footer.
        QVERIFY(main->height() >= 200);
    }

    void switchingTabsReplacesTheViewAndKeepsStoreState()
    {
        auto *strip = m_layout->findChild<TabStrip *>();
        QTest::mouseClick(strip->button(u"cluster"_s), Qt::LeftButton);
        QCOMPARE(m_stores->navigation.currentTab(), u"cluster"_s);
        // A QPointer turns null when its widget is deleted; that is how the test later sees the
        // old view destroyed.
        QPointer<QWidget> first = m_layout->currentView();
        QCOMPARE(first->objectName(), u"cluster-view"_s);
        QCOMPARE(m_clusterViewsBuilt, 1);
        // Clicking toggles the check box, and its handler starts monitoring in the store.
        qobject_cast<QCheckBox *>(first.data())->click();
        QVERIFY(m_stores->cluster.monitoringEnabled());

        QTest::mouseClick(strip->button(u"history"_s), Qt::LeftButton);
        QCOMPARE(m_layout->currentView()->objectName(), u"history-view"_s);
        QVERIFY(hasStyleClass(strip->button(u"history"_s), u"active"_s));
        QVERIFY(!hasStyleClass(strip->button(u"cluster"_s), u"active"_s));
        // The old view is only scheduled for deletion, so the pointer becomes null after the
        // posted deletes are flushed.
        flushDeletes();
        QVERIFY(first.isNull());

        // Opening through the store instead of the strip builds a second view. It comes up checked
        // only because the factory reads the store's flag.
        m_stores->navigation.openTab(u"cluster"_s);
        QCOMPARE(m_clusterViewsBuilt, 2);
        auto *second = qobject_cast<QCheckBox *>(m_layout->currentView());
        QVERIFY(second);
        QVERIFY(second->isChecked());
    }

    void openingTheCurrentTabDoesNothing()
    {
        m_stores->navigation.openTab(u"cluster"_s);
        QPointer<QWidget> view = m_layout->currentView();
        QSignalSpy changed(&m_stores->navigation, &Navigation::currentTabChanged);
        QTest::mouseClick(m_layout->findChild<TabStrip *>()->button(u"cluster"_s), Qt::LeftButton);
        // Opening the tab that is already current returns true but emits no currentTabChanged and
        // builds no new view. An unknown name such as "settings" returns false and leaves the view
        // in place.
        QVERIFY(m_stores->navigation.openTab(u"cluster"_s));
        flushDeletes();
        QCOMPARE(changed.size(), 0);
        QCOMPARE(m_clusterViewsBuilt, 1);
        QCOMPARE(m_layout->currentView(), view.data());
        QVERIFY(!m_stores->navigation.openTab(u"settings"_s));
        QCOMPARE(m_layout->currentView(), view.data());
    }

    void languageSwitchRetranslatesTabLabelsAtOnce()
    {
        auto *strip = m_layout->findChild<TabStrip *>();
        // waitFor blocks until the asynchronous locale change finishes. The labels must then
        // already equal the German catalogue text, with no further event processing.
        kvn::test::waitFor(m_stores->locale.setLocale(u"de"_s));
        for (const QString &tab : Navigation::tabNames())
            QCOMPARE(strip->button(tab)->text(), *Catalogue::rawText(u"de"_s, Navigation::labelKey(tab)));
    }

    void monitoringDotFollowsTheClusterStore()
    {
        // The test moves off the cluster tab first to show that the dot follows the store even
        // when that tab is not active.
        m_stores->navigation.openTab(u"compare"_s);
        GlobalTabButton *clusterTab = m_layout->findChild<TabStrip *>()->button(u"cluster"_s);
        QWidget *dot = clusterTab->monitoringDot();
        QVERIFY(dot);
        QVERIFY(!dot->isVisible());

        m_stores->cluster.startMonitoring();
        QVERIFY(dot->isVisible());
        QVERIFY(hasStyleClass(dot, u"global-tab__monitoring-dot"_s));
        QCOMPARE(dot->toolTip(), u"Monitoring active"_s);
        QCOMPARE(dot->accessibleName(), u"Monitoring active"_s);
        // The dot's geometry is in the button's coordinates, so it must lie inside the button's
        // own rect.
        QVERIFY(clusterTab->rect().contains(dot->geometry()));

        m_stores->cluster.stopMonitoring();
        QVERIFY(!dot->isVisible());
    }

    void compactFormFollowsTheWindowWidth()
    {
        auto *gear = m_layout->findChild<QToolButton *>(u"settings-gear"_s);
        auto *menuButton = m_layout->findChild<QToolButton *>(u"header-menu-button"_s);
        auto *menuPanel = m_layout->findChild<QWidget *>(u"header-menu-panel"_s);
        QVERIFY(gear && menuButton && menuPanel);
        QSignalSpy compact(m_layout, &AppLayout::compactChanged);

        // The compact threshold lies between 1000 and 900 pixels. Going from 1000 to 900 must emit
        // compactChanged exactly once.
        resizeWindow(1000);
        QVERIFY(!m_layout->isCompact());
        QVERIFY(gear->isVisible());
        QVERIFY(!menuButton->isVisible());

        resizeWindow(900);
        QVERIFY(m_layout->isCompact());
        QCOMPARE(compact.size(), 1);
        QVERIFY(!gear->isVisible());
        QVERIFY(menuButton->isVisible());
        QCOMPARE(menuButton->accessibleName(), u"Open menu"_s);

        QTest::mouseClick(menuButton, Qt::LeftButton);
        QVERIFY(menuPanel->isVisible());
        QCOMPARE(menuButton->accessibleName(), u"Close menu"_s);
        QVERIFY(menuPanel->findChild<SettingsPanelBody *>());

        // Widening past the threshold also closes the open menu panel, not just swapping the
        // buttons back.
        resizeWindow(1000);
        QVERIFY(!menuPanel->isVisible());
        QVERIFY(gear->isVisible());
        QVERIFY(!menuButton->isVisible());
    }

    void productNameHidesBelow720()
    {
        auto *name = m_layout->findChild<QLabel *>(u"brand-name"_s);
        auto *logo = m_layout->findChild<QLabel *>(u"brand-logo"_s);
        QCOMPARE(name->text(), u"Korvane"_s);
        QCOMPARE(logo->size(), QSize(28, 28));
        // 720 is the narrowest width that keeps the name, and at 719 only the logo remains.
        resizeWindow(720);
        QVERIFY(name->isVisible());
        resizeWindow(719);
        QVERIFY(!name->isVisible());
        QVERIFY(logo->isVisible());
        resizeWindow(800);
        QVERIFY(name->isVisible());
    }

    void tabStripScrollsSidewaysInsteadOfWrapping()
    {
        auto *strip = m_layout->findChild<TabStrip *>();
        const int rowHeight = strip->button(u"constructor"_s)->height();
        // At 320 pixels the tabs do not fit, so the scroll bar gets a positive maximum. Every
        // button sharing the first button's y shows the row did not wrap.
        resizeWindow(320);
        QVERIFY(strip->horizontalScrollBar()->maximum() > 0);
        for (const QString &tab : Navigation::tabNames())
            QCOMPARE(strip->button(tab)->y(), strip->button(u"constructor"_s)->y());
        QCOMPARE(strip->button(u"cluster"_s)->height(), rowHeight);
        // The strip grows by the scroll bar, so the tabs keep their full height.
        QVERIFY(strip->viewport()->height() >= rowHeight);

        // Opening the cluster tab must scroll it into view. The visible rect is the viewport's
        // origin mapped into the scrolled content widget, paired with the viewport's size.
        m_stores->navigation.openTab(u"cluster"_s);
        const QRect visible(
            strip->widget()->mapFrom(strip->viewport(), QPoint(0, 0)), strip->viewport()->size());
        QVERIFY(visible.contains(strip->button(u"cluster"_s)->geometry()));
    }

    void footerLinkOpensTheWebsite()
    {
        auto *link = m_layout->findChild<QPushButton *>(u"footer-website-link"_s);
        QVERIFY(link);
        QCOMPARE(link->text(), u"korvane.app"_s);
        QCOMPARE(link->toolTip(), u"korvane.app"_s);
        QTest::mouseClick(link, Qt::LeftButton);
        // The test desktop records the URL instead of opening it, and the click must not change
        // the current tab.
        QCOMPARE(m_env->desktop().openedUrls, QStringList { u"https://korvane.app/"_s });
        QCOMPARE(m_stores->navigation.currentTab(), u"constructor"_s);
    }

    void styledControlsAre28PixelsHigh()
    {
        // The size hints below are taken from controls created after this call, so the style sheet
        // must be active first. It is cleared at the end so the other tests run unstyled.
        qApp->setStyleSheet(applicationStyleSheet());
        auto *gear = m_layout->findChild<QToolButton *>(u"settings-gear"_s);
        QCOMPARE(gear->height(), 28);
        QPushButton button(u"Save"_s);
        QCOMPARE(button.sizeHint().height(), 28);
        QLineEdit input;
        QCOMPARE(input.sizeHint().height(), 28);
        QComboBox combo;
        combo.addItem(u"English"_s);
        QCOMPARE(combo.sizeHint().height(), 28);
        qApp->setStyleSheet(QString());
    }

    void dialogsFollowTheDarkTheme_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("confirmation") << u"message"_s;
        QTest::newRow("text prompt") << u"prompt"_s;
        QTest::newRow("save file") << u"file"_s;
    }

    // Dialogs are windows of their own; a light box under the theme's light text is unreadable.
    void dialogsFollowTheDarkTheme()
    {
        QFETCH(QString, kind);
        // The palette and style sheet are set before the dialog is built, so the dialog picks them
        // up when it is constructed.
        QApplication::setPalette(applicationPalette());
        qApp->setStyleSheet(applicationStyleSheet());
        std::unique_ptr<QDialog> dialog;
        if (kind == u"message"_s) {
            dialog = std::make_unique<QMessageBox>(QMessageBox::Warning, u"Confirm"_s,
                u"Do you really want to delete host «Local»?"_s, QMessageBox::Yes | QMessageBox::No,
                m_window.get());
        } else if (kind == u"prompt"_s) {
            auto *prompt = new QInputDialog(m_window.get());
            prompt->setLabelText(u"Template name"_s);
            dialog.reset(prompt);
        } else {
            // DontUseNativeDialog makes Qt draw the file dialog from widgets, so grab() and
            // findChildren can inspect it.
            auto *files = new QFileDialog(m_window.get(), QString(), QDir::tempPath());
            files->setOption(QFileDialog::DontUseNativeDialog);
            dialog.reset(files);
        }
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        const QImage shot = dialog->grab().toImage();
        // The pixel at (2, 2) samples the background near the corner. Lightness below 80 counts as
        // dark, and label text above 180 as light. Item views are checked only when visible,
        // because hidden ones are never drawn.
        QVERIFY(QColor(shot.pixel(2, 2)).lightness() < 80);
        const auto labels = dialog->findChildren<QLabel *>();
        QVERIFY(!labels.isEmpty());
        for (const QLabel *label : labels)
            QVERIFY2(label->palette().color(label->foregroundRole()).lightness() > 180,
                qPrintable(label->text()));
        for (const QAbstractItemView *view : dialog->findChildren<QAbstractItemView *>()) {
            if (view->isVisible())
                QVERIFY(view->palette().color(view->viewport()->backgroundRole()).lightness() < 80);
        }
        // The dialog is destroyed before the global style and palette are reset, so it does not
        // restyle while going away.
        dialog.reset();
        qApp->setStyleSheet(QString());
        QApplication::setPalette(QPalette());
    }

private:
    // The height stays at 700. QTRY_COMPARE polls because the resize reaches the layout through
    // events, not at once.
    void resizeWindow(int width)
    {
        m_window->resize(width, 700);
        QTRY_COMPARE(m_layout->width(), width);
    }

    std::unique_ptr<test::ShellTestContext> m_env;
    std::unique_ptr<AppStores> m_stores;
    std::unique_ptr<QMainWindow> m_window;
    AppLayout *m_layout = nullptr;
    int m_clusterViewsBuilt = 0;
};

QTEST_MAIN(AppLayoutTest)
#include "app_layout_test.moc"
