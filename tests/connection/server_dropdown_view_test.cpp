/*
 * Tests the servers dropdown and its menu through the session fixture, with no session bus so the
 * keychain stays out of reach. Most tests write a saved-servers tree as JSON into the servers
 * preference, start the session and open the menu; rows are then found by entry id among visible
 * widgets. Drags are built with createEntryDragData and delivered as synthetic enter, move and
 * drop events, hovering is sent as enter and leave events or real pointer moves, and results are
 * read from the servers model, the menu state and the stored preference. Messages go to
 * session.dialogs, which records each one and answers confirmations with confirmAnswer.
 */
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QtTest>

#include "connection/server_menu_rows.h"
#include "connection/server_menu_state.h"
#include "connection_view_fixture.h"
#include "wait_for.h"

using namespace Qt::StringLiterals;
using namespace kvn;
using kvn::test::ServerBarSession;

namespace {

// Stored without a scheme (read back normalised), since a "//" inside a raw string trips moc.
// Group "Prod" (g) holding a and b, then "Local" at the top level, then an empty group "Empty".
constexpr const char *kSavedTree = R"([
  {"id": "g", "name": "Prod", "is_group": true, "fixed": false},
  {"id": "a", "name": "Alpha", "host": "10.0.0.1:9200", "is_group": false, "group_id": "g"},
  {"id": "b", "name": "Beta", "host": "10.0.0.2:9200", "is_group": false, "group_id": "g"},
  {"id": "l", "name": "Local", "host": "127.0.0.1:9200", "is_group": false},
  {"id": "e", "name": "Empty", "is_group": true}
])";

// Entry ids in the list's order, for comparing orderings in one step.
QStringList idsOf(const SavedList &entries)
{
    QStringList ids;
    for (const SavedEntry &entry : entries)
        ids.append(entry.id);
    return ids;
}

// Returns the visible row of type Row for an entry id, or nullptr; hidden rows are passed over.
template<typename Row> Row *rowFor(QWidget *container, const QString &id)
{
    const auto rows = container->findChildren<Row *>();
    for (Row *row : rows) {
        if (row->entryId() == id && row->isVisible())
            return row;
    }
    return nullptr;
}

// Stores the saved entries, starts the bar and opens the servers menu.
[[nodiscard]] bool startWithMenuOpen(ServerBarSession &session, const char *savedJson = kSavedTree)
{
    // Written before start so the session loads this tree when it starts.
    test::storeJson(session.storage, StorageKeys::serversPref, savedJson);
    if (!session.start())
        return false;
    QTest::mouseClick(session.dropdown(), Qt::LeftButton);
    // True only if the click opened the menu, so callers can QVERIFY the whole setup.
    return session.dropdown()->isMenuOpen();
}

// Delivers a drag that enters `target` at `pos`, moves there and drops, as the window would.
bool dragAndDrop(QWidget *target, QPoint pos, QMimeData *data)
{
    QDragEnterEvent enter(pos, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A refused enter ends the drag, as in a real drag, so no move or drop is sent.
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(pos, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(pos), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // The result is whether the drop itself was accepted.
    return drop.isAccepted();
}

} // namespace

class ServerDropdownViewTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void typingSavedAddressShowsItsLabel();
    void emptyHostOffersGroupButNotSaveHost();
    void savesHostThroughTheInlineForm();
    void hostFormWarnsAboutASavedAddress();
    void hostRowsIndentedOnlyInsideAGroup();
    void dropOnGroupRowMovesHostToItsEnd();
    void dropBetweenRowsUsesMarkerIndex();
    void foreignDragsAreRefused();
    void fixedGroupHasNoHandleButTakesDrops();
    void renameKeepsInputOpenAfterRefusal();
    void clickOutsideClosesMenuAndCancelsForm();
    void groupFlyoutOpensOnHoverAndOffersItsForm();
    void deleteButtonsActWhileAFlyoutIsOpen();
    void textsFollowTheLanguage();
    void markupInNamesIsShownAsText();

private:
    QTemporaryDir m_runtimeDir;
    std::unique_ptr<QTemporaryDir> m_dataDir;
};

