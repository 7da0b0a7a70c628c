#pragma once

#include <QString>
#include <QTextDocument>

namespace kvn {

// A tooltip that shows `text` as it is, even when it looks like HTML: a cluster's error page
// must be read, not rendered. Qt decides per tooltip whether it is rich text, so text that
// could pass for it goes in escaped.
inline QString plainToolTip(const QString &text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

} // namespace kvn
