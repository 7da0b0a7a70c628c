#pragma once

#include <QFrame>
#include <QString>

#include "compare/json_compare_store.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace kvn {

class Catalogue;
class DesktopServices;
class JsonTreeViewer;

// One side of the compare tab: a head with the side's dot, name and "Clear", and a body of fixed
// height that shows the side's JSON tree, a message, or the paste form of an empty slot.
class ComparePanel final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ComparePanel)

public:
    enum class Body : quint8 { Tree, Message, PasteForm };

    ComparePanel(CompareSide side, const Catalogue &catalogue, DesktopServices &desktop, QWidget *parent = nullptr);
    ~ComparePanel() override;

    CompareSide side() const { return m_side; }

    Body body() const;
    void showTree();
    void showMessage(const QString &text);
    void showPasteForm();

    // The slot holds a document: "Clear" is offered. `origin` (its label and where it came from)
    // becomes the head's tooltip.
    void setFilled(bool filled, const QString &origin = {});
    // While the pasted document is being stored the form takes no input.
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    QString pasteText() const;
    void setPasteText(const QString &text);
    void setPasteError(const QString &text);
    QString pasteError() const;
    void setBodyHeight(int height);

    JsonTreeViewer *tree() const { return m_tree; }
    QPlainTextEdit *pasteEdit() const { return m_paste; }
    QPushButton *setButton() const { return m_set; }
    QPushButton *clearButton() const { return m_clear; }
    QLabel *pasteErrorLabel() const { return m_pasteError; }
    QLabel *messageLabel() const { return m_message; }

Q_SIGNALS:
    void setRequested();
    void clearRequested();

private:
    void retranslate();

    const CompareSide m_side;
    const Catalogue &m_catalogue;
    bool m_busy = false;

    QLabel *m_name = nullptr;
    QPushButton *m_clear = nullptr;
    QStackedWidget *m_body = nullptr;
    JsonTreeViewer *m_tree = nullptr;
    QLabel *m_message = nullptr;
    QWidget *m_form = nullptr;
    QLabel *m_hint = nullptr;
    QPlainTextEdit *m_paste = nullptr;
    QLabel *m_pasteError = nullptr;
    QPushButton *m_set = nullptr;
};

} // namespace kvn
