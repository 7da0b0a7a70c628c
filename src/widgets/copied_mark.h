#pragma once

#include <QObject>
#include <QVariant>

class QTimer;

namespace kvn {

inline constexpr int copiedMarkMs = 2000;

// The short-lived "Copied" mark of a copy button: start() sets it for 2000 ms; a new start()
// within that time restarts the 2000 ms and moves the mark to the new key (the item copied last,
// where several items share one mark).
class CopiedMark final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CopiedMark)

public:
    explicit CopiedMark(QObject *parent = nullptr, int durationMs = copiedMarkMs);
    ~CopiedMark() override;

    void start(const QVariant &key = {});
    void stop();

    bool isActive() const { return m_active; }
    bool isActiveFor(const QVariant &key) const { return m_active && m_key == key; }
    QVariant key() const { return m_key; }

Q_SIGNALS:
    // Emitted when the mark appears, ends, or moves to another key.
    void changed();

private:
    QTimer *m_timer;
    QVariant m_key;
    bool m_active = false;
};

} // namespace kvn
