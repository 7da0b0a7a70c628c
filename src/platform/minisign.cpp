/*
 * Reads minisign public keys and signature files and verifies signatures with libsodium's Ed25519.
 * Text is split by lines(), each Base64 line is decoded strictly, and the decoded bytes are cut at
 * fixed offsets into algorithm, key id and key or signature. Verification checks the key id first,
 * then the signature over the data or over its BLAKE2b-512 digest, then the global signature that
 * binds the trusted comment.
 */
#include "platform/minisign.h"

#include <algorithm>

#include <sodium.h>

#include <QList>

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

// A decoded key line is 2 + 8 + 32 = 42 bytes; a decoded signature line is 2 + 8 + 64 = 74 bytes.
constexpr qsizetype keyIdBytes = 8;
constexpr qsizetype signatureBytes = crypto_sign_BYTES; // 64
constexpr qsizetype keyBytes = crypto_sign_PUBLICKEYBYTES; // 32
constexpr qsizetype blake2bBytes = crypto_generichash_BYTES_MAX; // 64
const QByteArray untrustedPrefix = QByteArrayLiteral("untrusted comment:");
const QByteArray trustedPrefix = QByteArrayLiteral("trusted comment: ");

std::optional<QByteArray> decodeBase64(const QByteArray &text)
{
    // Any character outside the Base64 alphabet fails the decode instead of being skipped.
    auto decoded = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

QList<QByteArray> lines(const QByteArray &text)
{
    // Lines ending in CRLF read like LF ones, and trailing empty lines are dropped, so a final
    // newline adds no line.
    QList<QByteArray> result = text.split('\n');
    for (QByteArray &line : result) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    while (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

bool verifyDetached(const QByteArray &signature, const QByteArray &message, const QByteArray &key)
{
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
               reinterpret_cast<const unsigned char *>(message.constData()), quint64(message.size()),
               reinterpret_cast<const unsigned char *>(key.constData()))
        == 0;
}

QString keyIdText(const QByteArray &keyId)
{
    // minisign prints the id as a little-endian 64-bit number, without leading zeros.
    QByteArray reversed = keyId;
    // Bytes 01 00 00 00 00 00 00 00 reverse to "0000000000000001", which the loop below trims to
    // "1"; one digit always stays.
    std::reverse(reversed.begin(), reversed.end());
    QString text = QString::fromLatin1(reversed.toHex().toUpper());
    while (text.size() > 1 && text.startsWith(u'0'))
        text.remove(0, 1);
    return text;
}

} // namespace

QString MinisignPublicKey::keyIdText() const
{
    return kvn::keyIdText(keyId);
}

std::optional<MinisignPublicKey> minisignKeyFromBytes(const QByteArray &decoded)
{
    // The two algorithm bytes must be "Ed"; bytes 2 to 9 are the key id, the remaining 32 the key.
    if (decoded.size() != 2 + keyIdBytes + keyBytes || !decoded.startsWith("Ed"))
        return std::nullopt;
    return MinisignPublicKey { decoded.mid(2, keyIdBytes), decoded.mid(2 + keyIdBytes) };
}

std::optional<MinisignPublicKey> parseMinisignPublicKeyFile(const QByteArray &text)
{
    // Blank lines and spaces around the file are ignored; exactly a comment line and a key line
    // must remain.
    const QList<QByteArray> fileLines = lines(text.trimmed());
    if (fileLines.size() != 2 || !fileLines.at(0).startsWith(untrustedPrefix))
        return std::nullopt;
    const std::optional<QByteArray> decoded = decodeBase64(fileLines.at(1));
    if (!decoded)
        return std::nullopt;
    return minisignKeyFromBytes(*decoded);
}

std::optional<QString> minisignVerificationError(
    const QByteArray &data, const QByteArray &signatureFile, const MinisignPublicKey &key)
{
    // sodium_init() may run more than once; only a negative result is a failure.
    if (sodium_init() < 0)
        return u"the signature library could not start"_s;
    if (key.keyId.size() != keyIdBytes || key.key.size() != keyBytes)
        return u"the update public key is not an Ed25519 minisign key"_s;

    const QList<QByteArray> fileLines = lines(signatureFile);
    // A signature file is four lines: untrusted comment, signature, trusted comment, global
    // signature.
    if (fileLines.size() != 4 || !fileLines.at(0).startsWith(untrustedPrefix)
        || !fileLines.at(2).startsWith(trustedPrefix))
        return u"the signature is not a minisign signature file"_s;
    const std::optional<QByteArray> signatureLine = decodeBase64(fileLines.at(1));
    const std::optional<QByteArray> globalSignature = decodeBase64(fileLines.at(3));
    if (!signatureLine || signatureLine->size() != 2 + keyIdBytes + signatureBytes || !globalSignature
        || globalSignature->size() != signatureBytes)
        return u"the signature is not a minisign signature file"_s;

    const QByteArray algorithm = signatureLine->left(2);
    const QByteArray keyId = signatureLine->mid(2, keyIdBytes);
    const QByteArray signature = signatureLine->mid(2 + keyIdBytes);
    // "Ed" signs the data itself; "ED" signs its 64-byte BLAKE2b digest, computed below without a
    // key.
    if (algorithm != "Ed" && algorithm != "ED")
        return u"the signature uses an unknown algorithm"_s;
    // The id is compared before any signature check, so a file signed with another key gets a
    // message naming both ids.
    if (keyId != key.keyId)
        return u"the file is signed with key %1, not with the update key %2"_s.arg(keyIdText(keyId), key.keyIdText());

    bool valid = false;
    if (algorithm == "ED") {
        QByteArray digest(blake2bBytes, Qt::Uninitialized);
        crypto_generichash(reinterpret_cast<unsigned char *>(digest.data()), size_t(digest.size()),
            reinterpret_cast<const unsigned char *>(data.constData()), quint64(data.size()), nullptr, 0);
        valid = verifyDetached(signature, digest, key.key);
    } else {
        valid = verifyDetached(signature, data, key.key);
    }
    if (!valid)
        return u"the signature does not match the file"_s;

    // The trusted comment is bound to the signature by a second one over both.
    const QByteArray trustedComment = fileLines.at(2).mid(trustedPrefix.size());
    // The global signature covers the 64-byte signature followed by the comment text after its
    // prefix.
    if (!verifyDetached(*globalSignature, signature + trustedComment, key.key))
        return u"the trusted comment's signature does not match"_s;
    return std::nullopt;
}

} // namespace kvn
