#pragma once

#include <QPlainTextEdit>
#include <QStringList>

// The path or body field of the direct query: editable text with its placeholders coloured
// (and, in the body, the bracket pair at the caret). A right click or a Ctrl/Command click asks
// for the insert menu instead of the system's context menu. The single-line form does not wrap,
// and turns typed or pasted line breaks into blanks.
namespace kvn {

class DirectHighlighter;

class DirectVariableField final : public QPlainTextEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DirectVariableField)

public:
    DirectVariableField(bool multiline, bool matchBrackets, QWidget *parent = nullptr);
    ~DirectVariableField() override;

    bool isMultiline() const { return m_multiline; }
    DirectHighlighter *highlighter() const { return m_highlighter; }
    void setKnownVariables(const QStringList &names);
    // Replaces the text unless it is the same, keeping the caret where it can.
    void setFieldText(const QString &text);
    // The selection, as the insert menu remembers it.
    int selectionStart() const;
    int selectionEnd() const;
    // Puts the caret at `position` and takes the focus.
    void placeCaret(int position);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // Edited by the user (not by setFieldText).
    void fieldEdited(const QString &text);
    void insertMenuRequested(const QPoint &globalPosition);
    void focusGained();
    // The focus went elsewhere (not to the insert menu's pop-up).
    void focusLost();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    void updateCaret();

    bool m_multiline;
    bool m_settingText = false;
    DirectHighlighter *m_highlighter;
};

} // namespace kvn
