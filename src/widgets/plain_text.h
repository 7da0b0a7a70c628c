#pragma once

#include <QString>

namespace kvn {

// A tooltip that shows `text` as it is, even when it looks like HTML: a cluster's error page
// must be read, not rendered. Qt decides per tooltip whether it is rich text, so text that
// could pass for it (any '<', a superset of Qt's guess) goes in escaped, keeping line breaks and
// runs of spaces.
inline QString plainToolTip(const QString &text)
{
    if (!text.contains(u'<'))
        return text;
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace kvn
