#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

namespace kvn {

// A mark of a stored value: two equal marks of one key mean it was not written in between.
struct StoredRevision
{
    qint64 fileVersion = 0; // changes when another connection changed the store's file
    quint64 writes = 0; // writes of the key through this store
    bool operator==(const StoredRevision &) const = default;
};

// A key-value store that can tell whether a value changed and hand out its stored text as it is
// (compact JSON in UTF-8, not parsed), for a caller that keeps what it read last and would
// otherwise build a large document again only to find it unchanged.
class StoredTextReader
{
public:
    virtual ~StoredTextReader() = default;
    // Nothing when the key is absent. Fails as StorageAdapter::get does, and like it, a read
    // that succeeds ends an earlier failure to read the key.
    virtual QCoro::Task<std::optional<QByteArray>> getText(QString key) = 0;
    // The value's mark now; nothing when it cannot be told (read the value then). Throws
    // PlatformError when the store cannot be read.
    virtual std::optional<StoredRevision> revision(const QString &key) = 0;
};

} // namespace kvn
