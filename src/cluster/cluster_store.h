#pragma once

#include <QObject>
#include <QString>

namespace kvn {

// State of the cluster overview that outlives the cluster view: the view is rebuilt on every
// tab switch, while monitoring keeps running and the tab strip shows it.
class ClusterStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClusterStore)

public:
    explicit ClusterStore(QObject *parent = nullptr);
    ~ClusterStore() override;

    static QString storeId() { return QStringLiteral("cluster"); }

    bool monitoringEnabled() const { return m_monitoringEnabled; }
    void setMonitoringEnabled(bool enabled);

Q_SIGNALS:
    void monitoringEnabledChanged(bool enabled);

private:
    bool m_monitoringEnabled = false;
};

} // namespace kvn
