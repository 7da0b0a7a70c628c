#include <memory>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>

#include "connection/connection_store.h"
#include "connection/credential_store.h"
#include "constructor/catalogue_models.h"
#include "constructor/cluster_data_store.h"
#include "constructor/constructor_store.h"
#include "constructor/constructor_view.h"
#include "constructor/field_hint_list.h"
#include "constructor/filter_row.h"
#include "constructor/index_picker.h"
#include "constructor/query_filters.h"
#include "constructor/source_fields_picker.h"
#include "i18n/catalogue.h"
#include "platform/keychain_secret_store.h"
#include "platform/network_http_adapter.h"
#include "platform/sqlite_storage_adapter.h"
#include "scripted_services.h"
#include "support/tab_order.h"
#include "support/test_env.h"
#include "wait_for.h"
#include "widgets/input_with_clear.h"
#include "widgets/style_class.h"

using namespace Qt::StringLiterals;
using namespace kvn;

namespace {

// The stores as the shell wires them, and the view of the tab in a window.
struct Session
{
    explicit Session(const QString &dataDir)
        : storage(dataDir)
        , secrets(u"app.korvane.test.constructor-view"_s)
        , credentials(secrets, storage)
        , connection(http, storage, credentials)
        , clusterData(connection)
        , constructor(connection, clusterData, storage)
        , platform(u"2.2.3"_s, dialogs, desktop)
    {
        connection.setIndexCatalogueHook(&clusterData.catalogueHook());
    }

    void open()
    {
        window = std::make_unique<QWidget>();
        window->resize(1200, 900);
        view = new ConstructorView(constructor, clusterData, connection, platform, desktop, catalogue, window.get());
        view->resize(1200, 900);
        window->show();
    }

    template<typename T> T *find(const QString &name) const { return view->findChild<T *>(name); }

    NetworkHttpAdapter http;
    SqliteStorageAdapter storage;
    KeychainSecretStore secrets;
    CredentialStore credentials;
    ConnectionStore connection;
    ClusterDataStore clusterData;
    ConstructorStore constructor;
    test::ScriptedDialogService dialogs;
    test::RecordingDesktopServices desktop;
    PlatformAdapter platform;
    Catalogue catalogue;
    std::unique_ptr<QWidget> window;
    ConstructorView *view = nullptr;
};

// Presses the first cell of `table` whose pick name is `name`.
bool pressName(QTableView *table, const QString &name)
{
    const QAbstractItemModel *model = table->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            const QModelIndex index = model->index(row, column);
            if (index.data(CatalogueLinesModel::PickNameRole).toString() != name)
                continue;
            table->scrollTo(index);
            QTest::mousePress(table->viewport(), Qt::LeftButton, {}, table->visualRect(index).center());
            QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, table->visualRect(index).center());
            return true;
        }
    }
    return false;
}

// The buttons of the chips on screen (chips made anew are deleted later).
QList<QToolButton *> shownButtons(QWidget *picker, const QString &name)
{
    QList<QToolButton *> shown;
    for (QToolButton *button : picker->findChildren<QToolButton *>(name)) {
        if (button->isVisibleTo(picker))
            shown.append(button);
    }
    return shown;
}

} // namespace

class ConstructorViewTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { KVN_REQUIRE_KEYRING_SESSION(); }

    void init()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_ES_URL");
        m_url = url;
        m_dir = std::make_unique<QTemporaryDir>();
        m_session = std::make_unique<Session>(m_dir->path());
    }

    void cleanup()
    {
        // Requests still under way end first, so their coroutines finish.
        if (m_session) {
            QVERIFY(QTest::qWaitFor([this] {
                return m_session->clusterData.requestsInFlight() == 0 && !m_session->constructor.searching();
            }));
            m_session->window.reset();
            QTest::qWait(50);
        }
        m_session.reset();
        m_dir.reset();
    }

    void statusLineBeforeAndAfterConnect()
    {
        Session &s = *m_session;
        s.open();
        auto *status = s.find<QLabel>(u"status-text"_s);
        QCOMPARE(status->text(), u"Enter a cluster URL in the bar above, then click Connect."_s);
        s.connection.setHost(m_url);
        QCOMPARE(status->text(), u"Click Connect in the bar above to reach the cluster."_s);
        QVERIFY(!s.find<QWidget>(u"index-row"_s)->isVisible());

        QVERIFY(test::waitFor(s.connection.connect()));
        QTRY_VERIFY(s.clusterData.catalogLoaded() && !s.clusterData.loadingIndexes());
        QTRY_VERIFY(status->isHidden());
        QVERIFY(s.find<QWidget>(u"index-row"_s)->isVisible());
        // Right after a connect the catalogue is open, grouped by alias.
        QVERIFY(s.find<QWidget>(u"index-variants"_s)->isVisible());
        QVERIFY(hasStyleClass(s.find<QToolButton>(u"tab-group-by-alias"_s), u"active"_s));
        QVERIFY(!s.find<QWidget>(u"queryForm"_s)->isVisible());
    }

    void pickFromBothTables()
    {
        Session &s = *m_session;
        s.connection.setHost(m_url);
        QVERIFY(test::waitFor(s.connection.connect()));
        s.open();
        QTRY_VERIFY(s.find<QWidget>(u"index-variants"_s)->isVisible());

        // An alias from the alias table; the press leaves the focus in the index field.
        QLineEdit *input = s.find<QLineEdit>(u"index-input"_s);
        input->setFocus();
        QVERIFY(pressName(s.find<QTableView>(u"alias-table"_s), u"catalog"_s));
        QCOMPARE(s.constructor.query().index, u"catalog"_s);
        QCOMPARE(input->text(), u"catalog"_s);
        QTRY_VERIFY(!s.find<QWidget>(u"index-variants"_s)->isVisible());
        QVERIFY(s.find<QWidget>(u"queryForm"_s)->isVisible());

        // "no alias" is a label, not a link.
        s.constructor.clearIndex();
        QTRY_VERIFY(s.find<QWidget>(u"index-variants"_s)->isVisible());
        QVERIFY(!pressName(s.find<QTableView>(u"alias-table"_s), u"no alias"_s));

        // Typing narrows the index list; a press there picks the index.
        QTest::mouseClick(s.find<QToolButton>(u"tab-index-list"_s), Qt::LeftButton);
        QCOMPARE(s.constructor.indexesShowMode(), u"indexList"_s);
        input->setFocus();
        QTest::keyClicks(input, u"cust"_s);
        auto *list = s.find<QTableView>(u"index-table"_s);
        QTRY_COMPARE(list->model()->index(0, 0).data(CatalogueLinesModel::PickNameRole).toString(), u"customers"_s);
        // Only the table on show follows the typing; the other catches up when chosen.
        QTest::mouseClick(s.find<QToolButton>(u"tab-group-by-alias"_s), Qt::LeftButton);
        QAbstractItemModel *groups = s.find<QTableView>(u"alias-table"_s)->model();
        QTRY_COMPARE(groups->rowCount(), 1);
        QCOMPARE(groups->index(0, 1).data().toString(), u"customers"_s);
        QTest::mouseClick(s.find<QToolButton>(u"tab-index-list"_s), Qt::LeftButton);
        QVERIFY(pressName(list, u"customers"_s));
        QCOMPARE(s.constructor.query().index, u"customers"_s);

        // The clear button empties the form and opens the catalogue again.
        QTest::mouseClick(s.view->indexPicker()->indexInput()->clearButton(), Qt::LeftButton);
        QCOMPARE(s.constructor.query().index, QString());
        QVERIFY(!s.find<QWidget>(u"queryForm"_s)->isVisible());
    }

    void filterRowsWithSuggestionsAndSearch()
    {
        Session &s = *m_session;
        s.connection.setHost(m_url);
        QVERIFY(test::waitFor(s.connection.connect()));
        s.open();
        s.constructor.setIndex(u"customers"_s);
        QTRY_VERIFY(s.clusterData.loadedMappingFor() == u"customers"_s && !s.clusterData.loadingMapping());

        QTest::mouseClick(s.find<QPushButton>(u"add-filter"_s), Qt::LeftButton);
        QCOMPARE(s.constructor.query().parts.size(), 1);
        QTRY_COMPARE(s.view->filters()->rows().size(), 1);
        FilterRow *row = s.view->filters()->rows().constFirst();
        QLineEdit *field = row->fieldInput()->lineEdit();
        field->setFocus();
        QTRY_COMPARE(s.view->filters()->openSuggestions(), std::optional<int>(0));
        QTest::keyClicks(field, u"address.ci"_s);
        QTRY_VERIFY(row->suggestionList()->isVisible());
        QVERIFY(row->suggestionList()->count() >= 1);
        QVERIFY(row->suggestionList()->count() <= FilterRow::maxSuggestions);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(s.constructor.query().parts.constFirst().field, u"address.city"_s);
        QVERIFY(!row->suggestionList()->isVisible());

        // An unknown name is marked; a boolean field gets the true/false chooser.
        row->fieldInput()->clearButton()->click();
        QTest::keyClicks(field, u"no_such_field"_s);
        QVERIFY(hasStyleClass(field, u"wrong-field"_s));
        row->fieldInput()->clearButton()->click();
        QTest::keyClicks(field, u"vip"_s);
        QVERIFY(!hasStyleClass(field, u"wrong-field"_s));
        QVERIFY(row->findChild<QComboBox *>(u"filter-boolean"_s)->isVisible());
        QVERIFY(!row->findChild<QLineEdit *>(u"filter-value"_s)->isVisible());

        // Switching to range shows the bounds with gte and lte chosen.
        auto *kind = row->findChild<QComboBox *>(u"filter-type"_s);
        kind->setCurrentIndex(kind->findData(u"range"_s));
        Q_EMIT kind->activated(kind->currentIndex());
        QCOMPARE(s.constructor.query().parts.constFirst().filterType, u"range"_s);
        QVERIFY(row->findChild<QComboBox *>(u"filter-range-from"_s)->isVisible());
        QCOMPARE(row->findChild<QComboBox *>(u"filter-range-from"_s)->currentData().toString(), u"gte"_s);
        QCOMPARE(row->findChild<QComboBox *>(u"filter-range-to"_s)->currentData().toString(), u"lte"_s);

        // Removing the row, then a real search through the button.
        QTest::mouseClick(row->findChild<QToolButton *>(u"filter-remove"_s), Qt::LeftButton);
        QCOMPARE(s.constructor.query().parts.size(), 0);
        QTRY_COMPARE(s.view->filters()->rows().size(), 0);
        QTest::mouseClick(s.find<QPushButton>(u"btn-search"_s), Qt::LeftButton);
        auto *raw = s.find<QPlainTextEdit>(u"raw-response"_s);
        QTRY_VERIFY(raw->toPlainText().contains(u"\"hits\""_s));
        QVERIFY(s.constructor.resultsTotal().value_or(0) > 0);
        QVERIFY(s.find<QLabel>(u"page-count"_s)->isVisible());
    }

    void suggestionsFloatOverTheRowsBelow()
    {
        Session &s = *m_session;
        s.connection.setHost(m_url);
        QVERIFY(test::waitFor(s.connection.connect()));
        s.open();
        s.constructor.setIndex(u"customers"_s);
        QTRY_VERIFY(s.clusterData.loadedMappingFor() == u"customers"_s && !s.clusterData.loadingMapping());
        s.constructor.addFilter();
        s.constructor.addFilter();
        QTRY_COMPARE(s.view->filters()->rows().size(), 2);
        FilterRow *first = s.view->filters()->rows().at(0);
        FilterRow *second = s.view->filters()->rows().at(1);
        QWidget *toolbar = s.find<QWidget>(u"buttons-search-container"_s);
        QApplication::processEvents();
        const QPoint secondAt = second->mapTo(s.window.get(), QPoint());
        const QPoint toolbarAt = toolbar->mapTo(s.window.get(), QPoint());

        QLineEdit *field = first->fieldInput()->lineEdit();
        field->setFocus();
        QTest::keyClicks(field, u"a"_s);
        FieldHintList *list = first->suggestionList();
        QTRY_VERIFY(list->isVisible());
        QVERIFY(list->count() > 1);
        QApplication::processEvents();
        // Nothing below moved; the list lies under the field, over the second row, on top.
        QCOMPARE(second->mapTo(s.window.get(), QPoint()), secondAt);
        QCOMPARE(toolbar->mapTo(s.window.get(), QPoint()), toolbarAt);
        const QRect listRect(list->mapTo(s.window.get(), QPoint()), list->size());
        const QRect fieldRect(field->parentWidget()->mapTo(s.window.get(), QPoint()), field->parentWidget()->size());
        QVERIFY(listRect.top() >= fieldRect.bottom());
        QCOMPARE(listRect.left(), fieldRect.left());
        QVERIFY(listRect.intersects(QRect(secondAt, second->size())));
        QCOMPARE(s.window->childAt(listRect.center()), list->viewport());

        // The page moves the list with it; Escape closes the list before anything else.
        s.window->resize(1000, 900);
        QApplication::processEvents();
        QTRY_COMPARE(list->mapTo(s.window.get(), QPoint()).x(), field->parentWidget()->mapTo(s.window.get(), QPoint()).x());
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(!list->isVisible());
        QCOMPARE(s.view->filters()->openSuggestions(), std::nullopt);

        // A click on a suggestion picks it; the focus stays in the field.
        QTest::keyClicks(field, u"ddress.c"_s);
        QTRY_VERIFY(list->isVisible());
        const QString name = list->nameAt(0);
        QVERIFY(!name.isEmpty());
        const QPoint at = list->visualRect(list->model()->index(0, 0)).center();
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(s.constructor.query().parts.constFirst().field, name);
        QVERIFY(!list->isVisible());
        QCOMPARE(QApplication::focusWidget(), field);
        QCOMPARE(second->mapTo(s.window.get(), QPoint()), secondAt);
    }

    void ctrlEnterSearchesFromAnywhere()
    {
        Session &s = *m_session;
        s.connection.setHost(m_url);
        QVERIFY(test::waitFor(s.connection.connect()));
        s.open();
        s.constructor.setIndex(u"customers"_s);
        QTRY_VERIFY(s.clusterData.loadedMappingFor() == u"customers"_s && !s.clusterData.loadingMapping());
        s.constructor.addFilter();
        QTRY_COMPARE(s.view->filters()->rows().size(), 1);
        FilterRow *row = s.view->filters()->rows().constFirst();
        QLineEdit *field = row->fieldInput()->lineEdit();
        field->setFocus();
        QTest::keyClicks(field, u"addr"_s);
        QTRY_VERIFY(row->suggestionList()->isVisible());
        QSignalSpy searches(&s.constructor, &ConstructorStore::searchingChanged);

        // With suggestions open: a search with the text as typed, no suggestion taken.
        QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY(!searches.isEmpty() && !s.constructor.searching());
        QCOMPARE(s.constructor.query().parts.constFirst().field, u"addr"_s);

        // From the size field too.
        const qsizetype before = searches.size();
        QLineEdit *size = s.find<QSpinBox>(u"size-input"_s)->findChild<QLineEdit *>();
        size->setFocus();
        QTest::keyClick(size, Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY(searches.size() > before && !s.constructor.searching());
    }

    void clearFiltersAsksFirst()
    {
        Session &s = *m_session;
        s.connection.setHost(m_url);
        QVERIFY(test::waitFor(s.connection.connect()));
        s.open();
        s.constructor.setIndex(u"customers"_s);
        auto *clear = s.find<QPushButton>(u"clear-filters"_s);
        // Nothing to clear: nothing asked.
        QTest::mouseClick(clear, Qt::LeftButton);
        QVERIFY(s.dialogs.messages.isEmpty());
        s.constructor.addFilter();
        s.dialogs.confirmAnswer = false;
        QTest::mouseClick(clear, Qt::LeftButton);
        QTRY_COMPARE(s.dialogs.messages, QStringList { u"Clear all filters?"_s });
        QCOMPARE(s.constructor.query().parts.size(), 1);
        s.dialogs.confirmAnswer = true;
        QTest::mouseClick(clear, Qt::LeftButton);
        QTRY_COMPARE(s.constructor.query().parts.size(), 0);
    }

    void sourceFieldChips()
    {
        Session &s = *m_session;
        s.connection.setHost(m_url);
        QVERIFY(test::waitFor(s.connection.connect()));
        s.open();
        s.constructor.setIndex(u"customers"_s);
        QTRY_VERIFY(s.clusterData.loadedMappingFor() == u"customers"_s && !s.clusterData.loadingMapping());
        SourceFieldsPicker *picker = s.view->sourceFields();
        QLineEdit *input = picker->input()->lineEdit();

        auto *all = s.find<QToolButton>(u"source-all"_s);
        QVERIFY(all->isVisible());
        QTest::mouseClick(all, Qt::LeftButton);
        QVERIFY(picker->isEditing());
        QVERIFY(input->isVisible());
        QVERIFY(picker->suggestionList()->isVisible());

        // Enter picks the highlighted suggestion and stays open for the next name.
        QTest::keyClicks(input, u"address.c"_s);
        QCOMPARE(picker->suggestions().constFirst().name, u"address.city"_s);
        QTest::keyClick(input, Qt::Key_Return);
        QCOMPARE(s.constructor.query().sourceFields, QStringList { u"address.city"_s });
        QVERIFY(picker->isEditing());
        QCOMPARE(input->text(), QString());
        // A chosen name is not suggested again.
        QTest::keyClicks(input, u"address.c"_s);
        QVERIFY(picker->suggestions().isEmpty());
        picker->input()->clearButton()->click();

        // An unknown name is marked while typed, and added as typed.
        QTest::keyClicks(input, u"no_such_field"_s);
        QVERIFY(hasStyleClass(input, u"wrong-field"_s));
        QTest::keyClick(input, Qt::Key_Return);
        QCOMPARE(s.constructor.query().sourceFields, (QStringList { u"address.city"_s, u"no_such_field"_s }));

        // Escape closes; a chip opens the input in its place.
        QTest::keyClick(input, Qt::Key_Escape);
        QVERIFY(!picker->isEditing());
        QVERIFY(s.find<QToolButton>(u"source-add"_s)->isVisible());
        QList<QToolButton *> names = shownButtons(picker, u"source-chip__name"_s);
        QCOMPARE(names.size(), 2);
        QTest::mouseClick(names.at(1), Qt::LeftButton);
        QCOMPARE(picker->editedPosition(), std::optional<int>(1));
        QCOMPARE(input->text(), u"no_such_field"_s);
        // The unchanged name of the edited chip is not marked.
        QVERIFY(!hasStyleClass(input, u"wrong-field"_s));

        // A press on another chip's name closes the input and opens that chip.
        QTest::mouseClick(names.at(0), Qt::LeftButton);
        QCOMPARE(picker->editedPosition(), std::optional<int>(0));
        QCOMPARE(input->text(), u"address.city"_s);
        input->selectAll();
        QTest::keyClicks(input, u"age"_s);
        QTest::keyClick(input, Qt::Key_Escape);
        QCOMPARE(s.constructor.query().sourceFields.constFirst(), u"address.city"_s);

        // ×, then Clear after asking.
        QList<QToolButton *> removes = shownButtons(picker, u"source-chip__remove"_s);
        QTest::mouseClick(removes.at(1), Qt::LeftButton);
        QCOMPARE(s.constructor.query().sourceFields, QStringList { u"address.city"_s });
        s.dialogs.confirmAnswer = true;
        QTest::mouseClick(s.find<QToolButton>(u"source-clear"_s), Qt::LeftButton);
        QTRY_VERIFY(s.constructor.query().sourceFields.isEmpty());
        QCOMPARE(s.dialogs.messages.constLast(), u"Clear selected fields?"_s);
        QTRY_VERIFY(all->isVisible());
    }

    void sourceSuggestionsFollowTheScrolledPage()
    {
        Session &s = *m_session;
        s.connection.setHost(m_url);
        QVERIFY(test::waitFor(s.connection.connect()));
        s.open();
        s.view->resize(1000, 400);
        s.constructor.setIndex(u"customers"_s);
        QTRY_VERIFY(s.clusterData.loadedMappingFor() == u"customers"_s && !s.clusterData.loadingMapping());
        // An answer below the form makes the tab taller than its window.
        test::waitFor(s.constructor.search());
        SourceFieldsPicker *picker = s.view->sourceFields();
        QTest::mouseClick(s.find<QToolButton>(u"source-all"_s), Qt::LeftButton);
        QLineEdit *input = picker->input()->lineEdit();
        QTest::keyClicks(input, u"a"_s);
        FieldHintList *list = picker->suggestionList();
        QTRY_VERIFY(list->isVisible());
        QWidget *field = picker->input();
        const auto listUnderField = [&] {
            const QPoint fieldAt = field->mapTo(s.window.get(), QPoint(0, field->height()));
            const QPoint listAt = list->mapTo(s.window.get(), QPoint());
            return listAt.x() == fieldAt.x() && listAt.y() >= fieldAt.y() && listAt.y() <= fieldAt.y() + 4;
        };
        QTRY_VERIFY(listUnderField());

        // The page scrolls: the list moves with its input and stays over the page.
        auto *scroll = s.find<QScrollArea>(u"constructor-scroll"_s);
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 40);
        const QPoint fieldBefore = field->mapTo(s.window.get(), QPoint());
        scroll->verticalScrollBar()->setValue(40);
        QApplication::processEvents();
        QCOMPARE(field->mapTo(s.window.get(), QPoint()), fieldBefore - QPoint(0, 40));
        QVERIFY(listUnderField());
        QVERIFY(scroll->widget()->isAncestorOf(list));
        QCOMPARE(s.window->childAt(list->mapTo(s.window.get(), QPoint(list->width() / 2, 30))), list->viewport());

        // A narrower tab moves the input; the list follows, and still picks with the keyboard.
        s.view->resize(760, 400);
        QTRY_VERIFY(listUnderField());
        QTest::keyClick(input, Qt::Key_Down);
        const QString second = list->nameAt(1);
        QTest::keyClick(input, Qt::Key_Return);
        QCOMPARE(s.constructor.query().sourceFields, QStringList { second });
        QTest::keyClick(input, Qt::Key_Escape);
        QVERIFY(!list->isVisible());
    }

    void previewCopyMark()
    {
        Session &s = *m_session;
        s.connection.setHost(m_url);
        QVERIFY(test::waitFor(s.connection.connect()));
        s.open();
        s.constructor.setIndex(u"customers"_s);
        auto *toggle = s.find<QPushButton>(u"preview-toggle"_s);
        QCOMPARE(toggle->text(), u"Show query"_s);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(toggle->text(), u"Hide query"_s);
        auto *preview = s.find<QTextEdit>(u"query-preview"_s);
        QVERIFY(preview->isVisible());
        QCOMPARE(preview->toPlainText(), s.constructor.queryPreviewCurl());
        // A long unbroken value wraps inside the preview instead of widening the tab.
        s.constructor.addFilter();
        FilterPart part = s.constructor.query().parts.constFirst();
        part.value = QString(600, u'x');
        s.constructor.setPart(0, part);
        QTRY_VERIFY(preview->toPlainText().contains(QString(600, u'x')));
        QTRY_VERIFY(s.view->scrollArea()->widget()->minimumSizeHint().width() < 1200);
        QVERIFY(preview->height() > 4 * preview->fontMetrics().lineSpacing());
        auto *copy = s.find<QPushButton>(u"preview-copy"_s);
        QCOMPARE(copy->text(), u"Copy"_s);
        QTest::mouseClick(copy, Qt::LeftButton);
        QCOMPARE(s.desktop.clipboard, QStringList { s.constructor.queryPreviewCurl() });
        QCOMPARE(copy->text(), u"Copied"_s);
        QTRY_COMPARE_WITH_TIMEOUT(copy->text(), u"Copy"_s, 4000);
    }

    // The form is built when an index is first chosen; Tab still follows the widget tree
    // (index field, `_source` chooser, filters, toolbar, preview, results), as if it had been
    // built with the view.
    void tabFollowsTheFormBuiltLater()
    {
        Session &s = *m_session;
        s.connection.setHost(m_url);
        QVERIFY(test::waitFor(s.connection.connect()));
        s.open();
        QVERIFY(!s.view->filters());
        s.constructor.setIndex(u"customers"_s);
        QVERIFY(s.view->filters());
        s.constructor.setShowQueryPreview(true);
        QTRY_VERIFY(s.find<QWidget>(u"query-preview"_s)->isVisible());
        // Filter rows come later still, one by one; each takes its place in the order.
        s.constructor.addFilter();
        s.constructor.addFilter();
        QTRY_COMPARE(s.view->filters()->findChildren<FilterRow *>().size(), 2);
        // And the chips of chosen fields, ahead of the chooser's input as the row shows them.
        s.constructor.addSourceField(u"name"_s);
        s.constructor.addSourceField(u"email"_s);
        QTRY_COMPARE(s.view->sourceFields()->findChildren<QToolButton *>(u"source-chip__remove"_s).size(), 2);
        const QStringList tree = test::treeTabOrder(s.window.get());
        // The inputs whose suggestions float beside them stay Tab stops.
        QVERIFY2(tree.count(u"filter-field"_s) == 2, qPrintable(tree.join(u", "_s)));
        QVERIFY(s.find<QLineEdit>(u"source-field-input"_s)->focusPolicy() & Qt::TabFocus);
        QCOMPARE(tree.mid(tree.indexOf(u"source-chip__name"_s), 5),
            (QStringList { u"source-chip__name"_s, u"source-chip__remove"_s, u"source-chip__name"_s,
                u"source-chip__remove"_s, u"source-add"_s }));
        for (const QString &name : { u"index-input"_s, u"add-filter"_s, u"size-input"_s, u"btn-search"_s })
            QVERIFY2(tree.contains(name), qPrintable(tree.join(u", "_s)));
        QCOMPARE(test::tabOrderFrom(s.window.get(), u"index-input"_s), tree.mid(tree.indexOf(u"index-input"_s)));
    }

    void scrollToTopButton()
    {
        Session &s = *m_session;
        s.connection.setHost(m_url);
        QVERIFY(test::waitFor(s.connection.connect()));
        s.open();
        s.window->resize(1000, 500);
        s.constructor.setIndex(u"customers"_s);
        s.constructor.setShowQueryPreview(true);
        test::waitFor(s.constructor.search());
        QScrollBar *bar = s.view->scrollArea()->verticalScrollBar();
        // The answer is at least as tall as the tab, so the form scrolls away above it.
        QTRY_VERIFY(bar->maximum() >= 150);
        QVERIFY(!s.view->scrollButtonShown());
        bar->setValue(ConstructorView::scrollButtonThreshold - 1);
        QVERIFY(!s.view->scrollButtonShown());
        // Made when first shown.
        bar->setValue(ConstructorView::scrollButtonThreshold);
        auto *button = s.find<QToolButton>(u"scroll-top-btn"_s);
        QVERIFY(button && button->isVisible());
        QCOMPARE(button->toolTip(), u"Scroll to top"_s);
        // At the lower right corner of the tab, 16 px from the right and 24 px from the bottom.
        const QRect place(button->mapTo(s.view, QPoint(0, 0)), button->size());
        QCOMPARE(s.view->width() - place.right() - 1, 16);
        QCOMPARE(s.view->height() - place.bottom() - 1, 24);
        // A blank host hides it; the button scrolls back to the top.
        s.connection.setHost(u"  "_s);
        QVERIFY(!button->isVisible());
        s.connection.setHost(m_url);
        QVERIFY(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(bar->value(), 0);
        QVERIFY(!button->isVisible());
    }

    void hidingThePreviewKeepsWhatFollowsInPlace()
    {
        Session &s = *m_session;
        s.connection.setHost(m_url);
        QVERIFY(test::waitFor(s.connection.connect()));
        s.open();
        s.window->resize(1000, 500);
        s.constructor.setIndex(u"customers"_s);
        test::waitFor(s.constructor.search());
        auto *toggle = s.find<QPushButton>(u"preview-toggle"_s);
        QTest::mouseClick(toggle, Qt::LeftButton);
        auto *preview = s.find<QTextEdit>(u"query-preview"_s);
        QScrollBar *bar = s.view->scrollArea()->verticalScrollBar();
        QTRY_VERIFY(preview->height() > 60); // laid out: the command takes several lines
        QTRY_VERIFY(bar->maximum() > preview->height() + 60);
        QWidget *results = s.find<QWidget>(u"search-results"_s);

        // Scrolled past the preview: the results stay where they were on screen.
        bar->setValue(preview->height() + 40);
        QCOMPARE(bar->value(), preview->height() + 40);
        const QPoint before = results->mapTo(s.view, QPoint(0, 0));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(!preview->isVisible());
        QTRY_COMPARE(results->mapTo(s.view, QPoint(0, 0)), before);
        QCOMPARE(bar->value(), 40 - 12); // the preview and the spacing after it are given back

        // Near the top it never scrolls above the top.
        QTest::mouseClick(toggle, Qt::LeftButton);
        QTRY_VERIFY(preview->isVisible());
        bar->setValue(10);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(bar->value(), 0);
    }

    void filterRowsWrapInANarrowWindow()
    {
        Session &s = *m_session;
        s.connection.setHost(m_url);
        QVERIFY(test::waitFor(s.connection.connect()));
        s.open();
        s.constructor.setIndex(u"customers"_s);
        s.constructor.addFilter();
        QTRY_COMPARE(s.view->filters()->rows().size(), 1);
        FilterRow *row = s.view->filters()->rows().constFirst();
        QVERIFY(!row->isWrapped());
        QVERIFY(row->fieldInput()->width() < row->width() / 2);
        // The names of `count` Tab stops from `start` on.
        const auto tabsFrom = [&s](QWidget *start, int count) {
            start->setFocus(Qt::TabFocusReason);
            QStringList names { test::focusName(s.window->focusWidget()) };
            while (names.size() < count) {
                QTest::keyClick(s.window->focusWidget(), Qt::Key_Tab);
                names.append(test::focusName(s.window->focusWidget()));
            }
            return names;
        };

        // Below 640 px: a bordered block whose field and value take the row's whole width.
        s.window->resize(600, 700);
        QTRY_VERIFY(row->isWrapped());
        QVERIFY(hasStyleClass(row, u"wrapped"_s));
        QApplication::processEvents();
        QTRY_COMPARE(row->fieldInput()->width(), row->contentsRect().width() - 16);
        InputWithClear *valueInput = nullptr;
        for (InputWithClear *input : row->findChildren<InputWithClear *>()) {
            if (input->lineEdit()->objectName() == u"filter-value"_s)
                valueInput = input;
        }
        QVERIFY(valueInput && valueInput->isVisible());
        QCOMPARE(valueInput->width(), row->fieldInput()->width());
        // Tab goes as the block reads: the choosers on top, then the field and the value.
        QCOMPARE(tabsFrom(row->findChild<QWidget *>(u"filter-clause"_s), 5),
            (QStringList { u"filter-clause"_s, u"filter-type"_s, u"filter-remove"_s, u"filter-field"_s,
                u"filter-value"_s }));
        // A row added while narrow is wrapped from the start; widening puts both back on one line.
        s.constructor.addFilter();
        QTRY_COMPARE(s.view->filters()->rows().size(), 2);
        QVERIFY(s.view->filters()->rows().at(1)->isWrapped());
        s.window->resize(1000, 700);
        QTRY_VERIFY(!row->isWrapped());
        QVERIFY(!s.view->filters()->rows().at(1)->isWrapped());
        // On one line again, Tab follows the line.
        QCOMPARE(tabsFrom(row->fieldInput()->lineEdit(), 5),
            (QStringList { u"filter-field"_s, u"filter-clause"_s, u"filter-type"_s, u"filter-value"_s,
                u"filter-remove"_s }));

        // Above the breakpoint a row that needs more than the page's width wraps too, so the page
        // never scrolls sideways.
        FilterPart range = s.constructor.query().parts.at(0);
        range.filterType = u"range"_s;
        s.constructor.setPart(0, range);
        QTRY_VERIFY(!row->isWrapped());
        s.window->resize(700, 700);
        s.view->resize(700, 700);
        QTRY_VERIFY(row->isWrapped());
        QTRY_COMPARE(s.view->scrollArea()->horizontalScrollBar()->maximum(), 0);
        s.window->resize(1000, 700);
        s.view->resize(1000, 700);
        QTRY_VERIFY(!row->isWrapped());
    }

    void toolbarTakesTwoLinesWhereOneIsTooLong()
    {
        Session &s = *m_session;
        s.catalogue.setLanguage(u"de"_s);
        s.connection.setHost(m_url);
        QVERIFY(test::waitFor(s.connection.connect()));
        s.open();
        s.constructor.setIndex(u"customers"_s);
        QWidget *size = s.find<QWidget>(u"size-input"_s);
        QWidget *search = s.find<QWidget>(u"btn-search"_s);
        QVERIFY(size && search);
        const auto sameLine = [&] {
            return search->mapTo(s.view, QPoint()).y() == size->mapTo(s.view, QPoint()).y();
        };
        QTRY_VERIFY(sameLine());

        // Above the breakpoint, but the German line does not fit the tab: two lines, no sideways
        // scrolling.
        s.window->resize(700, 700);
        s.view->resize(540, 700);
        QTRY_VERIFY(!sameLine());
        QTRY_COMPARE(s.view->scrollArea()->horizontalScrollBar()->maximum(), 0);
        // Shorter texts fit again.
        s.catalogue.setLanguage(u"en"_s);
        QTRY_VERIFY(sameLine());
        s.window->resize(1200, 900);
        s.view->resize(1200, 900);
        QTRY_VERIFY(sameLine());
    }

private:
    QString m_url;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Session> m_session;
};

QTEST_MAIN(ConstructorViewTest)
#include "constructor_view_test.moc"
