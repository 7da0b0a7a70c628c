#pragma once

#include <QHash>
#include <QString>

#include "platform/platform_context.h"

// Platform services for the benchmarks: storage in memory, dialogs that give one answer, a
// clipboard that takes anything.
namespace kvn::bench {

class MemoryStorage final : public StorageAdapter
{
public:
    QCoro::Task<boost::json::value> get(QString key) override { co_return m_values.value(key); }
    QCoro::Task<> set(QString key, boost::json::value value) override
    {
        m_values.insert(key, std::move(value));
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        m_values.remove(key);
        co_return;
    }

private:
    QHash<QString, boost::json::value> m_values;
};

class NoDialogs final : public DialogService
{
public:
    explicit NoDialogs(bool answer) : m_answer(answer) { }

    QCoro::Task<bool> confirm(QString, QString) override { co_return m_answer; }
    QCoro::Task<bool> askYesNo(QString) override { co_return m_answer; }
    QCoro::Task<> showMessage(QString) override { co_return; }
    QCoro::Task<std::optional<QString>> prompt(QString, QString) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> chooseSaveFile(QString, std::optional<FileFilter>) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> chooseOpenFile(QString, QString) override { co_return std::nullopt; }

private:
    bool m_answer;
};

class NoDesktop final : public DesktopServices
{
public:
    void openExternalUrl(const QString &) override { }
    bool writeClipboardText(const QString &) override { return true; }
};

} // namespace kvn::bench
