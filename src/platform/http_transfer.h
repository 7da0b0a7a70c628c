#pragma once

#include <optional>

#include <QObject>

namespace kvn {

// Follows one request while it runs, for a progress line with a Cancel button: the bytes of the
// answer received so far, the total when the server declared it, and a way to stop it. The
// caller creates it, puts it into the request and keeps it; the HTTP adapter reports into it.
class HttpTransfer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpTransfer)

public:
    explicit HttpTransfer(QObject *parent = nullptr);
    ~HttpTransfer() override;

    // Between the request being sent and its answer having arrived (or the request failing).
    bool isActive() const { return m_active; }
    qint64 bytesReceived() const { return m_received; }
    // Nothing while the length of the answer is unknown.
    std::optional<qint64> bytesTotal() const { return m_total; }
    // abort() was called while the request ran: its TransportError means "cancelled".
    bool wasAborted() const { return m_aborted; }

    // Stops the request: it throws TransportError at once and sends nothing more. Does nothing
    // when no request is running.
    void abort();

    // Called by the HTTP adapter.
    void started();
    void setProgress(qint64 received, qint64 total);
    void finished();

Q_SIGNALS:
    void activeChanged(bool active);
    void progressChanged(qint64 received, std::optional<qint64> total);
    // For the adapter: the user asked to stop the request.
    void abortRequested();

private:
    bool m_active = false;
    bool m_aborted = false;
    qint64 m_received = 0;
    std::optional<qint64> m_total;
};

} // namespace kvn
