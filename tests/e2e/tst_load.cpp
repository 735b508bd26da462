// Load on the real executable: eleven remote clients sending commands back to back while
// bells fire and music plays, thousands of connects and disconnects, and a twelfth client
// each time. Afterwards every bell has fired once, every slot is free again, and the
// process has not grown in descriptors or memory (both printed, with what was added).
#include "BenchSupport.h"
#include "TestSupport.h"
#include "platform/Gbk.h"
#include "remote/RemoteClient.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <atomic>

namespace {
int loadSeconds()
{
    const int seconds = qEnvironmentVariableIntValue("QCRING_LOAD_SECONDS");
    return seconds > 0 ? seconds : 60;
}

// What `after` holds beyond `before`, each entry counted as often as it occurs.
QStringList addedTo(QStringList before, const QStringList& after)
{
    QStringList added;
    for (const QString& entry : after)
        if (!before.removeOne(entry))
            added << entry;
    return added;
}

// The descriptors and threads of the process, as far as a leak shows in them. Qt's pooled
// threads (the raster painter draws the window with them) come and go on their own, each
// ending 30 s after its last task, and each holds the eventfd of its event dispatcher: so
// eventfds are counted beyond one per pooled thread, everything else as it is.
struct Handles
{
    explicit Handles(qint64 pid) : descriptors(openDescriptors(pid)), threads(threadNames(pid))
    {
        const QString eventfd = QStringLiteral("anon_inode:[eventfd]");
        eventfds = static_cast<int>(descriptors.removeAll(eventfd));
        pooledThreads = static_cast<int>(threads.count(QStringLiteral("Thread (pooled)")));
    }
    int eventfdsBeyondPool() const { return eventfds - pooledThreads; }

    QStringList descriptors; // all but eventfds
    QStringList threads;
    int eventfds = 0;
    int pooledThreads = 0;
};
} // namespace

