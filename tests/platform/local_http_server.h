#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

namespace kvn::test {

using RawHeaders = QList<std::pair<QByteArray, QByteArray>>;

struct ReceivedRequest
{
    QByteArray method;
    QByteArray target; // "/path?query"
    RawHeaders headers;
    QByteArray body;

    bool hasHeader(const QByteArray &name) const;
    QByteArray header(const QByteArray &name) const;
};

struct CannedResponse
{
    int status = 200;
    RawHeaders headers;
    QByteArray body;
    // Never answer: the connection stays open and silent.
    bool stall = false;
    // Declared Content-Length when it should differ from the body (a connection cut short).
    std::optional<qsizetype> contentLength;
    // Sends the body in pieces of `chunkSize` bytes, one every `chunkInterval`.
    std::chrono::milliseconds chunkInterval { 0 };
    qsizetype chunkSize = 0;
    // Sends `body` this many times (as the socket drains, so a huge answer costs no memory here).
    qsizetype repeat = 1;
    // Written exactly as given instead of a built answer (status line, headers and body).
    std::optional<QByteArray> raw;
};

// An answer with this status, body and headers (no stall, no chunks).
CannedResponse reply(int status, QByteArray body = {}, RawHeaders headers = {});
// No answer at all.
CannedResponse stalled();

// A small HTTP/1.1 server on 127.0.0.1 for answers a real search engine never gives: stalls,
// cut-off bodies, redirects, broken text. One request per connection.
class LocalHttpServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalHttpServer)

public:
    using Handler = std::function<CannedResponse(const ReceivedRequest &)>;

    explicit LocalHttpServer(Handler handler, QObject *parent = nullptr);
    ~LocalHttpServer() override;

    bool listen();
    void close();
    quint16 port() const { return m_port; }
    QString url(const QString &pathAndQuery = QStringLiteral("/")) const;

    const QList<ReceivedRequest> &requests() const { return m_requests; }
    int connectionCount() const { return m_connectionCount; }

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const CannedResponse &response);

    Handler m_handler;
    QTcpServer m_server;
    quint16 m_port = 0;
    QList<ReceivedRequest> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    int m_connectionCount = 0;
};

// A port on 127.0.0.1 where nothing listens (it was free a moment ago).
quint16 closedPort();

} // namespace kvn::test
