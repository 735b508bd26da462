#pragma once
// How fast one logging category may write to the log. A peer that floods the command port
// or the console makes every request a line; unchecked, those lines rotate the capped log
// within seconds and take the morning's bell lines with them. Each category has a bucket
// of kBurst lines that refills by kPerMinute lines a minute. A category that empties its
// bucket is quiet until a minute's lines are back (its lines meanwhile left out and
// counted); its next line written is preceded by how many were left out, so a lasting
// flood writes about kPerMinute lines and one count a minute. Critical lines always pass. Not thread-safe: the log handler
// calls it under its lock.
#include <QByteArray>
#include <QHash>

class LogBudget
{
public:
    static constexpr int kBurst = 300;     // lines one category may write at once (a start-up)
    static constexpr int kPerMinute = 120; // then its lasting rate
    static constexpr int kCategories = 64; // buckets kept; further categories share one

    struct Verdict
    {
        bool write = false;
        qint64 leftOutBefore = 0; // lines of this category left out since its last line written
    };

    // A line of `category` at `nowMs` (a monotonic clock); `critical` lines always pass.
    Verdict take(const QByteArray& category, qint64 nowMs, bool critical = false);

private:
    struct Bucket
    {
        double lines = kBurst;
        qint64 filledAtMs = 0;
        bool started = false;
        qint64 leftOut = 0;
        bool quiet = false; // emptied: nothing is written until a minute's lines are back
    };
    QHash<QByteArray, Bucket> m_buckets;
};
