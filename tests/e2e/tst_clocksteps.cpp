// The real qcring executable with its wall clock stepped while it runs, as a time sync or an
// administrator steps a school box's clock: libfaketime offsets qcring's wall clock by what a
// file holds, read at every call, and leaves the monotonic clock (Qt's timers, the lengths of
// broadcasts) real. Against the amplifier controller on a pseudo-terminal and qcring.log, in
// one run of about 100 s:
// - a step forward over a row rings it late, for the bell's whole length, then "A";
// - a step back just after a bell ends its broadcast on time, and the row does not ring again;
// - killed after a switch-on and started again after the row's second, qcring switches the
//   amplifier off at start and catches the row up;
// - killed after a switch-on and started again a second later, as the units do, qcring
//   switches the amplifier on again and rings the row on time.
// Every "B" gets its "A".
#include "TestSupport.h"

#include <QRegularExpression>
#include <QSaveFile>
#include <QTest>
#include <algorithm>
#include <cstdlib>

namespace {
const QString kStage = QStringLiteral(QCRING_STAGE_DIR);
constexpr qint64 kBellMs = 3000;                      // tone3s
constexpr qint64 kBroadcastMs = kBellMs + 4000;       // the bell and the 4 s tail
constexpr qint64 kEarliestOffMs = kBroadcastMs - 600; // the stop is taken up to 500 ms early
constexpr qint64 kLatestOffMs = kBroadcastMs + 2500;

QDateTime wholeSecond(const QDateTime& t)
{
    return t.addMSecs(-t.time().msec());
}

// qcring's wall clock: the real one plus the offset in the file libfaketime reads.
class SteppedClock
{
public:
    explicit SteppedClock(const QString& file) : m_file(file) { write(); }

    QDateTime now() const { return QDateTime::currentDateTime().addSecs(m_offset); }
    qint64 offsetMs() const { return m_offset * 1000; }
    // Steps qcring's clock by `seconds`: the file is replaced whole, so qcring never reads half
    // of it.
    void step(int seconds)
    {
        m_offset += seconds;
        write();
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QCRING_FAKETIME_LIBRARY));
        env.insert(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), m_file);
        env.insert(QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1"));
        env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
        // A clock step leaves the files' times as they were.
        env.insert(QStringLiteral("NO_FAKE_STAT"), QStringLiteral("1"));
        return env;
    }

private:
    void write() const
    {
        QSaveFile file(m_file);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("%1%2\n").arg(m_offset < 0 ? "" : "+").arg(m_offset).toLatin1());
        QVERIFY(file.commit());
    }

    QString m_file;
    qint64 m_offset = 0;
};

// The lines of qcring.log that match `pattern`.
QStringList logLines(const InstalledSystem& sys, const QString& pattern)
{
    const QRegularExpression re(pattern);
    QStringList lines;
    for (const QString& line :
         QString::fromUtf8(sys.folder.readFile(QStringLiteral("qcring.log"))).split('\n'))
        if (re.match(line).hasMatch())
            lines << line;
    return lines;
}

// The real time of a log line written while qcring's clock was `offsetMs` ahead.
qint64 realMs(const QString& line, qint64 offsetMs)
{
    const QDateTime stamp = QDateTime::fromString(line.left(23), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    return stamp.isValid() ? stamp.toMSecsSinceEpoch() - offsetMs : 0;
}

// Waits until qcring's clock reads `t`.
void waitUntil(const SteppedClock& clock, const QDateTime& t)
{
    const qint64 ms = clock.now().msecsTo(t);
    if (ms > 0)
        QTest::qWait(int(ms));
}

// The time the controller received its `n`th byte `c` (0-based).
qint64 byteAt(const FakeController& controller, char c, int n)
{
    int seen = 0;
    for (int i = 0; i < controller.received.size(); ++i)
        if (controller.received.at(i) == c && seen++ == n)
            return controller.receivedAtMs.at(i);
    return 0;
}

// A row's broadcast in real time: its firing and its first sound by the log, the switch-on
// and the switch-off by the controller.
struct Broadcast
{
    qint64 fired;
    qint64 sounding;
    qint64 on;
    qint64 off;
};

// The `n`th row fired and the `n`th "B" and "A" (0-based), logged while qcring's clock was
// `offsetMs` ahead.
Broadcast broadcast(const InstalledSystem& sys, int n, qint64 offsetMs)
{
    return {realMs(logLines(sys, QStringLiteral("fire row ")).value(n), offsetMs),
            realMs(logLines(sys, QStringLiteral(" sounding ")).value(n), offsetMs),
            byteAt(sys.controller, 'B', n), byteAt(sys.controller, 'A', n)};
}

// The bell sounded at once and the amplifier went off the bell's length and the tail after
// the firing, on the real clock.
bool heardInFull(const Broadcast& b)
{
    return b.sounding >= b.fired && b.sounding - b.fired < 1500 && b.off - b.fired >= kEarliestOffMs &&
           b.off - b.fired < kLatestOffMs;
}

QString timings(const Broadcast& b)
{
    return QStringLiteral("from the firing: B at %1 ms, sounding at %2 ms, A at %3 ms")
        .arg(b.on - b.fired)
        .arg(b.sounding - b.fired)
        .arg(b.off - b.fired);
}
} // namespace

