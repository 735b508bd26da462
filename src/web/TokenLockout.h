#pragma once
// Wrong monitoring tokens, counted per address as wrong passwords are: kAttempts wrong ones
// within kWindowMs lock the address out for kLockoutMs, so a token cannot be guessed at the
// speed of the network. The lockout is read on the I/O thread, where a locked-out client is
// answered without reaching the UI thread; at most kMaxAddresses are tracked, and beyond them
// the others share one count. Thread-safe.
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMutex>

class TokenLockout
{
public:
    static constexpr int kAttempts = 5;
    static constexpr qint64 kWindowMs = 60 * 1000;
    static constexpr qint64 kLockoutMs = 60 * 1000;
    static constexpr int kMaxAddresses = 1024;

    TokenLockout() { m_clock.start(); }

    bool isLockedOut(const QHostAddress& peer);
    void failed(const QHostAddress& peer);

private:
    struct Tries
    {
        QList<qint64> failures; // within the last window
        qint64 lockedUntil = 0;
    };
    // The entry `peer` counts in; stale ones are forgotten when the table is full.
    Tries& triesOf(const QHostAddress& peer, qint64 now);

    QMutex m_mutex;
    QElapsedTimer m_clock;
    QHash<QString, Tries> m_tries;
};
