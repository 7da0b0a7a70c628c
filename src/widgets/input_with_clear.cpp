/*
 * Wraps a QLineEdit with a clear button that is a child placed inside the field's right edge. An
 * event filter moves the button on each field resize and turns the field's focus changes into
 * signals. The button shows only while showing is enabled and the text has non-blank characters.
 */
#include "widgets/input_with_clear.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

#include "widgets/icons.h"
#include "widgets/palette.h"
#include "widgets/style_class.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

constexpr int kButtonSide = 20;
constexpr int kButtonInset = 4;

} // namespace

InputWithClear::InputWithClear(QWidget *parent)
    : QWidget(parent)
    , m_field(new QLineEdit(this))
    , m_clear(new QToolButton(m_field))
{
    setStyleClass(this, u"input-with-clear"_s);
    m_field->installEventFilter(this);
    // Reserves the button's 20 px plus the 4 px inset on the right, so typed text never runs under
    // the button.
    m_field->setTextMargins(0, 0, kButtonSide + kButtonInset, 0);

    m_clear->setObjectName(u"input-clear"_s);
    setStyleClass(m_clear, u"input-clear"_s);
    m_clear->setFocusPolicy(Qt::NoFocus);
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setFixedSize(kButtonSide, kButtonSide);
    m_clear->setIconSize(QSize(14, 14));
    m_clear->setIcon(icons::iconFromSvg(icons::clearSymbol(), palette::mutedText, 14));
    m_clear->hide();

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_field);
    setFocusProxy(m_field);

    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) {
        updateClearButton();
        Q_EMIT textEdited(text);
    });
    // textChanged also covers setText, so the button follows text set from outside; only
    // textEdited is forwarded as this widget's signal.
    connect(m_field, &QLineEdit::textChanged, this, &InputWithClear::updateClearButton);
    connect(m_field, &QLineEdit::returnPressed, this, &InputWithClear::returnPressed);
    connect(m_clear, &QToolButton::clicked, this, &InputWithClear::clearByButton);
}

InputWithClear::~InputWithClear() = default;

QString InputWithClear::text() const
{
    return m_field->text();
}

void InputWithClear::setText(const QString &text)
{
    // Setting text equal to the current text is skipped, so the cursor is not disturbed.
    if (m_field->text() == text)
        return;
    const int cursor = m_field->cursorPosition();
    m_field->setText(text);
    // While the field has focus, the old cursor position is restored, clamped to the new length:
    // cursor 8 in a new text of 5 characters lands at 5.
    if (m_field->hasFocus())
        m_field->setCursorPosition(std::min(cursor, int(text.size())));
}

void InputWithClear::setPlaceholderText(const QString &text)
{
    m_field->setPlaceholderText(text);
}

void InputWithClear::setShowClear(bool show)
{
    m_showClear = show;
    updateClearButton();
}

void InputWithClear::setClearText(const QString &text)
{
    m_clear->setToolTip(text);
    m_clear->setAccessibleName(text);
}

void InputWithClear::setInputClass(const QString &classes)
{
    setStyleClass(m_field, classes);
}

void InputWithClear::setInputClassEnabled(const QString &name, bool enabled)
{
    setStyleClassEnabled(m_field, name, enabled);
}

bool InputWithClear::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field) {
        switch (event->type()) {
        case QEvent::Resize:
            placeClearButton();
            break;
        case QEvent::FocusIn:
            Q_EMIT focusGained();
            break;
        case QEvent::FocusOut:
            Q_EMIT focusLost();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void InputWithClear::updateClearButton()
{
    // Text made only of whitespace counts as empty, so a field holding just spaces shows no
    // button.
    m_clear->setVisible(m_showClear && !m_field->text().trimmed().isEmpty());
}

void InputWithClear::placeClearButton()
{
    const QRect area = m_field->rect();
    // Right-aligns the button 4 px inside the field and centres it vertically. rect().right() is
    // the width minus one, hence the +1: a 200 by 30 px field puts the button at x 176, y 5.
    m_clear->move(area.right() - kButtonInset - kButtonSide + 1, area.center().y() - kButtonSide / 2 + 1);
}

void InputWithClear::clearByButton()
{
    m_field->clear();
    // Listeners of textEdited see the clearing as an edit to empty text, and cleared follows.
    Q_EMIT textEdited(QString());
    Q_EMIT cleared();
}

} // namespace kvn
