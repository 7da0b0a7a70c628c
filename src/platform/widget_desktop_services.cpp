/*
 * Hands links to the system's handler only after a scheme check, and writes text to the
 * application clipboard, reporting whether a clipboard was there.
 */
#include "platform/widget_desktop_services.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace kvn {

bool WidgetDesktopServices::isOpenableUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return false;
    const QString scheme = parsed.scheme().toLower();
    if (scheme == u"http"_s || scheme == u"https"_s)
        return !parsed.host().isEmpty();
    return scheme == u"mailto"_s || scheme == u"tel"_s;
}

void WidgetDesktopServices::openExternalUrl(const QString &url)
{
    // A link that fails the check is dropped without any message.
    if (isOpenableUrl(url))
        QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
}

bool WidgetDesktopServices::writeClipboardText(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // False tells the caller that nothing was copied.
    if (!clipboard)
        return false;
    clipboard->setText(text);
    return true;
}

} // namespace kvn
