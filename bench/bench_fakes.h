#pragma once

#include <QHash>
#include <QString>

#include "platform/platform_context.h"
#include "json/json.h"

// Platform services for the benchmarks: storage in memory, dialogs that give one answer, a
// clipboard that takes anything.
namespace kvn::bench {

// Keeps the values as text and reads them back as the SQLite store does, so that a benchmark
// pays what the app pays for a stored value.
class MemoryStorage final : public StorageAdapter
{
public:
    QCoro::Task<boost::json::value> get(QString key) override
    {
        const auto it = m_values.constFind(key);
        if (it == m_values.cend())
            co_return boost::json::value();
        JsonParseResult parsed = parseJson(*it);
        co_return parsed.ok() ? std::move(*parsed.value) : boost::json::value();
    }
    QCoro::Task<> set(QString key, boost::json::value value) override
    {
        m_values.insert(key, compactJson(value));
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        m_values.remove(key);
        co_return;
    }

private:
    QHash<QString, QString> m_values;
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
