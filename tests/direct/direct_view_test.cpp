/*
 * Qt Test checks for the direct-query editor. The DirectHighlighter is tested on bare
 * QTextDocuments by reading back the format ranges its layout holds. The DirectQueryView is tested
 * shown on screen over a Session of stores in a temporary folder. init makes a fresh folder and
 * Session before each test, createView builds and shows the view over that session, and cleanup
 * tears down view, session and folder in that order. A scripted service answers the dialogs; tests
 * preset its answers and inspect its recorded messages, so no prompt blocks a run.
 */
#include <memory>

#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

#include "connection/connection_store.h"
#include "connection/credential_store.h"
#include "constructor/cluster_data_store.h"
#include "direct/direct_highlighter.h"
#include "direct/direct_insert_menu.h"
#include "direct/direct_query_store.h"
#include "direct/direct_query_view.h"
#include "direct/direct_variable_field.h"
#include "i18n/catalogue.h"
#include "platform/keychain_secret_store.h"
#include "platform/network_http_adapter.h"
#include "platform/sqlite_storage_adapter.h"
#include "platform/storage_keys.h"
#include "scripted_services.h"
#include "support/test_env.h"
#include "wait_for.h"

using namespace Qt::StringLiterals;
using namespace kvn;

namespace {

// Outcomes shownAt can tell apart: a bracket mark is reported as Bracket whatever the foreground,
// and any colour it does not recognise falls back to Plain.
enum class Shown { Plain, Known, Unknown, Bracket };

// What the highlighter gave the character at `position` of the document.
Shown shownAt(QTextDocument &document, int position)
{
    const QTextBlock block = document.findBlock(position);
    const int offset = position - block.position();
    QTextCharFormat format;
    // Every range covering the offset is visited and the last one wins, so a later range overrides
    // an earlier one for the same character.
    for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
        if (offset >= range.start && offset < range.start + range.length)
            format = range.format;
    }
    // The background is checked first because a bracket mark is recognised by its background
    // colour alone; a character that is both a placeholder and a marked bracket reports Bracket.
    if (format.background().style() != Qt::NoBrush
        && format.background().color() == DirectHighlighter::bracketFormat().background().color())
        return Shown::Bracket;
    // No foreground brush means the highlighter set no colour here.
    if (format.foreground().style() == Qt::NoBrush)
        return Shown::Plain;
    if (format.foreground().color() == DirectHighlighter::knownFormat().foreground().color())
        return Shown::Known;
    if (format.foreground().color() == DirectHighlighter::unknownFormat().foreground().color())
        return Shown::Unknown;
    // A colour matching neither placeholder format counts as plain text.
    return Shown::Plain;
}

// Unlike shownAt, any covering range with a wave underline counts, not just the last one; this is
// how the JSON error mark is detected.
bool underlinedAt(QTextDocument &document, int position)
{
    const QTextBlock block = document.findBlock(position);
    const int offset = position - block.position();
    for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
        if (offset >= range.start && offset < range.start + range.length
            && range.format.underlineStyle() == QTextCharFormat::WaveUnderline)
            return true;
    }
    return false;
}

// The stores of one run over a temporary data folder; nothing here reaches a cluster.
struct Session
{
    // Members are built in their declaration order below, not in this list's order. Each store is
    // declared after the objects it is given: credentials after secrets and storage, connection
    // after http, direct after dialogs and clusterData. Reordering the fields would pass an
    // unbuilt object.
    explicit Session(const QString &dataDir)
        : storage(dataDir)
        , secrets(u"app.korvane.test.direct-view"_s)
        , credentials(secrets, storage)
        , connection(http, storage, credentials)
        , clusterData(connection)
        , direct(connection, clusterData, storage, dialogs)
    { }