void ServerDropdownViewTest::initTestCase()
{
    // These tests never need stored credentials: keep them away from any real keyring by
    // leaving the process without a D-Bus session (the keychain then reports itself unavailable).
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtimeDir.path()));
}

void ServerDropdownViewTest::init()
{
    m_dataDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dataDir->isValid());
    qputenv("KORVANE_DATA_DIR", m_dataDir->path().toUtf8());
}

void ServerDropdownViewTest::typingSavedAddressShowsItsLabel()
{
    ServerBarSession session(m_dataDir->path());
    test::storeJson(session.storage, StorageKeys::serversPref, kSavedTree);
    QVERIFY(session.start());
    ServerDropdown *dropdown = session.dropdown();
    // With nothing typed, the dropdown shows the generic label.
    QCOMPARE(dropdown->text(), u"Servers ▾"_s);

    auto *host = session.find<QLineEdit>(u"host-input"_s);
    QTest::keyClicks(host, u"127.0.0.1:920"_s);
    QCOMPARE(dropdown->text(), u"Not saved ▾"_s);
    QVERIFY(dropdown->property("class").toString().contains(u"muted"_s));

    QTest::keyClicks(host, u"0"_s);
    QCOMPARE(dropdown->text(), u"Local ▾"_s);
    QVERIFY(!dropdown->property("class").toString().contains(u"muted"_s));

    // A host inside a group carries the group's name.
    host->clear();
    // The trailing slash still matches Beta's address, and the label reads group, slash, host.
    QTest::keyClicks(host, u"10.0.0.2:9200/"_s);
    QCOMPARE(dropdown->text(), u"Prod / Beta ▾"_s);
}

void ServerDropdownViewTest::emptyHostOffersGroupButNotSaveHost()
{
    ServerBarSession session(m_dataDir->path());
    QVERIFY(session.start());
    ServerDropdown *dropdown = session.dropdown();
    QTest::mouseClick(dropdown, Qt::LeftButton);
    QVERIFY(dropdown->isMenuOpen());
    QFrame *menu = dropdown->menuPanel();
    QCOMPARE(menu->objectName(), u"kvn-servers-menu"_s);
    QCOMPARE(menu->width(), 280);
    QVERIFY(menu->findChild<QToolButton *>(u"add-group-button"_s));
    // With an empty host there is nothing to save, so only the add group button is offered.
    QVERIFY(!menu->findChild<QToolButton *>(u"save-host-button"_s));

    QTest::keyClicks(session.find<QLineEdit>(u"host-input"_s), u"es.example.org:9243"_s);
    // Polled, as the save host button appears only after the typed address reaches the menu.
    QTRY_VERIFY(menu->findChild<QToolButton *>(u"save-host-button"_s));

    // A new group asks for its name, not for a host's "save as".
    QTest::mouseClick(menu->findChild<QToolButton *>(u"add-group-button"_s), Qt::LeftButton);
    QLineEdit *name = nullptr;
    QTRY_VERIFY((name = menu->findChild<QLineEdit *>(u"add-inline-input"_s)));
    QCOMPARE(name->placeholderText(), u"group name"_s);
}

