/*
 * Writes a refusal to the log or only counts it: while the peer's entry is younger than kWindowMs
 * its count grows, otherwise a line is written and the entry starts again at zero, all under one
 * mutex.
 */
#include "RefusalLog.h"

#include "platform/Log.h"

void RefusalLog::refused(const QHostAddress& peer, const char* what)
{
    QMutexLocker lock(&m_mutex);
    // Entries hold times of this clock, so the first refusal starts it before any time is read.
    if (!m_clock.isValid())
        m_clock.start();
    const qint64 now = m_clock.elapsed();
    QString key = peer.toString();
    if (!m_entries.contains(key) && m_entries.size() >= kMaxAddresses) {
        // Full: drop what is older than the window, else count with the others.
        for (auto it = m_entries.begin(); it != m_entries.end();)
            it = now - it->loggedAt >= kWindowMs ? m_entries.erase(it) : std::next(it);
        if (m_entries.size() >= kMaxAddresses)
            key = QStringLiteral("(other addresses)");
    }
    const auto found = m_entries.find(key);
    if (found != m_entries.end() && now - found->loggedAt < kWindowMs) {
        ++found->unlogged;
        return;
    }
    // Read before the insert below resets it. Refusals at 0, 10 and 20 s log one line and count
    // two; one at 65 s logs "2 more" and opens a new window.
    const int earlier = found != m_entries.end() ? found->unlogged : 0;
    m_entries.insert(key, Entry{now, 0});
    if (earlier > 0)
        qCInfo(lcNet).noquote() << "web: refused" << key << what << "(and" << earlier
                                << "more refusals in the minute before)";
    else
        qCInfo(lcNet).noquote() << "web: refused" << key << what;
}
