/*
 * Splits the arguments in one pass: dashed words are options until a bare "--", every other word
 * is positional, and a tab name that is missing or not a known tab falls back to
 * Navigation::defaultTab().
 */
#include "shell/start_options.h"

#include "shell/navigation.h"

using namespace Qt::StringLiterals;

namespace kvn {

StartOptions parseStartOptions(const QStringList &arguments)
{
    StartOptions options;
    QString tab;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // A lone "-" is kept as positional, so ["-", "--tab", "x"] gives positional ["-"] and tab
        // "x".
        if (optionsEnded || !argument.startsWith(u'-') || argument == u"-") {
            options.positional.append(argument);
            continue;
        }
        if (argument == u"--") {
            optionsEnded = true;
        } else if (argument == u"--tab") {
            // A trailing "--tab" with no value leaves the tab empty, which then falls back to the
            // default tab.
            if (i + 1 < arguments.size())
                tab = arguments.at(++i);
        } else if (argument.startsWith(u"--tab=")) {
            tab = argument.mid(6);
        }
    }
    options.initialTab = Navigation::isTabName(tab) ? tab : Navigation::defaultTab();
    if (!options.positional.isEmpty())
        options.startUrl = options.positional.constFirst();
    return options;
}

} // namespace kvn
