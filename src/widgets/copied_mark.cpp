/*
 * Keeps one active flag and one key, which are cleared by a single-shot timer that restarts on
 * every start(). changed fires only when the flag or the key actually differs.
 */
#include "widgets/copied_mark.h"

#include <QTimer>

namespace kvn {

CopiedMark::CopiedMark(QObject *parent, int durationMs)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(durationMs);
    connect(m_timer, &QTimer::timeout, this, &CopiedMark::stop);
}

CopiedMark::~CopiedMark() = default;

void CopiedMark::start(const QVariant &key)
{
    // A repeat start for the same key only restarts the timer and does not emit.
    const bool changes = !m_active || m_key != key;
    m_active = true;
    m_key = key;
    m_timer->start();
    if (changes)
        Q_EMIT changed();
}

void CopiedMark::stop()
{
    m_timer->stop();
    if (!m_active)
        return;
    m_active = false;
    m_key = QVariant();
    Q_EMIT changed();
}

} // namespace kvn
