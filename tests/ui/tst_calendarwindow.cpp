#include "TestSupport.h"
#include "engine/Engine.h"
#include "model/CalendarStore.h"
#include "ui/CalendarWindow.h"

#include <QFile>
#include <QLabel>
#include <QTableWidget>
#include <QTest>
#include <clocale>

namespace {

// The calendar window over an engine whose clock says Monday 2026-12-14.
struct Rig
{
    TestFolder folder;
    FakeClock clock;
    RecordingShell shell;
    std::unique_ptr<Engine> app;
    std::unique_ptr<CalendarWindow> w;
    QStringList messages;

    explicit Rig(const QVector<CalendarDay>& stored = {})
    {
        folder.writeTimetable({{QStringLiteral("8:00"), QStringLiteral("上课")}});
        if (!stored.isEmpty())
            QVERIFY(!CalendarStore::save(ProgramFolder(folder.path()).connectionText(), stored));
        app = std::make_unique<Engine>(Engine::Options{folder.path(), QStringLiteral("null"), {}}, clock,
                                       shell);
        app->load();
        w = std::make_unique<CalendarWindow>(*app);
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->showMessage = [this](const QString& m) { messages << m; };
        w->show();
    }
    QVector<CalendarDay> stored() const
    {
        QString error;
        return CalendarStore::read(app->folder.connectionText(), &error).value();
    }
};

QStringList listed(const QTableWidget* list)
{
    QStringList rows;
    for (int r = 0; r < list->rowCount(); ++r)
        rows << list->item(r, 0)->text() + ' ' + list->item(r, 1)->text() + ' ' + list->item(r, 2)->text();
    return rows;
}

} // namespace

class TestCalendarWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }

    void aRangeOverAMonthAndAYearEndIsAddedAndSavedOnlyOnSave()
    {
        Rig rig;
        rig.w->setRange(QDate(2026, 12, 30), QDate(2027, 1, 2));
        rig.w->setArrangement(Arrangement{}, QStringLiteral("元旦"));
        rig.w->apply();
        rig.w->setRange(QDate(2027, 1, 31), QDate(2027, 2, 1));
        rig.w->setArrangement(Arrangement{Weekday::Friday}, QStringLiteral("补课"));
        rig.w->apply();
        const QStringList expected{
            QStringLiteral("2026-12-30 放假 元旦"),   QStringLiteral("2026-12-31 放假 元旦"),
            QStringLiteral("2027-01-01 放假 元旦"),   QStringLiteral("2027-01-02 放假 元旦"),
            QStringLiteral("2027-01-31 按周五 补课"), QStringLiteral("2027-02-01 按周五 补课")};
        QCOMPARE(listed(rig.w->list()), expected);
        QVERIFY(rig.stored().isEmpty());
        QVERIFY(rig.app->calendar.days().isEmpty());
        QVERIFY(rig.w->upcoming()->text().contains(QStringLiteral("2026-12-30 放假 元旦")));

        rig.w->save();
        QCOMPARE(rig.messages.last(), QStringLiteral("校历保存成功"));
        QCOMPARE(rig.stored(), rig.w->days());
        QCOMPARE(rig.app->calendar.days(), rig.w->days()); // in force at once

        // A range ending before it starts changes nothing.
        rig.w->setRange(QDate(2027, 3, 2), QDate(2027, 3, 1));
        rig.w->apply();
        QCOMPARE(listed(rig.w->list()), expected);
        QVERIFY(rig.messages.last().contains(QStringLiteral("日期范围无效")));
    }

    void deleteARangeAndThePast()
    {
        Rig rig({{QDate(2026, 10, 1), Arrangement{}, QStringLiteral("国庆节")},
                 {QDate(2026, 12, 14), Arrangement{}, QStringLiteral("今天")},
                 {QDate(2027, 1, 1), Arrangement{}, QStringLiteral("元旦")},
                 {QDate(2027, 2, 6), Arrangement{}, QStringLiteral("春节")}});
        rig.w->removePast();
        QCOMPARE(listed(rig.w->list()),
                 QStringList({QStringLiteral("2026-12-14 放假 今天"), QStringLiteral("2027-01-01 放假 元旦"),
                              QStringLiteral("2027-02-06 放假 春节")}));
        rig.w->setRange(QDate(2026, 12, 31), QDate(2027, 1, 31));
        rig.w->remove();
        QCOMPARE(listed(rig.w->list()), QStringList({QStringLiteral("2026-12-14 放假 今天"),
                                                     QStringLiteral("2027-02-06 放假 春节")}));
        QCOMPARE(rig.stored().size(), 4); // until saved
    }

    void anImportAsksForTheMakeUpWeekdays()
    {
        Rig rig({{QDate(2026, 10, 1), Arrangement{Weekday::Wednesday}, QStringLiteral("运动会")}});
        const QString path = rig.folder.file(QStringLiteral("holidays.ics"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n"
                   "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20261001\r\nDTEND;VALUE=DATE:20261003\r\n"
                   "SUMMARY:国庆节\r\nEND:VEVENT\r\n"
                   "BEGIN:VEVENT\r\nDTSTART:20260926T090000\r\nDTEND:20260926T180000\r\n"
                   "SUMMARY:补班\r\nDESCRIPTION:补周四\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        file.close();
        rig.w->askIcsPath = [&] { return path; };
        QVector<CalendarDay> asked;
        rig.w->confirmMakeUpDays = [&](QVector<CalendarDay>& days) {
            asked = days;
            days[0].arrangement = Arrangement{Weekday::Friday};
            return true;
        };
        rig.w->importFile();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.at(0).arrangement, Arrangement{Weekday::Thursday}); // the default offered
        QCOMPARE(listed(rig.w->list()), QStringList({QStringLiteral("2026-09-26 按周五 补班"),
                                                     QStringLiteral("2026-10-01 放假 国庆节"),
                                                     QStringLiteral("2026-10-02 放假 国庆节")}));

        // Cancelled, or a file that is no calendar: nothing changes.
        const QStringList before = listed(rig.w->list());
        rig.w->confirmMakeUpDays = [](QVector<CalendarDay>&) { return false; };
        rig.w->importFile();
        QFile bad(path);
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("not a calendar");
        bad.close();
        rig.w->importFile();
        QVERIFY(rig.messages.last().contains(QStringLiteral("校历没有改变")));
        QCOMPARE(listed(rig.w->list()), before);
    }
};

QTEST_MAIN(TestCalendarWindow)
#include "tst_calendarwindow.moc"