class TestLoad : public QObject
{
    Q_OBJECT
private slots:
    void elevenBusyClientsDoNotCostABell()
    {
        const int seconds = loadSeconds();
        InstalledSystem sys(QStringLiteral(QCRING_STAGE_DIR));
        const QString track = sys.folder.file(QStringLiteral("music.mp3"));
        QFile::copy(fixture(QStringLiteral("tone30s.mp3")), track);
        sys.folder.writeMusic({track});
        // Bells 12 s apart: B at T-5, the bell at T, A at T+5. The first three ring before the
        // load, each over music.
        const int warmUpBells = 3;
        const QList<QDateTime> due = writeBellRows(sys.folder, QDateTime::currentDateTime().addSecs(15),
                                                   seconds / 12 + warmUpBells, 12);
        QVERIFY(sys.controller.start());
        QVERIFY(sys.start());
        // The figures before the load are taken once every player handle has played music and
        // a bell: a track restarted (mpv's first restart allocates about 10 MiB for good,
        // measured flat over 20,000 restarts after it), and bells that replace music from the
        // second handle they were loaded on ahead, the two handles trading places (together
        // about 25 MiB, once: measured flat over four minutes of this load after them).
        sys.send(QStringLiteral("5")); // music
        sys.send(QStringLiteral("14"));
        for (int bell = 0; bell < warmUpBells; ++bell) {
            QVERIFY(waitFor([&] { return QDateTime::currentDateTime() > due.at(bell).addSecs(6); }, 60000));
            sys.send(QStringLiteral("5"));
        }
        QTest::qWait(1500);
        const qint64 pid = sys.process->processId();
        const Handles before(pid);
        const double rssBefore = rssMiB(pid);

        std::atomic<bool> stop{false};
        std::atomic<int> commands{0}, churn{0}, twelfthServed{0};
        QList<QThread*> threads;
        for (int c = 0; c < 11; ++c) {
            threads << QThread::create([&] {
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, 19762);
                if (!s.waitForConnected(5000))
                    return;
                const QList<QByteArray> list{"19", "18", "41", "42", "30", "33", "30", "14", "13"};
                for (int i = 0; !stop && s.state() == QAbstractSocket::ConnectedState; ++i) {
                    s.write(list.at(i % list.size()));
                    s.waitForBytesWritten(1000);
                    QThread::msleep(3); // one message per receive notification
                    ++commands;
                }
            });
            threads.last()->start();
        }
        QTest::qWait(1000);
        // While the eleven hold every slot: a twelfth is never served; then quick clients.
        threads << QThread::create([&] {
            while (!stop) {
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, 19762);
                if (s.waitForConnected(2000)) {
                    s.write("1");
                    if (s.waitForReadyRead(300) && s.bytesAvailable() > 0)
                        ++twelfthServed;
                }
                ++churn;
            }
        });
        threads.last()->start();
        QStringList rssEvery10s;
        QElapsedTimer sampling;
        sampling.start();
        waitFor(
            [&] {
                if (sampling.elapsed() >= 10000) {
                    rssEvery10s << QString::number(rssMiB(pid), 'f', 1);
                    sampling.restart();
                }
                return QDateTime::currentDateTime() > due.last().addSecs(8);
            },
            (seconds + 60) * 1000);
        stop = true;
        for (QThread* t : threads) {
            t->wait();
            delete t;
        }

        // Every slot is free again: eleven new clients are all served.
        QTest::qWait(1000);
        QVERIFY2(
            sys.process->state() == QProcess::Running,
            qPrintable(QStringLiteral("qcring ended: exit code %1, %2")
                           .arg(sys.process->exitCode())
                           .arg(sys.process->exitStatus() == QProcess::CrashExit ? "crashed" : "exited")));
        QList<QTcpSocket*> fresh;
        for (int c = 0; c < 11; ++c) {
            auto* s = new QTcpSocket(this);
            s->connectToHost(QHostAddress::LocalHost, 19762);
            QVERIFY(s->waitForConnected(5000));
            fresh << s;
        }
        QTest::qWait(300);
        for (QTcpSocket* s : fresh)
            s->write("1");
        QVERIFY(waitFor(
            [&] {
                return std::all_of(fresh.begin(), fresh.end(),
                                   [](QTcpSocket* s) { return s->bytesAvailable() >= 3; });
            },
            15000));
        qDeleteAll(fresh);
        QTest::qWait(1000);

        const SwitchOns seen = switchOnsFor(sys.controller, due);
        const int missed = seen.missed;
        const int doubled = seen.doubled;
        const Handles after(pid);
        const double rssAfter = rssMiB(pid);
        qInfo("load: %d s, %d commands from 11 clients, %d connects of a 12th client (%d served)", seconds,
              commands.load(), churn.load(), twelfthServed.load());
        qInfo("bells: %d expected, %d missed, %d doubled", int(due.size()), missed, doubled);
        qInfo("descriptors but eventfds %d -> %d, eventfds %d -> %d, threads %d -> %d (pooled %d -> %d)",
              int(before.descriptors.size()), int(after.descriptors.size()), before.eventfds, after.eventfds,
              int(before.threads.size()), int(after.threads.size()), before.pooledThreads,
              after.pooledThreads);
        qInfo("memory %.1f -> %.1f MiB", rssBefore, rssAfter);
        qInfo("opened under load and still open: %s; threads started and still running: %s",
              qPrintable(addedTo(before.descriptors, after.descriptors).join(' ')),
              qPrintable(addedTo(before.threads, after.threads).join(", ")));
        qInfo("memory every 10 s under load (MiB): %s", qPrintable(rssEvery10s.join(' ')));
        QCOMPARE(missed, 0);
        QCOMPARE(doubled, 0);
        QCOMPARE(twelfthServed.load(), 0);
        QVERIFY(after.descriptors.size() <= before.descriptors.size() + 2);
        QVERIFY(after.eventfdsBeyondPool() <= before.eventfdsBeyondPool() + 2);
        QVERIFY(rssAfter < rssBefore + 24); // 100 bytes leaked per message or connect exceed this
        QVERIFY(sys.process->state() == QProcess::Running);
    }
};

int main(int argc, char* argv[])
{
    // Qt Test ends a test function after 5 minutes; a longer run needs a longer limit.
    qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number((loadSeconds() + 240) * 1000));
    QCoreApplication app(argc, argv);
    TestLoad test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_load.moc"
