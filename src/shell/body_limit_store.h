#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

namespace kvn {

class HttpAdapter;
class StorageAdapter;

// The settings panel's "largest answer": the body limit of every request that sets none of its
// own, in MiB, persisted under "max_body_mib" and handed to the HTTP adapter at start and on
// each change.
class BodyLimitStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BodyLimitStore)

public:
    static QString storeId() { return QStringLiteral("body-limit"); }
    static constexpr int defaultMib = 512;
    static constexpr int minimumMib = 1;
    static constexpr int maximumMib = 16384;

    BodyLimitStore(StorageAdapter &storage, HttpAdapter &http, QObject *parent = nullptr);

    QString id() const { return storeId(); }
    int limitMib() const { return m_mib; }
    // Reads the stored limit (a value out of range counts as none) and applies it; the adapter
    // keeps the default when it cannot be read.
    QCoro::Task<> load();
    // Applied at once (clamped to the range); stored before the task completes.
    QCoro::Task<> setLimitMib(int mib);

Q_SIGNALS:
    void limitChanged(int mib);

private:
    void apply(int mib);

    StorageAdapter &m_storage;
    HttpAdapter &m_http;
    int m_mib = defaultMib;
};

} // namespace kvn
