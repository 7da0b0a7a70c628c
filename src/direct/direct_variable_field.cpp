/*
 * Serves as either the one-line path field or the multi-line body field, with a DirectHighlighter
 * on its document that colours known variables and, given the caret, the bracket pair. Text set
 * through setFieldText raises m_settingText, so textChanged emits fieldEdited only for user edits.
 * A right click or a Ctrl/Meta left click emits insertMenuRequested instead of showing the usual
 * menu. Ctrl+Enter, and plain Enter in one-line mode, are ignored so that they reach the parent
 * widgets.
 */
#include "direct/direct_variable_field.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QMimeData>
#include <QTextBlock>

#include "direct/direct_highlighter.h"

using namespace Qt::StringLiterals;

namespace kvn {

DirectVariableField::DirectVariableField(bool multiline, bool matchBrackets, QWidget *parent)
    : QPlainTextEdit(parent)
    , m_multiline(multiline)
    , m_highlighter(new DirectHighlighter(document(), matchBrackets))
{
    // Only the one-line field passes Tab on to the next widget; the body keeps Tab as typed text.
    setTabChangesFocus(!multiline);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    if (multiline) {
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(12);
        setFont(mono);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    } else {
        setLineWrapMode(QPlainTextEdit::NoWrap);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        document()->setDocumentMargin(2);
        // One line, whole: descenders such as '_' must not be cut by the 28 px of an input.
        setFixedHeight(std::max(28, fontMetrics().lineSpacing() + 2 * 2 + 2 * frameWidth() + 4));
    }
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // Runs for programmatic text too, so the bracket pair follows replaced text.
        updateCaret();
        if (!m_settingText)
            Q_EMIT fieldEdited(toPlainText());
    });
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &DirectVariableField::updateCaret);
}

DirectVariableField::~DirectVariableField() = default;

void DirectVariableField::setKnownVariables(const QStringList &names)
{
    m_highlighter->setKnownVariables(names);
}

void DirectVariableField::setFieldText(const QString &text)
{
    // Equal text returns early, because setPlainText would move the caret and clear the undo
    // history for nothing.
    if (text == toPlainText())
        return;
    m_settingText = true;
    const int caret = textCursor().position();
    setPlainText(text);
    QTextCursor cursor = textCursor();
    // The old caret is clamped to the new length: a caret at 10 in a new 4-character text lands at
    // 4.
    cursor.setPosition(std::min(caret, int(text.size())));
    setTextCursor(cursor);
    m_settingText = false;
    updateCaret();
}

int DirectVariableField::selectionStart() const
{
    return textCursor().selectionStart();
}

int DirectVariableField::selectionEnd() const
{
    return textCursor().selectionEnd();
}

void DirectVariableField::placeCaret(int position)
{
    QTextCursor cursor = textCursor();
    // characterCount counts the trailing paragraph separator, so "abc" gives 4 and the last valid
    // position is 3; a request for 9 becomes 3.
    cursor.setPosition(std::clamp(position, 0, int(document()->characterCount() - 1)));
    setTextCursor(cursor);
    setFocus(Qt::OtherFocusReason);
}

QSize DirectVariableField::sizeHint() const
{
    if (m_multiline) {
        const int rows = 8;
        // Eight rows of text, at least 140 px: a lineSpacing of 15 gives 132, which is raised to
        // 140.
        return { 400, std::max(140, fontMetrics().lineSpacing() * rows + 12) };
    }
    return { 300, 28 };
}

QSize DirectVariableField::minimumSizeHint() const
{
    return m_multiline ? QSize(120, 140) : QSize(80, 28);
}

void DirectVariableField::updateCaret()
{
    // The pair follows the caret only while the user is in the field.
    m_highlighter->setCaret(hasFocus() ? std::optional<int>(textCursor().position()) : std::nullopt);
}

void DirectVariableField::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    Q_EMIT insertMenuRequested(event->globalPos());
}

void DirectVariableField::mousePressEvent(QMouseEvent *event)
{
    // The press is not passed to the base class, so the caret and selection stay where they were
    // for the insert menu.
    if (event->button() == Qt::LeftButton && (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        event->accept();
        Q_EMIT insertMenuRequested(event->globalPosition().toPoint());
        return;
    }
    QPlainTextEdit::mousePressEvent(event);
}

void DirectVariableField::keyPressEvent(QKeyEvent *event)
{
    // Ctrl+Enter belongs to the tab (it sends the request), so the field lets it pass.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Ignoring the event lets it travel up to the parent, where Ctrl+Enter sends the request.
    if (enter && (event->modifiers() & Qt::ControlModifier)) {
        event->ignore();
        return;
    }
    // In the one-line field a plain Enter never inserts a line break.
    if (enter && !m_multiline) {
        event->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void DirectVariableField::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    updateCaret();
    Q_EMIT focusGained();
}

void DirectVariableField::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    // Focus taken by a pop-up, such as the insert menu, keeps the bracket highlight and emits no
    // focusLost.
    if (event->reason() == Qt::PopupFocusReason)
        return;
    updateCaret();
    Q_EMIT focusLost();
}

void DirectVariableField::insertFromMimeData(const QMimeData *source)
{
    if (m_multiline || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QString text = source->text();
    // "\r\n" is replaced first so that a Windows line break becomes one blank, not two: "a\r\nb"
    // becomes "a b".
    text.replace(u"\r\n"_s, u" "_s).replace(u'\n', u' ').replace(u'\r', u' ');
    insertPlainText(text);
}

} // namespace kvn
