/*
 * Checks the school calendar from its stored texts to the import of a published holiday file.
 * Calendar days go through CalendarStore into a database in a temporary TestFolder and come back
 * for SchoolCalendar to answer from. iCalendar bytes go through read() to an IcsCalendar and then
 * through holidays::importOf, which splits the events into calendar days and left-out entries.
 * lines() and leftOutLines() flatten both to text, so a mismatch shows up as readable strings. The
 * tests share only the constants and helpers at the top, and each one that needs a database makes
 * its own folder.
 */
#include "TestSupport.h"
#include "model/CalendarStore.h"
#include "model/HolidayImport.h"
#include "model/ProgramFolder.h"
#include "model/Timetable.h"
#include "platform/Database.h"
#include "platform/IcsEvents.h"

#include <QStringEncoder>
#include <QTest>

// Lets QTest carry the optional as a column type, so that storedTexts can expect either an
// arrangement or none at all from the same table.
Q_DECLARE_METATYPE(std::optional<Arrangement>)

namespace {

// The parse result is dereferenced unchecked, so the arrangement must be a valid text such as 放假
// or 按周五. A bad date would not stop here: parseDate gives an invalid QDate for it.
CalendarDay day(const QString& date, const QString& arrangement, const QString& note = {})
{
    return {CalendarDay::parseDate(date), *Arrangement::parse(arrangement), note};
}

// The separator before the note is written even when the note is empty, so the expected strings of
// such days end in a space, as in "2026-10-10 按周一 ".
QStringList lines(const QVector<CalendarDay>& days)
{
    QStringList list;
    for (const CalendarDay& d : days)
        list << CalendarDay::dateText(d.date) + ' ' + d.arrangement.text() + ' ' + d.note;
    return list;
}

// Writes rows behind the store's back, which lets a test plant entries that a save would refuse.
// The connection is closed before CalendarStore opens the same file by its path.
void execute(const TestFolder& folder, const QStringList& statements)
{
    Connection db;
    db.open(ProgramFolder(folder.path()).databaseFile());
    for (const QString& sql : statements)
        db.execute(sql);
    db.close();
}

// Asks the database itself, because CalendarStore::read gives an empty list when the table is
// missing and so cannot show whether it exists.
bool hasCalendarTable(const TestFolder& folder)
{
    Connection db;
    db.open(ProgramFolder(folder.path()).databaseFile());
    return CalendarStore::hasTable(db);
}

// Shaped like the published holiday calendars: all-day holidays whose DTEND is the next day
// (and an older one with DTEND = DTSTART), make-up days as timed 09:00-18:00 events with an
// alarm, a break over the new year, a meeting that is no holiday, CRLF line ends and a
// summary folded in the middle of a UTF-8 character.
const QByteArray kHolidayFile =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//holidays//CN\r\nCALSCALE:GREGORIAN\r\n"
    "X-WR-CALNAME:中国节假日\r\n"
    "BEGIN:VEVENT\r\nUID:a1\r\nDTSTART;VALUE=DATE:20261001\r\nDTEND;VALUE=DATE:20261009\r\n"
    "SUMMARY:国庆节、中秋节放假\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:a2\r\nDTSTART;TZID=Asia/Shanghai:20260926T090000\r\n"
    "DTEND;TZID=Asia/Shanghai:20260926T180000\r\nSUMMARY:国庆节 补班 第1天/共2天\r\n"
    "DESCRIPTION:9月26日（星期六）上班，补10月8日（星期四）的课\r\n"
    "BEGIN:VALARM\r\nTRIGGER:-PT15H\r\nACTION:DISPLAY\r\nDESCRIPTION:补班提醒\r\nEND:VALARM\r\n"
    "END:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:a3\r\nDTSTART;TZID=Asia/Shanghai:20261010T090000\r\n"
    "DTEND;TZID=Asia/Shanghai:20261010T180000\r\nSUMMARY:国庆节 补班 第2天/共2天\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:a4\r\nDTSTART;VALUE=DATE:20270101\r\nDTEND;VALUE=DATE:20270101\r\n"
    "SUMMARY:元旦\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:a5\r\nDTSTART;VALUE=DATE:20261230\r\nDTEND;VALUE=DATE:20270103\r\n"
    "SUMMARY:寒假\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:a6\r\nDTSTART:20261020T020000Z\r\nDTEND:20261020T030000Z\r\n"
    "SUMMARY:教师会议\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:a7\r\nDTSTART;VALUE=DATE:20270206\r\nDTEND;VALUE=DATE:20270209\r\n"
    "SUMMARY:春\xE8\x8A\r\n \x82 第1天至第3天，全校放假，各班级请提前做好安排并通知到每一位学生\r\n"
    " 和家长\r\nEND:VEVENT\r\n"
    "END:VCALENDAR\r\n";

// The envelope for small test files: both parts end in CRLF, so whole events can be placed between
// them by plain concatenation, as kHead + events + kTail.
const QByteArray kHead = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//CN\r\n";
const QByteArray kTail = "END:VCALENDAR\r\n";

// A file read as on a box in Beijing time on 2026-12-15.
std::optional<IcsCalendar> read(const QByteArray& text, QString* error)
{
    // A fixed day instead of the current one keeps the recurrence window, and with it the expected
    // dates, the same whenever the tests run. The zone is fixed too, because it decides on which
    // date a UTC time falls.
    const QDate today(2026, 12, 15);
    return readIcsCalendar(text, QTimeZone("Asia/Shanghai"), holidays::firstRecurrenceDate(today),
                           holidays::lastRecurrenceDate(today), error);
}

// Gives one of three forms: 无日期 for an entry without dates, a single date when first and last are
// equal, and otherwise "first 至 last" with both ends included.
QStringList leftOutLines(const QVector<holidays::LeftOut>& leftOut)
{
    QStringList list;
    for (const holidays::LeftOut& entry : leftOut) {
        QString dates = QStringLiteral("（无日期）");
        if (entry.hasDates())
            dates = entry.first == entry.last ? CalendarDay::dateText(entry.first)
                                              : CalendarDay::dateText(entry.first) + QStringLiteral(" 至 ") +
                                                    CalendarDay::dateText(entry.last);
        list << dates + QLatin1Char(' ') + entry.name + QStringLiteral("：") + entry.reason;
    }
    return list;
}

// The summary of the last event in kHolidayFile after unfolding. Each fold loses its CRLF and
// exactly one space, so the bytes E8 8A and 82 join again to 节, while the second space after 82
// stays as the gap before 第1天. Decoding line by line before unfolding would break that character.
const QString kSpringNote =
    QStringLiteral("春节 第1天至第3天，全校放假，各班级请提前做好安排并通知到每一位学生和家长");

} // namespace

