#include "TestSupport.h"
#include "model/CalendarStore.h"
#include "model/HolidayImport.h"
#include "model/ProgramFolder.h"
#include "platform/Database.h"
#include "platform/IcsEvents.h"

#include <QTest>

Q_DECLARE_METATYPE(std::optional<Arrangement>)

namespace {

CalendarDay day(const QString& date, const QString& arrangement, const QString& note = {})
{
    return {CalendarDay::parseDate(date), *Arrangement::parse(arrangement), note};
}

QStringList lines(const QVector<CalendarDay>& days)
{
    QStringList list;
    for (const CalendarDay& d : days)
        list << CalendarDay::dateText(d.date) + ' ' + d.arrangement.text() + ' ' + d.note;
    return list;
}

void execute(const TestFolder& folder, const QStringList& statements)
{
    Connection db;
    db.open(ProgramFolder(folder.path()).connectionText());
    for (const QString& sql : statements)
        db.execute(sql);
    db.close();
}

bool hasCalendarTable(const TestFolder& folder)
{
    Connection db;
    db.open(ProgramFolder(folder.path()).connectionText());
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
    "SUMMARY:国庆节、中秋节\r\nEND:VEVENT\r\n"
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

const QString kSpringNote =
    QStringLiteral("春节 第1天至第3天，全校放假，各班级请提前做好安排并通知到每一位学生和家长");

} // namespace

class TestCalendar : public QObject
{
    Q_OBJECT
private slots:
    void storedTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<Arrangement>>("arrangement");
        QTest::newRow("放假") << QStringLiteral("放假") << std::optional<Arrangement>(Arrangement{});
        QTest::newRow("按周一") << QStringLiteral("按周一") << std::optional(Arrangement{Weekday::Monday});
        QTest::newRow("按周日") << QStringLiteral("按周日") << std::optional(Arrangement{Weekday::Sunday});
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
        const QString connection = ProgramFolder(folder.path()).connectionText();
        QString error;
        QCOMPARE(CalendarStore::read(connection, &error), std::optional(QVector<CalendarDay>{}));
        QVERIFY(!hasCalendarTable(folder));

        const QVector<CalendarDay> days{day("2026-10-01", "放假", "国庆节"), day("2026-10-10", "按周五")};
        QCOMPARE(CalendarStore::save(connection, days), std::nullopt);
        QVERIFY(hasCalendarTable(folder));
        QCOMPARE(CalendarStore::read(connection, &error), std::optional(days));
        Connection db;
        db.open(connection);
        QCOMPARE(db.query(QStringLiteral("select * from lin")).recordCount(), 1);
    }

    void aReadSkipsWhatIsNotValidAndTheFirstEntryOfADateCounts()
    {
        TestFolder folder;
        folder.writeTimetable({});
        execute(folder, {QStringLiteral("CREATE TABLE 校历(日期 varchar,安排 varchar,说明 varchar)"),
                         QStringLiteral("INSERT INTO 校历 VALUES('2026-10-02','放假','国庆节')"),
                         QStringLiteral("INSERT INTO 校历 VALUES('2026-10-1','放假','short')"),
                         QStringLiteral("INSERT INTO 校历 VALUES('2026-10-03','按周八','bad')"),
                         QStringLiteral("INSERT INTO 校历 VALUES(NULL,'放假','null date')"),
                         QStringLiteral("INSERT INTO 校历 VALUES('2026-10-02','按周一','second')"),
                         QStringLiteral("INSERT INTO 校历 VALUES('2026-09-26','按周四',NULL)")});
        QString error;
        const auto days = CalendarStore::read(ProgramFolder(folder.path()).connectionText(), &error);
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
        const QString connection = ProgramFolder(folder.path()).connectionText();
        const QVector<CalendarDay> days{day("2026-10-01", "放假")};
        QCOMPARE(CalendarStore::save(connection, days), std::nullopt);
        const std::optional<QString> refused =
            CalendarStore::save(connection, {day("2026-05-01", "放假"), day("2026-05-01", "按周一")});
        QVERIFY(refused && refused->contains(QStringLiteral("2026-05-01")));
        QVERIFY(CalendarStore::save(connection, {CalendarDay{QDate(), Arrangement{}, {}}}));
        QString error;
        QCOMPARE(CalendarStore::read(connection, &error), std::optional(days));
    }

    void theCalendarAnswersForADateAndListsWhatComes()
    {
        SchoolCalendar calendar;
        calendar.replace({day("2026-10-10", "按周一"), day("2026-10-01", "放假"), day("2026-10-02", "放假")});
        QCOMPARE(calendar.on(QDate(2026, 10, 10)), std::optional(day("2026-10-10", "按周一")));
        QCOMPARE(calendar.on(QDate(2026, 10, 3)), std::nullopt);
        QCOMPARE(lines(calendar.upcoming(QDate(2026, 10, 2), 5)),
                 QStringList({QStringLiteral("2026-10-02 放假 "), QStringLiteral("2026-10-10 按周一 ")}));
    }