class TestClockSteps : public QObject
{
    Q_OBJECT
private slots:
    void clockStepsAndRestartsAroundBells()
    {
        InstalledSystem sys(kStage);
        sys.folder.addBell(QStringLiteral("长铃"), QStringLiteral("tone3s.mp3"));
        SteppedClock clock(sys.folder.file(QStringLiteral("faketime.rc")));
        sys.environment = clock.environment();
        sys.environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                               QStringLiteral("qcring.schedule.info=true;qcring.audio.info=true"));
        // The rows in qcring's time. Row 0 is stepped over; row 1 rings on time, 30 s ahead of
        // the real clock, and the clock is then set back by 30 s; rows 2 and 3 ring across
        // restarts.
        const QDateTime begin = wholeSecond(clock.now());
        const QList<QDateTime> rows{begin.addSecs(25), begin.addSecs(56), begin.addSecs(66),
                                    begin.addSecs(86)};
        QList<TimetableRow> timetable;
        for (const QDateTime& row : rows)
            timetable << TimetableRow{row.time().toString(QStringLiteral("H:mm:ss")), QStringLiteral("长铃")};
        sys.folder.writeTimetable(timetable);
        QVERIFY(sys.controller.start());
        QVERIFY(sys.start()); // and its "A" at start
        FakeController& controller = sys.controller;

        // (a) 30 s forward from 14.7 s before row 0 to 15.3 s after it: row 0 rings late.
        waitUntil(clock, rows[0].addMSecs(-14700));
        QCOMPARE(controller.received, QByteArray());
        clock.step(30);
        const qint64 steppedForwardAt = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(waitFor([&] { return logLines(sys, QStringLiteral(" sounding ")).size() == 1; }, 10000));
        QVERIFY(waitFor([&] { return controller.received == "BA"; }, 20000));
        QVERIFY2(logLines(sys, QStringLiteral("fire row 0 .* late by 1[5-9] s")).size() == 1,
                 qPrintable(logLines(sys, QStringLiteral("fire row ")).join('\n')));
        const Broadcast a = broadcast(sys, 0, clock.offsetMs());
        qInfo("30 s forward over a row: fired %lld ms after the step; %s", a.fired - steppedForwardAt,
              qPrintable(timings(a)));
        QVERIFY(a.fired - steppedForwardAt < 2500);
        QVERIFY2(a.on >= a.fired && a.on - a.fired < 1000, qPrintable(timings(a)));
        QVERIFY2(heardInFull(a), qPrintable(timings(a)));

