#pragma once
// The latest wall-clock second the schedule examined, kept in the program folder
// (schedule.mark) so that a restarted system neither rings a row twice nor loses one without
// a word. The file holds the instant in milliseconds since the epoch (and, for a person, the
// local time); it is replaced in one step (FileReplacement: a full disk leaves the old file
// whole). A missing, unreadable or corrupt file means none.
// Created and called on the UI thread. Each second is written on a thread of its own:
// replacing the file waits for the disk (fsync), which on a busy disk takes tens of
// milliseconds, and the UI thread rings the bells. Only the latest second waits: a slow disk
// skips seconds, it never queues them. A write that fails is logged when the failures begin
// and when they end (`failure` says why meanwhile). The destructor writes the one still waiting.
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
    // Hands `second` to the writing thread; a failed write is logged there.
    void save(const QDateTime& second);
    const QString& file() const { return m_file; }
    // Why the last write failed; empty when it succeeded. Any thread.
    QString failure() const;

private:
    void writeWhatWaits();
    void write(const QDateTime& second);

    const QString m_file;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::optional<QDateTime> m_waiting; // guarded by m_lock
    bool m_ending = false;              // guarded by m_lock
    QString m_failure;                  // guarded by m_lock
    std::thread m_writer;
};