    void aPublishedHolidayFileImports()
    {
        QString error;
        const auto events = readIcsEvents(kHolidayFile, &error);
        QVERIFY2(events, qPrintable(error));
        QCOMPARE(events->size(), 7);
        const QStringList expected{
            QStringLiteral("2026-09-26 按周四 国庆节 补班 第1天/共2天"),
            QStringLiteral("2026-10-01 放假 国庆节、中秋节"),
            QStringLiteral("2026-10-02 放假 国庆节、中秋节"),
            QStringLiteral("2026-10-03 放假 国庆节、中秋节"),
            QStringLiteral("2026-10-04 放假 国庆节、中秋节"),
            QStringLiteral("2026-10-05 放假 国庆节、中秋节"),
            QStringLiteral("2026-10-06 放假 国庆节、中秋节"),
            QStringLiteral("2026-10-07 放假 国庆节、中秋节"),
            QStringLiteral("2026-10-08 放假 国庆节、中秋节"),
            QStringLiteral("2026-10-10 按周一 国庆节 补班 第2天/共2天"),
            QStringLiteral("2026-12-30 放假 寒假"),
            QStringLiteral("2026-12-31 放假 寒假"),
            QStringLiteral("2027-01-01 放假 元旦"),
            QStringLiteral("2027-01-02 放假 寒假"),
            QStringLiteral("2027-02-06 放假 ") + kSpringNote,
            QStringLiteral("2027-02-07 放假 ") + kSpringNote,
            QStringLiteral("2027-02-08 放假 ") + kSpringNote,
        };
        QCOMPARE(lines(holidays::daysFrom(*events, std::nullopt)), expected);

        // Make-up days follow the weekday the import is given.
        const QVector<CalendarDay> saturdays = holidays::daysFrom(*events, Weekday::Saturday);
        QCOMPARE(saturdays.first().arrangement, Arrangement{Weekday::Saturday});
        QCOMPARE(saturdays.at(9).arrangement, Arrangement{Weekday::Saturday});
    }

    void theReplacedWeekdayComesFromTheText_data()
    {
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("weekday"); // -1: none named
        // The make-up day is Saturday 2026-09-26.
        QTest::newRow("按周五") << QStringLiteral("调休上班，按周五上课") << QString() << 5;
        QTest::newRow("补星期三") << QStringLiteral("补班") << QStringLiteral("补星期三的课") << 3;
        QTest::newRow("date replaced")
            << QStringLiteral("补班") << QStringLiteral("9月26日上班，补10月8日") << 4;
        QTest::newRow("date a year on") << QStringLiteral("补班") << QStringLiteral("补1月2日") << 6;
        QTest::newRow("own weekday only") << QStringLiteral("补班（周六）") << QString() << -1;
        QTest::newRow("other weekday") << QStringLiteral("周六上班，上周二的课") << QString() << 2;
        QTest::newRow("nothing") << QStringLiteral("春节 补班 第1天/共2天") << QString() << -1;
    }
    void theReplacedWeekdayComesFromTheText()
    {
        QFETCH(QString, summary);
        QFETCH(QString, description);
        QFETCH(int, weekday);
        const IcsEvent event{summary, description, QDate(2026, 9, 26), QDate(2026, 9, 26), false};
        const std::optional<Weekday> named = holidays::replacedWeekday(event, event.first);
        QCOMPARE(named ? weekdays::index(*named) : -1, weekday);
    }

    void workingDaysAreMarkedInTheSummary_data()
    {
        QTest::addColumn<QString>("summary");
        QTest::addColumn<bool>("working");
        QTest::newRow("补班") << QStringLiteral("春节 补班 第1天/共2天") << true;
        QTest::newRow("上班") << QStringLiteral("调休上班") << true;
        QTest::newRow("班 alone") << QStringLiteral("班") << true;
        QTest::newRow("（班）") << QStringLiteral("劳动节（班）") << true;
        QTest::newRow("休") << QStringLiteral("劳动节（休）") << false;
        QTest::newRow("班级") << QStringLiteral("春节放假，各班级做好安排") << false;
        QTest::newRow("班会") << QStringLiteral("班会") << false;
    }
    void workingDaysAreMarkedInTheSummary()
    {
        QFETCH(QString, summary);
        QFETCH(bool, working);
        QCOMPARE(holidays::isWorkingDay(IcsEvent{summary, {}, QDate(2026, 1, 1), QDate(2026, 1, 1), true}),
                 working);
    }

    void anImportTakesOverItsDatesAndKeepsTheRest()
    {
        const QVector<CalendarDay> current{day("2026-10-01", "按周三", "运动会"),
                                           day("2026-11-11", "放假", "校庆")};
        const QVector<CalendarDay> imported{day("2026-10-01", "放假", "国庆节")};
        QCOMPARE(
            lines(holidays::merged(current, imported)),
            QStringList({QStringLiteral("2026-10-01 放假 国庆节"), QStringLiteral("2026-11-11 放假 校庆")}));
    }

    void aFileThatIsNoCalendarIsRefused_data()
    {
        const QByteArray head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n";
        const QByteArray tail = "END:VCALENDAR\r\n";
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("prose") << QByteArray("放假通知：国庆节放假八天。");
        QTest::newRow("no events") << head + tail;
        QTest::newRow("no start") << head + "BEGIN:VEVENT\r\nSUMMARY:x\r\nEND:VEVENT\r\n" + tail;
        QTest::newRow("bad date") << head + "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20261341\r\nEND:VEVENT\r\n" +
                                         tail;
        QTest::newRow("ends first") << head +
                                           "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20261010\r\n"
                                           "DTEND;VALUE=DATE:20261001\r\nEND:VEVENT\r\n" +
                                           tail;
        QTest::newRow("years long") << head +
                                           "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20260101\r\n"
                                           "DTEND;VALUE=DATE:20990101\r\nEND:VEVENT\r\n" +
                                           tail;
        QTest::newRow("unterminated") << head + "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20261001\r\n";
        QTest::newRow("too large") << head + QByteArray(kLargestIcsBytes, 'x');
    }
    void aFileThatIsNoCalendarIsRefused()
    {
        QFETCH(QByteArray, text);
        QString error;
        QCOMPARE(readIcsEvents(text, &error), std::nullopt);
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCalendar)
#include "tst_calendar.moc"
