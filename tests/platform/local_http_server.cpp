/*
 * Implements the scripted loopback HTTP server for the platform tests. Each accepted socket gets a
 * byte buffer in m_buffers. onReadyRead appends to that buffer until the header block and the
 * declared Content-Length of body have arrived, then records the parsed request, drops the buffer
 * and asks the handler for a CannedResponse. respond writes either the raw bytes or a built status
 * line with Connection: close plus the headers. It then sends the body in one write, repeated as
 * the socket drains, or in timed chunks, and disconnects when done. A stalled answer leaves its
 * socket open until the server is destroyed.
 */
#include "local_http_server.h"

#include <algorithm>
#include <memory>

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace kvn::test {

namespace {

// Statuses not listed get the placeholder phrase Status, which keeps the status line well formed.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// HEAD answers and 204 or 304 statuses carry no body, so onReadyRead clears the body before
// sending in these cases.
bool bodyAllowed(int status, const QByteArray &method)
{
    return method != "HEAD" && status != 204 && status != 304;
}

} // namespace

CannedResponse reply(int status, QByteArray body, RawHeaders headers)
{
    CannedResponse response;
    response.status = status;
    response.body = std::move(body);
    response.headers = std::move(headers);
    return response;
}

CannedResponse stalled()
{
    CannedResponse response;
    response.stall = true;
    return response;
}

// Only names are compared, without regard to case; values play no part.
bool ReceivedRequest::hasHeader(const QByteArray &name) const
{
    return std::any_of(headers.cbegin(), headers.cend(),
        [&](const auto &header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
}

// Returns the first header with that name, or an empty array when none matches, which looks the
// same as a header that is present but empty.
QByteArray ReceivedRequest::header(const QByteArray &name) const
{
    for (const auto &[headerName, value] : headers) {
        if (headerName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

LocalHttpServer::LocalHttpServer(Handler handler, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
    connect(&m_server, &QTcpServer::newConnection, this, &LocalHttpServer::onNewConnection);
}

LocalHttpServer::~LocalHttpServer()
{
    // Sockets still open (a stalled answer) go first, while the bookkeeping they signal into lives.
    m_server.close();
    // Accepted sockets are children of the server, so findChildren finds those not yet removed by
    // deleteLater. Disconnecting them from this object first keeps the disconnected lambda from
    // touching m_buffers during the delete.
    const auto sockets = m_server.findChildren<QTcpSocket *>();
    for (QTcpSocket *socket : sockets) {
        socket->disconnect(this);
        delete socket;
    }
}

bool LocalHttpServer::listen()
{
    // Port 0 lets the system pick a free port, which is read back afterwards for url().
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        return false;
    m_port = m_server.serverPort();
    return true;
}

void LocalHttpServer::close()
{
    m_server.close();
}

QString LocalHttpServer::url(const QString &pathAndQuery) const
{
    // For example, port 8123 and /a?b=1 give the loopback URL followed by :8123/a?b=1.
    return u"http://127.0.0.1:%1%2"_s.arg(m_port).arg(pathAndQuery);
}

void LocalHttpServer::onNewConnection()
{
    // Drains every pending connection, since several may be queued behind one signal. Each one
    // counts toward connectionCount whether or not it ever sends a request.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_connectionCount;
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // The buffer entry goes when the client disconnects. deleteLater is used because the
        // socket is still emitting this signal.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void LocalHttpServer::onReadyRead(QTcpSocket *socket)
{
    auto it = m_buffers.find(socket);
    // Data arriving after the request was answered finds no buffer and is ignored, which gives one
    // request per connection.
    if (it == m_buffers.end())
        return;
    QByteArray &buffer = it.value();
    buffer += socket->readAll();
    // Nothing is parsed until the blank line that ends the headers arrives; the bytes so far stay
    // buffered.
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    ReceivedRequest request;
    // Splitting on \n and trimming each line removes the \r of CRLF line ends.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // Lines with no colon, or starting with one, are skipped.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({ name, value });
        // A non-numeric Content-Length reads as 0 through toLongLong.
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    // If the body is incomplete, wait for more data. For example, headers ending at index 100 with
    // Content-Length 10 need at least 114 buffered bytes.
    if (buffer.size() < headerEnd + 4 + contentLength)
        return;
    request.body = buffer.mid(headerEnd + 4, contentLength);
    // Erasing the entry invalidates the buffer reference; it is not used after this.
    m_buffers.erase(it);
    m_requests.append(request);

    // The request is recorded before the handler runs, so even a stalled request shows in
    // requests().
    const CannedResponse response = m_handler(request);
    if (response.stall)
        return;
    if (!bodyAllowed(response.status, request.method)) {
        // The copy keeps status and headers. With the body cleared, Content-Length becomes 0
        // unless contentLength overrides it.
        CannedResponse empty = response;
        empty.body.clear();
        respond(socket, empty);
        return;
    }
    respond(socket, response);
}

void LocalHttpServer::respond(QTcpSocket *socket, const CannedResponse &response)
{
    // Raw bytes bypass status, headers and every body option.
    if (response.raw) {
        socket->write(*response.raw);
        socket->disconnectFromHost();
        return;
    }
    // Content-Length defaults to body size times repeat: a 10-byte body repeated 3 times declares
    // 30. A set contentLength replaces this value to simulate a cut-off answer.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status)
        + "\r\nConnection: close\r\nContent-Length: "
        + QByteArray::number(response.contentLength.value_or(response.body.size() * response.repeat)) + "\r\n";
    for (const auto &[name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    socket->write(head);

    if (response.repeat > 1) {
        // sent is shared because the lambda is copied into the connection and must keep counting
        // across bytesWritten signals.
        auto sent = std::make_shared<qsizetype>(0);
        const auto refill = [socket, sent, response] {
            // Writing stops once about four bodies plus 64 KiB are queued, so memory stays bounded
            // however large repeat is.
            while (*sent < response.repeat && socket->bytesToWrite() < 4 * response.body.size() + 65536) {
                socket->write(response.body);
                ++*sent;
            }
            // Disconnects only after every copy has been queued and the write buffer has drained.
            if (*sent >= response.repeat && socket->bytesToWrite() == 0)
                socket->disconnectFromHost();
        };
        // The socket is the context object, so the connection ends when the socket goes away.
        connect(socket, &QTcpSocket::bytesWritten, socket, refill);
        refill();
        return;
    }
    // Unless both the interval and the chunk size are positive, the body goes out in one write.
    if (response.chunkInterval.count() <= 0 || response.chunkSize <= 0) {
        socket->write(response.body);
        socket->disconnectFromHost();
        return;
    }
    // The timer is a child of the socket, so it is deleted with it.
    auto *timer = new QTimer(socket);
    auto offset = std::make_shared<qsizetype>(0);
    connect(timer, &QTimer::timeout, socket, [socket, timer, offset, response] {
        socket->write(response.body.mid(*offset, response.chunkSize));
        *offset += response.chunkSize;
        // For example, a 10-byte body with chunkSize 4 goes out as 4, 4 and 2 bytes over three
        // ticks, and then the timer stops.
        if (*offset >= response.body.size()) {
            timer->stop();
            socket->disconnectFromHost();
        }
    });
    timer->start(response.chunkInterval);
}

// Binds an ephemeral port and closes it at once; 0 means no port could be bound. Another process
// may take the port before it is used.
quint16 closedPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

} // namespace kvn::test
