#pragma once
// Refusals of the web console (wrong passwords, too many tries, refused peers, bad or
// oversized requests, limits) in the log, at most one line per address per minute: the
// first refusal is logged at once, the rest of the minute counted and logged with the next
// one after it. A flood of refusals cannot push the earlier log lines out of the log files.
// At most kMaxAddresses addresses are tracked; the others share one count. Thread-safe.
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QString>

class RefusalLog
{
public:
    static constexpr qint64 kWindowMs = 60 * 1000;
    static constexpr int kMaxAddresses = 1024;

    // `what`: why, in a few words (from this program, not from the peer).
    void refused(const QHostAddress& peer, const char* what);

private:
    struct Entry
    {
        qint64 loggedAt = 0;
        int unlogged = 0;
    };
    QMutex m_mutex;
    QHash<QString, Entry> m_entries;
    QElapsedTimer m_clock;
};