void ServerDropdownViewTest::savesHostThroughTheInlineForm()
{
    ServerBarSession session(m_dataDir->path());
    test::storeJson(session.storage, StorageKeys::serversPref, kSavedTree);
    QVERIFY(session.start());
    QTest::keyClicks(session.find<QLineEdit>(u"host-input"_s), u"es.example.org:9243"_s);
    ServerDropdown *dropdown = session.dropdown();
    QTest::mouseClick(dropdown, Qt::LeftButton);
    QFrame *menu = dropdown->menuPanel();

    QTest::mouseClick(menu->findChild<QToolButton *>(u"save-host-button"_s), Qt::LeftButton);
    QLineEdit *alias = nullptr;
    QTRY_VERIFY((alias = menu->findChild<QLineEdit *>(u"add-inline-input"_s)) && alias->hasFocus());
    QCOMPARE(alias->placeholderText(), u"save as"_s);

    // An alias that a host already carries is refused and the form stays open.
    QTest::keyClicks(alias, u"Local"_s);
    QTest::keyClick(alias, Qt::Key_Return);
    QTRY_COMPARE(session.dialogs.messages, QStringList { u"This alias is already used"_s });
    // The refused save leaves add mode set, so the form stays open.
    QVERIFY(session.servers.addMode().has_value());

    // Looked up again rather than reusing the earlier pointer.
    alias = menu->findChild<QLineEdit *>(u"add-inline-input"_s);
    QVERIFY(alias);
    alias->selectAll();
    QTest::keyClicks(alias, u"Staging"_s);
    QTest::keyClick(alias, Qt::Key_Return);
    QTRY_COMPARE(dropdown->text(), u"Staging ▾"_s);
    QVERIFY(!session.servers.addMode());
    QCOMPARE(session.servers.list().last().host, u"http://es.example.org:9243"_s);
    // The address is saved now, so the save host button goes away.
    QTRY_VERIFY(!menu->findChild<QToolButton *>(u"save-host-button"_s));
}

void ServerDropdownViewTest::hostFormWarnsAboutASavedAddress()
{
    ServerBarSession session(m_dataDir->path());
    test::storeJson(session.storage, StorageKeys::serversPref, kSavedTree);
    QVERIFY(session.start());
    auto *host = session.find<QLineEdit>(u"host-input"_s);
    QTest::keyClicks(host, u"127.0.0.1:920"_s);
    ServerDropdown *dropdown = session.dropdown();
    QTest::mouseClick(dropdown, Qt::LeftButton);
    QFrame *menu = dropdown->menuPanel();
    QTest::mouseClick(menu->findChild<QToolButton *>(u"save-host-button"_s), Qt::LeftButton);
    QTRY_VERIFY(menu->findChild<QLabel *>(u"add-inline-hint"_s));
    // The hint label exists from the start but stays hidden while the typed address is not saved.
    QVERIFY(menu->findChild<QLabel *>(u"add-inline-hint"_s)->isHidden());

    // Typing on to a saved address while the form is open names the label it already has.
    QTest::keyClicks(host, u"0"_s);
    QTRY_COMPARE(menu->findChild<QLabel *>(u"add-inline-hint"_s)->text(),
        u"URL already saved (Local). Change the URL above to add another host."_s);
    // isVisibleTo the menu, so the check does not depend on how the menu itself is shown.
    QVERIFY(menu->findChild<QLabel *>(u"add-inline-hint"_s)->isVisibleTo(menu));
}

void ServerDropdownViewTest::hostRowsIndentedOnlyInsideAGroup()
{
    ServerBarSession session(m_dataDir->path());
    // An empty group_id is the top level, like an absent one.
    QVERIFY(startWithMenuOpen(session, R"([
      {"id": "g", "name": "Prod", "is_group": true},
      {"id": "a", "name": "Alpha", "host": "10.0.0.1:9200", "is_group": false, "group_id": "g"},
      {"id": "l", "name": "Local", "host": "127.0.0.1:9200", "is_group": false, "group_id": ""},
      {"id": "m", "name": "Main", "host": "10.0.0.3:9200", "is_group": false}
    ])"));
    ServerDropdown *dropdown = session.dropdown();
    QFrame *menu = dropdown->menuPanel();
    auto *group = rowFor<ServerMenuGroup>(menu, u"g"_s);
    // An enter event sent straight to the group row opens its flyout without a real pointer.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(group, &enter);
    QCOMPARE(dropdown->openFlyouts().size(), 1);

    // -1 for a missing row, so a lookup that finds nothing fails the comparisons instead of
    // dereferencing null.
    const auto symbolX
        = [](QWidget *row) { return row ? row->findChild<QLabel *>(u"entry-symbol"_s)->x() : -1; };
    const int topLevel = symbolX(rowFor<ServerMenuHost>(menu, u"m"_s));
    QVERIFY(topLevel > 0);
    // Local, with an empty group_id, sits at the same indent as Main, which has none.
    QCOMPARE(symbolX(rowFor<ServerMenuHost>(menu, u"l"_s)), topLevel);
    // Alpha, shown in Prod's flyout, is indented further.
    QVERIFY(symbolX(rowFor<ServerMenuHost>(dropdown->openFlyouts().first(), u"a"_s)) > topLevel);
}

