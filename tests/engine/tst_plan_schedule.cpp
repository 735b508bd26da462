// The schedule rings, for each date, the rows of the plan the calendar puts in force on it,
// in the weekday column the day rings by; a row after midnight rings by its own date's plan;
// every record names the plan its row came from.
#include "TestSupport.h"
#include "model/CalendarStore.h"
#include "model/PlanStore.h"
#include "model/TimetableStore.h"
#include "platform/Database.h"

#include <QSignalSpy>
#include <QTest>

namespace {

const QString kDefault = QStringLiteral("默认");
const QString kSummer = QStringLiteral("夏季作息");
const QString kExam = QStringLiteral("期末考试");

QDate date(const char* text)
{
    return CalendarDay::parseDate(QString::fromLatin1(text));
}

Timetable::Row row(const char* time, const char* action, const char* mondayFirst = "是是是是是是是")
{
    Timetable::Row r{QTime::fromString(QString::fromLatin1(time), QStringLiteral("HH:mm:ss")),
                     QString::fromUtf8(action),
                     {}};
    const QString days = QString::fromUtf8(mondayFirst);
    for (int k = 0; k < weekdays::kCount; ++k)
        r.days[static_cast<std::size_t>(weekdays::index(weekdays::mondayFirst(k)))] = QString(days.at(k));
    return r;
}

// 默认 rings just after midnight, at 08:00 and just before midnight; 夏季作息 (2027-05-01..2027-09-30) just
// after midnight, at 08:30, and at 10:00 on Mondays only; the exam day 2027-06-07 only at 09:00. 2027-05-04
// (a Tuesday) is 放假, 2027-05-08 (a Saturday) rings as a Monday.
struct Rig : CoreRig
{
    QSignalSpy fired{&schedule, &Schedule::rowFired};
    QSignalSpy recorded{&recorder, &BellRecorder::recorded};

    Rig()
    {
        folder.addBell(QStringLiteral("上课"), QStringLiteral("tone1s.mp3"));
        timetable.replace({row("00:00:04", "上课"), row("08:00:00", "上课"), row("23:59:58", "上课")});
        timetable.replacePlans(
            {{kSummer,
              {row("00:00:02", "上课"), row("08:30:00", "上课"), row("10:00:00", "上课", "是否否否否否否")}},
             {kExam, {row("09:00:00", "上课")}}});
        calendar.replace({{date("2027-05-04"), Arrangement{}, QStringLiteral("停电")},
                          {date("2027-05-08"), Arrangement{Weekday::Monday}, QStringLiteral("调休上班")}});
        calendar.replacePlanDates({{date("2027-05-01"), date("2027-09-30"), kSummer, {}},
                                   {date("2027-06-07"), date("2027-06-07"), kExam, {}}});
    }
    void at(const QDateTime& second)
    {
        clock.current = second;
        schedule.handleSecond(second);
    }
    // Hands every second from `from` to `to`.
    void through(const QDateTime& from, const QDateTime& to)
    {
        for (QDateTime t = from; t <= to; t = t.addSecs(1))
            at(t);
    }
    // "HH:mm:ss plan" of each row fired.
    QStringList firedRows() const
    {
        QStringList rows;
        for (const QList<QVariant>& signal : fired)
            rows << signal.at(1).toDateTime().toString(QStringLiteral("HH:mm:ss ")) + signal.at(2).toString();
        return rows;
    }
};

struct Span
{
    QDateTime from;
    QDateTime to;
};

// The seconds from `from` to `to` of `day` (`to` may be on the next day: "24:00:05" is not a
// time, so the span is given by its length).
Span span(const char* day, const char* from, int seconds)
{
    const QDateTime start(date(day),
                          QTime::fromString(QString::fromLatin1(from), QStringLiteral("HH:mm:ss")));
    return {start, start.addSecs(seconds)};
}

} // namespace

Q_DECLARE_METATYPE(Span)

