#pragma once
// Who is logged in to the web console, and who may try a password. A session is a random
// 256-bit token that lapses after 12 hours without a request. Five wrong passwords from one
// address within a minute lock that address out of logging in for a minute (sessions already
// open keep working); a password still being checked counts as a try, so parallel guesses
// cannot pass the limit. A successful login clears the address's count, and the address is
// remembered as one that knew the password for as long as a session lasts. UI thread.
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>

class Clock;

class WebSessions
{
public:
    static constexpr int kAttempts = 5;
    static constexpr qint64 kWindowMs = 60 * 1000;
    static constexpr qint64 kLockoutMs = 60 * 1000;
    static constexpr qint64 kIdleMs = 12LL * 3600 * 1000;
    static constexpr int kMaxAddresses = 1024; // tracked before the stale ones are forgotten

    explicit WebSessions(const Clock& clock) : m_clock(clock) {}

    // Whether `address` may try a password now; if so the try counts until it is settled.
    bool beginTry(const QHostAddress& address);
    // The same, without counting a try.
    bool mayTry(const QHostAddress& address) const;
    // Whether `address` gave the right password within kIdleMs and no wrong one within
    // kWindowMs: the administrator's, not a guesser's.
    bool isTrusted(const QHostAddress& address) const;
    // The outcome of a try begun above: a new session token when right, empty when wrong.
    QByteArray settleTry(const QHostAddress& address, bool right);

    // A try begun above whose client went away before its password was checked: it counts
    // neither way.
    void abandonTry(const QHostAddress& address);

    // Whether `token` names a live session; a live one is kept alive.
    bool touch(const QByteArray& token);
    // The same without keeping it alive.
    bool isLive(const QByteArray& token) const;
    void close(const QByteArray& token);
    void closeAll() { m_tokens.clear(); }

private:
    struct Tries
    {
        QList<qint64> failures; // within the last window
        int pending = 0;
        qint64 lockedUntil = 0;
        qint64 rightAt = -1; // the last right password, or -1
    };
    qint64 nowMs() const;

    const Clock& m_clock;
    QHash<QString, Tries> m_tries;      // by address
    QHash<QByteArray, qint64> m_tokens; // token -> last use
};