    // Tests preset promptAnswer and confirmAnswer here and read back, from messages, the texts it
    // was asked to show.
    test::ScriptedDialogService dialogs;
    test::RecordingDesktopServices desktop;
    NetworkHttpAdapter http;
    SqliteStorageAdapter storage;
    KeychainSecretStore secrets;
    CredentialStore credentials;
    ConnectionStore connection;
    ClusterDataStore clusterData;
    DirectQueryStore direct;
    // A test that needs other texts sets the language on this before createView.
    Catalogue catalogue;
};

// Collects the texts of the menu's item buttons, found by object name, in the order findChildren
// returns them; insertMenu compares that order against the order in which the variables were
// added.
QStringList menuItems(DirectInsertMenu *menu)
{
    QStringList items;
    for (QPushButton *button : menu->findChildren<QPushButton *>(u"direct-insert-menu-item"_s))
        items.append(button->text());
    return items;
}

} // namespace

Q_DECLARE_METATYPE(Shown)

class DirectViewTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before all tests; every Session builds a KeychainSecretStore, so the keyring
    // requirement is checked here for the whole suite.
    void initTestCase() { KVN_REQUIRE_KEYRING_SESSION(); }

    void init()
    {
        // A fresh temporary folder per test keeps stored templates and variables from one test out
        // of the next; if the folder cannot be made, QVERIFY fails the test.
        QVERIFY(m_dir.emplace().isValid());
        m_session = std::make_unique<Session>(m_dir->path());
    }
    void cleanup()
    {
        // Torn down in reverse order of building: the view was created over the session's stores,
        // and the session's SQLite storage lives inside the folder.
        m_view.reset();
        m_session.reset();
        m_dir.reset();
    }

    void placeholderColours()
    {
        // Offsets in this text: 0 and 6 are the angle brackets of <index>, 7 is the slash, 16 and
        // 20 bound <idx>, and 23 is the blank just after the '<' of "< index >". The checks expect
        // the brackets coloured with their name and that blank left plain.
        QTextDocument document(u"<index>/_search <idx> < index >"_s);
        DirectHighlighter highlighter(&document, false);
        highlighter.setKnownVariables({ u"index"_s });
        highlighter.rehighlight();
        QCOMPARE(shownAt(document, 0), Shown::Known);
        QCOMPARE(shownAt(document, 6), Shown::Known);
        QCOMPARE(shownAt(document, 7), Shown::Plain);
        QCOMPARE(shownAt(document, 16), Shown::Unknown);
        QCOMPARE(shownAt(document, 20), Shown::Unknown);
        QCOMPARE(shownAt(document, 23), Shown::Plain);
        // A variable named later turns the red placeholder known.
        highlighter.setKnownVariables({ u"index"_s, u"idx"_s });
        // No rehighlight call comes between, so setting the known names alone recolours the
        // document: 16, the '<' of <idx>, now shows as known.
        QCOMPARE(shownAt(document, 16), Shown::Known);
    }

    void bracketPairAtCaret_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QList<int>>("marked");

        // Offsets in body: 0 '{', 7 '[', 12 ']', 14 '}'. In these rows a bracket directly after
        // the caret is matched (caret 12, and caret 0 in the next text), as is an opening brace
        // directly before it (caret 1). A closing bracket directly before the caret (caret 13)
        // marks nothing.
        const QString body = u"{ \"a\": [1, 2] }"_s;
        QTest::newRow("after the opening brace") << body << 1 << QList<int> { 0, 14 };
        QTest::newRow("after the closing bracket") << body << 13 << QList<int> {};
        QTest::newRow("before the closing bracket") << body << 12 << QList<int> { 7, 12 };
        // The closing brace sits at offset 21, four lines down, so the pair is matched across text
        // blocks.
        QTest::newRow("across lines") << u"{\n  \"a\": [\n    1\n  ]\n}"_s << 0 << QList<int> { 0, 21 };
        // Caret 12 is just before the '{' inside the string value; a brace within a JSON string is
        // not paired.
        QTest::newRow("brace in a string") << u"{\"note\": \"a { b\"}"_s << 12 << QList<int> {};
    }

    void bracketPairAtCaret()
    {
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(QList<int>, marked);
        QTextDocument document(text);
        DirectHighlighter highlighter(&document, true);
        highlighter.setCaret(caret);
        // Every character is checked, so a mark anywhere besides the expected pair fails too; an
        // empty list means nothing may be marked.
        for (int i = 0; i < text.size(); ++i)
            QCOMPARE(shownAt(document, i) == Shown::Bracket, marked.contains(i));
        // Moving the caret away clears the marks again.
        highlighter.setCaret(std::nullopt);
        for (int i = 0; i < text.size(); ++i)
            QVERIFY(shownAt(document, i) != Shown::Bracket);
    }

    void jsonErrorUnderlined()
    {
        QTextDocument document(u"{\n  \"a\": ,\n  \"b\": <n>\n}"_s);
        DirectHighlighter highlighter(&document, true);
        highlighter.setKnownVariables({ u"n"_s });
        highlighter.setErrorAt(std::pair { 2, 8 });
        const int line2 = document.findBlockByNumber(1).position();
        QVERIFY(!underlinedAt(document, line2 + 6));
        QVERIFY(underlinedAt(document, line2 + 7));
        // Offset 7 of the third line is the '<' of <n>; the error mark leaves placeholder
        // colouring in place.
        QCOMPARE(shownAt(document, document.findBlockByNumber(2).position() + 7), Shown::Known);
        highlighter.setErrorAt(std::nullopt);
        QVERIFY(!underlinedAt(document, line2 + 7));
    }

    void viewShowsTheStoreAndItsErrors()
    {
        createView();
        DirectQueryStore &store = m_session->direct;
        store.applyTemplate(store.defaultTemplates().at(0));
        QCOMPARE(m_view->urlField()->toPlainText(), u"<index>/_search"_s);
        QVERIFY(!m_view->findChild<QWidget *>(u"direct-editor"_s)->isVisible()); // "hide"
        // The editor's visibility follows the store's editor tab; the view itself is not touched.
        store.setEditorTab(u"editor"_s);
        QVERIFY(m_view->findChild<QWidget *>(u"direct-editor"_s)->isVisible());
        // The '<' of <index> shows as known, so once the template is applied, index is among the
        // names the url highlighter knows.
        QCOMPARE(shownAt(*m_view->urlField()->document(), 0), Shown::Known);

        // Typing into the body reaches the store; a broken body shows its line once typing pauses.
        m_view->bodyField()->selectAll();
        QTest::keyClicks(m_view->bodyField(), u"{\"a\": }"_s);
        // Compared at once, without QTRY, so each keystroke reaches the store synchronously.
        QCOMPARE(store.query().direct_query, u"{\"a\": }"_s);
        auto *error = m_view->findChild<QLabel *>(u"direct-body-error"_s);
        // QTRY_VERIFY keeps the event loop running while it polls, which lets the typing pause
        // elapse before the check.
        QTRY_VERIFY(error->isVisible());
        QVERIFY(error->text().startsWith(u"Invalid JSON in request body: "_s));

        // Ctrl+Enter from the body sends; without a connection the answer is the error.
        QTest::keyClick(m_view->bodyField(), Qt::Key_Return, Qt::ControlModifier);
        auto *responseError = m_view->findChild<QLabel *>(u"direct-response-error"_s);
        QTRY_COMPARE(responseError->text(), u"Not connected"_s);
        QVERIFY(responseError->isVisible());
    }

    void insertMenu()
    {
        createView();
        DirectQueryStore &store = m_session->direct;
        store.setEditorTab(u"editor"_s);
        store.setUrl(u"_doc/x"_s);
        DirectVariableField *url = m_view->urlField();
        DirectInsertMenu *menu = m_view->insertMenu();

        // A right click opens the menu; with no variables it says so.
        QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(5, 5), url->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(url->viewport(), &rightClick);
        QTRY_VERIFY(menu->isVisible());
        QVERIFY(menuItems(menu).isEmpty());
        QVERIFY(menu->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly)); // title
        // Hidden so that the next opening shows as a change in visibility.
        menu->hide();

        // With "_doc" selected, choosing id replaces it, adds the variable and puts the caret after.
        store.addVariable();
        store.setVariableName(0, u"id"_s);
        store.addVariable();
        store.setVariableName(1, u"a b"_s);
        // Selects offsets 0 to 4 of "_doc/x", the "_doc" part.
        QTextCursor cursor = url->textCursor();
        cursor.setPosition(0);
        cursor.setPosition(4, QTextCursor::KeepAnchor);
        url->setTextCursor(cursor);
        QTest::mouseClick(url->viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
        QTRY_VERIFY(menu->isVisible());
        // Items show the names wrapped in angle brackets, in the order the variables were added.
        QCOMPARE(menuItems(menu), (QStringList { u"<id>"_s, u"<a b>"_s }));
        // A name with a blank is listed but inserts nothing.
        menu->findChildren<QPushButton *>(u"direct-insert-menu-item"_s).at(1)->click();
        QCOMPARE(store.query().direct_url, u"_doc/x"_s);
        menu->findChildren<QPushButton *>(u"direct-insert-menu-item"_s).at(0)->click();
        // Replacing the selected "_doc" with "<id>" gives "<id>/x"; caret 4 is just after the four
        // inserted characters.
        QCOMPARE(store.query().direct_url, u"<id>/x"_s);
        QCOMPARE(url->toPlainText(), u"<id>/x"_s);
        QCOMPARE(url->textCursor().position(), 4);
        QVERIFY(!menu->isVisible());

        // "+ New variable…": an invalid name is refused and the menu comes back; a valid one is
        // inserted into the body and added as a variable.
        m_view->bodyField()->setFocus();
        // The target field is chosen by the string "body".
        m_view->openInsertMenu(u"body"_s, QPoint(20, 20));
        m_session->dialogs.promptAnswer = u"two words"_s;
        menu->findChild<QPushButton *>(u"direct-insert-menu-new"_s)->click();
        QTRY_VERIFY(menu->isVisible());
        // The refusal is shown through the dialog service and the menu comes back so another name
        // can be tried.
        QCOMPARE(m_session->dialogs.messages.constLast(), u"Use letters, digits, or underscore"_s);
        // Surrounding blanks are trimmed: the variable is "size", and "<size>" fills the empty
        // body, leaving the caret at 6, its length.
        m_session->dialogs.promptAnswer = u" size "_s;
        menu->findChild<QPushButton *>(u"direct-insert-menu-new"_s)->click();
        QTRY_COMPARE(store.query().direct_query, u"<size>"_s);
        QVERIFY(store.hasVariableName(u"size"_s));
        QCOMPARE(m_view->bodyField()->textCursor().position(), 6);
        QVERIFY(!menu->isVisible());
        // Cancelling the prompt closes the menu and inserts nothing.
        m_view->openInsertMenu(u"body"_s, QPoint(20, 20));
        // Clearing the preset answer makes the scripted prompt cancel.
        m_session->dialogs.promptAnswer.reset();
        menu->findChild<QPushButton *>(u"direct-insert-menu-new"_s)->click();
        // A cancel changes nothing observable, so a short fixed wait gives the cancelled path time
        // to run before the checks.
        QTest::qWait(50);
        QVERIFY(!menu->isVisible());
        QCOMPARE(store.query().direct_query, u"<size>"_s);
    }

    void templateSaveAndDeleteButtons()
    {
        createView();
        Session &s = *m_session;
        DirectQueryStore &store = s.direct;
        store.setMethod(u"GET"_s);
        store.setUrl(u"_cat/indices"_s);
        auto *row = m_view->findChild<QWidget *>(u"direct-template-row"_s);
        auto *saveCurrent = m_view->findChild<QPushButton *>(u"direct-template-save-current"_s);
        auto *form = m_view->findChild<QWidget *>(u"direct-template-form"_s);
        auto *name = m_view->findChild<QLineEdit *>(u"direct-template-name-input"_s);
        auto *formSave = m_view->findChild<QPushButton *>(u"direct-template-form-save"_s);
        auto *save = m_view->findChild<QPushButton *>(u"direct-template-save"_s);
        auto *remove = m_view->findChild<QPushButton *>(u"direct-template-delete"_s);
        // With no user template active, the row holding save and delete is hidden.
        QVERIFY(!row->isVisible());

        // A blank name is refused and the form stays open; Enter saves a new template.
        QTest::mouseClick(saveCurrent, Qt::LeftButton);
        // The link opens the form and hides itself; with no template active, the name starts
        // empty.
        QVERIFY(form->isVisible());
        QVERIFY(!saveCurrent->isVisible());
        QCOMPARE(name->text(), QString());
        QTest::mouseClick(formSave, Qt::LeftButton);
        QTRY_COMPARE(s.dialogs.messages, QStringList { u"Please add template name"_s });
        QVERIFY(form->isVisible());
        QTest::keyClicks(name, u" Indices "_s);
        // The name is trimmed before saving, so " Indices " is stored as "Indices".
        QTest::keyClick(name, Qt::Key_Return);
        QTRY_VERIFY(!form->isVisible());
        QCOMPARE(store.userTemplates().size(), 1);
        // Kept to show that the later saves overwrite this template instead of adding one.
        const qint64 id = store.userTemplates().constFirst().id;
        QCOMPARE(store.activeTemplate()->name, u"Indices"_s);

        // The user template's row: a save and a delete symbol (no text), save only with changes.
        QVERIFY(row->isVisible());
        QVERIFY(save->isVisible() && remove->isVisible());
        QVERIFY(!save->icon().isNull() && save->text().isEmpty());
        QVERIFY(!remove->icon().isNull() && remove->text().isEmpty());
        QCOMPARE(save->toolTip(), u"Save"_s);
        QCOMPARE(remove->toolTip(), u"Delete"_s);
        // Disabled while the query matches the saved template; changing the url enables it, and
        // QTRY allows for the update arriving through the event loop.
        QVERIFY(!save->isEnabled());
        store.setUrl(u"_cat/aliases"_s);
        QTRY_VERIFY(save->isEnabled());
        // Saving writes the current url into the same template and disables the button again.
        QTest::mouseClick(save, Qt::LeftButton);
        QTRY_VERIFY(!save->isEnabled());
        QCOMPARE(store.userTemplates().size(), 1);
        QCOMPARE(store.userTemplates().constFirst().id, id);
        QCOMPARE(store.userTemplates().constFirst().query.direct_url, u"_cat/aliases"_s);

        // The form offers the active name: kept, it overwrites; another name adds a template.
        QTest::mouseClick(saveCurrent, Qt::LeftButton);
        QCOMPARE(name->text(), u"Indices"_s);
        QTest::keyClick(name, Qt::Key_Return);
        QTRY_VERIFY(!form->isVisible());
        QCOMPARE(store.userTemplates().size(), 1);
        QTest::mouseClick(saveCurrent, Qt::LeftButton);
        name->selectAll();
        QTest::keyClicks(name, u"Aliases"_s);
        // A different name adds a second template and makes it the active one.
        QTest::mouseClick(formSave, Qt::LeftButton);
        QTRY_COMPARE(store.userTemplates().size(), 2);
        QCOMPARE(store.activeTemplate()->name, u"Aliases"_s);
        QList<QPushButton *> buttons = m_view->findChildren<QPushButton *>(u"direct-template-user"_s);
        QTRY_COMPARE(m_view->findChildren<QPushButton *>(u"direct-template-user"_s).size(), 2);
        // Read again after the wait, once both template buttons exist.
        buttons = m_view->findChildren<QPushButton *>(u"direct-template-user"_s);
        // The older template comes first; the checked button marks the active Aliases.
        QCOMPARE(buttons.at(0)->text(), u"Indices"_s);
        QVERIFY(buttons.at(1)->isChecked());

        // Delete asks first; "no" keeps the template, "yes" removes it and closes the open form.
        s.dialogs.messages.clear();
        // The form is opened first so the test can see that a confirmed delete closes it.
        QTest::mouseClick(saveCurrent, Qt::LeftButton);
        s.dialogs.confirmAnswer = false;
        QTest::mouseClick(remove, Qt::LeftButton);
        QTRY_COMPARE(s.dialogs.messages, QStringList { u"Do you really want to delete this template?"_s });
        // A refusal changes nothing, so a short wait lets any wrong deletion show before the count
        // is checked.
        QTest::qWait(20);
        QCOMPARE(store.userTemplates().size(), 2);
        QVERIFY(form->isVisible());
        s.dialogs.confirmAnswer = true;
        QTest::mouseClick(remove, Qt::LeftButton);
        QTRY_COMPARE(store.userTemplates().size(), 1);
        QTRY_VERIFY(!form->isVisible());
        QVERIFY(!row->isVisible());
        QCOMPARE(store.query().direct_url, u"_cat/aliases"_s); // the query stays
        // The list stored under queryTemplates also holds one template, so the delete reaches
        // storage.
        const boost::json::value stored = test::waitFor(s.storage.get(StorageKeys::queryTemplates));
        QVERIFY(stored.is_array());
        QCOMPARE(stored.as_array().size(), std::size_t(1));
    }

    // "My templates" and its link share a line while they fit; in a long language and a narrow
    // window the link moves under the heading rather than being cut.
    void templateHeadingLinkNeverCut_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("oneLine");
        QTest::newRow("English, wide") << u"en"_s << 1200 << true;
        QTest::newRow("German, narrow") << u"de"_s << 700 << false;
    }

    void templateHeadingLinkNeverCut()
    {
        QFETCH(QString, language);
        QFETCH(int, width);
        QFETCH(bool, oneLine);
        // Set before the view exists, so the view is made with that language's texts.
        m_session->catalogue.setLanguage(language);
        createView();
        // Overrides the size createView set before the layout is checked.
        m_view->resize(width, 900);
        auto *panel = m_view->findChild<QWidget *>(u"direct-templates"_s);
        auto *link = m_view->findChild<QPushButton *>(u"direct-template-save-current"_s);
        QVERIFY(panel && link);
        // Polled while the layout settles. The link must get at least its size hint, so its text
        // is not cut, and it must end inside the panel. On failure the widths are printed.
        QTRY_VERIFY2(link->width() >= link->sizeHint().width() && link->geometry().right() < panel->width(),
            qPrintable(u"%1 of %2 px, panel %3"_s.arg(link->width()).arg(link->sizeHint().width()).arg(panel->width())));
        const QRect heading = m_view->findChild<QLabel *>(u"direct-templates-my-heading"_s)->geometry();
        // A link whose top lies above the heading's bottom shares its line; otherwise it has moved
        // under the heading.
        QCOMPARE(link->geometry().top() < heading.bottom(), oneLine);
    }

private:
    // Showing the view and waiting for it to be exposed is needed before isVisible and real
    // geometry can be checked.
    void createView()
    {
        m_view = std::make_unique<DirectQueryView>(m_session->direct, m_session->connection, m_session->clusterData,
            m_session->catalogue, m_session->dialogs, m_session->desktop);
        m_view->resize(1200, 900);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }

    // Optional so init can emplace a new temporary folder for each test and cleanup can delete it.
    std::optional<QTemporaryDir> m_dir;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<DirectQueryView> m_view;
};

QTEST_MAIN(DirectViewTest)

#include "direct_view_test.moc"