void ServerDropdownViewTest::dropOnGroupRowMovesHostToItsEnd()
{
    ServerBarSession session(m_dataDir->path());
    QVERIFY(startWithMenuOpen(session));
    ServerDropdown *dropdown = session.dropdown();

    auto *group = rowFor<ServerMenuGroup>(dropdown->menuPanel(), u"g"_s);
    QVERIFY(group);
    // The drag data carries the entry id, here also as its text.
    std::unique_ptr<QMimeData> data(createEntryDragData(u"l"_s));
    QCOMPARE(data->text(), u"l"_s);
    QDragEnterEvent enter(group->rect().center(), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(group, &enter);
    QVERIFY(enter.isAccepted());
    QVERIFY(group->isDropHighlighted());
    // Index 2 is the end of group g, which holds a and b, so the host is placed after them.
    QCOMPARE(dropdown->menuState().dropTarget(), (DropTarget { u"g"_s, 2 }));

    QDropEvent drop(
        QPointF(group->rect().center()), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(group, &drop);
    QVERIFY(drop.isAccepted());

    QTRY_COMPARE(idsOf(session.servers.childrenOf(u"g"_s)), (QStringList { u"a"_s, u"b"_s, u"l"_s }));
    // The drop ends the drag in the menu state.
    QVERIFY(!dropdown->menuState().isDragging());
    // Written in tree order: the group directly followed by its children.
    const boost::json::value stored = kvn::test::waitFor(session.storage.get(StorageKeys::serversPref));
    QCOMPARE(idsOf(readStoredServers(stored)), (QStringList { u"g"_s, u"a"_s, u"b"_s, u"l"_s, u"e"_s }));
}

void ServerDropdownViewTest::dropBetweenRowsUsesMarkerIndex()
{
    ServerBarSession session(m_dataDir->path());
    QVERIFY(startWithMenuOpen(session));
    ServerDropdown *dropdown = session.dropdown();
    QFrame *menu = dropdown->menuPanel();

    // Top level: Prod, Local, Empty. Dropping Empty above Local's middle puts it before Local.
    auto *local = rowFor<ServerMenuHost>(menu, u"l"_s);
    QVERIFY(local);
    auto *list = qobject_cast<ServerMenuSortable *>(local->parentWidget());
    QVERIFY(list);
    // Two pixels below Local's top edge, in the list's coordinates since the row's parent is the
    // list: the upper half, so Empty goes before Local.
    const QPoint aboveMiddle(10, local->geometry().top() + 2);
    std::unique_ptr<QMimeData> data(createEntryDragData(u"e"_s));
    QVERIFY(dragAndDrop(list, aboveMiddle, data.get()));
    // Top level afterwards: Prod, Empty, Local.
    QTRY_COMPARE(idsOf(session.servers.rootEntries()), (QStringList { u"g"_s, u"e"_s, u"l"_s }));

    // The marker line sits between the rows while a drag is over the list.
    list = rowFor<ServerMenuHost>(menu, u"l"_s)
        ? qobject_cast<ServerMenuSortable *>(rowFor<ServerMenuHost>(menu, u"l"_s)->parentWidget())
        : nullptr;
    QVERIFY(list);
    std::unique_ptr<QMimeData> again(createEntryDragData(u"l"_s));
    // Only an enter is sent, so the marker can be checked while the drag is still over the list.
    QDragEnterEvent enter(QPoint(10, 2), Qt::MoveAction, again.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list, &enter);
    QVERIFY(enter.isAccepted());
    auto *marker = list->findChild<QWidget *>(u"drop-marker"_s);
    QVERIFY(marker && marker->isVisible());
    // The marker is a 2 px line.
    QCOMPARE(marker->height(), 2);
    QDragLeaveEvent leave;
    QApplication::sendEvent(list, &leave);
    QVERIFY(!marker->isVisible());
    // Leaving hides the marker and sets the drop target index back to -1.
    QCOMPARE(dropdown->menuState().dropTarget().index, -1);
}

void ServerDropdownViewTest::foreignDragsAreRefused()
{
    ServerBarSession session(m_dataDir->path());
    QVERIFY(startWithMenuOpen(session));
    ServerDropdown *dropdown = session.dropdown();
    auto *group = rowFor<ServerMenuGroup>(dropdown->menuPanel(), u"g"_s);
    QVERIFY(group);

    // Plain text and files from other applications never move anything.
    QMimeData text;
    text.setText(u"l"_s);
    QVERIFY(!dragAndDrop(group, group->rect().center(), &text));
    QMimeData files;
    files.setUrls({ QUrl::fromLocalFile(u"/tmp/servers.json"_s) });
    QVERIFY(!dragAndDrop(group, group->rect().center(), &files));
    // Neither drop got through: Prod still holds only Alpha and Beta.
    QCOMPARE(idsOf(session.servers.childrenOf(u"g"_s)), (QStringList { u"a"_s, u"b"_s }));
}

void ServerDropdownViewTest::fixedGroupHasNoHandleButTakesDrops()
{
    ServerBarSession session(m_dataDir->path());
    QVERIFY(startWithMenuOpen(session, R"([
      {"id": "f", "name": "Pinned", "is_group": true, "fixed": true},
      {"id": "l", "name": "Local", "host": "127.0.0.1:9200", "is_group": false}
    ])"));
    ServerDropdown *dropdown = session.dropdown();
    QFrame *menu = dropdown->menuPanel();

    auto *fixed = rowFor<ServerMenuGroup>(menu, u"f"_s);
    auto *local = rowFor<ServerMenuHost>(menu, u"l"_s);
    QVERIFY(fixed && local);
    // A fixed group has no drag handle, while a plain host row shows one.
    QVERIFY(!fixed->findChild<QLabel *>(u"drag-handle"_s));
    auto *handle = local->findChild<QLabel *>(u"drag-handle"_s);
    QVERIFY(handle);
    QCOMPARE(handle->text(), u"⋮⋮"_s);
    QCOMPARE(handle->toolTip(), u"Drag to reorder"_s);

    std::unique_ptr<QMimeData> data(createEntryDragData(u"l"_s));
    // Dropping Local on the fixed group is still accepted and moves it inside.
    QVERIFY(dragAndDrop(fixed, fixed->rect().center(), data.get()));
    QTRY_COMPARE(idsOf(session.servers.childrenOf(u"f"_s)), QStringList { u"l"_s });
}

void ServerDropdownViewTest::renameKeepsInputOpenAfterRefusal()
{
    ServerBarSession session(m_dataDir->path());
    QVERIFY(startWithMenuOpen(session));
    ServerDropdown *dropdown = session.dropdown();
    QFrame *menu = dropdown->menuPanel();

    auto *local = rowFor<ServerMenuHost>(menu, u"l"_s);
    QVERIFY(local);
    QTest::mouseClick(local->findChild<QToolButton *>(u"rename-button"_s), Qt::LeftButton);
    QLineEdit *input = nullptr;
    QTRY_VERIFY((input = menu->findChild<QLineEdit *>(u"rename-input"_s)) && input->hasFocus());
    QCOMPARE(input->text(), u"Local"_s);
    // "Local" has 5 characters, so the caret starts at the end of the prefilled name.
    QCOMPARE(input->cursorPosition(), 5);
    // The row being renamed shows no drag handle.
    QVERIFY(!rowFor<ServerMenuHost>(menu, u"l"_s)->findChild<QLabel *>(u"drag-handle"_s));

    // "Prod" belongs to the group: refused, the input stays open with the typed text.
    input->clear();
    QTest::keyClicks(input, u"Prod"_s);
    QTest::keyClick(input, Qt::Key_Return);
    QTRY_COMPARE(session.dialogs.messages, QStringList { u"This alias is already used"_s });
    input = menu->findChild<QLineEdit *>(u"rename-input"_s);
    QVERIFY(input);
    // The refused text stays in the input for correcting.
    QCOMPARE(input->text(), u"Prod"_s);

    input->clear();
    QTest::keyClicks(input, u"Laptop"_s);
    QTest::keyClick(input, Qt::Key_Return);
    // An accepted rename closes the input.
    QTRY_VERIFY(!menu->findChild<QLineEdit *>(u"rename-input"_s));
    QCOMPARE(rowFor<ServerMenuHost>(menu, u"l"_s)->entry().name, u"Laptop"_s);

    // Escape leaves without a change.
    QTest::mouseClick(
        rowFor<ServerMenuHost>(menu, u"l"_s)->findChild<QToolButton *>(u"rename-button"_s), Qt::LeftButton);
    QTRY_VERIFY((input = menu->findChild<QLineEdit *>(u"rename-input"_s)) && input->hasFocus());
    QTest::keyClicks(input, u"-x"_s);
    QTest::keyClick(input, Qt::Key_Escape);
    QTRY_VERIFY(!menu->findChild<QLineEdit *>(u"rename-input"_s));
    // The typed "-x" was dropped, so the name is still "Laptop".
    QCOMPARE(rowFor<ServerMenuHost>(menu, u"l"_s)->entry().name, u"Laptop"_s);
}

void ServerDropdownViewTest::clickOutsideClosesMenuAndCancelsForm()
{
    ServerBarSession session(m_dataDir->path());
    QVERIFY(startWithMenuOpen(session));
    ServerDropdown *dropdown = session.dropdown();
    QTest::mouseClick(dropdown->menuPanel()->findChild<QToolButton *>(u"add-group-button"_s), Qt::LeftButton);
    QTRY_VERIFY(dropdown->menuPanel()->findChild<QLineEdit *>(u"add-inline-input"_s));

    // Clicks inside the menu keep it open.
    QTest::mouseClick(dropdown->menuPanel(), Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(dropdown->isMenuOpen());

    QTest::mouseClick(session.find<QWidget>(u"app-main"_s), Qt::LeftButton, {}, QPoint(600, 400));
    QVERIFY(!dropdown->isMenuOpen());
    // Closing from outside also ends the add group form.
    QVERIFY(!session.servers.addMode());
}

void ServerDropdownViewTest::groupFlyoutOpensOnHoverAndOffersItsForm()
{
    ServerBarSession session(m_dataDir->path());
    test::storeJson(session.storage, StorageKeys::serversPref, kSavedTree);
    QVERIFY(session.start());
    QTest::keyClicks(session.find<QLineEdit>(u"host-input"_s), u"es.example.org:9243"_s);
    ServerDropdown *dropdown = session.dropdown();
    QTest::mouseClick(dropdown, Qt::LeftButton);

    auto *group = rowFor<ServerMenuGroup>(dropdown->menuPanel(), u"g"_s);
    QVERIFY(group);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(group, &enter);
    QCOMPARE(dropdown->openFlyouts().size(), 1);
    GroupFlyout *flyout = dropdown->openFlyouts().first();
    QCOMPARE(flyout->groupId(), u"g"_s);
    QVERIFY(flyout->isVisible());
    QVERIFY(rowFor<ServerMenuHost>(flyout, u"a"_s));
    // The flyout is at least 300 px wide and ends more than 8 px inside the window's right edge.
    QVERIFY(flyout->width() >= 300);
    QVERIFY(flyout->geometry().right() < session.window.width() - 8);

    // The flyout's own "Save host" targets the group.
    QTest::mouseClick(flyout->findChild<QToolButton *>(u"save-host-to-group-button"_s), Qt::LeftButton);
    // The form opened from a flyout adds a host into that flyout's group.
    QCOMPARE(session.servers.addMode(), (AddMode { AddMode::Type::Host, u"g"_s }));
    QTRY_VERIFY(flyout->findChild<QLabel *>(u"add-inline-hint"_s));
    QTRY_COMPARE(flyout->findChild<QLabel *>(u"add-inline-hint"_s)->text(), u"Into group «Prod»"_s);

    // Leaving the row closes the flyout after a short delay; coming back in time keeps it.
    group = rowFor<ServerMenuGroup>(dropdown->menuPanel(), u"g"_s); // the form rebuilt the rows
    QVERIFY(group);
    QCOMPARE(dropdown->openFlyouts().first(), flyout);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(group, &leave);
    // Leaving the group row starts the flyout's close timer rather than closing it at once.
    QVERIFY(flyout->closeTimer()->isActive());
    QEnterEvent back(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(flyout, &back);
    // Entering the flyout itself stops the timer, so moving from the row into the flyout keeps it
    // open.
    QVERIFY(!flyout->closeTimer()->isActive());
    QEvent leaveFlyout(QEvent::Leave);
    QApplication::sendEvent(flyout, &leaveFlyout);
    // Polled until the timer has fired and closed the flyout.
    QTRY_VERIFY(dropdown->openFlyouts().isEmpty());

    // An empty group says so.
    auto *empty = rowFor<ServerMenuGroup>(dropdown->menuPanel(), u"e"_s);
    QVERIFY(empty);
    QEnterEvent enterEmpty(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(empty, &enterEmpty);
    QCOMPARE(dropdown->openFlyouts().size(), 1);
    // The flyout of a group with no entries shows a placeholder line.
    auto *emptyLine = dropdown->openFlyouts().first()->findChild<QLabel *>(u"empty-group"_s);
    QVERIFY(emptyLine);
    QCOMPARE(emptyLine->text(), u"Empty group"_s);

    // Closing the menu closes every flyout and leaves add mode.
    dropdown->closeMenu();
    QVERIFY(dropdown->openFlyouts().isEmpty());
    QVERIFY(!session.servers.addMode());
}

// Driven by pointer moves through the window, as a user would: hovering opens the flyout, and
// the first click on a delete button asks at once.
void ServerDropdownViewTest::deleteButtonsActWhileAFlyoutIsOpen()
{
    ServerBarSession session(m_dataDir->path());
    QVERIFY(startWithMenuOpen(session));
    QApplication::setActiveWindow(&session.window);
    QVERIFY(QTest::qWaitForWindowActive(&session.window));
    ServerDropdown *dropdown = session.dropdown();
    QTRY_VERIFY(rowFor<ServerMenuGroup>(dropdown->menuPanel(), u"g"_s));
    auto *group = rowFor<ServerMenuGroup>(dropdown->menuPanel(), u"g"_s);
    // A real pointer move over the group's middle opens its flyout.
    QTest::mouseMove(group, QPoint(group->width() / 2, group->height() / 2));
    QTRY_COMPARE(dropdown->openFlyouts().size(), 1);
    GroupFlyout *flyout = dropdown->openFlyouts().first();

    auto *remove = group->findChild<QToolButton *>(u"delete-button"_s);
    QVERIFY(remove);
    QCOMPARE(remove->text(), u"×"_s);
    QCOMPARE(remove->toolTip(), u"Delete group"_s);
    // Compared in window coordinates, the flyout does not cover the group's delete button, so the
    // button can be reached.
    QVERIFY(!flyout->geometry().intersects(QRect(remove->mapTo(&session.window, QPoint()), remove->size())));
    QTest::mouseMove(remove);
    QTest::mouseClick(remove, Qt::LeftButton);
    QTRY_COMPARE(session.dialogs.messages,
        QStringList { u"Do you really want to delete group «Prod»? All nested groups and hosts inside will be deleted"_s });
    // Five entries remain: the group, its two hosts, Local and Empty.
    QCOMPARE(session.servers.list().size(), 5); // the answer was no

    // A host's delete button inside the flyout acts on the first click as well.
    QVERIFY(dropdown->isMenuOpen());
    group = rowFor<ServerMenuGroup>(dropdown->menuPanel(), u"g"_s);
    QTest::mouseMove(group, QPoint(group->width() / 2, group->height() / 2));
    QTRY_COMPARE(dropdown->openFlyouts().size(), 1);
    flyout = dropdown->openFlyouts().first();
    auto *alpha = rowFor<ServerMenuHost>(flyout, u"a"_s);
    QVERIFY(alpha);
    QTest::mouseMove(alpha, QPoint(alpha->width() / 2, alpha->height() / 2));
    auto *removeAlpha = alpha->findChild<QToolButton *>(u"delete-button"_s);
    QTest::mouseMove(removeAlpha);
    // This time the confirmation answers yes.
    session.dialogs.confirmAnswer = true;
    QTest::mouseClick(removeAlpha, Qt::LeftButton);
    QTRY_COMPARE(session.dialogs.messages.size(), 2);
    QCOMPARE(session.dialogs.messages.last(), u"Do you really want to delete host «Alpha»?"_s);
    // Alpha is gone, leaving four entries.
    QTRY_COMPARE(session.servers.list().size(), 4);
}

void ServerDropdownViewTest::textsFollowTheLanguage()
{
    ServerBarSession session(m_dataDir->path());
    QVERIFY(session.start());
    auto *host = session.find<QLineEdit>(u"host-input"_s);
    QCOMPARE(host->placeholderText(), u"localhost:9207"_s);
    QTest::keyClicks(host, u"es.example.org"_s);
    const QString english = session.dropdown()->text();
    const QString englishToggle = session.find<QToolButton>(u"auth-toggle"_s)->toolTip();

    // Switching the language relabels the dropdown and the auth toggle at once, without a restart.
    session.catalogue.setLanguage(u"de"_s);
    QCOMPARE(session.dropdown()->text(),
        Catalogue::rawText(u"de"_s, u"servers.unsavedHost"_s).value_or(QString()) + u" ▾"_s);
    // The German text differs from the English one, so the check cannot pass on an unchanged
    // label.
    QVERIFY(session.dropdown()->text() != english);
    QCOMPARE(session.find<QToolButton>(u"auth-toggle"_s)->toolTip(),
        Catalogue::rawText(u"de"_s, u"connection.toggleAuth"_s).value_or(QString()));
    QVERIFY(session.find<QToolButton>(u"auth-toggle"_s)->toolTip() != englishToggle);
}

QTEST_MAIN(ServerDropdownViewTest)
#include "server_dropdown_view_test.moc"

void ServerDropdownViewTest::markupInNamesIsShownAsText()
{
    // A saved name is the user's text: a tooltip must show it, never render it.
    ServerBarSession session(m_dataDir->path());
    // A single top-level host whose name holds HTML tags.
    QVERIFY(startWithMenuOpen(session, R"([
  {"id": "m", "name": "<b>Marked</b>", "host": "10.0.0.9:9200", "is_group": false}
])"));
    auto *row = rowFor<ServerMenuHost>(session.dropdown()->menuPanel(), u"m"_s);
    QVERIFY(row);
    auto *name = row->findChild<QWidget *>(u"entry-name"_s);
    QVERIFY(name);
    // The tooltip holds the name with its angle brackets escaped as entities, so the tags show as
    // text.
    QVERIFY2(name->toolTip().contains(u"&lt;b&gt;Marked&lt;/b&gt;"_s), qPrintable(name->toolTip()));

    // Typing the host's address makes the dropdown name it, and its tooltip escapes the tags too.
    QTest::keyClicks(session.find<QLineEdit>(u"host-input"_s), u"10.0.0.9:9200"_s);
    QVERIFY2(session.dropdown()->toolTip().contains(u"&lt;b&gt;Marked&lt;/b&gt;"_s),
        qPrintable(session.dropdown()->toolTip()));
}
