#pragma once
// Password hashes and session tokens for the web console: argon2id through libsodium, in its self-describing
// text form ("$argon2id$v=19$m=...,t=...,p=...$salt$hash"), so the parameters travel with
// the hash. Verifying takes a noticeable fraction of a second and 64 MB by design: callers
// on the UI thread run it on a worker.
#include <QByteArray>
#include <QString>
#include <optional>

namespace passwords {

// The stored form of `password`; none when libsodium cannot be initialised or runs out of
// memory.
std::optional<QString> hash(const QByteArray& password);
// Whether `password` matches `stored`; false for any text that is no such hash.
bool verify(const QString& stored, const QByteArray& password);
// A new session token: 256 random bits from the system's generator, as 64 hex digits; empty
// when libsodium cannot be initialised (no login is then possible).
QByteArray sessionToken();
// The stored form of a machine's bearer token (high-entropy, so a fast hash suffices and a
// monitoring server may ask every few seconds): "sha256:" and 64 hex digits.
QString tokenDigest(const QByteArray& token);
// Whether `token` has the digest `stored`, compared in constant time.
bool tokenMatches(const QByteArray& token, const QString& stored);

} // namespace passwords
