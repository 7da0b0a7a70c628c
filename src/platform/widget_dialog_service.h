#pragma once

#include <functional>

#include "platform/platform_context.h"

class QWidget;

namespace kvn {

// Dialogs as window-modal Qt widgets: each is opened with open() and awaited through its
// finished signal, so the event loop keeps running and no nested loop is started.
class WidgetDialogService final : public DialogService
{
public:
    // `parentWindow` gives the window the dialogs belong to (may return null).
    explicit WidgetDialogService(std::function<QWidget *()> parentWindow);

    QCoro::Task<bool> confirm(QString message, QString title) override;
    QCoro::Task<bool> askYesNo(QString message) override;
    QCoro::Task<bool> offerYesNo(QString message, QString title) override;
    QCoro::Task<> showMessage(QString message) override;
    QCoro::Task<std::optional<QString>> prompt(QString message, QString initialText) override;
    QCoro::Task<std::optional<QString>> chooseSaveFile(
        QString defaultFileName, std::optional<FileFilter> filter) override;
    QCoro::Task<std::optional<QString>> chooseOpenFile(QString title, QString nameFilter) override;

private:
    QWidget *parentWindow() const;

    std::function<QWidget *()> m_parentWindow;
};

} // namespace kvn
