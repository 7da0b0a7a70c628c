#include <memory>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtTest>

#include "widgets/input_with_clear.h"
#include "widgets/tab_order.h"

using namespace Qt::StringLiterals;

namespace {

// first, a panel, last: the panel's content is made by fill(), at once or later.
struct Window
{
    explicit Window(bool fillAtOnce)
    {
        auto *layout = new QVBoxLayout(&window);
        first = new QLineEdit(&window);
        first->setObjectName(u"first"_s);
        panel = new QWidget(&window);
        new QVBoxLayout(panel);
        if (fillAtOnce)
            fill();
        auto *last = new QLineEdit(&window);
        last->setObjectName(u"last"_s);
        layout->addWidget(first);
        layout->addWidget(panel);
        layout->addWidget(last);
    }

    // A label, a spin box (a compound with an inner line edit), a combo box, an input with a
    // clear button inside a scroll area, a nested panel with a button.
    void fill()
    {
        new QLabel(u"text"_s, panel);
        auto *spin = new QSpinBox(panel);
        spin->setObjectName(u"spin"_s);
        auto *combo = new QComboBox(panel);
        combo->setObjectName(u"combo"_s);
        combo->addItem(u"one"_s);
        auto *area = new QScrollArea(panel);
        area->setObjectName(u"area"_s);
        area->setWidgetResizable(true);
        auto *inner = new QWidget(area->viewport());
        auto *innerLayout = new QHBoxLayout(inner);
        auto *input = new kvn::InputWithClear(inner);
        input->lineEdit()->setObjectName(u"input"_s);
        input->setText(u"shown"_s);
        innerLayout->addWidget(input);
        area->setWidget(inner);
        auto *nested = new QWidget(panel);
        new QHBoxLayout(nested);
        auto *button = new QPushButton(u"button"_s, nested);
        button->setObjectName(u"button"_s);
        nested->layout()->addWidget(button);
        for (QWidget *w : panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            panel->layout()->addWidget(w);
    }

    // The names of the widgets Tab visits from "first" until it comes back; an unnamed inner
    // part (a spin box's line edit) stands for the named widget around it.
    QStringList tabOrder()
    {
        first->setFocus();
        QStringList names { first->objectName() };
        for (int step = 0; step < 50; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *focused = QApplication::focusWidget();
            while (focused && focused->objectName().isEmpty())
                focused = focused->parentWidget();
            if (!focused || focused == first)
                break;
            names.append(focused->objectName());
        }
        return names;
    }

    QWidget window;
    QLineEdit *first = nullptr;
    QWidget *panel = nullptr;
};

} // namespace

class TabOrderTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A panel filled after its window is shown gets the Tab order it would have had if it had
    // been filled with the window; again, or for a panel with nothing focusable, nothing moves.
    void laterContentTakesItsPlace()
    {
        Window built(true);
        built.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&built.window));
        const QStringList expected = built.tabOrder();
        QVERIFY2(expected.size() > 5, qPrintable(expected.join(u", "_s)));
        QCOMPARE(expected.last(), u"last"_s);
        built.window.hide();

        // Like a panel that starts hidden and is filled when first shown.
        Window later(false);
        later.panel->hide();
        later.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&later.window));
        later.fill();
        later.panel->show();
        QCOMPARE(later.tabOrder().mid(1).first(), u"last"_s); // Qt puts them at the end
        auto *input = later.panel->findChild<kvn::InputWithClear *>();
        const Qt::FocusPolicy inputPolicy = input->focusPolicy();
        const Qt::FocusPolicy fieldPolicy = input->lineEdit()->focusPolicy();
        kvn::keepTabOrderInPlace(later.panel);
        QCOMPARE(later.tabOrder(), expected);
        QCOMPARE(input->focusPolicy(), inputPolicy);
        QCOMPARE(input->lineEdit()->focusPolicy(), fieldPolicy);
        kvn::keepTabOrderInPlace(later.panel);
        QCOMPARE(later.tabOrder(), expected);

        auto *textOnly = new QWidget(later.panel);
        new QLabel(u"only text"_s, textOnly);
        kvn::keepTabOrderInPlace(textOnly);
        QCOMPARE(later.tabOrder(), expected);
    }

    // Two panels filled later, the earlier one first, with nothing focusable after them: the
    // later panel's content still comes after the earlier one's.
    void panelsFilledOneAfterTheOther()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *first = new QLineEdit(&window);
        first->setObjectName(u"first"_s);
        layout->addWidget(first);
        QWidget *panels[2] = { new QWidget(&window), new QWidget(&window) };
        for (QWidget *panel : panels) {
            new QHBoxLayout(panel);
            layout->addWidget(panel);
            layout->addWidget(new QLabel(u"between"_s, &window));
            panel->hide();
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        int made = 0;
        for (QWidget *panel : panels) {
            for (int i = 0; i < 2; ++i) {
                auto *button = new QPushButton(u"button"_s, panel);
                button->setObjectName(u"button-%1"_s.arg(made++));
                panel->layout()->addWidget(button);
            }
            kvn::keepTabOrderInPlace(panel);
            panel->show();
        }
        first->setFocus();
        QStringList order { first->objectName() };
        for (int step = 0; step < 4; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order.append(QApplication::focusWidget()->objectName());
        }
        QCOMPARE(order, (QStringList { u"first"_s, u"button-0"_s, u"button-1"_s, u"button-2"_s, u"button-3"_s }));
    }

    // A busy button keeps the focus for when it is back, instead of handing it to the next one;
    // a focus the user moves meanwhile stays where it was put.
    void busyButtonKeepsTheFocus()
    {
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        auto *run = new QPushButton(u"run"_s, &window);
        auto *next = new QPushButton(u"next"_s, &window);
        layout->addWidget(run);
        layout->addWidget(next);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        run->setFocus();
        QVERIFY(run->hasFocus());

        kvn::setEnabledKeepingFocus(run, false);
        QVERIFY(!run->isEnabled());
        QVERIFY(!next->hasFocus());
        kvn::setEnabledKeepingFocus(run, true);
        QVERIFY(run->hasFocus());

        kvn::setEnabledKeepingFocus(run, false);
        next->setFocus();
        kvn::setEnabledKeepingFocus(run, true);
        QVERIFY(next->hasFocus());
        // Enabled again without having been busy: the focus is not taken.
        kvn::setEnabledKeepingFocus(run, true);
        QVERIFY(next->hasFocus());
    }
};

QTEST_MAIN(TabOrderTest)
#include "tab_order_test.moc"
