/*
 * Paces log lines with buckets counted in lines and bytes. A call picks a bucket by the line's
 * voice, tops it up for the time since its last use, then either spends from it or counts the line
 * as left out. Such counts leave in the Verdict of a later line that is written, and the caller
 * has to report them, since they are cleared here.
 */
#include "LogBudget.h"

#include <algorithm>
#include <utility>

void LogBudget::Bucket::refill(qint64 nowMs)
{
    if (!started) {
        started = true;
        filledAtMs = nowMs;
    }
    const qint64 elapsed = std::max<qint64>(0, nowMs - filledAtMs);
    // 120 lines a minute is 0.002 a millisecond, so one line comes back every 500 ms, up to 300.
    lines = std::min<double>(kBurst, lines + elapsed * (kPerMinute / 60000.0));
    bytes = std::min<double>(kBurstBytes, bytes + elapsed * (kBytesPerMinute / 60000.0));
    filledAtMs = nowMs;
    // Between the two limits quiet keeps its value: a bucket emptied to 0 lines has 60 after 30 s
    // and still writes only critical lines.
    if (lines < 1 || bytes < 1)
        quiet = true;
    else if (lines >= kPerMinute && bytes >= kBytesPerMinute)
        quiet = false;
}

LogBudget::Verdict LogBudget::Bucket::take(qint64 nowMs, bool pass, qint64 lineBytes)
{
    refill(nowMs);
    if (!pass && quiet) {
        ++leftOut;
        return {};
    }
    lines = std::max(0.0, lines - 1);
    bytes = std::max(0.0, bytes - static_cast<double>(lineBytes));
    if (lines < 1 || bytes < 1)
        quiet = true;
    Verdict verdict;
    verdict.write = true;
    verdict.leftOutBefore = std::exchange(leftOut, 0);
    return verdict;
}

bool LogBudget::Bucket::refilled(qint64 nowMs) const
{
    // An emptied bucket needs 2.5 minutes for its 300 lines but 4 for its 64 KB, so the bytes may
    // decide.
    const qint64 elapsed = std::max<qint64>(0, nowMs - filledAtMs);
    return !started || (lines + elapsed * (kPerMinute / 60000.0) >= kBurst &&
                        bytes + elapsed * (kBytesPerMinute / 60000.0) >= kBurstBytes);
}

LogBudget::Bucket& LogBudget::categoryBucket(const QByteArray& category)
{
    static const QByteArray kShared = QByteArrayLiteral("(other categories)");
    // One place is held back for the shared bucket: 63 categories get their own, the 64th new one
    // shares.
    const QByteArray& key =
        m_categories.contains(category) || m_categories.size() < kCategories - 1 ? category : kShared;
    return m_categories[key];
}

LogBudget::Verdict LogBudget::takeForPeer(const QByteArray& peer, qint64 nowMs, bool critical, qint64 bytes)
{
    QByteArray settledPeer;
    qint64 settledLeftOut = 0;
    if (!m_peers.contains(peer) && m_peers.size() >= kPeers) {
        const auto rested = std::find_if(m_peers.begin(), m_peers.end(),
                                         [nowMs](const Bucket& bucket) { return bucket.refilled(nowMs); });
        if (rested == m_peers.end()) {
            Verdict verdict = m_otherPeers.take(nowMs, critical, bytes);
            if (verdict.leftOutBefore > 0)
                verdict.leftOutOf = kOtherPeers;
            return verdict;
        }
        settledPeer = rested.key();
        settledLeftOut = rested->leftOut;
        m_peers.erase(rested);
    }
    // A new peer starts with a full bucket, so this line is written and carries the settled count
    // out.
    Verdict verdict = m_peers[peer].take(nowMs, critical, bytes);
    if (verdict.leftOutBefore > 0)
        verdict.leftOutOf = peer;
    if (settledLeftOut > 0) {
        verdict.settledPeer = settledPeer;
        verdict.settledLeftOut = settledLeftOut;
    }
    return verdict;
}

LogBudget::Verdict LogBudget::take(const QByteArray& category, qint64 nowMs, bool critical,
                                   const LogVoice& voice, qint64 bytes)
{
    switch (voice.kind) {
    case LogVoice::Kind::Local: {
        Verdict verdict;
        verdict.write = true;
        return verdict;
    }
    case LogVoice::Kind::Peer:
        return takeForPeer(voice.peer, nowMs, critical, bytes);
    case LogVoice::Kind::Category:
        break;
    }
    return categoryBucket(category).take(nowMs, critical, bytes);
}
