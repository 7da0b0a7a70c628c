#pragma once

#include <QString>

// Every key of the local key-value store. Each key has one owner that reads and writes the
// whole value; per-host keys are built from the connection's host text, trimmed.
namespace kvn::StorageKeys {

inline const QString serversPref = QStringLiteral("serversPref");
inline const QString lastHost = QStringLiteral("last_host");
inline const QString locale = QStringLiteral("app_locale");
inline const QString queryTemplates = QStringLiteral("myQueryTemplates");
inline const QString clusterParamTemplates = QStringLiteral("myClusterParamTemplates");
inline const QString resultsColumns = QStringLiteral("results_columns");
inline const QString resultsView = QStringLiteral("results_view");
// Lives in the OS keychain under this name; the plain store only ever holds an old copy to move.
inline const QString hostCredentials = QStringLiteral("host_credentials");
inline const QString desktopDeviceId = QStringLiteral("desktop_device_id");
// false when the user has switched the start-up usage ping off; absent means on.
inline const QString usagePing = QStringLiteral("usage_ping_enabled");
inline const QString jsonCompare = QStringLiteral("kvn_json_compare");
// Per origin, what its TLS certificate is trusted by (a pinned fingerprint, a file of
// authorities); public data, so not in the keychain.
inline const QString tlsTrust = QStringLiteral("tls_trust");
// The largest answer read, in MiB, as chosen in the settings panel; absent means the default.
inline const QString maxBodyMib = QStringLiteral("max_body_mib");

QString history(const QString &host);
QString clusterMonitoring(const QString &host);

} // namespace kvn::StorageKeys
