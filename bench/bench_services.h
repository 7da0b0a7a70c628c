// The stores of the app in a benchmark, fed by an in-memory cluster: no network, no disk, no
// keychain. Shared by the view benchmarks.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <QString>

#include "bench_fakes.h"
#include "bench_support.h"
#include "connection/connection_store.h"
#include "connection/credential_store.h"
#include "platform/platform_context.h"
#include "json/json.h"

namespace kvn::bench {

// Answers GET requests from a table of path -> JSON text; the root answers as a cluster does.
class TableHttp final : public HttpAdapter
{
public:
    std::map<QString, std::string> answers;

    QCoro::Task<HttpResponse> request(HttpRequest request) override
    {
        const QString path = QString(request.url).section(u'/', 3);
        const auto found = answers.find(path);
        const std::string text = found != answers.end() ? found->second
            : path.isEmpty()                            ? std::string(R"({"version":{"number":"8.15.0"}})")
                                                        : std::string();
        HttpResponse response;
        response.ok = !text.empty();
        response.status = text.empty() ? 404 : 200;
        response.rawBody = QByteArray::fromStdString(text);
        if (!text.empty()) {
            JsonParseResult parsed = parseJson(std::string_view(text));
            if (parsed.value) {
                response.data = std::move(*parsed.value);
                response.dataIsJson = true;
            }
        }
        co_return response;
    }
};

class NoStorage final : public StorageAdapter
{
public:
    QCoro::Task<boost::json::value> get(QString) override { co_return boost::json::value(); }
    QCoro::Task<> set(QString, boost::json::value) override { co_return; }
    QCoro::Task<> remove(QString) override { co_return; }
};

class NoSecrets final : public SecretStore
{
public:
    QCoro::Task<std::optional<QString>> readSecret(QString) override { co_return std::nullopt; }
    QCoro::Task<> writeSecret(QString, QString) override { co_return; }
    QCoro::Task<> removeSecret(QString) override { co_return; }
};

} // namespace kvn::bench
