/*
 * Holds the state of one running request for the HTTP adapter and its caller. started() resets the
 * counters and the abort flag and marks the transfer active, setProgress() stores changed numbers
 * only, abort() flags and signals once per run, and finished() clears the active flag while
 * wasAborted() keeps its answer.
 */
#include "platform/http_transfer.h"

namespace kvn {

HttpTransfer::HttpTransfer(QObject *parent)
    : QObject(parent)
{ }

HttpTransfer::~HttpTransfer() = default;

void HttpTransfer::abort()
{
    // A second abort, or one outside a run, emits nothing.
    if (!m_active || m_aborted)
        return;
    m_aborted = true;
    Q_EMIT abortRequested();
}

void HttpTransfer::started()
{
    m_aborted = false;
    m_received = 0;
    m_total.reset();
    m_active = true;
    Q_EMIT progressChanged(m_received, m_total);
    Q_EMIT activeChanged(true);
}

void HttpTransfer::setProgress(qint64 received, qint64 total)
{
    // Qt reports -1 (unknown) or 0 before the headers for the total.
    const std::optional<qint64> known = total > 0 ? std::optional<qint64>(total) : std::nullopt;
    // A report with equal numbers emits nothing.
    if (received == m_received && known == m_total)
        return;
    m_received = received;
    m_total = known;
    Q_EMIT progressChanged(m_received, m_total);
}

void HttpTransfer::finished()
{
    if (!m_active)
        return;
    m_active = false;
    Q_EMIT activeChanged(false);
}

} // namespace kvn
