/*
 * Builds one side of the compare tab: a head row with a coloured dot, the side's translated name
 * and a hidden "Clear" button, over a fixed-height stacked body that switches between a JSON tree
 * viewer, a centred message and a paste form. The panel holds no document itself: it turns the
 * paste form's button and Ctrl+Enter into `setRequested` and "Clear" into `clearRequested`, and
 * its owner decides which page shows, when it is busy and what paste error it carries. Texts come
 * from the catalogue and are set again on every language change. The constructor ends on the paste
 * form, so a new panel starts as an empty slot.
 */
#include "compare/compare_panel.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "i18n/catalogue.h"
#include "results/json_tree_viewer.h"
#include "widgets/plain_text.h"
#include "widgets/style_class.h"
#include "widgets/tab_order.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

// The letter suffixes every object name, so the two panels' widgets can be told apart, as
// "compare-clear-a" and "compare-clear-b".
QString sideLetter(CompareSide side)
{
    return side == CompareSide::Left ? u"a"_s : u"b"_s;
}

} // namespace

ComparePanel::ComparePanel(
    CompareSide side, const Catalogue &catalogue, DesktopServices &desktop, QWidget *parent)
    : QFrame(parent)
    , m_side(side)
    , m_catalogue(catalogue)
{
    const QString letter = sideLetter(side);
    setObjectName(u"compare-panel-"_s + letter);
    setStyleClass(this, u"compare-panel"_s);
    // Two panels share the row equally, whatever their content asks for.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *head = new QWidget(this);
    head->setObjectName(u"compare-panel-head-"_s + letter);
    setStyleClass(head, u"compare-panel-head"_s);
    auto *headLayout = new QHBoxLayout(head);
    headLayout->setContentsMargins(12, 6, 8, 6);
    headLayout->setSpacing(8);
    // An empty frame whose look comes only from its style classes, which differ by side.
    auto *dot = new QFrame(head);
    dot->setFixedSize(10, 10);
    setStyleClass(dot, side == CompareSide::Left ? u"compare-dot compare-dot-a"_s : u"compare-dot compare-dot-b"_s);
    m_name = new QLabel(head);
    m_name->setObjectName(u"compare-name-"_s + letter);
    m_name->setTextFormat(Qt::PlainText);
    setStyleClass(m_name, u"compare-panel-name"_s);
    m_clear = new QPushButton(head);
    m_clear->setObjectName(u"compare-clear-"_s + letter);
    // Stays hidden until setFilled(true), since an empty slot has nothing to clear.
    m_clear->hide();
    headLayout->addWidget(dot);
    headLayout->addWidget(m_name);
    headLayout->addStretch(1);
    headLayout->addWidget(m_clear);
    layout->addWidget(head);

    m_body = new QStackedWidget(this);
    m_body->setObjectName(u"compare-body-"_s + letter);
    // Keeps the tree's marks off the panel's frame.
    m_body->setContentsMargins(4, 4, 4, 4);

    m_tree = new JsonTreeViewer(catalogue, desktop, m_body);
    m_body->addWidget(m_tree);

    m_message = new QLabel(m_body);
    m_message->setObjectName(u"compare-message-"_s + letter);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    setStyleClass(m_message, u"muted"_s);
    m_body->addWidget(m_message);

    // The form stacks the hint, the paste field (stretch 1, so it takes the spare height), an
    // error line hidden until an error is set, and the set button.
    m_form = new QWidget(m_body);
    m_form->setObjectName(u"compare-form-"_s + letter);
    auto *formLayout = new QVBoxLayout(m_form);
    formLayout->setContentsMargins(8, 6, 8, 8);
    formLayout->setSpacing(8);
    m_hint = new QLabel(m_form);
    m_hint->setWordWrap(true);
    setStyleClass(m_hint, u"muted"_s);
    m_paste = new QPlainTextEdit(m_form);
    m_paste->setObjectName(u"compare-paste-"_s + letter);
    // Tab moves focus on instead of typing a tab, so the keyboard reaches the set button.
    m_paste->setTabChangesFocus(true);
    // A pasted one-line document stays readable without scrolling sideways.
    m_paste->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_paste->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(13);
    m_paste->setFont(mono);
    setStyleClass(m_paste, u"compare-paste"_s);
    m_pasteError = new QLabel(m_form);
    m_pasteError->setObjectName(u"compare-paste-error-"_s + letter);
    m_pasteError->setTextFormat(Qt::PlainText);
    m_pasteError->setWordWrap(true);
    setStyleClass(m_pasteError, u"error"_s);
    m_pasteError->hide();
    m_set = new QPushButton(m_form);
    m_set->setObjectName(u"compare-set-"_s + letter);
    setStyleClass(m_set, u"primary"_s);
    formLayout->addWidget(m_hint);
    formLayout->addWidget(m_paste, 1);
    formLayout->addWidget(m_pasteError);
    formLayout->addWidget(m_set);
    m_body->addWidget(m_form);
    layout->addWidget(m_body);

    // Ctrl+Enter in the field sets the side, as the button does.
    for (const QKeySequence &keys : { QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter) }) {
        // WidgetShortcut fires only while the paste field has focus, so Ctrl+Enter elsewhere in
        // the window is left alone.
        auto *shortcut = new QShortcut(keys, m_paste, nullptr, nullptr, Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // The button is disabled while busy, but the shortcut is not, so this check keeps a
            // second request from going out while a paste is being stored.
            if (!m_busy)
                Q_EMIT setRequested();
        });
    }
    connect(m_set, &QPushButton::clicked, this, &ComparePanel::setRequested);
    connect(m_clear, &QPushButton::clicked, this, &ComparePanel::clearRequested);
    // Every text is set in retranslate, so a language change rewrites them all in place.
    connect(&m_catalogue, &Catalogue::languageChanged, this, &ComparePanel::retranslate);
    retranslate();
    showPasteForm();
}

