#pragma once

#include <QString>
#include <QStringList>

namespace kvn {

// What the command line asks of this run.
struct StartOptions
{
    // From --tab NAME (or --tab=NAME); the constructor tab when absent or not a tab name.
    QString initialTab;
    // The first positional argument: a cluster address for the server bar to fill in and connect.
    QString startUrl;
    // Every positional argument, in order, for the connection subsystem.
    QStringList positional;
};

// `arguments` without the program name. Options the app does not know are skipped.
StartOptions parseStartOptions(const QStringList &arguments);

} // namespace kvn
