// Named timetables (作息方案) bound to calendar dates: the rule of precedence, the next change,
// what health raises, the stores' operations over revisions, and both directions of
// compatibility with the previous version's store (table lin is 默认, read as it always was).
#include "TestSupport.h"
#include "model/CalendarStore.h"
#include "model/PlanInForce.h"
#include "model/PlanStore.h"
#include "model/RecordStore.h"
#include "model/StoreLoader.h"
#include "model/TimetableStore.h"
#include "platform/Database.h"

#include <QTest>

namespace {

const QString kDefault = QStringLiteral("默认");
const QString kSummer = QStringLiteral("夏季作息");
const QString kWinter = QStringLiteral("冬季作息");
const QString kExam = QStringLiteral("期末考试");
// Stays out of threePlans(), and no test creates a plan of this name, so a date or an operation
// that uses it refers to a plan that does not exist.
const QString kGone = QStringLiteral("已删除");

QDate date(const char* text)
{
    return CalendarDay::parseDate(QString::fromLatin1(text));
}

// Both ends are inclusive. With first equal to last it gives a date its own plan, which takes
// precedence over a longer range around it.
PlanDates dates(const char* first, const char* last, const QString& plan)
{
    return {date(first), date(last), plan, {}};
}

// 2027-05-01 (a Saturday) 放假, 2027-05-08 (a Saturday) 按周一.
QVector<CalendarDay> holidays()
{
    // An Arrangement without a weekday is a day off. One with a weekday makes the date ring as
    // that weekday, so Saturday 05-08 rings Monday's rows.
    return {{date("2027-05-01"), Arrangement{}, QStringLiteral("劳动节")},
            {date("2027-05-08"), Arrangement{Weekday::Monday}, QStringLiteral("调休上班")}};
}

// 夏季 from May to September with an exam day inside it, 冬季 from October to April, and two
// dates that name a plan that no longer exists.
QVector<PlanDates> yearOfPlans()
{
    // Entries run in order of first date, and tests slice them by position: mid(1, 2) takes 夏季 and
    // the exam day, leaving out both dates of the deleted plan. Keep the order when adding
    // entries. The deleted plan appears once outside any range (03-03) and once inside 夏季 (07-01),
    // because the two cases fall back differently.
    return {dates("2027-03-03", "2027-03-03", kGone), dates("2027-05-01", "2027-09-30", kSummer),
            dates("2027-06-07", "2027-06-07", kExam), dates("2027-07-01", "2027-07-01", kGone),
            dates("2027-10-01", "2028-04-30", kWinter)};
}

// The last argument holds one 是 or 否 for each weekday, Monday first; left out, the row rings on
// all seven days.
Timetable::Row row(const char* time, const char* action, const char* mondayFirst = "是是是是是是是")
{
    Timetable::Row r{QTime::fromString(QString::fromLatin1(time), QStringLiteral("HH:mm:ss")),
                     QString::fromUtf8(action),
                     {}};
    // Decoded before it is indexed, because each of these characters takes three bytes in UTF-8.
    // The loop below needs at least seven characters.
    const QString days = QString::fromUtf8(mondayFirst);
    // Translates from Monday-first position to the index the model stores days under. In 是是是是是否否,
    // positions 5 and 6 are 否, so Saturday and Sunday are switched off.
    for (int k = 0; k < weekdays::kCount; ++k)
        r.days[static_cast<std::size_t>(weekdays::index(weekdays::mondayFirst(k)))] = QString(days.at(k));
    return r;
}

// The school's plans as models: 默认 rings on school weekdays only.
struct Plans
{
    Timetable timetable;
    SchoolCalendar calendar;

