#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace kvn {

// A text field with a clear button at its right end. The button shows while clearing is allowed
// and the text holds more than blanks; it takes no keyboard focus and a press on it leaves the
// focus in the field. The field keeps room for it, so text never runs under it.
//
// Its object name, placeholder and classes of the inner field (lineEdit()) are the caller's;
// the outer box carries the class input-with-clear.
class InputWithClear final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InputWithClear)

public:
    explicit InputWithClear(QWidget *parent = nullptr);
    ~InputWithClear() override;

    QLineEdit *lineEdit() const { return m_field; }
    QToolButton *clearButton() const { return m_clear; }

    QString text() const;
    // Shows `text` without emitting textEdited; the cursor stays where it was when it fits.
    void setText(const QString &text);
    void setPlaceholderText(const QString &text);

    bool showsClear() const { return m_showClear; }
    void setShowClear(bool show);
    // The clear button's tooltip and accessible name ("Clear field").
    void setClearText(const QString &text);
    // Extra style classes of the inner field, such as wrong-field.
    void setInputClass(const QString &classes);
    void setInputClassEnabled(const QString &name, bool enabled);

Q_SIGNALS:
    // The user changed the text: typing, or the clear button (then with an empty text, before
    // cleared()).
    void textEdited(const QString &text);
    void cleared();
    void focusGained();
    void focusLost();
    void returnPressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateClearButton();
    void placeClearButton();
    void clearByButton();

    QLineEdit *m_field = nullptr;
    QToolButton *m_clear = nullptr;
    bool m_showClear = true;
};

} // namespace kvn
