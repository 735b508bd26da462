/*
 * Checks that saving the school calendar replaces only the calendar the operator had read. Each
 * data row sets up a stored calendar, the one the editor expects to find and the one to save, then
 * calls CalendarStore::saveOver and reads the table back. A matching revision leads to a save, a
 * different one to a conflict that hands back the stored entries, and an unacceptable new list to
 * a failure. In the last two cases the table must be unchanged.
 */
#include "TestSupport.h"
#include "model/CalendarStore.h"
#include "model/ProgramFolder.h"
#include "platform/Database.h"

#include <QTest>

namespace {

using Days = QVector<CalendarDay>;
using Kind = CalendarStore::Outcome::Kind;

// The arrangement must be a text that Arrangement::parse accepts, because its result is
// dereferenced without a test. Chinese text is read as UTF-8; the date is plain digits and
// hyphens.
CalendarDay day(const char* date, const char* arrangement, const char* note = "")
{
    return {CalendarDay::parseDate(QString::fromLatin1(date)),
            *Arrangement::parse(QString::fromUtf8(arrangement)), QString::fromUtf8(note)};
}

} // namespace

// Qt Test keeps column values in QVariant, so types of our own must be declared to the meta-type
// system before addColumn and QFETCH can use them.
Q_DECLARE_METATYPE(std::optional<Days>)
Q_DECLARE_METATYPE(Kind)

class TestCalendarStore : public QObject
{
    Q_OBJECT
private slots:
    void aSaveOverAnExpectedCalendarWritesOnlyOverIt_data()
    {
        QTest::addColumn<std::optional<Days>>("inTable"); // none: sys.mdb has no 校历 yet
        QTest::addColumn<Days>("expected");
        QTest::addColumn<Days>("days");
        QTest::addColumn<Kind>("kind");
        const CalendarDay kNewYear = day("2027-01-01", "放假", "元旦");
        const CalendarDay kSpring = day("2027-02-06", "放假", "春节");
        const CalendarDay kMakeUp = day("2027-02-20", "按周一", "春节补班");
        const Days saved{kNewYear, kMakeUp};
        // The table holds spring before new year and the editor has them the other way round. The
        // revision must come out the same, so it cannot depend on the order.
        QTest::addRow("what was read, stored in another order")
            << std::optional(Days{kSpring, kNewYear}) << Days{kNewYear, kSpring} << saved << Kind::Saved;
        // A missing table has the same revision as an empty calendar, so the first save goes
        // through.
        QTest::addRow("no table, nothing expected")
            << std::optional<Days>() << Days{} << saved << Kind::Saved;
        QTest::addRow("an entry added elsewhere") << std::optional(Days{kSpring, kNewYear, kMakeUp})
                                                  << Days{kNewYear, kSpring} << saved << Kind::Conflict;
        QTest::addRow("an entry removed elsewhere")
            << std::optional(Days{kNewYear}) << Days{kNewYear, kSpring} << saved << Kind::Conflict;
        // Date and arrangement are equal and only the note differs, so the note must be part of
        // the revision.
        QTest::addRow("a note changed elsewhere") << std::optional(Days{day("2027-01-01", "放假", "新年")})
                                                  << Days{kNewYear} << saved << Kind::Conflict;
        QTest::addRow("an arrangement changed elsewhere")
            << std::optional(Days{day("2027-01-01", "按周五")}) << Days{day("2027-01-01", "放假")} << saved
            << Kind::Conflict;
        QTest::addRow("entries expected, the table gone")
            << std::optional<Days>() << Days{kNewYear} << saved << Kind::Conflict;
        // The revision matches here, so the refusal comes from the new list itself, which has two
        // entries for one date.
        QTest::addRow("a date twice, though nothing changed elsewhere")
            << std::optional(Days{kNewYear}) << Days{kNewYear} << Days{kNewYear, kNewYear} << Kind::Failed;
    }

    void aSaveOverAnExpectedCalendarWritesOnlyOverIt()
    {
        QFETCH(std::optional<Days>, inTable);
        QFETCH(Days, expected);
        QFETCH(Days, days);
        QFETCH(Kind, kind);
        // A new folder for each data row, so no row sees a calendar written by another.
        TestFolder folder;
        folder.writeTimetable({});
        const QString database = ProgramFolder(folder.path()).databaseFile();
        if (inTable) {
            // Written row by row in the given order, as another tool might.
            Connection db;
            db.open(database);
            CalendarStore::writeTo(db, *inTable);
            // Closed before saveOver, which is given the file's path and not this connection.
            db.close();
        }

        // saveOver gets only the revision of the expected entries, not the entries themselves.
        const CalendarStore::Outcome outcome =
            CalendarStore::saveOver(database, CalendarStore::revisionOf(expected), days);
        QCOMPARE(outcome.kind, kind);
        QString error;
        // A missing table must read as an empty list, since the rows without one compare the
        // result with an empty Days.
        const Days now = CalendarStore::read(database, &error).value();
        Days before = inTable.value_or(Days{});
        std::sort(before.begin(), before.end(),
                  [](const CalendarDay& a, const CalendarDay& b) { return a.date < b.date; });
        switch (kind) {
        case Kind::Saved:
            QCOMPARE(now, days);
            break;
        case Kind::Conflict:
            QCOMPARE(outcome.stored, before); // what is there, in date order, for the operator to load
            // Reading back gives the rows as they were written, while the outcome's copy is
            // sorted. In "an entry added elsewhere" the table still reads spring, new year,
            // make-up day, and the copy has new year first.
            QCOMPARE(now, inTable.value_or(Days{}));
            break;
        case Kind::Failed:
            QVERIFY(!outcome.failure.isEmpty());
            QCOMPARE(now, inTable.value_or(Days{}));
            break;
        }
    }

    void aSaveOverAFileThatCannotBeOpenedFails()
    {
        // The folder does not exist, so the file can be neither opened nor created. The message
        // must still tell the operator that the old calendar is unchanged.
        const CalendarStore::Outcome outcome =
            CalendarStore::saveOver(QStringLiteral("/nonexistent/sys.mdb"), CalendarStore::revisionOf({}),
                                    {day("2027-01-01", "放假")});
        QCOMPARE(outcome.kind, Kind::Failed);
        QVERIFY(outcome.failure.contains(QStringLiteral("原来的校历保持不变")));
    }
};

QTEST_MAIN(TestCalendarStore)
#include "tst_calendarstore.moc"
