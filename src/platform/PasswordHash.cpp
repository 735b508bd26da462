/*
 * Hashes and checks passwords with libsodium, and makes, digests and compares tokens. What needs
 * libsodium checks sodium_init, which may be called repeatedly, and reports failure as an empty
 * result or false.
 */
#include "PasswordHash.h"

#include <QCryptographicHash>
#include <sodium.h>

namespace passwords {

std::optional<QString> hash(const QByteArray& password)
{
    if (sodium_init() < 0)
        return std::nullopt;
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.constData(), static_cast<unsigned long long>(password.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return std::nullopt;
    return QString::fromLatin1(out);
}

bool verify(const QString& stored, const QByteArray& password)
{
    const QByteArray text = stored.toLatin1();
    // crypto_pwhash_STRBYTES includes the terminating zero, so a text of that size or longer
    // cannot have come from hash().
    if (sodium_init() < 0 || text.isEmpty() || text.size() >= crypto_pwhash_STRBYTES)
        return false;
    return crypto_pwhash_str_verify(text.constData(), password.constData(),
                                    static_cast<unsigned long long>(password.size())) == 0;
}

QByteArray sessionToken()
{
    if (sodium_init() < 0)
        return {};
    unsigned char random[32];
    randombytes_buf(random, sizeof random);
    return QByteArray(reinterpret_cast<const char*>(random), sizeof random).toHex();
}

QString tokenDigest(const QByteArray& token)
{
    return QStringLiteral("sha256:") +
           QString::fromLatin1(QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex());
}

bool tokenMatches(const QByteArray& token, const QString& stored)
{
    const QByteArray expected = stored.toLatin1();
    const QByteArray actual = tokenDigest(token).toLatin1();
    // sodium_memcmp takes one length for both sides, so the sizes are compared first: 7 characters
    // of prefix and 64 digits make 71. An empty token is refused even if its digest is stored.
    return sodium_init() >= 0 && !token.isEmpty() && expected.size() == actual.size() &&
           sodium_memcmp(expected.constData(), actual.constData(), static_cast<std::size_t>(actual.size())) ==
               0;
}

} // namespace passwords
