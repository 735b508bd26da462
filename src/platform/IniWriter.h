#pragma once
// The keys of an IniFile written on a thread of their own, so that the disk's fsync never
// delays a bell. `write` takes a key's new value at once (`read` gives it from then on) and
// wakes the writing thread, which replaces the file with every key still waiting (the latest
// value of each: a slow disk merges writes, it never queues them). A write that fails (a
// full disk) keeps its keys waiting and is tried again every kRetryMs, with whatever was
// asked since, until the file takes them. The outcome of each attempt comes back on the
// owner's thread: `attempted`, logged when it turns from success to failure and back.
// Created and called on one thread (the UI thread); the destructor writes what still waits,
// once.
#include "platform/IniFile.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class IniWriter : public QObject
{
    Q_OBJECT
public:
    explicit IniWriter(IniFile file, QObject* parent = nullptr);
    ~IniWriter() override;

    // The value asked last for `key` while it waits, else what the file holds.
    QString read(const QString& section, const QString& key, const QString& defaultValue) const;
    void write(const QString& section, const QString& key, const QString& value);
    // Calls `done` once the keys asked so far are in the file (with an empty failure), or
    // when an attempt that carries them fails (with its failure; they keep waiting): on this
    // thread, and not after `context` is gone. At once when nothing waits.
    void whenWritten(QObject* context, std::function<void(const QString& failure)> done);
    // Why the last attempt failed, while keys wait for the next; empty when none waits.
    const QString& failure() const { return m_failure; }
    const IniFile& file() const { return m_file; }

    static constexpr int kRetryMs = 10000;

signals:
    // After each attempt: empty when the file took every key that waited.
    void attempted(const QString& failure);

private:
    using Name = std::pair<QString, QString>; // section, key
    struct Waiting
    {
        QString value;
        quint64 asked = 0; // the number of the write that asked it
    };
    struct Caller
    {
        quint64 asked;
        QPointer<QObject> context;
        std::function<void(const QString&)> done;
    };

    void writeWhatWaits();
    void finished(quint64 upTo, const QString& failure);

    const IniFile m_file;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    QMap<Name, Waiting> m_waiting; // guarded by m_lock
    quint64 m_asked = 0;           // guarded by m_lock
    bool m_woken = false;          // guarded by m_lock: something new waits
    bool m_ending = false;         // guarded by m_lock
    QString m_failure;             // the owner's thread
    std::vector<Caller> m_callers; // the owner's thread
    std::thread m_writer;
};
