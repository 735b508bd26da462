/*
 * Hands each store operation as a job to a worker object on a second thread, whose event loop runs
 * the jobs one at a time in the order posted. Results and errors travel back as calls queued to
 * this object, so signals and callbacks run on its own thread. The store is built here, but it is
 * opened, used and destroyed over there.
 */
#include "RecordWriter.h"

#include "model/RecordStore.h"
#include "platform/Log.h"

#include <QElapsedTimer>
#include <QPointer>

RecordWriter::RecordWriter(const QString& file, QObject* parent)
    : QObject(parent), m_worker(new QObject), m_store(std::make_unique<RecordStore>(file))
{
    // The worker must be moved before anything is posted to it, since queued calls run on the
    // thread their target lives on. Opening is the first job, so a failure there is reported
    // through `failed` and the next job tries again.
    m_thread.setObjectName(QStringLiteral("records"));
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start(QThread::LowPriority);
    post(QStringLiteral("open"), [](RecordStore& store) { store.open(); });
}

RecordWriter::~RecordWriter()
{
    // Behind the queued writes, so they are all done before the thread ends.
    // The store's connection ends on the thread that opened it.
    QMetaObject::invokeMethod(m_worker, [this] {
        m_store.reset();
        m_thread.quit();
    });
    // Answers still queued to this object when it is destroyed are dropped, so a find() under way
    // may never call `done`.
    m_thread.wait();
}

bool RecordWriter::post(const QString& what, std::function<void(RecordStore&)> job, bool stores)
{
    // Only the calling thread adds to the count and the worker only lowers it, so the limit holds
    // between this check and the increment. Reads count as well as writes. When full, `failed` is
    // emitted before post() returns.
    if (m_queued.load() >= kMaxQueued) {
        emit failed(
            QStringLiteral("records: %1 not written, %2 writes wait already").arg(what).arg(kMaxQueued));
        return false;
    }
    ++m_queued;
    // `this` outlives every job: the destructor waits for the thread.
    QMetaObject::invokeMethod(m_worker, [this, what, stores, job = std::move(job)] {
        QString error;
        try {
            job(*m_store);
        } catch (const DbError& e) {
            error = QStringLiteral("records: %1 failed: %2").arg(what, QString::fromStdString(e.what()));
        }
        // Lowered after a failed job too; otherwise failures would use up the queue's places for
        // good.
        --m_queued;
        QMetaObject::invokeMethod(this, [this, error, stores] {
            if (!error.isEmpty())
                emit failed(error);
            else if (stores)
                emit written();
        });
    });
    return true;
}

void RecordWriter::put(const BellRecord& record)
{
    post(
        QStringLiteral("record of %1").arg(record.what),
        [this, record](RecordStore& store) {
            QElapsedTimer took;
            took.start();
            store.put(record);
            // For a measure of the disk under the records (bench_schedule reads it).
            qCDebug(lcDb, "records: stored in %.2f ms", took.nsecsElapsed() / 1e6);
            // Once a day, on the first record of the day.
            if (const QDate today = QDate::currentDate(); today != m_prunedOn) {
                // m_prunedOn starts invalid, so the first record after a start prunes as well. The
                // date is set before pruning, so a prune that throws is not tried again with every
                // later record that day.
                m_prunedOn = today;
                if (const int pruned = store.prune(today); pruned > 0)
                    qCInfo(lcDb) << "records: dropped" << pruned << "older than" << RecordStore::kKeepDays
                                 << "days";
            }
        },
        true);
}

void RecordWriter::setStopped(const QString& key, const QDateTime& at)
{
    post(QStringLiteral("stop"), [key, at](RecordStore& store) { store.setStopped(key, at); });
}

void RecordWriter::find(const QDate& from, const QDate& to, QObject* context,
                        const std::function<void(const QVector<BellRecord>&, bool ok)>& done,
                        std::optional<int> latest)
{
    QPointer<QObject> answer(context); // read on this thread only
    const bool posted =
        post(QStringLiteral("reading"), [this, from, to, latest, answer, done](RecordStore& store) {
            QVector<BellRecord> records;
            bool ok = true;
            QElapsedTimer took;
            took.start();
            // Caught here rather than in post(), so a failed read reaches the caller as ok = false
            // with no records, and `failed` is not emitted for it.
            try {
                records = store.between(from, to, latest);
            } catch (const DbError&) {
                ok = false;
            }
            qCDebug(lcDb, "records: %d read in %.2f ms", int(records.size()), took.nsecsElapsed() / 1e6);
            QMetaObject::invokeMethod(this, [answer, done, records, ok] {
                if (answer)
                    done(records, ok);
            });
        });
    // A full queue is answered at once, before find() returns, so callers must be ready for `done`
    // to run inside their own call.
    if (!posted)
        done({}, false);
}
