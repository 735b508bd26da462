#pragma once
// The latest wall-clock second the schedule examined and what it did with the rows of the
// last days (RowLedger), kept in the program folder (schedule.mark) so that a restarted
// system neither rings a row twice nor loses one without a word. The file's first line holds
// the instant in milliseconds since the epoch (and, for a person, the local time), as older
// versions wrote it and read it (their reader takes the first word and nothing more); then
// the rows (RowLedger::text). It is replaced in one step (FileReplacement: a full disk leaves
// the old file whole). A missing, unreadable or corrupt file means none; a file of an older
// version (or one whose rows cannot be read) has a mark and no rows.
// Created and called on the UI thread; the schedule saves when something happened, not every
// second. Each save is written on a thread of its own: replacing the file waits for the disk
// (fsync), which on a busy disk takes tens of milliseconds, and the UI thread rings the bells.
// Only the latest save waits: a slow disk skips saves, it never queues them. A write that fails is logged when the failures begin
// and when they end (`failure` says why meanwhile). The destructor writes the one still waiting.
#include "engine/RowLedger.h"

#include <QDateTime>
#include <QString>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

class ScheduleMark
{
public:
    explicit ScheduleMark(QString file);
    ~ScheduleMark();
    ScheduleMark(const ScheduleMark&) = delete;
    ScheduleMark& operator=(const ScheduleMark&) = delete;

    [[nodiscard]] std::optional<QDateTime> load() const;
    // The rows kept beside the mark; none in a file of an older version.
    [[nodiscard]] std::optional<RowLedger> loadRows() const;
    // Hands `second` and `rows` to the writing thread; a failed write is logged there.
    void save(const QDateTime& second, const RowLedger& rows = {});
    const QString& file() const { return m_file; }
    // Why the last write failed; empty when it succeeded. Any thread.
    QString failure() const;

    // The most of the file read for its rows: two days of a timetable of hundreds of rows.
    static constexpr qint64 kLargestFileBytes = 1024 * 1024;

private:
    void writeWhatWaits();
    struct Contents
    {
        QDateTime second;
        RowLedger rows;
    };
    static QByteArray text(const Contents& contents);
    void write(const Contents& contents);

    const QString m_file;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::optional<Contents> m_waiting; // guarded by m_lock
    bool m_ending = false;             // guarded by m_lock
    QString m_failure;                 // guarded by m_lock
    std::thread m_writer;
};
