/*
 * Puts up a line edit with save and cancel buttons and a hint label that mirror the servers store.
 * Each user edit writes the text back as the store's new alias. Return or Save starts the store's
 * save, and Cancel or Escape asks the store to cancel. retranslate() sets the texts and also
 * rebuilds the hint and placeholder from the store's current add mode, so they follow the store
 * only when it is called again.
 */
#include "connection/add_inline_form.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include "connection/servers_store.h"
#include "i18n/catalogue.h"
#include "widgets/style_class.h"
#include "widgets/view_task.h"

using namespace Qt::StringLiterals;

namespace kvn {

AddInlineForm::AddInlineForm(ServersStore &servers, const Catalogue &catalogue, QWidget *parent)
    : QWidget(parent)
    , m_servers(servers)
    , m_catalogue(catalogue)
    , m_input(new QLineEdit(this))
    , m_save(new QToolButton(this))
    , m_cancel(new QToolButton(this))
    , m_hint(new QLabel(this))
{
    setObjectName(u"add-inline-form"_s);
    m_input->setObjectName(u"add-inline-input"_s);
    m_save->setObjectName(u"add-inline-save"_s);
    m_cancel->setObjectName(u"add-inline-cancel"_s);
    m_hint->setObjectName(u"add-inline-hint"_s);
    // Starts from the store's pending alias; the link below uses textEdited, which fires only for
    // user edits, so this setText does not echo back into the store.
    m_input->setText(servers.newAlias());
    // Lets eventFilter see Escape before the line edit handles it.
    m_input->installEventFilter(this);
    m_cancel->setText(u"✕"_s);
    setStyleClass(m_save, u"menu-action"_s);
    setStyleClass(m_cancel, u"menu-icon-button"_s);
    setStyleClass(m_hint, u"muted menu-hint"_s);
    m_hint->setWordWrap(true);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(m_input, 1);
    row->addWidget(m_save);
    row->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    layout->addLayout(row);
    layout->addWidget(m_hint);

    connect(
        m_input, &QLineEdit::textEdited, this, [this](const QString &text) { m_servers.setNewAlias(text); });
    connect(m_input, &QLineEdit::returnPressed, this, &AddInlineForm::submit);
    connect(m_save, &QToolButton::clicked, this, &AddInlineForm::submit);
    connect(m_cancel, &QToolButton::clicked, this, [this] { m_servers.cancelAdd(); });
    retranslate();
}

void AddInlineForm::retranslate()
{
    const auto addMode = m_servers.addMode();
    // With no add mode open, group is false and the host placeholder is used.
    const bool group = addMode && addMode->type == AddMode::Type::Group;
    m_input->setPlaceholderText(m_catalogue.t(group ? u"servers.groupNamePlaceholder"_s : u"servers.saveAs"_s));
    m_save->setText(m_catalogue.t(u"common.save"_s));
    m_cancel->setToolTip(m_catalogue.t(u"common.cancel"_s));
    m_cancel->setAccessibleName(m_catalogue.t(u"common.cancel"_s));

    QString hint;
    // The hint is chosen in order: the parent group's name first; else, for a host add, an alias
    // already saved; else none, which hides the label. For example, a host add with no parent
    // group while currentAlias() is set shows hostAlreadySaved.
    if (const auto &mode = addMode) {
        if (mode->parentGroupId) {
            hint = m_catalogue.t(
                u"servers.addToGroup"_s, { { u"name"_s, m_servers.groupName(*mode->parentGroupId) } });
        } else if (mode->type == AddMode::Type::Host && m_servers.currentAlias()) {
            hint
                = m_catalogue.t(u"servers.hostAlreadySaved"_s, { { u"alias"_s, *m_servers.currentAlias() } });
        }
    }
    m_hint->setText(hint);
    m_hint->setVisible(!hint.isEmpty());
}

bool AddInlineForm::eventFilter(QObject *watched, QEvent *event)
{
    // Only Escape pressed in the input is taken; returning true consumes it, so the line edit
    // never sees it. Every other event goes to the base filter.
    if (watched == m_input && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        m_servers.cancelAdd();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void AddInlineForm::submit()
{
    // The store keeps the form open after a refusal, so there is nothing to do with the result.
    startViewTask(this, m_servers.saveNew());
}

} // namespace kvn