ComparePanel::~ComparePanel() = default;

ComparePanel::Body ComparePanel::body() const
{
    // The page is read back from the stack rather than kept in a field; anything that is neither
    // the tree nor the message counts as the paste form.
    if (m_body->currentWidget() == m_tree)
        return Body::Tree;
    if (m_body->currentWidget() == m_message)
        return Body::Message;
    return Body::PasteForm;
}

void ComparePanel::showTree()
{
    m_body->setCurrentWidget(m_tree);
}

void ComparePanel::showMessage(const QString &text)
{
    m_message->setText(text);
    m_body->setCurrentWidget(m_message);
}

void ComparePanel::showPasteForm()
{
    m_body->setCurrentWidget(m_form);
}

void ComparePanel::setFilled(bool filled, const QString &origin)
{
    m_clear->setVisible(filled);
    // An empty tooltip removes it once the slot is emptied.
    m_name->setToolTip(filled ? plainToolTip(origin) : QString());
}

void ComparePanel::setBusy(bool busy)
{
    // Kept apart from the widgets' enabled state because isBusy and the shortcut read it.
    m_busy = busy;
    setEnabledKeepingFocus(m_paste, !busy);
    setEnabledKeepingFocus(m_set, !busy);
}

QString ComparePanel::pasteText() const
{
    return m_paste->toPlainText();
}

void ComparePanel::setPasteText(const QString &text)
{
    // QPlainTextEdit::setPlainText clears the undo history and moves the cursor, so an unchanged
    // text is not set again.
    if (m_paste->toPlainText() != text)
        m_paste->setPlainText(text);
}

void ComparePanel::setPasteError(const QString &text)
{
    // One call both shows and clears: an empty text hides the line and drops the "wrong-field"
    // mark from the field.
    m_pasteError->setText(text);
    m_pasteError->setVisible(!text.isEmpty());
    setStyleClassEnabled(m_paste, u"wrong-field"_s, !text.isEmpty());
}

QString ComparePanel::pasteError() const
{
    return m_pasteError->text();
}

void ComparePanel::setBodyHeight(int height)
{
    // The body's height is fixed whatever page it shows, so switching between tree, message and
    // form never changes the panel's height.
    m_body->setFixedHeight(height);
}

void ComparePanel::retranslate()
{
    const Catalogue &c = m_catalogue;
    const bool a = m_side == CompareSide::Left;
    m_name->setText(c.t(a ? u"compare.sideA"_s : u"compare.sideB"_s));
    m_clear->setText(c.t(u"compare.clear"_s));
    m_hint->setText(c.t(u"compare.slotHint"_s));
    m_paste->setPlaceholderText(c.t(u"compare.manualPlaceholder"_s));
    // Must follow the name's text above, since the field's accessible name copies it.
    m_paste->setAccessibleName(m_name->text());
    m_set->setText(c.t(a ? u"compare.setA"_s : u"compare.setB"_s));
}

} // namespace kvn
