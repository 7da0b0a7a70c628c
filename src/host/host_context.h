#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

#include "shell/start_options.h"

namespace kvn {

// The build-time configuration of the host and what the command line asks of this run,
// prepared once before the window exists.
struct HostContext
{
    QString productName;
    QString appVersion;
    QString appId;
    QString websiteHost;
    QString usageEndpoint; // empty when the build has no website host: no usage ping
    QString updateEndpoint; // https://<update host>/updates/latest.json; empty without an update host
    QByteArray updatePublicKey; // the decoded minisign key line: "Ed", key id, key; empty: no updates
    QString updatePublicKeyId; // from the key file's comment, for diagnostics
    QSize windowSize;
    StartOptions startOptions;
};

// Throws std::runtime_error naming the setting that does not hold together.
HostContext buildHostContext(const QStringList &arguments);

} // namespace kvn
