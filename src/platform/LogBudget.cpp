/*
 * Keeps a token bucket per log category to decide whether a line is written, and reports how many
 * were dropped before it.
 */
#include "LogBudget.h"

#include <algorithm>

LogBudget::Verdict LogBudget::take(const QByteArray& category, qint64 nowMs, bool critical)
{
    static const QByteArray kShared = QByteArrayLiteral("(other categories)");
    // The last slot is kept for the shared bucket, so new names cannot grow the map without bound.
    const QByteArray& key =
        m_buckets.contains(category) || m_buckets.size() < kCategories - 1 ? category : kShared;
    Bucket& bucket = m_buckets[key];
    if (!bucket.started) {
        bucket.started = true;
        bucket.filledAtMs = nowMs;
    }
    const qint64 elapsed = std::max<qint64>(0, nowMs - bucket.filledAtMs);
    bucket.lines = std::min<double>(kBurst, bucket.lines + elapsed * (kPerMinute / 60000.0));
    bucket.filledAtMs = nowMs;
    // Once empty, a bucket stays quiet until a full minute's worth has refilled, so single lines
    // do not trickle through.
    if (bucket.lines < 1)
        bucket.quiet = true;
    else if (bucket.lines >= kPerMinute)
        bucket.quiet = false;
    if (!critical && bucket.quiet) {
        ++bucket.leftOut;
        return {};
    }
    bucket.lines = std::max(0.0, bucket.lines - 1);
    const Verdict verdict{true, bucket.leftOut};
    bucket.leftOut = 0;
    return verdict;
}
