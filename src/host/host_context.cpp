/*
 * Builds the HostContext from build-time settings and the command-line arguments. It throws
 * std::runtime_error when the version or app id is empty or when a configured update key is
 * malformed. An empty update host or an empty key setting leaves the matching fields unset.
 */
#include "host/host_context.h"

#include <stdexcept>

#include "platform/build_config.h"
#include "shell/startup_services.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

constexpr qsizetype minisignKeyBytes = 42; // "Ed", 8-byte key id, 32-byte Ed25519 key

QByteArray decodeBase64Strict(const QByteArray &text, const char *what)
{
    // Any character outside the Base64 alphabet fails the decode instead of being skipped, and an
    // empty result is refused as well.
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        throw std::runtime_error(std::string(what) + " is not valid Base64");
    return decoded.decoded;
}

// The public key is a minisign key file wrapped in Base64: a comment line, then the key line.
// An empty setting means the build has no release key: the update check stays off.
void readUpdatePublicKey(HostContext &context)
{
    const QByteArray setting = QByteArrayLiteral(KORVANE_UPDATE_PUBLIC_KEY).trimmed();
    if (setting.isEmpty())
        return;
    const QByteArray file = decodeBase64Strict(setting, "the update public key");
    // The file and the key line are both trimmed, so a trailing newline, or a carriage return
    // before one, adds no line or byte.
    const QList<QByteArray> lines = file.trimmed().split('\n');
    if (lines.size() != 2 || !lines.at(0).startsWith("untrusted comment:"))
        throw std::runtime_error("the update public key is not a minisign public key file");
    const QByteArray key = decodeBase64Strict(lines.at(1).trimmed(), "the update public key line");
    if (key.size() != minisignKeyBytes || !key.startsWith("Ed"))
        throw std::runtime_error("the update public key is not an Ed25519 minisign key");
    context.updatePublicKey = key;
    // Bytes 2 to 9 in upper-case hex: the eight-byte id gives 16 characters.
    context.updatePublicKeyId = QString::fromLatin1(key.mid(2, 8).toHex().toUpper());
}

} // namespace

HostContext buildHostContext(const QStringList &arguments)
{
    HostContext context;
    context.productName = QStringLiteral(KORVANE_PRODUCT_NAME);
    context.appVersion = QStringLiteral(KORVANE_APP_VERSION);
    context.appId = QStringLiteral(KORVANE_APP_ID);
    context.websiteHost = QStringLiteral(KORVANE_WEBSITE_HOST);
    context.usageEndpoint = usageEndpointFor(context.websiteHost);
    const QString updateHost = QStringLiteral(KORVANE_UPDATE_HOST).trimmed();
    if (!updateHost.isEmpty())
        context.updateEndpoint = u"https://"_s + updateHost + u"/updates/latest.json"_s;
    // This check runs before the key is read, so an incomplete configuration fails before any key
    // parsing.
    if (context.appVersion.isEmpty() || context.appId.isEmpty())
        throw std::runtime_error("the build configuration is incomplete");
    readUpdatePublicKey(context);
    context.windowSize = QSize(1280, 900);
    context.startOptions = parseStartOptions(arguments);
    return context;
}

} // namespace kvn