        // (b) Row 1 on time; then 30 s back during its tail, once the bell has ended.
        QVERIFY(waitFor([&] { return logLines(sys, QStringLiteral(" sounding ")).size() == 2; }, 40000));
        QVERIFY(logLines(sys, QStringLiteral("fire row 1 .* late by")).isEmpty());
        const qint64 soundingB = broadcast(sys, 1, clock.offsetMs()).sounding;
        QTest::qWait(
            int(std::max<qint64>(0, soundingB + kBellMs + 500 - QDateTime::currentMSecsSinceEpoch())));
        const qint64 offsetBeforeStep = clock.offsetMs();
        clock.step(-30);
        const qint64 steppedBackAt = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(waitFor([&] { return controller.received == "BABA"; }, 20000));
        const Broadcast b = broadcast(sys, 1, offsetBeforeStep);
        qInfo("30 s back %lld ms after the firing: %s", steppedBackAt - b.fired, qPrintable(timings(b)));
        QVERIFY2(b.fired - b.on >= 4500 && b.fired - b.on < 5500, qPrintable(timings(b)));
        QVERIFY2(heardInFull(b), qPrintable(timings(b)));
        // qcring's clock was set back: the broadcast's stop is logged at the real time again.
        const QString stopped = logLines(sys, QStringLiteral("broadcast stop")).value(1);
        QVERIFY2(std::abs(realMs(stopped, clock.offsetMs()) - b.off) < 1000, qPrintable(stopped));
        // Nothing rings again while qcring's clock passes the seconds it handled before.
        waitUntil(clock, rows[1].addSecs(2));
        QCOMPARE(controller.received, QByteArray("BABA"));
        QCOMPARE(logLines(sys, QStringLiteral("fire row ")).size(), 2);

        // (c) Killed just after row 2's switch-on, started again 2 s after the row's second.
        QVERIFY(waitFor([&] { return controller.received == "BABAB"; }, 20000));
        sys.process->kill();
        QVERIFY(sys.process->waitForFinished(5000));
        waitUntil(clock, rows[2].addSecs(2));
        const qint64 restartedAt = QDateTime::currentMSecsSinceEpoch();
        sys.process = sys.launch();
        // No "A" at start: the first second catches the row up, and its own "B" goes out first.
        QVERIFY(waitFor([&] { return controller.received.size() == 6; }, 20000));
        QCOMPARE(controller.received, QByteArray("BABABB"));
        QVERIFY(waitFor([&] { return logLines(sys, QStringLiteral(" sounding ")).size() == 3; }, 20000));
        QVERIFY(waitFor([&] { return controller.received.size() == 7; }, 20000));
        QCOMPARE(controller.received, QByteArray("BABABBA"));
        QCOMPARE(logLines(sys, QStringLiteral("fire row 2 .* late by")).size(), 1);
        // The switch-on before the kill is the 3rd "B"; the one of the row caught up the 4th.
        Broadcast c = broadcast(sys, 2, clock.offsetMs());
        c.on = byteAt(controller, 'B', 3);
        c.off = byteAt(controller, 'A', 2);
        qInfo("killed after a switch-on, started again 2 s after the row: the row caught up %lld ms after "
              "the launch; %s",
              c.fired - restartedAt, qPrintable(timings(c)));
        QVERIFY2(c.on >= c.fired && c.on - c.fired < 1000, qPrintable(timings(c)));
        QVERIFY2(heardInFull(c), qPrintable(timings(c)));

        // (d) Killed just after row 3's switch-on and started again a second later: the row is
        // due within 5 s of the start, so the amplifier is switched on again, not off.
        QVERIFY(waitFor([&] { return controller.received.size() == 8; }, 20000));
        QCOMPARE(controller.received, QByteArray("BABABBAB"));
        sys.process->kill();
        QVERIFY(sys.process->waitForFinished(5000));
        QTest::qWait(1000);
        sys.process = sys.launch();
        QVERIFY(waitFor([&] { return logLines(sys, QStringLiteral(" sounding ")).size() == 4; }, 20000));
        QVERIFY(waitFor([&] { return controller.received.size() == 10; }, 20000));
        QCOMPARE(controller.received, QByteArray("BABABBABBA"));
        QVERIFY(logLines(sys, QStringLiteral("fire row 3 .* late by")).isEmpty());
        // The switch-on after the start is the 6th "B"; the row's "A" the 4th.
        Broadcast d = broadcast(sys, 3, clock.offsetMs());
        d.on = byteAt(controller, 'B', 5);
        d.off = byteAt(controller, 'A', 3);
        qInfo("killed after a switch-on, started again 1 s later: the row fired %lld ms after its second; %s",
              d.fired - rows[3].toMSecsSinceEpoch(), qPrintable(timings(d)));
        QVERIFY2(heardInFull(d), qPrintable(timings(d)));
        QTest::qWait(2000); // and nothing after it
        QCOMPARE(controller.received, QByteArray("BABABBABBA"));
        QCOMPARE(logLines(sys, QStringLiteral("fire row ")).size(), 4);
    }
};

QTEST_GUILESS_MAIN(TestClockSteps)
#include "tst_clocksteps.moc"