    // Replaces 默认, the other plans, the holidays and the plan dates together, so that a test can
    // hand both models to the functions that decide the plan in force.
    Plans(const QVector<Timetable::Plan>& others, const QVector<PlanDates>& planDates)
    {
        // The two 否 at the end matter to the health tests: a plan without rows counts as a problem
        // just on days when 默认 would have rung.
        timetable.replace({row("08:00:00", "上课", "是是是是是否否")});
        timetable.replacePlans(others);
        calendar.replace(holidays());
        calendar.replacePlanDates(planDates);
    }
};

// The plans differ from one another and from 默认 in time, action or days, so rows taken from the
// wrong plan can be told apart. 冬季 shares 08:00 with 默认 but rings at weekends too.
QVector<Timetable::Plan> threePlans()
{
    return {{kSummer, {row("08:30:00", "上课")}},
            {kWinter, {row("08:00:00", "上课")}},
            {kExam, {row("09:00:00", "开考")}}};
}

// Turns model rows into the editable form that PlanStore::saveOver accepts, keeping the order
// given.
QList<EditedRow> edited(const QVector<Timetable::Row>& rows)
{
    QList<EditedRow> list;
    for (const Timetable::Row& r : rows)
        list << EditedRow::of(r);
    return list;
}

// Opens a connection of its own, so it sees what an operation left in the file. The names keep the
// order in which readFrom returns them, and 默认 is not among them.
QStringList planNames(const QString& databaseFile)
{
    QStringList names;
    Connection db;
    db.open(databaseFile);
    for (const Timetable::Plan& plan : PlanStore::readFrom(db))
        names << plan.name;
    return names;
}

// Reads the revision afresh from the file. A plan that does not exist gives an empty string, which
// lets a test still attempt an operation on it.
QString revisionOf(const QString& databaseFile, const QString& plan)
{
    Connection db;
    db.open(databaseFile);
    return PlanStore::revisionIn(db, plan).value_or(QString());
}

// The previous version's reading of table lin: "select * from lin order by 时间", cell by cell.
QStringList previousReaderOfLin(const QString& databaseFile)
{
    QStringList rows;
    Connection db;
    db.open(databaseFile);
    for (Recordset rs = db.query(QStringLiteral("select * from lin order by 时间")); !rs.eof();
         rs.moveNext()) {
        // The seven day cells are appended Monday first, giving lines like "08:00:00 上课是是是是是否否".
        // Comparing whole lines therefore notices a change in any of the cells.
        QString line = rs.field(QStringLiteral("时间")).toTime().toString(QStringLiteral("HH:mm:ss")) + ' ' +
                       rs.field(QStringLiteral("铃声")).toString();
        for (const char* day : {"周一", "周二", "周三", "周四", "周五", "周六", "周日"})
            line += rs.field(QString::fromUtf8(day)).toString();
        rows << line;
    }
    return rows;
}

QStringList columnsOf(const QString& databaseFile, const QString& table)
{
    QStringList columns;
    Connection db;
    db.open(databaseFile);
    for (Recordset rs = db.query(QStringLiteral("select name from pragma_table_info(?)"), {table}); !rs.eof();
         rs.moveNext())
        columns << rs.field(QStringLiteral("name")).toString();
    return columns;
}

using Kind = TableSave::Kind;

} // namespace

// addColumn and QFETCH handle these types through Qt's metatype system. The macro specializes a
// template in the global namespace, so it has to stand outside the anonymous namespace that holds
// the alias.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(QVector<PlanDates>)
Q_DECLARE_METATYPE(PlanInForce::From)

