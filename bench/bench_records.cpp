// How long the start-up read of today's bell records takes, and what the UI thread sees of it:
// a records.db holding 400 days of records (rows a day, default 100) and today's records (default
// the recorder's limit, 2000), read as BellRecorder::readToday reads it. Prints the query on the
// records thread alone, the round trip the UI thread waits for (it does not block: a 1 ms
// timer keeps ticking meanwhile, and its longest gap is printed beside it), each the median and
// the worst of a few runs. Usage: bench_records [rows-a-day] [today]
#include "TestSupport.h"
#include "engine/BellRecorder.h"
#include "model/RecordStore.h"
#include "model/RecordWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>

namespace {

BellRecord record(int n, const QDateTime& due)
{
    BellRecord r;
    r.key = QString::number(n);
    r.due = due;
    r.caller = QStringLiteral("timetable row %1").arg(n % 40 + 1);
    r.what = QStringLiteral("上课");
    r.amplifier = BellRecord::Amplifier::Answered;
    r.switchOnSentAt = due.addSecs(-5);
    r.answeredAt = due.addSecs(-5).addMSecs(110);
    r.soundAt = due.addMSecs(40);
    r.latenessMs = 40;
    r.stoppedAt = due.addSecs(9);
    r.outcome = BellRecord::Outcome::Rang;
    return r;
}

QString figures(QList<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return QStringLiteral("median %1 ms, worst %2 ms")
        .arg(ms.at(ms.size() / 2), 0, 'f', 2)
        .arg(ms.last(), 0, 'f', 2);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int perDay = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 100;
    const int today = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : BellRecorder::kTodayLimit;
    TestFolder folder;
    const QString file = folder.file(QStringLiteral("records.db"));
    const QDate date = QDate::currentDate();
    {
        RecordStore store(file);
        store.open();
        Connection db;
        db.open(file);
        db.beginTransaction();
        int n = 0;
        // Written through a connection of its own in one transaction: the filling is not measured.
        for (int day = RecordStore::kKeepDays; day >= 1; --day)
            for (int i = 0; i < perDay; ++i) {
                const BellRecord r = record(n++, QDateTime(date.addDays(-day), QTime(7, 0).addSecs(i * 30)));
                db.execute(
                    QStringLiteral(
                        "INSERT INTO records (key, due, caller, what, outcome) VALUES (?,?,?,?,?)"),
                    {r.key, r.due.toString(Qt::ISODateWithMs), r.caller, r.what, QStringLiteral("rang")});
            }
        db.commit();
        for (int i = 0; i < today; ++i)
            store.put(record(n++, QDateTime(date, QTime(0, 0).addSecs(i * 40))));
    }
    qInfo("records.db: %d days of %d records and %d today, %lld bytes", RecordStore::kKeepDays, perDay, today,
          QFileInfo(file).size());

    QList<double> query;
    for (int run = 0; run < 7; ++run) {
        RecordStore store(file);
        store.open();
        QElapsedTimer took;
        took.start();
        const QVector<BellRecord> read = store.between(date, date, BellRecorder::kTodayLimit);
        query << took.nsecsElapsed() / 1e6;
        if (read.size() != std::min(today, BellRecorder::kTodayLimit))
            qFatal("read %lld records", static_cast<long long>(read.size()));
    }
    qInfo("the query on the records thread: %s", qPrintable(figures(query)));

    QList<double> roundTrip;
    QList<double> longestGap;
    for (int run = 0; run < 7; ++run) {
        RecordWriter writer(file);
        QElapsedTimer ticks;
        ticks.start();
        qint64 last = 0;
        qint64 gap = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            gap = std::max(gap, ticks.elapsed() - last);
            last = ticks.elapsed();
        });
        tick.start(1);
        bool done = false;
        QElapsedTimer took;
        took.start();
        writer.find(
            date, date, &app, [&](const QVector<BellRecord>&, bool) { done = true; },
            BellRecorder::kTodayLimit);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        roundTrip << took.nsecsElapsed() / 1e6;
        longestGap << double(std::max(gap, ticks.elapsed() - last));
    }
    qInfo("the UI thread's wait for the answer (opening the file included): %s",
          qPrintable(figures(roundTrip)));
    qInfo("the UI thread's longest gap between 1 ms ticks meanwhile: %s", qPrintable(figures(longestGap)));
    return 0;
}
