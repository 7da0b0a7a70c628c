/*
 * Drives an InputWithClear beside a plain QLineEdit in a shown window. The tests check when its
 * clear button appears, which signals typing, setting text and clearing emit, and where the button
 * sits over the field. They also check how focus signals and style classes follow the inner line
 * edit, and the title and click of an IconRemoveButton. init builds a fresh window before every
 * test function and cleanup destroys it, so no test sees another's text, focus or class state.
 */
#include <QLineEdit>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include "widgets/icon_remove_button.h"
#include "widgets/input_with_clear.h"
#include "widgets/style_class.h"

using namespace Qt::StringLiterals;
using kvn::InputWithClear;

class InputsTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        m_input = new InputWithClear(m_window.get());
        m_other = new QLineEdit(m_window.get());
        layout->addWidget(m_input);
        layout->addWidget(m_other);
        m_window->resize(300, 100);
        m_window->show();
        // The visibility checks below need an exposed window, because a child's isVisible stays
        // false until its window is shown.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup() { m_window.reset(); }

    void clearButtonFollowsText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("showClear");
        QTest::addColumn<bool>("visible");
        QTest::newRow("text") << u"logs"_s << true << true;
        QTest::newRow("empty") << QString() << true << false;
        // Text of only spaces counts as empty, so the button stays hidden.
        QTest::newRow("blanks only") << u"   "_s << true << false;
        QTest::newRow("clearing not allowed") << u"logs"_s << false << false;
    }

    void clearButtonFollowsText()
    {
        QFETCH(QString, text);
        QFETCH(bool, showClear);
        QFETCH(bool, visible);
        m_input->setShowClear(showClear);
        m_input->setText(text);
        QCOMPARE(m_input->clearButton()->isVisible(), visible);
        // Typed text behaves the same as text set from outside.
        m_input->setText({});
        m_input->lineEdit()->setFocus();
        QTest::keyClicks(m_input->lineEdit(), text);
        QCOMPARE(m_input->clearButton()->isVisible(), visible);
    }

    void typingAndClearing()
    {
        QSignalSpy edited(m_input, &InputWithClear::textEdited);
        QSignalSpy cleared(m_input, &InputWithClear::cleared);
        m_input->setClearText(u"Clear field"_s);
        m_input->lineEdit()->setFocus();
        QTest::keyClicks(m_input->lineEdit(), u"ab"_s);
        // Each typed character gives one textEdited, and the last one carries the whole text so
        // far.
        QCOMPARE(edited.count(), 2);
        QCOMPARE(edited.last().at(0).toString(), u"ab"_s);

        // Text from outside is not an edit.
        m_input->setText(u"abc"_s);
        QCOMPARE(edited.count(), 2);

        QToolButton *clear = m_input->clearButton();
        QCOMPARE(clear->toolTip(), u"Clear field"_s);
        QCOMPARE(clear->accessibleName(), u"Clear field"_s);
        // With NoFocus a click does not take the focus, which is why the field still has it after
        // the press below.
        QCOMPARE(clear->focusPolicy(), Qt::NoFocus);
        QTest::mouseClick(clear, Qt::LeftButton);
        QCOMPARE(m_input->text(), QString());
        // The click counts as one more edit with empty text and also emits cleared once.
        QCOMPARE(edited.count(), 3);
        QCOMPARE(edited.last().at(0).toString(), QString());
        QCOMPARE(cleared.count(), 1);
        // The press left the focus in the field.
        QVERIFY(m_input->lineEdit()->hasFocus());
        QVERIFY(!clear->isVisible());
    }

    void textStaysClearOfTheButton()
    {
        m_input->setText(u"a long index name that fills the whole field and more"_s);
        QLineEdit *field = m_input->lineEdit();
        const QRect button = m_input->clearButton()->geometry();
        QVERIFY(field->rect().contains(button));
        // The field's right text margin must end at or before the button's left edge, with one
        // pixel allowed, so long text never runs under the button.
        QVERIFY(field->width() - field->textMargins().right() <= button.left() + 1);
    }

    void focusSignals()
    {
        // Focus only moves inside an active window. QTRY_ polls because focus events can arrive
        // after setFocus returns.
        m_window->activateWindow();
        m_other->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(m_other->hasFocus());
        QSignalSpy gained(m_input, &InputWithClear::focusGained);
        QSignalSpy lost(m_input, &InputWithClear::focusLost);
        m_input->lineEdit()->setFocus(Qt::MouseFocusReason);
        QTRY_COMPARE(gained.count(), 1);
        m_other->setFocus(Qt::MouseFocusReason);
        QTRY_COMPARE(lost.count(), 1);
    }

    void inputClass()
    {
        m_input->setInputClass(u"narrow"_s);
        // A class set through the input lands on its inner line edit, not on the InputWithClear
        // itself, and adding one keeps the class set before it.
        m_input->setInputClassEnabled(u"wrong-field"_s, true);
        QVERIFY(kvn::hasStyleClass(m_input->lineEdit(), u"wrong-field"_s));
        QVERIFY(kvn::hasStyleClass(m_input->lineEdit(), u"narrow"_s));
        QVERIFY(!kvn::hasStyleClass(m_input, u"wrong-field"_s));
        m_input->setInputClassEnabled(u"wrong-field"_s, false);
        QVERIFY(!kvn::hasStyleClass(m_input->lineEdit(), u"wrong-field"_s));
    }

    void removeButton()
    {
        kvn::IconRemoveButton button(m_window.get());
        button.setTitle(u"Remove filter"_s);
        QCOMPARE(button.toolTip(), u"Remove filter"_s);
        QCOMPARE(button.accessibleName(), u"Remove filter"_s);
        // The button must be at least 28 by 28.
        QVERIFY(button.minimumSize().width() >= 28 && button.minimumSize().height() >= 28);
        QVERIFY(!button.icon().isNull());
        QSignalSpy clicked(&button, &QToolButton::clicked);
        button.show();
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
    }

private:
    std::unique_ptr<QWidget> m_window;
    InputWithClear *m_input = nullptr;
    QLineEdit *m_other = nullptr;
};

QTEST_MAIN(InputsTest)
#include "inputs_test.moc"