class TestPlans : public QObject
{
    Q_OBJECT
private slots:
    // Two answers are checked separately. The plan comes from the date's own entry, else its
    // range, else 默认; the weekday comes from the override, else the holiday calendar, else the
    // date itself. Neither choice changes the other.
    void thePlanInForceFollowsTheRuleOfPrecedence_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<int>("weekdayOverride"); // -1: none
        QTest::addColumn<int>("weekday");         // -1: 放假
        QTest::addColumn<QString>("plan");
        QTest::addColumn<PlanInForce::From>("from");
        using From = PlanInForce::From;
        // Cannot collide with a real weekday, since weekday indexes are also used as array
        // subscripts and start at zero or above.
        const int none = -1;
        auto day = [](Weekday d) { return weekdays::index(d); };
        QTest::addRow("before any range: 默认")
            << date("2027-04-30") << none << day(Weekday::Friday) << kDefault << From::Default;
        QTest::addRow("a holiday on a range's first day rings nothing")
            << date("2027-05-01") << none << none << kSummer << From::Range;
        // 05-08 is a Saturday inside 夏季. The calendar changes the weekday to Monday but leaves the
        // plan to the range.
        QTest::addRow("a make-up day rings its weekday within the range's plan")
            << date("2027-05-08") << none << day(Weekday::Monday) << kSummer << From::Range;
        QTest::addRow("a date's own plan inside a range wins")
            << date("2027-06-07") << none << day(Weekday::Monday) << kExam << From::Date;
        QTest::addRow("the range's end date is inside it")
            << date("2027-09-30") << none << day(Weekday::Thursday) << kSummer << From::Range;
        QTest::addRow("the day after it is the next range's")
            << date("2027-10-01") << none << day(Weekday::Friday) << kWinter << From::Range;
        QTest::addRow("a range over the new year")
            << date("2028-04-30") << none << day(Weekday::Sunday) << kWinter << From::Range;
        QTest::addRow("after the last range: 默认 again")
            << date("2028-05-01") << none << day(Weekday::Monday) << kDefault << From::Default;
        // 07-01 has its own entry, but the plan it names is missing, so that entry is passed over
        // and the range from 05-01 to 09-30 decides. The source reported is Range, not Date.
        QTest::addRow("a date naming a deleted plan gives way to its range")
            << date("2027-07-01") << none << day(Weekday::Thursday) << kSummer << From::Range;
        QTest::addRow("a date naming a deleted plan outside a range gives way to 默认")
            << date("2027-03-03") << none << day(Weekday::Wednesday) << kDefault << From::Default;
        // Without the override 05-01 is a day off and has no weekday. With it, Wednesday is rung,
        // still from 夏季, because an override replaces the weekday and leaves the plan alone.
        QTest::addRow("an override on a holiday rings its weekday of the date's plan")
            << date("2027-05-01") << day(Weekday::Wednesday) << day(Weekday::Wednesday) << kSummer
            << From::Range;
        QTest::addRow("an override keeps the date's own plan")
            << date("2027-06-07") << day(Weekday::Friday) << day(Weekday::Friday) << kExam << From::Date;
        QTest::addRow("an override outside any range") << date("2027-04-30") << day(Weekday::Sunday)
                                                       << day(Weekday::Sunday) << kDefault << From::Default;
    }

    void thePlanInForceFollowsTheRuleOfPrecedence()
    {
        QFETCH(QDate, day);
        QFETCH(int, weekdayOverride);
        QFETCH(int, weekday);
        QFETCH(QString, plan);
        QFETCH(PlanInForce::From, from);
        Plans plans(threePlans(), yearOfPlans());
        // The value -1 means no override and must not be cast to Weekday.
        if (weekdayOverride >= 0)
            plans.timetable.overrideWeekday(static_cast<Weekday>(weekdayOverride));
        const PlanInForce inForce = planInForce(day, plans.timetable, plans.calendar);
        // An empty weekday means a day off; it is mapped to -1 to match the data column.
        QCOMPARE(inForce.weekday ? weekdays::index(*inForce.weekday) : -1, weekday);
        QCOMPARE(inForce.plan, plan);
        QCOMPARE(inForce.from, from);
        // The rows in force are that plan's.
        const RowsInForce rows = rowsInForceOn(day, plans.timetable, plans.calendar);
        // Holds on a day off as well: for 05-01 the rows are still those of 夏季, and the silence
        // comes from the missing weekday rather than from an empty list of rows.
        QCOMPARE(rows.rows, plans.timetable.rowsOf(plan));
    }

    // A change is a different plan in force, whatever the weekday. 05-01 counts as the start of 夏季
    // even though it is a day off and nothing rings.
    void theNextChangeIsTheFirstDateWhosePlanDiffers_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QDate>("from"); // invalid: no change ahead
        QTest::addColumn<QString>("text");
        QTest::addRow("spring") << date("2027-04-20") << date("2027-05-01")
                                << QStringLiteral("5月1日起夏季作息");
        QTest::addRow("the eve of the exam")
            << date("2027-06-06") << date("2027-06-07") << QStringLiteral("6月7日起期末考试");
        // The end of a single day's plan is a change too: on 06-08 the range around the exam takes
        // over again.
        QTest::addRow("the exam day")
            << date("2027-06-07") << date("2027-06-08") << QStringLiteral("6月8日起夏季作息");
        // On 07-01 the missing plan gives way to 夏季, which is already in force on 06-20, so the
        // search must pass over that entry and reach 10-01.
        QTest::addRow("a deleted plan's date is no change")
            << date("2027-06-20") << date("2027-10-01") << QStringLiteral("10月1日起冬季作息");
        // Running out of ranges is also a change, back to 默认.
        QTest::addRow("the range's last day")
            << date("2028-04-30") << date("2028-05-01") << QStringLiteral("5月1日起默认");
        QTest::addRow("nothing ahead") << date("2028-06-01") << QDate() << QString();
    }

    void theNextChangeIsTheFirstDateWhosePlanDiffers()
    {
        QFETCH(QDate, today);
        QFETCH(QDate, from);
        QFETCH(QString, text);
        Plans plans(threePlans(), yearOfPlans());
        const std::optional<PlanChange> change = nextPlanChange(today, plans.timetable, plans.calendar);
        // An invalid expected date stands for no change. Checking presence first keeps the block
        // below from being skipped when a change was expected.
        QCOMPARE(change.has_value(), from.isValid());
        if (change) {
            QCOMPARE(change->from, from);
            QCOMPARE(change->text(), text);
        }
    }

    // Problems fall into two kinds: those marked as silencing, and mere warnings. Each expected
    // string is a fragment looked for in the problem's text, so wording around it may change
    // freely.
    void healthRaisesWhatWouldRingWrongly_data()
    {
        QTest::addColumn<QVector<PlanDates>>("planDates");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QStringList>("silencing"); // a word of each problem that silences, in order
        QTest::addColumn<QStringList>("warnings");
        const QString empty = QStringLiteral("空方案");
        // The exam day lies inside 夏季, and that must not be reported as an overlap: a single date
        // within a range is the ordinary way to make an exception.
        QTest::addRow("a sound year")
            << yearOfPlans().mid(1, 2) << date("2027-05-02") << QStringList{} << QStringList{};
        // 2027-05-03 is a Monday: 默认 would ring; 2027-05-01 (放假) and 05-02 (a Sunday) would not.
        QTest::addRow("a school day whose plan has no row")
            << QVector<PlanDates>{dates("2027-05-01", "2027-05-03", empty)} << date("2027-04-30")
            << QStringList{QStringLiteral("2027-05-03（周一）")} << QStringList{};
        // 05-10 is a Monday on which 默认 would ring, so the case differs from the one before in
        // distance: it is nine days ahead of 05-01.
        QTest::addRow("a school day further than a week ahead is not yet raised")
            << QVector<PlanDates>{dates("2027-05-10", "2027-05-10", empty)} << date("2027-05-01")
            << QStringList{} << QStringList{};
        // The date is a Saturday, but it rings as Monday, when 默认 has a row. The message is
        // expected to give the weekday being rung, 周一, not the one on the wall calendar.
        QTest::addRow("a make-up Saturday whose plan has no row")
            << QVector<PlanDates>{dates("2027-05-08", "2027-05-08", empty)} << date("2027-05-04")
            << QStringList{QStringLiteral("2027-05-08（周一）")} << QStringList{};
        // The entry for 03-03 is past and stays quiet. The one for 07-01 is about two months ahead
        // and is raised all the same, so the one-week horizon for empty plans does not apply here.
        // It counts as silencing even though the date falls back to 夏季.
        QTest::addRow("a date naming a deleted plan")
            << yearOfPlans() << date("2027-05-02") << QStringList{QStringLiteral("2027-07-01")}
            << QStringList{};
        // The two ranges share 09-01 to 09-30. This is a warning because both plans exist and have
        // rows.
        QTest::addRow("ranges that overlap")
            << QVector<PlanDates>{dates("2027-05-01", "2027-09-30", kSummer),
                                  dates("2027-09-01", "2027-10-31", kWinter)}
            << date("2027-08-01") << QStringList{} << QStringList{QStringLiteral("重叠")};
        // Holds a missing plan and an overlap in February, both of which would be raised if they
        // lay ahead; all three ranges end before 04-01.
        QTest::addRow("what is past is not raised")
            << QVector<PlanDates>{dates("2027-01-01", "2027-01-31", kGone),
                                  dates("2027-01-01", "2027-02-28", kSummer),
                                  dates("2027-02-01", "2027-03-31", kWinter)}
            << date("2027-04-01") << QStringList{} << QStringList{};
    }

    void healthRaisesWhatWouldRingWrongly()
    {
        QFETCH(QVector<PlanDates>, planDates);
        QFETCH(QDate, today);
        QFETCH(QStringList, silencing);
        QFETCH(QStringList, warnings);
        QVector<Timetable::Plan> others = threePlans();
        // The plan without rows is added here rather than in threePlans(), so it exists for the
        // health cases alone.
        others << Timetable::Plan{QStringLiteral("空方案"), {}};
        Plans plans(others, planDates);
        QStringList foundSilencing;
        QStringList foundWarnings;
        for (const PlanProblem& problem : planProblems(today, plans.timetable, plans.calendar))
            (problem.silences ? foundSilencing : foundWarnings) << problem.text;
        // The sizes are compared before the loops use at(i). A failed QCOMPARE leaves the
        // function, so the loops cannot run past the end of a shorter list.
        QCOMPARE(foundSilencing.size(), silencing.size());
        QCOMPARE(foundWarnings.size(), warnings.size());
        for (int i = 0; i < silencing.size(); ++i)
            QVERIFY2(foundSilencing.at(i).contains(silencing.at(i)), qPrintable(foundSilencing.at(i)));
        for (int i = 0; i < warnings.size(); ++i)
            QVERIFY2(foundWarnings.at(i).contains(warnings.at(i)), qPrintable(foundWarnings.at(i)));
    }

    void anOldStoreAndAnOldBackupLoadAsTheDefaultPlan()
    {
        // A store as the previous version made it: lin, 电台, list (and 校历), no plan tables.
        TestFolder folder;
        folder.writeTimetable(
            {{QStringLiteral("8:00:00"), QStringLiteral("上课")},
             {QStringLiteral("12:00:00"), QStringLiteral("下课"), QStringLiteral("是是是是是否否")}});
        // A time that cannot be read must not spoil the load: the two good rows are counted in
        // size(), and this one is set apart in unreadRows().
        folder.addRawTimetableRow(QStringLiteral("25:61:00"), QStringLiteral("坏行"));
        QCOMPARE(CalendarStore::save(folder.file(QStringLiteral("sys.mdb")), holidays()), std::nullopt);
        ProgramFolder programFolder(folder.path());
        Timetable timetable;
        Stations stations;
        Playlist playlist;
        Settings settings(folder.path());
        // The loader fills the models passed to it, so they are declared first and read directly
        // once load() has run.
        StoreLoader loader(programFolder, timetable, stations, playlist, settings);
        QVERIFY(loader.load().databaseRead);
        QCOMPARE(timetable.size(), 2);
        QCOMPARE(timetable.unreadRows().size(), 1);
        // plans() holds the named plans without 默认, while planNames() includes it; hence one is
        // empty and the other has one entry.
        QVERIFY(timetable.plans().isEmpty());
        QCOMPARE(timetable.planNames(), QStringList{kDefault});
        QString error;
        // A store that has no plan dates must read as an empty list. An empty optional would
        // signal a failed read and would not compare equal to it.
        QCOMPARE(CalendarStore::readPlanDates(programFolder.databaseFile(), &error), QVector<PlanDates>{});
        SchoolCalendar calendar;
        calendar.replace(holidays());
        QCOMPARE(planInForce(date("2027-05-03"), timetable, calendar).plan, kDefault);

        // A backup as the previous version wrote it: lin and 校历, made by hand, no plan tables.
        const QString backup = folder.file(QStringLiteral("旧备份.ls"));
        Connection::createDatabase(backup);
        {
            // The block ends this connection before restore opens the same file.
            Connection db;
            db.open(backup);
            db.execute(QStringLiteral("CREATE TABLE lin(时间 datetime,铃声 varchar,周一 varchar,周二 varchar,"
                                      "周三 varchar,周四 varchar,周五 varchar,周六 varchar,周日 varchar)"));
            for (const char* time : {"07:50:00", "08:00:00", "08:45:00"})
                db.execute(QStringLiteral("INSERT INTO lin VALUES(?,?,'是','是','是','是','是','否','否')"),
                           {QString::fromLatin1(time), QStringLiteral("上课")});
            db.close();
        }
        std::optional<QVector<CalendarDay>> restoredCalendar;
        // restore is given just the backup's path, so it cannot write to the store. It hands the
        // rows back, and the save further down is what puts them into 默认.
        const std::optional<QList<EditedRow>> restored =
            TimetableStore::restore(backup, &error, &restoredCalendar);
        QVERIFY2(restored, qPrintable(error));
        QCOMPARE(restored->size(), 3);
        // Its rows go into 默认, table lin, and the plans the store holds stay as they are.
        const QString store = programFolder.databaseFile();
        // Gives the store one named plan, so the checks after the save can show that replacing 默认
        // leaves it alone.
        QCOMPARE(PlanStore::copy(store, kDefault, revisionOf(store, kDefault), kSummer).kind, Kind::Saved);
        QCOMPARE(TimetableStore::save(store, *restored), std::nullopt);
        // The restored rows replace what lin held instead of joining it: three rows remain, with
        // neither the two earlier good rows nor the unreadable one.
        QCOMPARE(previousReaderOfLin(store).size(), 3);
        QCOMPARE(planNames(store), QStringList{kSummer});
    }

    void aStoreWrittenHereOpensInThePreviousVersionWithItsDefaultTable()
    {
        TestFolder folder;
        folder.writeTimetable(
            {{QStringLiteral("8:00:00"), QStringLiteral("上课")},
             {QStringLiteral("9:40:00"), QStringLiteral("下课"), QStringLiteral("是是是是是否否")}});
        const QString store = folder.file(QStringLiteral("sys.mdb"));
        QCOMPARE(CalendarStore::save(store, holidays()), std::nullopt);
        // These snapshots must be taken before the first plan is written, as they are what the
        // store is compared with afterwards. Columns are kept as well as rows, because a column
        // added to lin or to the calendar would not show in the cells read by name.
        const QStringList linBefore = previousReaderOfLin(store);
        const QStringList linColumns = columnsOf(store, QStringLiteral("lin"));
        const QStringList calendarColumns = columnsOf(store, CalendarStore::kTable);

        // Every kind of write of this version, except a save of 默认 itself.
        QCOMPARE(PlanStore::copy(store, kDefault, revisionOf(store, kDefault), kSummer).kind, Kind::Saved);
        // Each write takes a revision read just before it. The copy above created this plan, and
        // this save changes its rows, so a revision kept from earlier would bring a Conflict.
        QCOMPARE(PlanStore::saveOver(store, kSummer, revisionOf(store, kSummer),
                                     edited({row("08:30:00", "上课"), row("14:30:00", "上课")}))
                     .kind,
                 Kind::Saved);
        // Copies 夏季 after its save, so 冬季 starts with the same two rows.
        QCOMPARE(PlanStore::copy(store, kSummer, revisionOf(store, kSummer), kWinter).kind, Kind::Saved);
        // The revision of an empty list is the right one to save over, since no plan dates are
        // stored yet. 夏季 has to exist by now, because a date that names a missing plan is refused.
        QCOMPARE(CalendarStore::savePlanDatesOver(store, CalendarStore::planDatesRevisionOf({}),
                                                  {dates("2027-05-01", "2027-09-30", kSummer)})
                     .kind,
                 Kind::Saved);

        // The previous version's queries read 默认 and the calendar as they were.
        QCOMPARE(previousReaderOfLin(store), linBefore);
        QCOMPARE(columnsOf(store, QStringLiteral("lin")), linColumns);
        QCOMPARE(columnsOf(store, CalendarStore::kTable), calendarColumns);
        QString error;
        QCOMPARE(CalendarStore::read(store, &error), holidays());

        // This version reads all of it back.
        ProgramFolder programFolder(folder.path());
        Timetable timetable;
        Stations stations;
        Playlist playlist;
        Settings settings(folder.path());
        StoreLoader loader(programFolder, timetable, stations, playlist, settings);
        QVERIFY(loader.load().databaseRead);
        QCOMPARE(timetable.size(), 2);
        // 默认 comes first, and the others follow by code point: 冬 (U+51AC) sorts before 夏 (U+590F),
        // although 夏季 was created first.
        QCOMPARE(timetable.planNames(), (QStringList{kDefault, kWinter, kSummer}));
        QCOMPARE(timetable.rowsOf(kSummer)->size(), 2);
        QCOMPARE(timetable.rowsOf(kSummer)->at(1).time, QTime(14, 30));
        QCOMPARE(CalendarStore::readPlanDates(store, &error),
                 QVector<PlanDates>{dates("2027-05-01", "2027-09-30", kSummer)});
    }

    // Each case starts from the plans 夏季 and 期末考试, with one calendar range that names 夏季. Unless
    // the outcome is Saved, the plans and the calendar must look as they did before.
    void planOperationsAreWholeOrNothingOverRevisions_data()
    {
        QTest::addColumn<QString>("operation"); // copy, rename, remove, save
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("changedElsewhere");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QStringList>("plansAfter");
        QTest::addColumn<QString>("calendarPlanAfter"); // the plan the calendar's range names
        // Code point order puts 夏 (U+590F) before 期 (U+671F). The other lists follow it too: 冬
        // (U+51AC) goes first, and 春 (U+6625) falls between 夏 and 期.
        const QStringList before{kSummer, kExam};       // in name order, as the code points sort
        QTest::addRow("copy 默认") << "copy" << kDefault << kWinter << false << Kind::Saved
                                   << QStringList{kWinter, kSummer, kExam} << kSummer;
        QTest::addRow("copy a plan") << "copy" << kSummer << kWinter << false << Kind::Saved
                                     << QStringList{kWinter, kSummer, kExam} << kSummer;
        QTest::addRow("copy a plan changed meanwhile")
            << "copy" << kSummer << kWinter << true << Kind::Conflict << before << kSummer;
        QTest::addRow("copy to a name taken")
            << "copy" << kSummer << kExam << false << Kind::Failed << before << kSummer;
        // 默认 is not among the stored plans, so a check against their names alone would let this
        // through; the name has to be refused separately.
        QTest::addRow("copy to 默认")
            << "copy" << kSummer << kDefault << false << Kind::Failed << before << kSummer;
        QTest::addRow("copy to no name")
            << "copy" << kSummer << " " << false << Kind::Failed << before << kSummer;
        // The revision passed is empty because there is nothing to read. A missing plan is
        // reported as Failed with a message, not as a Conflict.
        QTest::addRow("copy a plan that does not exist")
            << "copy" << kGone << kWinter << false << Kind::Failed << before << kSummer;
        // The plan and the calendar entries that name it must change together. If the range kept
        // the old name, it would point to a plan that no longer exists.
        QTest::addRow("rename carries the calendar along")
            << "rename" << kSummer << QStringLiteral("春夏作息") << false << Kind::Saved
            << QStringList{QStringLiteral("春夏作息"), kExam} << QStringLiteral("春夏作息");
        QTest::addRow("rename 默认") << "rename" << kDefault << kWinter << false << Kind::Failed << before
                                     << kSummer;
        QTest::addRow("rename to a name taken")
            << "rename" << kSummer << kExam << false << Kind::Failed << before << kSummer;
        QTest::addRow("rename a plan changed meanwhile")
            << "rename" << kSummer << kWinter << true << Kind::Conflict << before << kSummer;
        QTest::addRow("delete a plan no date names")
            << "remove" << kExam << QString() << false << Kind::Saved << QStringList{kSummer} << kSummer;
        // The range names 夏季, so removing it would leave those dates without their plan. 期末考试
        // above can go because no date refers to it.
        QTest::addRow("delete a plan the calendar uses")
            << "remove" << kSummer << QString() << false << Kind::Failed << before << kSummer;
        QTest::addRow("delete 默认") << "remove" << kDefault << QString() << false << Kind::Failed << before
                                     << kSummer;
        QTest::addRow("delete a plan changed meanwhile")
            << "remove" << kExam << QString() << true << Kind::Conflict << before << kSummer;
        QTest::addRow("save a plan") << "save" << kExam << QString() << false << Kind::Saved << before
                                     << kSummer;
        QTest::addRow("save a plan changed meanwhile")
            << "save" << kExam << QString() << true << Kind::Conflict << before << kSummer;
    }

    void planOperationsAreWholeOrNothingOverRevisions()
    {
        QFETCH(QString, operation);
        QFETCH(QString, plan);
        QFETCH(QString, to);
        QFETCH(bool, changedElsewhere);
        QFETCH(Kind, kind);
        QFETCH(QStringList, plansAfter);
        QFETCH(QString, calendarPlanAfter);
        TestFolder folder;
        folder.writeTimetable({{QStringLiteral("8:00:00"), QStringLiteral("上课")}});
        const QString store = folder.file(QStringLiteral("sys.mdb"));
        // Both plans are copies of 默认 and hold its single row, so at this point all three have the
        // same content.
        for (const QString& name : {kSummer, kExam})
            QCOMPARE(PlanStore::copy(store, kDefault, revisionOf(store, kDefault), name).kind, Kind::Saved);
        QCOMPARE(CalendarStore::savePlanDatesOver(store, CalendarStore::planDatesRevisionOf({}),
                                                  {dates("2027-05-01", "2027-09-30", kSummer)})
                     .kind,
                 Kind::Saved);
        // Read before the simulated change, so that in those cases the operation below is made
        // over a stale revision.
        const QString revision = revisionOf(store, plan);
        // Plays another editor who saves first. That save succeeds, which moves the stored
        // revision on from the one held here.
        if (changedElsewhere)
            QCOMPARE(PlanStore::saveOver(store, plan, revision, edited({row("07:00:00", "预备")})).kind,
                     Kind::Saved);
        // Taken after the simulated change: it is the state a refused operation has to leave in
        // place. Without such a change it equals the revision above.
        const QString rowsBefore = revisionOf(store, plan);

        TableSave outcome;
        if (operation == "copy")
            outcome = PlanStore::copy(store, plan, revision, to);
        else if (operation == "rename")
            outcome = PlanStore::rename(store, plan, revision, to);
        else if (operation == "remove")
            outcome = PlanStore::remove(store, plan, revision);
        else
            outcome = PlanStore::saveOver(store, plan, revision,
                                          edited({row("09:00:00", "开考"), row("08:50:00", "预备")}));
        QCOMPARE(outcome.kind, kind);
        // A message comes with Failed and with nothing else. A Conflict is told by its kind and by
        // the revision it carries.
        QCOMPARE(outcome.failure.isEmpty(), kind != Kind::Failed);
        QCOMPARE(planNames(store), plansAfter);
        QString error;
        // first() can be relied on because one range was saved above and none of the operations
        // may remove it; a rename changes just the plan it names.
        QCOMPARE(CalendarStore::readPlanDates(store, &error)->first().plan, calendarPlanAfter);
        // A Conflict hands back the revision now stored, so a caller can compare or save again
        // without a separate read.
        if (kind == Kind::Conflict)
            QCOMPARE(outcome.revision, rowsBefore);
        if (kind != Kind::Saved && plan != kGone)
            QCOMPARE(revisionOf(store, plan), rowsBefore); // untouched
        // A revision depends on the rows and not on the plan's name or table: a copy of 默认, which
        // lives in lin, has the same revision as its source.
        if (kind == Kind::Saved && operation == "copy")
            QCOMPARE(revisionOf(store, to), rowsBefore);
        // The rows were passed as 09:00 and then 08:50, so finding 08:50 first shows that the
        // order comes from the time. The exam plan is last() because its name sorts after 夏季.
        if (kind == Kind::Saved && operation == "save") {
            // In time order, and what the next save is made over.
            QCOMPARE(revisionOf(store, plan), outcome.revision);
            Connection db;
            db.open(store);
            QVector<Timetable::Plan> plans = PlanStore::readFrom(db);
            QCOMPARE(plans.last().name, kExam);
            QCOMPARE(plans.last().rows.first().time, QTime(8, 50));
        }
        QCOMPARE(previousReaderOfLin(store).size(), 1); // 默认 is never touched here
    }

    void aRowThatCannotBeStoredSavesNothing()
    {
        TestFolder folder;
        const QString store = folder.file(QStringLiteral("sys.mdb"));
        QCOMPARE(PlanStore::copy(store, kDefault, revisionOf(store, kDefault), kExam).kind, Kind::Saved);
        const QString revision = revisionOf(store, kExam);
        // The first row is good on purpose. If rows were written one at a time, it would replace
        // the plan's content before the second failed, and the revision would change.
        QList<EditedRow> rows = edited({row("09:00:00", "开考")});
        rows << EditedRow{QStringLiteral("25:00"), QStringLiteral("结束"), {}};
        const TableSave outcome = PlanStore::saveOver(store, kExam, revision, rows);
        QCOMPARE(outcome.kind, Kind::Failed);
        // The message counts rows from one, so the bad entry at index 1 is named as row 2.
        QVERIFY(outcome.failure.contains(QStringLiteral("第 2 行")));
        QCOMPARE(revisionOf(store, kExam), revision);
        // A second kind of bad row: the time is in full-width digits and the action is a path. The
        // test asserts that the pair is refused, not which of the two cells causes it.
        rows.last() = EditedRow{QStringLiteral("１０：００"), QStringLiteral("../../etc/passwd"), {}};
        QCOMPARE(PlanStore::saveOver(store, kExam, revision, rows).kind, Kind::Failed);
        QCOMPARE(revisionOf(store, kExam), revision);
    }

    void aPlanTableBeyondItsLimitIsLeftOut()
    {
        TestFolder folder;
        const QString store = folder.file(QStringLiteral("sys.mdb"));
        QCOMPARE(PlanStore::copy(store, kDefault, revisionOf(store, kDefault), kSummer).kind, Kind::Saved);
        Connection db;
        db.open(store);
        // Writes straight to the table, so a count beyond the limit can be reached without going
        // through PlanStore. The recursive query numbers from 1 while i is below the bound: 3
        // gives 1, 2 and 3, hence three rows. The parameters are bound in order of appearance, the
        // count first and then the plan.
        auto fillTo = [&db](int rows) {
            db.execute(QStringLiteral("DELETE FROM 方案行"));
            db.execute(
                QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                               "INSERT INTO 方案行(方案, 时间, 铃声) SELECT ?, '08:00:00', '上课' FROM n"),
                {rows, kSummer});
        };
        // The limit itself is allowed. Reading exactly that many rows guards against a comparison
        // that is off by one.
        fillTo(PlanStore::kMostRows);
        QCOMPARE(PlanStore::readFrom(db).first().rows.size(), PlanStore::kMostRows);
        // One row more makes the read return no plan at all. The rows are not cut down to the
        // limit, which would leave a timetable that looks complete but is not.
        fillTo(PlanStore::kMostRows + 1);
        QVERIFY(PlanStore::readFrom(db).isEmpty());
    }

    void theCalendarsPlanDatesAreCheckedAndSavedOverTheirRevision_data()
    {
        QTest::addColumn<QVector<PlanDates>>("planDates");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("failure");
        QTest::addRow("ranges and a date's own plan inside one")
            << yearOfPlans().mid(1, 2) << Kind::Saved << QString();
        QTest::addRow("a plan that does not exist")
            << yearOfPlans() << Kind::Failed << QStringLiteral("不存在");
        // Sharing a single day is enough: both ranges include 09-30, because the last date belongs
        // to its range.
        QTest::addRow("ranges that overlap") << QVector<PlanDates>{dates("2027-05-01", "2027-09-30", kSummer),
                                                                   dates("2027-09-30", "2027-10-31", kWinter)}
                                             << Kind::Failed << QStringLiteral("重叠");
        // Both plans exist, so the refusal is about the date: with two entries of its own there
        // would be no rule to choose between them.
        QTest::addRow("a date named twice") << QVector<PlanDates>{dates("2027-06-07", "2027-06-07", kExam),
                                                                  dates("2027-06-07", "2027-06-07", kSummer)}
                                            << Kind::Failed << QStringLiteral("两次");
        QTest::addRow("an end before the start")
            << QVector<PlanDates>{dates("2027-09-30", "2027-05-01", kSummer)} << Kind::Failed
            << QStringLiteral("之前");
    }

    void theCalendarsPlanDatesAreCheckedAndSavedOverTheirRevision()
    {
        QFETCH(QVector<PlanDates>, planDates);
        QFETCH(Kind, kind);
        QFETCH(QString, failure);
        TestFolder folder;
        const QString store = folder.file(QStringLiteral("sys.mdb"));
        for (const QString& name : {kSummer, kWinter, kExam})
            QCOMPARE(PlanStore::copy(store, kDefault, revisionOf(store, kDefault), name).kind, Kind::Saved);
        // Stored first, so there is something to be kept when a save is refused and something to
        // be replaced when one succeeds.
        const QVector<PlanDates> first{dates("2027-10-01", "2028-04-30", kWinter)};
        const CalendarStore::PlanDatesOutcome saved =
            CalendarStore::savePlanDatesOver(store, CalendarStore::planDatesRevisionOf({}), first);
        QCOMPARE(saved.kind, Kind::Saved);
        // Over a stale revision: nothing written, what is stored comes back.
        const CalendarStore::PlanDatesOutcome stale =
            CalendarStore::savePlanDatesOver(store, CalendarStore::planDatesRevisionOf({}), planDates);
        // Some of the data rows are invalid in themselves, yet each of them gets Conflict here.
        // The revision is therefore judged before the content.
        QCOMPARE(stale.kind, Kind::Conflict);
        QCOMPARE(stale.stored, first);
        QCOMPARE(stale.revision, saved.revision);

        // The revision from the first save is still good, because the stale attempt wrote nothing.
        // The outcome now depends on the content alone.
        const CalendarStore::PlanDatesOutcome outcome =
            CalendarStore::savePlanDatesOver(store, saved.revision, planDates);
        QCOMPARE(outcome.kind, kind);
        QVERIFY2(outcome.failure.contains(failure), qPrintable(outcome.failure));
        QString error;
        const QVector<PlanDates> stored = *CalendarStore::readPlanDates(store, &error);
        // A successful save replaces the whole list: the 冬季 range stored first is gone unless the
        // new list has it. A refused one leaves that range alone.
        QCOMPARE(stored, kind == Kind::Saved ? planDates : first);
        // The revision returned must match one computed from what is read back, so that it can
        // serve as the base of the next save.
        if (kind == Kind::Saved)
            QCOMPARE(outcome.revision, CalendarStore::planDatesRevisionOf(stored));
    }

    void recordsNameTheirPlanAndAnOldRecordsFileKeepsWorking()
    {
        TestFolder folder;
        const QString file = folder.file(QStringLiteral("records.db"));
        // A file of the version before records named their plan.
        Connection::createDatabase(file);
        {
            Connection db;
            db.open(file);
            db.execute(QStringLiteral(
                "CREATE TABLE records (id INTEGER PRIMARY KEY, key TEXT UNIQUE NOT NULL, due TEXT NOT NULL, "
                "caller TEXT, what TEXT, amplifier TEXT, switch_on_sent TEXT, answered TEXT, sound TEXT, "
                "lateness_ms INTEGER, no_sound TEXT, stopped TEXT, outcome TEXT, output TEXT)"));
            db.execute(
                QStringLiteral("INSERT INTO records (key, due, caller, what, outcome) VALUES "
                               "('old', '2027-05-03T08:00:00.000', 'timetable row 1', '上课', 'rang')"));
            db.close();
        }
        // Opened on a records table that has no column for the plan. Both the write and the read
        // below must work on it without losing the record already there.
        RecordStore store(file);
        BellRecord summer;
        summer.key = QStringLiteral("new");
        summer.due = QDateTime(date("2027-05-03"), QTime(8, 30));
        summer.caller = QStringLiteral("timetable row 1");
        summer.what = QStringLiteral("上课");
        summer.plan = kSummer;
        summer.outcome = BellRecord::Outcome::Rang;
        store.put(summer);
        // Both dates are inclusive, so naming the same day twice covers that day. The records come
        // by due time: the old one at 08:00, then the new one at 08:30.
        const QVector<BellRecord> records = store.between(date("2027-05-03"), date("2027-05-03"));
        QCOMPARE(records.size(), 2);
        QCOMPARE(records.at(0).key, QStringLiteral("old"));
        // A record from before plans were named reads as having an empty plan; it is not assigned
        // to 默认.
        QCOMPARE(records.at(0).plan, QString());
        QCOMPARE(records.at(1).plan, kSummer);
    }
};

// Runs on QCoreApplication, so no display is needed. The moc include after it is required because
// a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestPlans)
#include "tst_plans.moc"