class TestPlanSchedule : public QObject
{
    Q_OBJECT
private slots:
    void eachDateRingsThePlanInForce_data()
    {
        QTest::addColumn<Span>("seconds");
        QTest::addColumn<int>("weekdayOverride"); // -1: none
        QTest::addColumn<QStringList>("rang");
        const int none = -1;
        QTest::addRow("the day before the range rings 默认")
            << span("2027-04-30", "07:59:50", 45 * 60) << none
            << QStringList{QStringLiteral("08:00:00 默认")};
        QTest::addRow("a row after midnight on the range's first day rings by that day's plan")
            << span("2027-04-30", "23:59:50", 20) << none
            << QStringList{QStringLiteral("23:59:58 默认"), QStringLiteral("00:00:02 夏季作息")};
        QTest::addRow("the range's last night: each side of midnight rings its own date's plan")
            << span("2027-09-30", "23:59:50", 20) << none << QStringList{QStringLiteral("00:00:04 默认")};
        QTest::addRow("the range's last day rings the range's plan")
            << span("2027-09-30", "07:59:50", 45 * 60) << none
            << QStringList{QStringLiteral("08:30:00 夏季作息")};
        QTest::addRow("the day after the range rings 默认 again")
            << span("2027-10-01", "07:59:50", 45 * 60) << none
            << QStringList{QStringLiteral("08:00:00 默认")};
        QTest::addRow("a date's own plan inside the range")
            << span("2027-06-07", "07:59:50", 2 * 3600 + 20) << none
            << QStringList{QStringLiteral("09:00:00 期末考试")};
        QTest::addRow("a holiday inside the range rings nothing")
            << span("2027-05-04", "07:59:50", 2 * 3600 + 20) << none << QStringList{};
        QTest::addRow("a make-up day rings its weekday's column of the plan")
            << span("2027-05-08", "08:29:50", 90 * 60 + 20) << none
            << QStringList{QStringLiteral("08:30:00 夏季作息"), QStringLiteral("10:00:00 夏季作息")};
        QTest::addRow("an override picks the column within the plan")
            << span("2027-05-05", "08:29:50", 90 * 60 + 20) << weekdays::index(Weekday::Monday)
            << QStringList{QStringLiteral("08:30:00 夏季作息"), QStringLiteral("10:00:00 夏季作息")};
        QTest::addRow("an override on a holiday rings the date's plan")
            << span("2027-05-04", "09:59:50", 20) << weekdays::index(Weekday::Monday)
            << QStringList{QStringLiteral("10:00:00 夏季作息")};
    }

    void eachDateRingsThePlanInForce()
    {
        QFETCH(Span, seconds);
        QFETCH(int, weekdayOverride);
        QFETCH(QStringList, rang);
        Rig rig;
        if (weekdayOverride >= 0)
            rig.timetable.overrideWeekday(static_cast<Weekday>(weekdayOverride));
        rig.clock.current = seconds.from.addSecs(-1);
        rig.schedule.start(rig.clock.current);
        rig.through(seconds.from, seconds.to);
        QCOMPARE(rig.firedRows(), rang);
    }

    // The plans replaced while the schedule runs (an editor's save): the seconds after ring
    // the new rows of the plan in force, not those it had before.
    void aPlanReplacedWhileRunningRingsItsNewRows()
    {
        Rig rig;
        const QDate wednesday = date("2027-05-05");
        rig.clock.current = QDateTime(wednesday, QTime(8, 0, 0));
        rig.schedule.start(rig.clock.current);
        rig.through(QDateTime(wednesday, QTime(8, 0, 1)), QDateTime(wednesday, QTime(8, 0, 5)));
        rig.timetable.replacePlans(
            {{kSummer, {row("08:20:00", "上课")}}, {kExam, {row("09:00:00", "上课")}}});
        rig.through(QDateTime(wednesday, QTime(8, 0, 6)), QDateTime(wednesday, QTime(8, 35, 0)));
        QCOMPARE(rig.firedRows(), QStringList{QStringLiteral("08:20:00 夏季作息")});
        QCOMPARE(rig.schedule.nextDue(rig.clock.current), QDateTime(wednesday.addDays(1), QTime(8, 20)));
    }

