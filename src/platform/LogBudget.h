#pragma once
// How fast lines may be written to the log. A peer that floods the command port or the
// console makes every request a line; unchecked, those lines rotate the capped log within
// seconds and take the morning's bell lines with them. A bucket holds kBurst lines and
// kBurstBytes bytes, and refills by kPerMinute lines and kBytesPerMinute bytes a minute, so
// long lines cost as much as many short ones. A bucket that empties (of lines or of bytes) is
// quiet until a minute's lines and bytes are back (its lines meanwhile left out and counted);
// its next line written is preceded by how many were left out, so a lasting flood writes at
// most kPerMinute lines and kBytesPerMinute bytes, and one count, a minute.
//
// Whose bucket a line takes from (its LogVoice):
// - a network peer's line (an operation a web console or remote client asked for): that
//   peer's own bucket, so one flooding peer never hides another peer's lines, nor the
//   desktop's; the peer's lines do not touch their category's bucket;
// - a local caller's line (the desktop, the command line, the timetable): none, it always
//   passes; nothing on the network can make those lines;
// - any other line: its category's bucket.
// A critical line always passes, spending from its bucket and telling its count.
// Not thread-safe: the log handler calls it under its lock.
#include <QByteArray>
#include <QHash>

// Whose line it is, as far as its pace goes.
struct LogVoice
{
    enum class Kind
    {
        Category, // paced with the other lines of its category
        Local,    // always passes
        Peer,     // paced by the bucket of `peer`
    };
    Kind kind = Kind::Category;
    QByteArray peer; // Kind::Peer: who, as the line names them ("remote 10.0.0.7")

    static LogVoice local() { return {Kind::Local, {}}; }
    static LogVoice of(const QByteArray& peer) { return {Kind::Peer, peer}; }
};

class LogBudget
{
public:
    static constexpr int kBurst = 300;     // lines one bucket may write at once (a start-up)
    static constexpr int kPerMinute = 120; // then its lasting rate
    // The same in bytes: 300 lines of a typical 200 bytes at once, 120 of them a minute; with
    // the log's 1 MB files, a bucket flooding for an hour fills one file.
    static constexpr qint64 kBurstBytes = 64 * 1024;
    static constexpr qint64 kBytesPerMinute = 16 * 1024;
    static constexpr int kCategories = 64; // categories' buckets kept; further categories share one
    // Peers with a bucket of their own at once. A peer's bucket that has refilled (its lines
    // all back) gives way to a new peer, its count of lines left out handed over to be told;
    // only while all kPeers are still paying for a flood do further peers share one bucket.
    static constexpr int kPeers = 64;
    static constexpr const char* kOtherPeers = "other peers"; // whose the shared bucket is

    struct Verdict
    {
        bool write = false;
        qint64 leftOutBefore = 0; // lines of the same bucket left out since its last line written
        QByteArray leftOutOf;     // whose they were: the peer, kOtherPeers; empty for a category
        // A peer whose refilled bucket gave way to this line's peer, with the lines it had left
        // out since its last line written: told now or never.
        QByteArray settledPeer;
        qint64 settledLeftOut = 0;
    };

    // A line of `bytes` bytes of `category` by `voice` at `nowMs` (a monotonic clock); `critical`
    // lines always pass.
    Verdict take(const QByteArray& category, qint64 nowMs, bool critical = false, const LogVoice& voice = {},
                 qint64 bytes = 0);

private:
    struct Bucket
    {
        double lines = kBurst;
        double bytes = kBurstBytes;
        qint64 filledAtMs = 0;
        bool started = false;
        qint64 leftOut = 0;
        bool quiet = false; // emptied: nothing is written until a minute's lines are back

        void refill(qint64 nowMs);
        Verdict take(qint64 nowMs, bool pass, qint64 lineBytes);
        bool refilled(qint64 nowMs) const; // all its lines and bytes back: but for its count, a new bucket
    };
    Bucket& categoryBucket(const QByteArray& category);
    Verdict takeForPeer(const QByteArray& peer, qint64 nowMs, bool critical, qint64 bytes);

    QHash<QByteArray, Bucket> m_categories;
    QHash<QByteArray, Bucket> m_peers;
    Bucket m_otherPeers; // shared by the peers beyond kPeers
};
