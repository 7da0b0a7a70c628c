#pragma once

#include <QByteArray>
#include <QString>

#include "platform/minisign.h"

namespace kvn::test {

// A key pair made by Debian's minisign tool in `folder`, and signatures made with it.
class MinisignTool final
{
public:
    MinisignTool(QString folder, QString name);

    // Empty when the pair was made; else what went wrong.
    QString generate();
    QByteArray publicKeyFile() const;
    MinisignPublicKey publicKey() const;
    // The text of the .minisig file for `data`: prehashed by default, the legacy form when asked.
    // Empty when signing failed.
    QByteArray sign(const QByteArray &data, bool legacy, const QString &trustedComment = QStringLiteral("korvane test"));

private:
    QString m_folder;
    QString m_name;
    int m_signed = 0;
};

} // namespace kvn::test