// QTest runs the private slots in the order they stand here. A slot ending in _data fills the
// table for the slot of the same name, which then runs once for each row.
class TestCalendar : public QObject
{
    Q_OBJECT
private slots:
    void storedTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<Arrangement>>("arrangement");
        // A default-made Arrangement names no weekday and stands for a day off; the invalid rows
        // below expect an empty optional, which is a different value.
        QTest::newRow("放假") << QStringLiteral("放假") << std::optional<Arrangement>(Arrangement{});
        QTest::newRow("按周一") << QStringLiteral("按周一") << std::optional(Arrangement{Weekday::Monday});
        QTest::newRow("按周日") << QStringLiteral("按周日") << std::optional(Arrangement{Weekday::Sunday});
        // 周天 is everyday Chinese for Sunday, but the stored form accepts 周日 alone, so that one
        // arrangement has one spelling.
        QTest::newRow("按周天") << QStringLiteral("按周天") << std::optional<Arrangement>();
        QTest::newRow("按周八") << QStringLiteral("按周八") << std::optional<Arrangement>();
        QTest::newRow("spaced") << QStringLiteral(" 放假") << std::optional<Arrangement>();
        QTest::newRow("empty") << QString() << std::optional<Arrangement>();
    }
    void storedTexts()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<Arrangement>, arrangement);
        QCOMPARE(Arrangement::parse(text), arrangement);
        // A valid text must come back unchanged, otherwise reading a calendar and saving it again
        // would alter its rows.
        if (arrangement)
            QCOMPARE(arrangement->text(), text);
    }

    void storedDates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        QTest::newRow("plain") << QStringLiteral("2026-10-01") << QDate(2026, 10, 1);
        QTest::newRow("leap day") << QStringLiteral("2028-02-29") << QDate(2028, 2, 29);
        QTest::newRow("no leap day") << QStringLiteral("2027-02-29") << QDate();
        // The month needs its two digits, and the rows below show that the whole text has to
        // match: a trailing space or a time of day makes the date invalid instead of being cut
        // off.
        QTest::newRow("short month") << QStringLiteral("2026-1-05") << QDate();
        QTest::newRow("slashes") << QStringLiteral("2026/01/05") << QDate();
        QTest::newRow("trailing space") << QStringLiteral("2026-01-05 ") << QDate();
        QTest::newRow("with a time") << QStringLiteral("2026-01-05 08:00") << QDate();
        QTest::newRow("empty") << QString() << QDate();
    }
    void storedDates()
    {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        QCOMPARE(CalendarDay::parseDate(text), date);
    }

    void aDatabaseWithoutTheTableGetsItOnTheFirstSave()
    {
        TestFolder folder;
        folder.writeTimetable({{QStringLiteral("8:00"), QStringLiteral("上课")}});
        const QString database = ProgramFolder(folder.path()).databaseFile();
        QString error;
        // A missing table reads as an empty calendar and not as a failure, and the check after it
        // makes sure that reading alone did not create the table.
        QCOMPARE(CalendarStore::read(database, &error), std::optional(QVector<CalendarDay>{}));
        QVERIFY(!hasCalendarTable(folder));

        const QVector<CalendarDay> days{day("2026-10-01", "放假", "国庆节"), day("2026-10-10", "按周五")};
        QCOMPARE(CalendarStore::save(database, days), std::nullopt);
        QVERIFY(hasCalendarTable(folder));
        QCOMPARE(CalendarStore::read(database, &error), std::optional(days));
        Connection db;
        db.open(database);
        // The one timetable row written at the start is still there, so the first save added its
        // table beside the existing one and did not rebuild the file.
        QCOMPARE(db.query(QStringLiteral("select * from lin")).recordCount(), 1);
    }

    void aReadSkipsWhatIsNotValidAndTheFirstEntryOfADateCounts()
    {
        TestFolder folder;
        folder.writeTimetable({});
        // The table has no key, so it takes two rows for one date. Of the six rows two survive:
        // '2026-10-1' lacks a digit, 按周八 is no weekday, NULL is no date, and the second 2026-10-02
        // comes after the first. A NULL note costs nothing but the note. The result is in date
        // order, although 2026-09-26 was inserted last.
        execute(folder, {QStringLiteral("CREATE TABLE 校历(日期 varchar,安排 varchar,说明 varchar)"),
                         QStringLiteral("INSERT INTO 校历 VALUES('2026-10-02','放假','国庆节')"),
                         QStringLiteral("INSERT INTO 校历 VALUES('2026-10-1','放假','short')"),
                         QStringLiteral("INSERT INTO 校历 VALUES('2026-10-03','按周八','bad')"),
                         QStringLiteral("INSERT INTO 校历 VALUES(NULL,'放假','null date')"),
                         QStringLiteral("INSERT INTO 校历 VALUES('2026-10-02','按周一','second')"),
                         QStringLiteral("INSERT INTO 校历 VALUES('2026-09-26','按周四',NULL)")});
        QString error;
        const auto days = CalendarStore::read(ProgramFolder(folder.path()).databaseFile(), &error);
        QVERIFY(days);
        SchoolCalendar calendar;
        calendar.replace(*days);
        QCOMPARE(lines(calendar.days()), QStringList({QStringLiteral("2026-09-26 按周四 "),
                                                      QStringLiteral("2026-10-02 放假 国庆节")}));
    }

    void aRefusedSaveChangesNothing()
    {
        TestFolder folder;
        folder.writeTimetable({});
        const QString database = ProgramFolder(folder.path()).databaseFile();
        const QVector<CalendarDay> days{day("2026-10-01", "放假")};
        QCOMPARE(CalendarStore::save(database, days), std::nullopt);
        // Two entries for 2026-05-01 contradict each other, so the whole list is refused and the
        // message names the date. The read at the end still finds the list saved before, so a
        // refused save must not have cleared the table first.
        const std::optional<QString> refused =
            CalendarStore::save(database, {day("2026-05-01", "放假"), day("2026-05-01", "按周一")});
        QVERIFY(refused && refused->contains(QStringLiteral("2026-05-01")));
        // An entry without a valid date is refused as well; the returned optional holds the error,
        // so a value here means failure.
        QVERIFY(CalendarStore::save(database, {CalendarDay{QDate(), Arrangement{}, {}}}));
        QString error;
        QCOMPARE(CalendarStore::read(database, &error), std::optional(days));
    }

    void theCalendarAnswersForADateAndListsWhatComes()
    {
        SchoolCalendar calendar;
        // Given out of order on purpose: the upcoming list below has to come back sorted. It
        // starts with the asked date itself, so 2026-10-02 is in and 2026-10-01 is out.
        calendar.replace({day("2026-10-10", "按周一"), day("2026-10-01", "放假"), day("2026-10-02", "放假")});
        QCOMPARE(calendar.on(QDate(2026, 10, 10)), std::optional(day("2026-10-10", "按周一")));
        QCOMPARE(calendar.on(QDate(2026, 10, 3)), std::nullopt);
        QCOMPARE(lines(calendar.upcoming(QDate(2026, 10, 2), 5)),
                 QStringList({QStringLiteral("2026-10-02 放假 "), QStringLiteral("2026-10-10 按周一 ")}));
    }

    void aPublishedHolidayFileImports()
    {
        QString error;
        const auto calendar = read(kHolidayFile, &error);
        QVERIFY2(calendar, qPrintable(error));
        // The end date of an all-day event is exclusive: 20261001 to 20261009 gives eight days,
        // the last being 10-08. 寒假, from 20261230 to 20270103, crosses the year and covers
        // 2027-01-01, so that date is a day off through 寒假 although 元旦 itself is left out.
        const holidays::Import imported = holidays::importOf(*calendar, std::nullopt);
        // The make-up days name no weekday in their summaries: 周一, never the weekday of a date
        // in the notice.
        const QStringList expected{
            QStringLiteral("2026-09-26 按周一 国庆节 补班 第1天/共2天"),
            QStringLiteral("2026-10-01 放假 国庆节、中秋节放假"),
            QStringLiteral("2026-10-02 放假 国庆节、中秋节放假"),
            QStringLiteral("2026-10-03 放假 国庆节、中秋节放假"),
            QStringLiteral("2026-10-04 放假 国庆节、中秋节放假"),
            QStringLiteral("2026-10-05 放假 国庆节、中秋节放假"),
            QStringLiteral("2026-10-06 放假 国庆节、中秋节放假"),
            QStringLiteral("2026-10-07 放假 国庆节、中秋节放假"),
            QStringLiteral("2026-10-08 放假 国庆节、中秋节放假"),
            QStringLiteral("2026-10-10 按周一 国庆节 补班 第2天/共2天"),
            QStringLiteral("2026-12-30 放假 寒假"),
            QStringLiteral("2026-12-31 放假 寒假"),
            QStringLiteral("2027-01-01 放假 寒假"),
            QStringLiteral("2027-01-02 放假 寒假"),
            QStringLiteral("2027-02-06 放假 ") + kSpringNote,
            QStringLiteral("2027-02-07 放假 ") + kSpringNote,
            QStringLiteral("2027-02-08 放假 ") + kSpringNote,
        };
        QCOMPARE(lines(imported.days), expected);
        // Left-out entries keep the order of the file, so 元旦 stands before the earlier 2026-10-20.
        // Its DTEND equals its DTSTART, which counts as one day and not as none.
        QCOMPARE(leftOutLines(imported.leftOut),
                 QStringList({QStringLiteral("2027-01-01 元旦：没有说放假，也没有说上班（补班）"),
                              QStringLiteral("2026-10-20 教师会议：没有说放假，也没有说上班（补班）")}));

        // Make-up days that name nothing follow the weekday the import is given.
        const QVector<CalendarDay> fridays = holidays::importOf(*calendar, Weekday::Friday).days;
        // The days are sorted by date: index 0 is the make-up day 2026-09-26, indexes 1 to 8 are
        // the eight days from 10-01 to 10-08, and index 9 is the make-up day 2026-10-10.
        QCOMPARE(fridays.first().arrangement, Arrangement{Weekday::Friday});
        QCOMPARE(fridays.at(9).arrangement, Arrangement{Weekday::Friday});
    }

    // Each file holds the events of one exporter's shape; read on a box in Beijing time on
    // 2026-12-15, recurrences expand from 2025-12-15 to 2028-12-15.
    void eachExportersShapeImports_data()
    {
        QTest::addColumn<QByteArray>("events");
        QTest::addColumn<QStringList>("days");
        QTest::addColumn<QStringList>("leftOut");

        // The hint in the first two descriptions contains 节假日 or Holidays, which would mean a day
        // off by itself, so the observance wording has to win. An event without DTEND lasts one
        // day, and the exam ending before 20271107 is shown up to 11-06.
        QTest::newRow("observances left out, public holidays in")
            << QByteArray(
                   "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20270910\r\nSUMMARY:教师节\r\n"
                   "DESCRIPTION:纪念日\\n要隐藏纪念日，请转到日历设置 > 中国的节假日\r\nEND:VEVENT\r\n"
                   "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20271224\r\nSUMMARY:Christmas Eve\r\n"
                   "DESCRIPTION:Observance\\nTo hide observances, go to Settings > Holidays in China\r\n"
                   "END:VEVENT\r\n"
                   "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20271001\r\nSUMMARY:国庆节\r\n"
                   "DESCRIPTION:公众假期\r\nEND:VEVENT\r\n"
                   "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20271105\r\nDTEND;VALUE=DATE:20271107\r\n"
                   "SUMMARY:期中考试\r\nEND:VEVENT\r\n")
            << QStringList{QStringLiteral("2027-10-01 放假 国庆节")}
            << QStringList{
                   QStringLiteral("2027-09-10 教师节：纪念日，不放假"),
                   QStringLiteral("2027-12-24 Christmas Eve：纪念日，不放假"),
                   QStringLiteral("2027-11-05 至 2027-11-06 期中考试：没有说放假，也没有说上班（补班）")};
        // The school year sits just past the limit: 2026-09-01 to 2027-10-06 is 365 + 36 = 401
        // days, one more than the 400 named in the reason. Without such a limit its 假期 would turn
        // the whole year into days off.
        QTest::newRow("cancelled, dateless and a school year left out, the rest in")
            << QByteArray(
                   "BEGIN:VEVENT\r\nSTATUS:CANCELLED\r\nDTSTART;VALUE=DATE:20271111\r\n"
                   "SUMMARY:校庆放假\r\nEND:VEVENT\r\n"
                   "BEGIN:VEVENT\r\nSUMMARY:放假通知\r\nEND:VEVENT\r\n"
                   "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20260901\r\nDTEND;VALUE=DATE:20271007\r\n"
                   "SUMMARY:学年假期安排\r\nEND:VEVENT\r\n"
                   "BEGIN:VTODO\r\nSUMMARY:下载校历\r\nEND:VTODO\r\n"
                   "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20270501\r\nSUMMARY:劳动节（休）\r\nEND:VEVENT\r\n")
            << QStringList{QStringLiteral("2027-05-01 放假 劳动节（休）")}
            << QStringList{QStringLiteral("2027-11-11 校庆放假：已取消（STATUS:CANCELLED）"),
                           QStringLiteral("（无日期） 放假通知：没有有效的开始日期"),
                           QStringLiteral("2026-09-01 至 2027-10-06 学年假期安排：长于 400 天"),
                           QStringLiteral("（无日期） 下载校历：待办事项（VTODO），不是日程")};
        // 23:30 UTC on 10-09 is 07:30 on 10-10 in Beijing, and the end at 09:00 UTC is 17:00 on
        // the same day. Taking the date straight from the text would give a day too early.
        QTest::newRow("UTC date-time on the next Beijing day")
            << QByteArray("BEGIN:VEVENT\r\nDTSTART:20271009T233000Z\r\nDTEND:20271010T090000Z\r\n"
                          "SUMMARY:国庆节补班\r\nEND:VEVENT\r\n")
            << QStringList{QStringLiteral("2027-10-10 按周一 国庆节补班")} << QStringList();
        // The zone name is not one of the IANA names; the VTIMEZONE block in the file defines it,
        // with an offset of +0800.
        QTest::newRow("TZID of the file's VTIMEZONE")
            << QByteArray("BEGIN:VTIMEZONE\r\nTZID:China Standard Time\r\nBEGIN:STANDARD\r\n"
                          "DTSTART:16010101T000000\r\nTZOFFSETFROM:+0800\r\nTZOFFSETTO:+0800\r\n"
                          "END:STANDARD\r\nEND:VTIMEZONE\r\n"
                          "BEGIN:VEVENT\r\nDTSTART;TZID=China Standard Time:20271010T073000\r\n"
                          "DTEND;TZID=China Standard Time:20271010T170000\r\nSUMMARY:补班\r\nEND:VEVENT\r\n")
            << QStringList{QStringLiteral("2027-10-10 按周一 补班")} << QStringList();
        // 20:00 in New York on 10-09 is UTC-4 in October, so midnight UTC and 08:00 on 10-10 in
        // Beijing. The end at 23:00 becomes 11:00 on that same day.
        QTest::newRow("TZID of the system zone database")
            << QByteArray("BEGIN:VEVENT\r\nDTSTART;TZID=America/New_York:20271009T200000\r\n"
                          "DTEND;TZID=America/New_York:20271009T230000\r\nSUMMARY:Makeup workday\r\n"
                          "END:VEVENT\r\n")
            << QStringList{QStringLiteral("2027-10-10 按周一 Makeup workday")} << QStringList();
        // A timed event that ends at midnight does not touch the day it ends on: 10-01 00:00 to
        // 10-03 00:00 gives two days and not three. This file has no VTIMEZONE, yet its zone name
        // must still lead to Beijing dates.
        QTest::newRow("Outlook all-day, midnight to midnight")
            << QByteArray("BEGIN:VEVENT\r\nDTSTART;TZID=China Standard Time:20271001T000000\r\n"
                          "DTEND;TZID=China Standard Time:20271003T000000\r\n"
                          "X-MICROSOFT-CDO-ALLDAYEVENT:TRUE\r\nSUMMARY:国庆节放假\r\nEND:VEVENT\r\n")
            << QStringList{QStringLiteral("2027-10-01 放假 国庆节放假"),
                           QStringLiteral("2027-10-02 放假 国庆节放假")}
            << QStringList();
        // The rule started in 2020, but the window holds just the first of January of 2026, 2027
        // and 2028, and EXDATE takes out 2027. An excluded date is not reported as left out.
        QTest::newRow("yearly rule with EXDATE within the window")
            << QByteArray("BEGIN:VEVENT\r\nUID:ny\r\nDTSTART;VALUE=DATE:20200101\r\nRRULE:FREQ=YEARLY\r\n"
                          "EXDATE;VALUE=DATE:20270101\r\nSUMMARY:元旦放假\r\nEND:VEVENT\r\n")
            << QStringList{QStringLiteral("2026-01-01 放假 元旦放假"),
                           QStringLiteral("2028-01-01 放假 元旦放假")}
            << QStringList();
        // The second event has the same UID, and its RECURRENCE-ID names the occurrence it
        // replaces. So 2027-06-01 must vanish from the series, and the cancelled replacement is
        // reported in its place. The huge COUNT adds nothing, since the window ends in 2028.
        QTest::newRow("an occurrence replaced by a cancelled one")
            << QByteArray(
                   "BEGIN:VEVENT\r\nUID:day\r\nDTSTART;VALUE=DATE:20260601\r\n"
                   "RRULE:FREQ=YEARLY;COUNT=1000000000\r\nSUMMARY:儿童节放假\r\nEND:VEVENT\r\n"
                   "BEGIN:VEVENT\r\nUID:day\r\nRECURRENCE-ID;VALUE=DATE:20270601\r\n"
                   "DTSTART;VALUE=DATE:20270601\r\nSTATUS:CANCELLED\r\nSUMMARY:儿童节放假\r\nEND:VEVENT\r\n")
            << QStringList{QStringLiteral("2026-06-01 放假 儿童节放假"),
                           QStringLiteral("2028-06-01 放假 儿童节放假")}
            << QStringList{QStringLiteral("2027-06-01 儿童节放假：已取消（STATUS:CANCELLED）")};
        // A rule by the second is refused as a whole, without even its first date, while the
        // yearly rule ended in 2015, before the window. Both are reported under the DTSTART of the
        // event.
        QTest::newRow("rules too frequent or outside the window")
            << QByteArray(
                   "BEGIN:VEVENT\r\nDTSTART:20270101T000000Z\r\nRRULE:FREQ=SECONDLY;COUNT=1000000000\r\n"
                   "SUMMARY:放假\r\nEND:VEVENT\r\n"
                   "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20100101\r\nRRULE:FREQ=YEARLY;UNTIL=20150101\r\n"
                   "SUMMARY:旧假期\r\nEND:VEVENT\r\n")
            << QStringList()
            << QStringList{
                   QStringLiteral("2027-01-01 放假：重复过于频繁（每小时或更密）"),
                   QStringLiteral("2010-01-01 旧假期：重复的日期都不在 2025-12-15 至 2028-12-15 之间")};
        // The make-up day takes over only its own date, 02-07, out of the three days from 02-06 to
        // 02-08; the holiday stays on both sides of it.
        QTest::newRow("a make-up day over a holiday date")
            << QByteArray(
                   "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20270206\r\nDTEND;VALUE=DATE:20270209\r\n"
                   "SUMMARY:春节假期\r\nEND:VEVENT\r\n"
                   "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20270207\r\nSUMMARY:春节 按周五上课\r\nEND:VEVENT\r\n")
            << QStringList{QStringLiteral("2027-02-06 放假 春节假期"),
                           QStringLiteral("2027-02-07 按周五 春节 按周五上课"),
                           QStringLiteral("2027-02-08 放假 春节假期")}
            << QStringList();
    }
    void eachExportersShapeImports()
    {
        QFETCH(QByteArray, events);
        QFETCH(QStringList, days);
        QFETCH(QStringList, leftOut);
        QString error;
        const auto calendar = read(kHead + events + kTail, &error);
        QVERIFY2(calendar, qPrintable(error));
        // No weekday is given, so a make-up day whose summary names none falls back to 按周一, which
        // the expected rows rely on.
        const holidays::Import imported = holidays::importOf(*calendar, std::nullopt);
        QCOMPARE(lines(imported.days), days);
        QCOMPARE(leftOutLines(imported.leftOut), leftOut);
    }

    void theWordingDecides_data()
    {
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("kind");
        // The kinds travel as int, which QTest can store and print without the enum being
        // registered.
        const int off = int(holidays::DayKind::Off);
        const int working = int(holidays::DayKind::Working);
        const int neither = int(holidays::DayKind::Neither);
        // The summary counts before the description: the notice speaks of 放假 for other dates, but
        // this day is worked.
        QTest::newRow("补班 with 放假 in the notice")
            << QStringLiteral("春节 补班") << QStringLiteral("2月17日至23日放假") << working;
        // 休 alone marks a day off, as in 劳动节（休） below, so the longer working wording has to be
        // recognised before that single character.
        QTest::newRow("调休上班 holds 休") << QStringLiteral("调休上班") << QString() << working;
        QTest::newRow("班 as a mark") << QStringLiteral("劳动节（班）") << QString() << working;
        QTest::newRow("按周五上课") << QStringLiteral("按周五上课") << QString() << working;
        QTest::newRow("工作日") << QStringLiteral("工作日") << QString() << working;
        QTest::newRow("Special Working Day") << QStringLiteral("Special Working Day") << QString() << working;
        QTest::newRow("Makeup workday") << QStringLiteral("Makeup workday") << QString() << working;
        QTest::newRow("make-up") << QStringLiteral("Make-up day (Spring Festival)") << QString() << working;
        // 不上班 contains 上班, so a plain search for the working word would turn this holiday into a
        // make-up day.
        QTest::newRow("不上班 before 上班") << QStringLiteral("春节假期（不上班）") << QString() << off;
        QTest::newRow("休") << QStringLiteral("劳动节（休）") << QString() << off;
        // 班 inside 班级 is no mark of a working day; it counts as one in brackets, as in 劳动节（班）.
        QTest::newRow("放假 with 班级") << QStringLiteral("春节放假，各班级做好安排") << QString() << off;
        QTest::newRow("public holiday in the description")
            << QStringLiteral("国庆节") << QStringLiteral("公众假期") << off;
        QTest::newRow("法定节假日") << QStringLiteral("端午节") << QStringLiteral("法定节假日") << off;
        QTest::newRow("holiday") << QStringLiteral("New Year's Day") << QStringLiteral("Public holiday")
                                 << off;
        QTest::newRow("day off") << QStringLiteral("Day off") << QString() << off;
        // The description says 节假日 only in its hint on how to hide observances. The observance has
        // to be recognised first, or each such day would become a day off.
        QTest::newRow("observance holds 节假日")
            << QStringLiteral("儿童节") << QStringLiteral("纪念日\n要隐藏纪念日，请转到设置 > 中国的节假日")
            << neither;
        QTest::newRow("Observance holds Holidays")
            << QStringLiteral("Christmas Day") << QStringLiteral("Observance\nHolidays in China") << neither;
        QTest::newRow("exam") << QStringLiteral("期中考试") << QString() << neither;
        QTest::newRow("sports day") << QStringLiteral("运动会") << QString() << neither;
        // 班 and, in the next row, 休 are parts of ordinary school words here, so finding the bare
        // character is not enough to decide the kind.
        QTest::newRow("班会") << QStringLiteral("班会") << QString() << neither;
        QTest::newRow("休业式") << QStringLiteral("休业式") << QString() << neither;
    }
    void theWordingDecides()
    {
        QFETCH(QString, summary);
        QFETCH(QString, description);
        QFETCH(int, kind);
        // The rows share one date and differ in wording alone, so the kind can come from nothing
        // but the two texts.
        QCOMPARE(
            int(holidays::kindOf(IcsEvent{summary, description, QDate(2027, 1, 1), QDate(2027, 1, 1), true})),
            kind);
    }

    void theMakeUpWeekdayComesFromTheSummary_data()
    {
        QTest::addColumn<QString>("summary");
        QTest::addColumn<int>("weekday"); // -1: none named
        // The make-up day is Saturday 2026-09-26.
        QTest::newRow("按周五") << QStringLiteral("调休上班，按周五上课") << 5;
        QTest::newRow("补星期三") << QStringLiteral("补星期三的课") << 3;
        // The weekday comes from the date being replaced: 2026-10-08 is a Thursday, and the
        // brackets say the same.
        QTest::newRow("date replaced") << QStringLiteral("补10月8日（星期四）") << 4;
        // A date without a year is taken near the make-up day: seen from September 2026, 1月2日
        // means 2027-01-02, a Saturday, so 6. In the same year it would have been a Friday, so 5.
        QTest::newRow("date a year on") << QStringLiteral("补1月2日") << 6;
        // A weekday equal to that of the make-up day just describes the day itself and names no
        // timetable to follow. In the next row 周六 is passed over for the same reason, and 周二 gives
        // 2.
        QTest::newRow("own weekday only") << QStringLiteral("补班（周六）") << -1;
        QTest::newRow("other weekday") << QStringLiteral("周六上班，上周二的课") << 2;
        QTest::newRow("nothing") << QStringLiteral("春节 补班 第1天/共2天") << -1;
    }
    void theMakeUpWeekdayComesFromTheSummary()
    {
        QFETCH(QString, summary);
        QFETCH(int, weekday);
        const std::optional<Weekday> named = holidays::replacedWeekday(summary, QDate(2026, 9, 26));
        QCOMPARE(named ? weekdays::index(*named) : -1, weekday);
    }

    void theSummaryNamesTheWeekdayBeforeTheGivenOneAndTheNoticeNever()
    {
        // The first event names a weekday, 星期三, only in its description, where it belongs to the
        // start of the holiday. So its day follows the fallback, 周一 with none given and 周五 with
        // Friday given. The second names 周四 in its summary and keeps it both times.
        const QByteArray events = "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20270214\r\nSUMMARY:春节 补班\r\n"
                                  "DESCRIPTION:2月17日（星期三）至23日放假调休\r\nEND:VEVENT\r\n"
                                  "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20270220\r\nSUMMARY:春节 按周四上课\r\n"
                                  "END:VEVENT\r\n";
        QString error;
        const auto calendar = read(kHead + events + kTail, &error);
        QVERIFY2(calendar, qPrintable(error));
        QCOMPARE(lines(holidays::importOf(*calendar, std::nullopt).days),
                 QStringList({QStringLiteral("2027-02-14 按周一 春节 补班"),
                              QStringLiteral("2027-02-20 按周四 春节 按周四上课")}));
        QCOMPARE(lines(holidays::importOf(*calendar, Weekday::Friday).days),
                 QStringList({QStringLiteral("2027-02-14 按周五 春节 补班"),
                              QStringLiteral("2027-02-20 按周四 春节 按周四上课")}));
    }

    void thePreviewMarksReplacedEntriesAndMakeUpDaysThatRingNothing()
    {
        // One date differs from the import and one is identical to it; the import adds two dates
        // that are new here, which makes three changes out of four days.
        const QVector<CalendarDay> current{day("2027-10-01", "按周三", "运动会"),
                                           day("2027-10-02", "放假", "国庆节")};
        const QVector<CalendarDay> imported{
            day("2027-10-01", "放假", "国庆节"), day("2027-10-02", "放假", "国庆节"),
            day("2027-10-09", "按周六", "补班"), day("2027-10-10", "按周五", "补班")};
        const QVector<holidays::Change> changes = holidays::changes(current, imported);
        QCOMPARE(changes.size(), 3); // 10-02 is already so
        Timetable timetable;
        WeekFlags weekdaysOnly;
        // Indexes 1 to 5 get 是 while 0 and 6 get 否, so the single row rings from Monday to Friday.
        // A make-up day that follows 周六 therefore has nothing to ring, whereas one that follows 周五
        // has.
        for (int i = 0; i < 7; ++i)
            weekdaysOnly[i] = i >= 1 && i <= 5 ? QStringLiteral("是") : QStringLiteral("否");
        timetable.replace({Timetable::Row{QTime(8, 0), QStringLiteral("上课"), weekdaysOnly}});
        QVector<CalendarDay> changed;
        for (const holidays::Change& change : changes)
            changed << change.day;
        const QVector<CalendarDay> silent = holidays::silentMakeUpDays(changed, timetable);
        const holidays::LeftOut exam{QStringLiteral("期中考试"), QDate(2027, 11, 5), QDate(2027, 11, 6),
                                     QStringLiteral("没有说放假，也没有说上班（补班）")};
        // The weekday after each date is that of the date itself, not the one it follows:
        // 2027-10-10 is a 周日 that runs 按周五. The replaced entry is quoted in brackets, and
        // 2027-10-09 stands both among the days to set and under the warning.
        QCOMPARE(holidays::previewLines(changes, {exam}, silent),
                 QStringList(
                     {QStringLiteral("将设置 3 天："),
                      QStringLiteral("  2027-10-01 周五 放假 国庆节（替换现有：按周三 运动会）"),
                      QStringLiteral("  2027-10-09 周六 按周六 补班"),
                      QStringLiteral("  2027-10-10 周日 按周五 补班"), QStringLiteral("未导入 1 项："),
                      QStringLiteral("  2027-11-05 至 2027-11-06 期中考试：没有说放假，也没有说上班（补班）"),
                      QStringLiteral("注意：以下补班日所按的星期在作息表里没有打铃的行，这些天不会打铃："),
                      QStringLiteral("  2027-10-09 周六 按周六 补班")}));
        // A left-out entry can still be taken as a holiday by choice: each date of its range, with
        // both ends included, becomes a day off with the entry's name as the note.
        QCOMPARE(lines(holidays::asHolidays(exam)),
                 QStringList({QStringLiteral("2027-11-05 放假 期中考试"),
                              QStringLiteral("2027-11-06 放假 期中考试")}));
    }

    void anImportTakesOverItsDatesAndKeepsTheRest()
    {
        // 2026-10-01 is in both lists and takes arrangement and note from the import, not a mix of
        // the two. 2026-11-11 is absent from the import and stays as it was.
        const QVector<CalendarDay> current{day("2026-10-01", "按周三", "运动会"),
                                           day("2026-11-11", "放假", "校庆")};
        const QVector<CalendarDay> imported{day("2026-10-01", "放假", "国庆节")};
        QCOMPARE(
            lines(holidays::merged(current, imported)),
            QStringList({QStringLiteral("2026-10-01 放假 国庆节"), QStringLiteral("2026-11-11 放假 校庆")}));
    }

    void encodings()
    {
        const QByteArray text = kHead +
                                "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20270207\r\nSUMMARY:春节补班\r\n"
                                "DESCRIPTION:调休\r\nEND:VEVENT\r\n" +
                                kTail;
        QString error;
        // The three bytes are the UTF-8 byte order mark. It has to be skipped before the first
        // line is compared, or BEGIN:VCALENDAR would not be recognised.
        const auto withMark = read("\xEF\xBB\xBF" + text, &error);
        QVERIFY2(withMark, qPrintable(error));
        QCOMPARE(withMark->encoding, QStringLiteral("UTF-8"));
        QCOMPARE(lines(holidays::importOf(*withMark, std::nullopt).days),
                 QStringList{QStringLiteral("2027-02-07 按周一 春节补班")});

        // Which encodings beyond the built-in ones QStringEncoder knows depends on how Qt was
        // built, so the test checks that this one is there before using it.
        QStringEncoder gbk("GBK");
        QVERIFY(gbk.isValid());
        // The named type matters: encode returns a lazy object that is turned into bytes on
        // conversion to QByteArray.
        const QByteArray gbkText = gbk.encode(QString::fromUtf8(text));
        // Makes sure the bytes really changed; with identical bytes the next read would just go
        // through UTF-8 again.
        QVERIFY(gbkText != text);
        const auto fromGbk = read(gbkText, &error);
        QVERIFY2(fromGbk, qPrintable(error));
        // GB18030 extends GBK, so text written in GBK is read, and reported, under the wider name.
        QCOMPARE(fromGbk->encoding, QStringLiteral("GB18030"));
        QCOMPARE(lines(holidays::importOf(*fromGbk, std::nullopt).days),
                 QStringList{QStringLiteral("2027-02-07 按周一 春节补班")});
        QCOMPARE(fromGbk->events.first().description, QStringLiteral("调休"));
    }

    void aFileThatIsNoCalendarIsRefused_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("says");
        // A complete, valid event, so that the rows using it are refused for their own defect and
        // not for having no events.
        const QByteArray event =
            "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20261001\r\nSUMMARY:放假\r\nEND:VEVENT\r\n";
        QTest::newRow("empty") << QByteArray() << QStringLiteral("不是 iCalendar");
        QTest::newRow("prose") << QByteArray("放假通知：国庆节放假八天。")
                               << QStringLiteral("不是 iCalendar");
        QTest::newRow("no events") << kHead + kTail << QStringLiteral("没有事件");
        // The file stops in the middle of a date and has no END:VCALENDAR. The whole event before
        // the cut must not be imported alone, since a person would not notice the missing rest.
        QTest::newRow("cut short") << kHead + event + "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:2026"
                                   << QStringLiteral("不完整");
        QTest::newRow("vCalendar 1.0") << QByteArray("BEGIN:VCALENDAR\r\nVERSION:1.0\r\n") + event + kTail
                                       << QStringLiteral("vCalendar 1.0");
        // The byte FF is valid neither in UTF-8 nor in GB18030, so both attempts at decoding fail,
        // although a good event follows.
        QTest::newRow("neither UTF-8 nor GB18030")
            << kHead + "BEGIN:VEVENT\r\nSUMMARY:\xFF\xFF\r\n" + event + kTail << QStringLiteral("UTF-8");
        // The filler alone is as long as the limit, so kHead in front of it takes the file over.
        QTest::newRow("too large") << kHead + QByteArray(kLargestIcsBytes, 'x') << QStringLiteral("太大");
    }
    void aFileThatIsNoCalendarIsRefused()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, says);
        QString error;
        QVERIFY(!read(text, &error));
        QVERIFY2(error.contains(says), qPrintable(error));
    }

    // An endless or absurd rule costs bounded time: each is cut after a fixed number of steps.
    void endlessRulesEndQuickly_data()
    {
        QTest::addColumn<QByteArray>("rule");
        // About 46,000 daily steps lie between 1900 and the start of the window, which makes this
        // a test of the walk up to the window as much as of the days inside it.
        QTest::newRow("daily for ever from 1900")
            << QByteArray("DTSTART;VALUE=DATE:19000101\r\nRRULE:FREQ=DAILY");
        QTest::newRow("daily, a billion times")
            << QByteArray("DTSTART;VALUE=DATE:19000101\r\nRRULE:FREQ=DAILY;COUNT=1000000000");
        // February has no 30th, so a search for the next occurrence would never end by itself.
        QTest::newRow("a date that never comes")
            << QByteArray("DTSTART;VALUE=DATE:20270101\r\nRRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30");
        QTest::newRow("weekly, every weekday") << QByteArray(
            "DTSTART;VALUE=DATE:20000101\r\nRRULE:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR,SA,SU;COUNT=100000000");
    }
    void endlessRulesEndQuickly()
    {
        QFETCH(QByteArray, rule);
        // Twenty copies of one rule in a file, so that the cost of a rule shows up multiplied and
        // the limits for a rule and for the whole file can both come into play.
        QByteArray events;
        for (int i = 0; i < 20; ++i)
            events += "BEGIN:VEVENT\r\n" + rule + "\r\nSUMMARY:放假\r\nEND:VEVENT\r\n";
        QString error;
        const auto calendar = read(kHead + events + kTail, &error);
        QVERIFY2(calendar, qPrintable(error));
        for (const IcsEvent& event : calendar->events)
            QVERIFY(event.first >= QDate(2025, 12, 15) && event.first <= QDate(2028, 12, 15));
        QVERIFY(calendar->events.size() <= 20 * kMostOccurrences);
        // Compares two truths: if no event was read, all twenty rules must be listed as left out,
        // and if some were read, not all twenty may be.
        QCOMPARE(calendar->events.isEmpty(), calendar->leftOut.size() == 20); // read, or each said why
        for (const IcsLeftOut& entry : calendar->leftOut)
            QVERIFY2(entry.reason.startsWith(QStringLiteral("重复")) ||
                         entry.reason.startsWith(QStringLiteral("超出一个日历文件")),
                     qPrintable(entry.reason));
    }

    // A whole file, however many rules and long events it holds, reads at most a fixed number
    // of event days; what lies beyond is left out with the reason, and the list a person reads
    // is cut to a count.
    void aFileOfManyRulesIsBounded()
    {
        QByteArray events;
        // Half of the 3000 events are daily rules from 1900. The others run from 2027-01-01 to
        // 2028-01-31, which is 396 days and so below the 400-day limit for one event; what stops
        // them is the limit for the file.
        for (int i = 0; i < 3000; ++i)
            events +=
                i % 2 ? QByteArray(
                            "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:19000101\r\nRRULE:FREQ=DAILY;COUNT=1000000000"
                            "\r\nSUMMARY:放假\r\nEND:VEVENT\r\n")
                      : QByteArray(
                            "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20270101\r\nDTEND;VALUE=DATE:20280201\r\n"
                            "SUMMARY:放假\r\nEND:VEVENT\r\n");
        QString error;
        const auto calendar = read(kHead + events + kTail, &error);
        QVERIFY2(calendar, qPrintable(error));
        qint64 days = 0;
        // The last day belongs to the event, hence the + 1: an event with first equal to last
        // counts as one day.
        for (const IcsEvent& event : calendar->events)
            days += event.first.daysTo(event.last) + 1;
        QVERIFY(days <= kMostDaysPerFile);
        QVERIFY(calendar->leftOut.size() > 2000);
        const holidays::Import imported = holidays::importOf(*calendar, std::nullopt);
        // The list is cut at the limit and one closing entry is added, whose name starts with 其余
        // and stands for the rest; hence one more than the limit.
        QCOMPARE(imported.leftOut.size(), holidays::kMostLeftOutListed + 1);
        QVERIFY(imported.leftOut.last().name.startsWith(QStringLiteral("其余 ")));
    }
};

QTEST_GUILESS_MAIN(TestCalendar)
#include "tst_calendar.moc"
