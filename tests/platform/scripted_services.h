#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "platform/platform_context.h"

namespace kvn::test {

// A dialog service that answers as a user would, and remembers what it was asked.
class ScriptedDialogService final : public DialogService
{
public:
    bool confirmAnswer = false;
    std::optional<QString> savePath; // nothing: the user cancels the save dialog
    std::optional<QString> promptAnswer; // nothing: the user cancels the prompt
    std::optional<QString> openPath; // nothing: the user cancels the open dialog

    QStringList confirmTitles;
    QStringList offerTitles;
    QStringList messages;
    QList<std::pair<QString, std::optional<FileFilter>>> saveRequests;
    QStringList openRequests; // the titles of the open dialogs

    QCoro::Task<bool> confirm(QString message, QString title) override
    {
        messages.append(message);
        confirmTitles.append(title);
        co_return confirmAnswer;
    }
    QCoro::Task<bool> askYesNo(QString message) override
    {
        messages.append(message);
        co_return confirmAnswer;
    }
    QCoro::Task<bool> offerYesNo(QString message, QString title) override
    {
        messages.append(message);
        offerTitles.append(title);
        co_return confirmAnswer;
    }
    QCoro::Task<> showMessage(QString message) override
    {
        messages.append(message);
        co_return;
    }
    QCoro::Task<std::optional<QString>> prompt(QString message, QString) override
    {
        messages.append(message);
        co_return promptAnswer;
    }
    QCoro::Task<std::optional<QString>> chooseSaveFile(
        QString defaultFileName, std::optional<FileFilter> filter) override
    {
        saveRequests.append({ defaultFileName, filter });
        co_return savePath;
    }
    QCoro::Task<std::optional<QString>> chooseOpenFile(QString title, QString) override
    {
        openRequests.append(title);
        co_return openPath;
    }
};

class RecordingDesktopServices final : public DesktopServices
{
public:
    QStringList openedUrls;
    QStringList clipboard;

    void openExternalUrl(const QString &url) override { openedUrls.append(url); }
    bool writeClipboardText(const QString &text) override
    {
        clipboard.append(text);
        return true;
    }
};

} // namespace kvn::test
