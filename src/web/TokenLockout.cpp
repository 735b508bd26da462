/*
 * Keeps for each tracked address the times of its recent failures and the end of its lockout, both
 * measured on one clock that starts with the object; failed changes them, isLockedOut only reads,
 * and both hold the mutex.
 */
#include "TokenLockout.h"

TokenLockout::Tries& TokenLockout::triesOf(const QHostAddress& peer, qint64 now)
{
    QString key = peer.toString();
    if (!m_tries.contains(key) && m_tries.size() >= kMaxAddresses) {
        m_tries.removeIf([now](const auto& entry) {
            const Tries& t = entry.value();
            // An entry goes only when its lockout is over and no failure is left in the window;
            // last() is the newest, as failures are appended in time order.
            return now >= t.lockedUntil && (t.failures.isEmpty() || now - t.failures.last() >= kWindowMs);
        });
        if (m_tries.size() >= kMaxAddresses)
            key = QStringLiteral("(other addresses)");
    }
    // The reference points into the hash, so the caller must hold the mutex while using it.
    Tries& tries = m_tries[key];
    tries.failures.removeIf([now](qint64 at) { return now - at >= kWindowMs; });
    return tries;
}

bool TokenLockout::isLockedOut(const QHostAddress& peer)
{
    QMutexLocker lock(&m_mutex);
    auto it = m_tries.constFind(peer.toString());
    if (it == m_tries.constEnd())
        it = m_tries.constFind(QStringLiteral("(other addresses)"));
    return it != m_tries.constEnd() && m_clock.elapsed() < it->lockedUntil;
}

void TokenLockout::failed(const QHostAddress& peer)
{
    QMutexLocker lock(&m_mutex);
    const qint64 now = m_clock.elapsed();
    Tries& tries = triesOf(peer, now);
    tries.failures << now;
    // Failures at 0, 10, 20, 30 and 40 s lock the address until 100 s; the cleared list gives it a
    // full set of attempts afterwards.
    if (tries.failures.size() >= kAttempts) {
        tries.lockedUntil = now + kLockoutMs;
        tries.failures.clear();
    }
}
