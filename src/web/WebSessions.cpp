/*
 * Limits password tries per address and keeps the session tokens, all in memory and timed by the
 * clock it was given. A try opens with beginTry(), which counts it as pending, and must end in one
 * settleTry() or abandonTry(), or the address stays a try short. A right password yields a token,
 * which touch() renews.
 */
#include "WebSessions.h"

#include "platform/Clock.h"
#include "platform/PasswordHash.h"

qint64 WebSessions::nowMs() const
{
    return m_clock.now().toMSecsSinceEpoch();
}

bool WebSessions::beginTry(const QHostAddress& address)
{
    const qint64 now = nowMs();
    // Addresses with nothing pending, locked or recent are forgotten: the table stays small
    // however many addresses try.
    if (m_tries.size() >= kMaxAddresses)
        m_tries.removeIf([now](const auto& entry) {
            const Tries& t = entry.value();
            // A pending try keeps its entry so its count is not lost, and a recent right password
            // keeps it for isTrusted().
            return t.pending == 0 && now >= t.lockedUntil && (t.rightAt < 0 || now - t.rightAt >= kIdleMs) &&
                   std::all_of(t.failures.cbegin(), t.failures.cend(),
                               [now](qint64 at) { return now - at >= kWindowMs; });
        });
    Tries& tries = m_tries[address.toString()];
    if (now < tries.lockedUntil)
        return false;
    tries.failures.removeIf([now](qint64 at) { return now - at >= kWindowMs; });
    // Unfinished checks weigh as much as failures: 3 recent failures and 2 pending make 5, so
    // another try is turned away.
    if (tries.failures.size() + tries.pending >= kAttempts)
        return false;
    ++tries.pending;
    return true;
}

QByteArray WebSessions::settleTry(const QHostAddress& address, bool right)
{
    Tries& tries = m_tries[address.toString()];
    tries.pending = std::max(0, tries.pending - 1);
    const qint64 now = nowMs();
    if (!right) {
        tries.failures << now;
        // The lock takes the place of the failures, so the address starts from an empty count when
        // it ends.
        if (tries.failures.size() >= kAttempts) {
            tries.lockedUntil = now + kLockoutMs;
            tries.failures.clear();
        }
        return {};
    }
    tries.failures.clear();
    tries.rightAt = now;
    // Sessions that lapsed unseen go now: the table holds only live ones, however many logins.
    m_tokens.removeIf([now](const auto& session) { return now - session.value() >= kIdleMs; });
    const QByteArray token = passwords::sessionToken();
    // An empty token is not stored, or touch() and isLive() would accept an empty one.
    if (!token.isEmpty())
        m_tokens.insert(token, now);
    return token;
}

bool WebSessions::mayTry(const QHostAddress& address) const
{
    const auto it = m_tries.constFind(address.toString());
    if (it == m_tries.constEnd())
        return true;
    const qint64 now = nowMs();
    const auto recent = std::count_if(it->failures.cbegin(), it->failures.cend(),
                                      [now](qint64 at) { return now - at < kWindowMs; });
    return now >= it->lockedUntil && recent + it->pending < kAttempts;
}

bool WebSessions::isTrusted(const QHostAddress& address) const
{
    const auto it = m_tries.constFind(address.toString());
    if (it == m_tries.constEnd() || it->rightAt < 0)
        return false;
    const qint64 now = nowMs();
    // The lock needs its own test, because settleTry() empties the failures when it sets one.
    return now - it->rightAt < kIdleMs && now >= it->lockedUntil &&
           std::none_of(it->failures.cbegin(), it->failures.cend(),
                        [now](qint64 at) { return now - at < kWindowMs; });
}

void WebSessions::abandonTry(const QHostAddress& address)
{
    Tries& tries = m_tries[address.toString()];
    tries.pending = std::max(0, tries.pending - 1);
}

bool WebSessions::isLive(const QByteArray& token) const
{
    const auto it = m_tokens.constFind(token);
    return it != m_tokens.constEnd() && nowMs() - it.value() < kIdleMs;
}

bool WebSessions::touch(const QByteArray& token)
{
    const auto it = m_tokens.find(token);
    if (it == m_tokens.end())
        return false;
    const qint64 now = nowMs();
    // An idle time of exactly kIdleMs has already lapsed, as in isLive(), and the entry is dropped
    // on the spot.
    if (now - it.value() >= kIdleMs) {
        m_tokens.erase(it);
        return false;
    }
    it.value() = now;
    return true;
}

void WebSessions::close(const QByteArray& token)
{
    m_tokens.remove(token);
}
