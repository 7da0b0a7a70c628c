/*
 * Drives the external minisign program through QProcess to create a key pair and sign files in a
 * given folder for the verifier tests. run returns an empty string on success and an error text
 * otherwise; generate passes that text back, and sign turns a failure into an empty result. Each
 * signature uses a fresh numbered data file, so repeated signing never overwrites an earlier one.
 */
#include "minisign_tool.h"

#include <QDir>
#include <QFile>
#include <QProcess>

using namespace Qt::StringLiterals;

namespace kvn::test {

namespace {

QString run(const QStringList &arguments)
{
    QProcess process;
    // Standard input is the null device, so the tool cannot wait on a prompt.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(u"minisign"_s, arguments);
    // A failure to start and a run longer than 30 seconds both end up here.
    if (!process.waitForFinished(30000))
        return u"minisign did not run (is it installed? scripts/bootstrap adds it): "_s + process.errorString();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return u"minisign failed: "_s + QString::fromUtf8(process.readAllStandardError());
    return {};
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

MinisignTool::MinisignTool(QString folder, QString name)
    : m_folder(std::move(folder))
    , m_name(std::move(name))
{ }

QString MinisignTool::generate()
{
    const QString base = QDir(m_folder).filePath(m_name);
    // -W makes a key without a password, and -f overwrites an existing pair of the same name.
    return run({ u"-G"_s, u"-f"_s, u"-W"_s, u"-p"_s, base + u".pub"_s, u"-s"_s, base + u".key"_s });
}

QByteArray MinisignTool::publicKeyFile() const
{
    return readAll(QDir(m_folder).filePath(m_name + u".pub"_s));
}

MinisignPublicKey MinisignTool::publicKey() const
{
    // An unreadable or unparsable file gives a default-constructed key.
    return parseMinisignPublicKeyFile(publicKeyFile()).value_or(MinisignPublicKey {});
}

QByteArray MinisignTool::sign(const QByteArray &data, bool legacy, const QString &trustedComment)
{
    const QDir folder(m_folder);
    // The counter is increased first, so the first data file is named after the key with -signed-1
    // appended.
    const QString stem = folder.filePath(u"%1-signed-%2"_s.arg(m_name).arg(++m_signed));
    QFile file(stem);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return {};
    file.close();
    QStringList arguments { u"-S"_s, u"-s"_s, folder.filePath(m_name + u".key"_s), u"-m"_s, stem, u"-x"_s,
        stem + u".minisig"_s, u"-t"_s, trustedComment };
    if (legacy)
        arguments.append(u"-l"_s);
    if (!run(arguments).isEmpty())
        return {};
    return readAll(stem + u".minisig"_s);
}

} // namespace kvn::test
