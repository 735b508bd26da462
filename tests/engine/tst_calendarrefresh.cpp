// The minute's read of the school calendar: on a thread of its own, so a sys.mdb locked by
// another program (the read waits for the database's busy time-out) holds up only that
// thread; what it reads goes into force on the UI thread, unless a save put a newer calendar
// in force while it ran.
#include "TestSupport.h"
#include "engine/CalendarRefresh.h"
#include "model/CalendarStore.h"
#include "platform/Database.h"

#include <QSignalSpy>
#include <QTest>
#include <atomic>

namespace {

const QDateTime kSecond30(QDate(2026, 12, 14), QTime(10, 0, 30));

QVector<CalendarDay> storedDays()
{
    return {{QDate(2026, 12, 15), Arrangement{}, QStringLiteral("校庆")},
            {QDate(2026, 12, 19), Arrangement{Weekday::Monday}, QStringLiteral("调休上班")}};
}

// The database's own complaints that the file is locked (the statement that failed), by the
// thread that ran the statement; the refresh's "calendar not read" that follows is not one.
std::atomic<int> lockedOnUiThread{0};
std::atomic<int> lockedElsewhere{0};
QtMessageHandler previousHandler = nullptr;

void countLockedComplaints(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (qstrcmp(context.category, "qcring.db") == 0 &&
        message.contains(QStringLiteral("database is locked")) &&
        !message.startsWith(QStringLiteral("calendar not read")))
        ++(QThread::currentThread() == QCoreApplication::instance()->thread() ? lockedOnUiThread
                                                                              : lockedElsewhere);
    previousHandler(type, context, message);
}

struct Rig
{
    TestFolder folder;
    ProgramFolder programFolder{folder.path()};
    SchoolCalendar calendar;
    CalendarRefresh refresh{programFolder, calendar};
    QSignalSpy read{&refresh, &CalendarRefresh::readEnded};

    Rig()
    {
        folder.writeTimetable({});
        refresh.refresh(); // no calendar yet
    }
};

} // namespace

class TestCalendarRefresh : public QObject
{
    Q_OBJECT
private slots:
    void aLockedStoreHoldsUpOnlyTheReadingThread()
    {
        Rig rig;
        QCOMPARE(CalendarStore::save(rig.programFolder.databaseFile(), storedDays()), std::nullopt);
        // Another program holds the file: no one else can read it until it lets go.
        Connection other;
        other.open(rig.programFolder.databaseFile());
        other.execute(QStringLiteral("BEGIN EXCLUSIVE"));

        lockedOnUiThread = 0;
        lockedElsewhere = 0;
        previousHandler = qInstallMessageHandler(countLockedComplaints);
        rig.refresh.handleSecond(kSecond30);
        rig.refresh.handleSecond(kSecond30); // while one read runs, no second one starts
        const bool ended = rig.read.wait(10000);
        qInstallMessageHandler(previousHandler);
        QVERIFY(ended);
        QCOMPARE(rig.read.count(), 1);
        QCOMPARE(lockedOnUiThread.load(), 0);
        QVERIFY(lockedElsewhere.load() > 0);
        QVERIFY(rig.calendar.days().isEmpty()); // not read: the one in force stays

        // Let go: the next minute's read brings the stored calendar, put in force on this thread.
        other.rollback();
        other.close();
        QThread* appliedOn = nullptr;
        QObject::connect(&rig.calendar, &SchoolCalendar::changed, &rig.calendar,
                         [&] { appliedOn = QThread::currentThread(); });
        rig.refresh.handleSecond(kSecond30.addSecs(60));
        QVERIFY(rig.read.wait(10000));
        QCOMPARE(rig.calendar.days(), storedDays());
        QCOMPARE(appliedOn, QThread::currentThread());
    }

    void aReadOvertakenByASaveIsDropped()
    {
        Rig rig;
        QCOMPARE(CalendarStore::save(rig.programFolder.databaseFile(), storedDays()), std::nullopt);
        rig.refresh.handleSecond(kSecond30);
        // A save puts what it stored in force while the read runs (its result waits for this
        // thread): the read's calendar is the older one.
        const QVector<CalendarDay> saved{{QDate(2026, 12, 16), Arrangement{}, QStringLiteral("停电")}};
        rig.refresh.apply(saved);
        QVERIFY(rig.read.wait(10000));
        QCOMPARE(rig.calendar.days(), saved);

        // The next minute's read is taken again.
        rig.refresh.handleSecond(kSecond30.addSecs(60));
        QVERIFY(rig.read.wait(10000));
        QCOMPARE(rig.calendar.days(), storedDays());
    }
};

QTEST_MAIN(TestCalendarRefresh)
#include "tst_calendarrefresh.moc"