    void everyRecordNamesItsPlan()
    {
        Rig rig;
        rig.clock.current = QDateTime(date("2027-05-04"), QTime(7, 59, 0));
        rig.schedule.start(rig.clock.current);
        // 放假: 夏季作息's rows that a Tuesday would ring are on record as skipped, by their plan.
        rig.through(QDateTime(date("2027-05-04"), QTime(8, 29, 58)),
                    QDateTime(date("2027-05-04"), QTime(8, 30, 1)));
        QCOMPARE(rig.recorded.count(), 1);
        BellRecord record = rig.recorded.takeFirst().at(0).value<BellRecord>();
        QCOMPARE(record.outcome, BellRecord::Outcome::Skipped);
        QCOMPARE(record.plan, kSummer);
        QCOMPARE(record.due.time(), QTime(8, 30));

        // A row that rings: its record, once its sound is known, names the plan too.
        rig.through(QDateTime(date("2027-05-05"), QTime(8, 29, 58)),
                    QDateTime(date("2027-05-05"), QTime(8, 30, 0)));
        QCOMPARE(rig.firedRows(), QStringList{QStringLiteral("08:30:00 夏季作息")});
        QVERIFY(waitFor([&] { return rig.recorded.count() == 1; }, 30000));
        record = rig.recorded.takeFirst().at(0).value<BellRecord>();
        QCOMPARE(record.what, QStringLiteral("上课"));
        QCOMPARE(record.plan, kSummer);
        QCOMPARE(rig.recorder.today().last().plan, kSummer);
    }

    void thePlansComeFromTheStoreAndTheCalendarsTable()
    {
        // The whole path: plans and dates saved, loaded, and rung.
        CoreRig rig;
        rig.folder.addBell(QStringLiteral("上课"), QStringLiteral("tone1s.mp3"));
        rig.folder.writeTimetable({{QStringLiteral("8:00:00"), QStringLiteral("上课")}});
        const QString store = rig.programFolder.databaseFile();
        auto revision = [&store](const QString& plan) {
            Connection db;
            db.open(store);
            return PlanStore::revisionIn(db, plan).value_or(QString());
        };
        QCOMPARE(PlanStore::copy(store, kDefault, revision(kDefault), kSummer).kind, TableSave::Kind::Saved);
        QCOMPARE(
            PlanStore::saveOver(store, kSummer, revision(kSummer), {EditedRow::of(row("08:30:00", "上课"))})
                .kind,
            TableSave::Kind::Saved);
        QCOMPARE(CalendarStore::savePlanDatesOver(store, CalendarStore::planDatesRevisionOf({}),
                                                  {{date("2027-05-01"), date("2027-09-30"), kSummer, {}}})
                     .kind,
                 TableSave::Kind::Saved);
        QVERIFY(rig.loader.load().databaseRead);
        rig.calendarRefresh.refresh();
        QCOMPARE(rig.schedule.planOn(date("2027-05-03")).plan, kSummer);
        QCOMPARE(rig.schedule.planOn(date("2027-04-30")).plan, kDefault);
        QSignalSpy fired{&rig.schedule, &Schedule::rowFired};
        const QDateTime start(date("2027-05-03"), QTime(7, 59, 50));
        rig.clock.current = start;
        rig.schedule.start(start);
        for (QDateTime t = start; t <= start.addSecs(45 * 60); t = t.addSecs(1)) {
            rig.clock.current = t;
            rig.schedule.handleSecond(t);
        }
        QCOMPARE(fired.count(), 1);
        QCOMPARE(fired.first().at(1).toDateTime().time(), QTime(8, 30));
        QCOMPARE(fired.first().at(2).toString(), kSummer);
        // Health sees the plans: a sound calendar raises nothing.
        rig.health.check();
        const auto plans =
            std::find_if(rig.health.items().cbegin(), rig.health.items().cend(),
                         [](const Health::Item& i) { return i.key == QLatin1String("plans"); });
        QVERIFY(plans != rig.health.items().cend());
        QCOMPARE(plans->level, Health::Level::Ok);
    }
};

QTEST_GUILESS_MAIN(TestPlanSchedule)
#include "tst_plan_schedule.moc"
