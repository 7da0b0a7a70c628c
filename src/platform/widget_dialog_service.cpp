/*
 * Runs each dialog as a heap-allocated Qt dialog held by a QPointer: the coroutine creates and
 * sets it up, awaits its finished signal through openAndWait, reads the answer only if the dialog
 * still exists, then disposes of it with deleteLater. The three yes/no questions share
 * askWithYesNo and differ only in icon and title. Every dialog is parented to whatever window the
 * constructor's callback returns at the moment of the call.
 */
#include "platform/widget_dialog_service.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

// Opens the dialog and waits for it to close. The parent window may delete the dialog while it
// is open; the QPointer lets the caller see that.
template<typename Dialog> QCoro::Task<> openAndWait(QPointer<Dialog> dialog)
{
    auto finished = qCoro(static_cast<QDialog *>(dialog.data()), &QDialog::finished);
    dialog->open();
    co_await std::move(finished);
}

template<typename Dialog> void dispose(const QPointer<Dialog> &dialog)
{
    // A dialog its parent already deleted is not touched again.
    if (dialog)
        dialog->deleteLater();
}

QCoro::Task<bool> askWithYesNo(QWidget *parent, QMessageBox::Icon icon, QString title, QString message)
{
    QPointer<QMessageBox> box
        = new QMessageBox(icon, title, message, QMessageBox::Yes | QMessageBox::No, parent);
    box->setObjectName(u"kvn-message-box"_s);
    // No is both the default and the Escape button, so pressing Enter or Escape without choosing
    // answers false.
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    co_await openAndWait(box);
    // A dialog deleted while open counts as No.
    const bool yes = box && box->clickedButton() == box->button(QMessageBox::Yes);
    dispose(box);
    co_return yes;
}

} // namespace

WidgetDialogService::WidgetDialogService(std::function<QWidget *()> parentWindow)
    : m_parentWindow(std::move(parentWindow))
{ }

QWidget *WidgetDialogService::parentWindow() const
{
    // Without a callback the dialogs get no parent.
    return m_parentWindow ? m_parentWindow() : nullptr;
}

QCoro::Task<bool> WidgetDialogService::confirm(QString message, QString title)
{
    co_return co_await askWithYesNo(
        parentWindow(), QMessageBox::Warning, std::move(title), std::move(message));
}

QCoro::Task<bool> WidgetDialogService::askYesNo(QString message)
{
    // Same question with a question icon and an empty title.
    co_return co_await askWithYesNo(parentWindow(), QMessageBox::Question, QString(), std::move(message));
}

QCoro::Task<bool> WidgetDialogService::offerYesNo(QString message, QString title)
{
    co_return co_await askWithYesNo(
        parentWindow(), QMessageBox::Information, std::move(title), std::move(message));
}

QCoro::Task<> WidgetDialogService::showMessage(QString message)
{
    // Only an OK button, so there is no answer to read; the coroutine just resumes once the box
    // closes.
    QPointer<QMessageBox> box
        = new QMessageBox(QMessageBox::Information, QString(), message, QMessageBox::Ok, parentWindow());
    box->setObjectName(u"kvn-message-box"_s);
    co_await openAndWait(box);
    dispose(box);
}

QCoro::Task<std::optional<QString>> WidgetDialogService::prompt(QString message, QString initialText)
{
    QPointer<QInputDialog> dialog = new QInputDialog(parentWindow());
    dialog->setObjectName(u"kvn-prompt"_s);
    dialog->setInputMode(QInputDialog::TextInput);
    dialog->setLabelText(message);
    dialog->setTextValue(initialText);
    co_await openAndWait(dialog);
    std::optional<QString> text;
    // A cancelled or deleted dialog gives nothing; an accepted one gives its text, which may be
    // empty.
    if (dialog && dialog->result() == QDialog::Accepted)
        text = dialog->textValue();
    dispose(dialog);
    co_return text;
}

QCoro::Task<std::optional<QString>> WidgetDialogService::chooseSaveFile(
    QString defaultFileName, std::optional<FileFilter> filter)
{
    // A filter named "JSON" with extension "json" gives "JSON (*.json)"; without a filter the name
    // filter stays empty.
    const QString nameFilter = filter ? u"%1 (*.%2)"_s.arg(filter->name, filter->extension) : QString();
    QPointer<QFileDialog> dialog = new QFileDialog(parentWindow(), QString(), defaultFileName, nameFilter);
    dialog->setObjectName(u"kvn-save-file"_s);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The extension is appended to a name typed without one.
    if (filter)
        dialog->setDefaultSuffix(filter->extension);
    co_await openAndWait(dialog);
    std::optional<QString> path;
    // An accepted dialog with no selection still gives nothing; otherwise the first selected path
    // is returned.
    if (dialog && dialog->result() == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        path = dialog->selectedFiles().constFirst();
    dispose(dialog);
    co_return path;
}

QCoro::Task<std::optional<QString>> WidgetDialogService::chooseOpenFile(QString title, QString nameFilter)
{
    QPointer<QFileDialog> dialog = new QFileDialog(parentWindow(), title, QString(), nameFilter);
    dialog->setObjectName(u"kvn-open-file"_s);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Only a single file that already exists can be picked.
    dialog->setFileMode(QFileDialog::ExistingFile);
    co_await openAndWait(dialog);
    std::optional<QString> path;
    if (dialog && dialog->result() == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        path = dialog->selectedFiles().constFirst();
    dispose(dialog);
    co_return path;
}

} // namespace kvn
