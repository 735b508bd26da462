#pragma once
// Writes the bell records on a thread of its own, so a slow or full disk never holds up the
// UI thread and its bells: each record is one short statement there. At most kMaxQueued
// writes wait; beyond that, and whenever the store fails (a full disk, a broken file), the
// record is dropped and `failed` says so on the calling thread - the bells go on. Reading a
// range runs on the same thread and answers through a callback. Created and called on one
// thread (the UI thread); the destructor finishes the queued writes.
#include "model/BellRecord.h"

#include <QDate>
#include <QObject>
#include <QThread>
#include <QVector>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class RecordStore;

class RecordWriter : public QObject
{
    Q_OBJECT
public:
    explicit RecordWriter(const QString& file, QObject* parent = nullptr);
    ~RecordWriter() override;

    // Adds the record, or replaces the one written earlier under its key.
    void put(const BellRecord& record);
    void setStopped(const QString& key, const QDateTime& at);
    // The records due from `from` to `to` (whole days), with `latest` only the latest that many;
    // `done(records, ok)` follows on the calling thread while `context` lives.
    void find(const QDate& from, const QDate& to, QObject* context,
              const std::function<void(const QVector<BellRecord>&, bool ok)>& done,
              std::optional<int> latest = std::nullopt);

    static constexpr int kMaxQueued = 1000;

signals:
    // A write failed or was dropped; `why` for the log and the health line.
    void failed(const QString& why);
    // A record was stored (after failures, the store works again). Reading, or a stop
    // that changes nothing on disk, proves nothing of the sort: a full disk allows both.
    void written();

private:
    // Runs `job` on the store's thread unless kMaxQueued jobs wait already. `stores`: its
    // success is reported as written().
    bool post(const QString& what, std::function<void(RecordStore&)> job, bool stores = false);

    QThread m_thread;
    QObject* m_worker;                    // lives on m_thread; owns the store
    std::unique_ptr<RecordStore> m_store; // used on m_thread only
    std::atomic<int> m_queued{0};
    QDate m_prunedOn; // on m_thread only
};
