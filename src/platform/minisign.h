#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

namespace kvn {

// An Ed25519 minisign public key: its 8-byte key id and the 32-byte key.
struct MinisignPublicKey
{
    QByteArray keyId;
    QByteArray key;

    // The key id as minisign prints it ("2C77AF7AFE980E3C").
    QString keyIdText() const;
};

// From the decoded key line ("Ed", key id, key: 42 bytes).
std::optional<MinisignPublicKey> minisignKeyFromBytes(const QByteArray &decoded);
// From the text of a public key file: an untrusted comment line, then the Base64 key line.
std::optional<MinisignPublicKey> parseMinisignPublicKeyFile(const QByteArray &text);

// Nothing when `signatureFile` (the text of a .minisig file) holds a valid signature of `data`
// by `key`, in the legacy ("Ed") or the prehashed BLAKE2b-512 ("ED") form, and its trusted
// comment carries a valid global signature; else why it does not.
std::optional<QString> minisignVerificationError(
    const QByteArray &data, const QByteArray &signatureFile, const MinisignPublicKey &key);

} // namespace kvn
