#pragma once

#include <QObject>
#include <QString>

#include "platform/platform_context.h"

namespace kvn {

// The "platform" store: read-only access to the context registered at start-up.
class PlatformStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlatformStore)

public:
    static QString storeId() { return QStringLiteral("platform"); }

    explicit PlatformStore(PlatformContext &context, QObject *parent = nullptr);

    QString id() const { return storeId(); }
    PlatformContext &context() const { return m_context; }
    QString platformId() const;
    QString appVersion() const;

private:
    PlatformContext &m_context;
};

} // namespace kvn
