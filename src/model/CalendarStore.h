#pragma once
// Moves the school calendar between table 校历 of a database file and the model. A read
// skips a row whose date or arrangement is not valid, and a second row for a date (the
// first in table order counts), each with a log line; a file without the table has an
// empty calendar. A save checks every entry first and rewrites the table in one
// transaction, creating it in the same transaction when the file has none, so a refused or
// failed save leaves the stored calendar as it was. A save over a revision (TableRevision)
// reads the table in that transaction and writes nothing when its revision is another, so a
// change saved meanwhile by another window, the web console, the command line or another
// program is never overwritten unseen.
// The dates that name a plan (作息方案) are kept in a table of their own,
// 校历方案(开始 varchar, 结束 varchar, 方案 varchar, 说明 varchar), dates as "YYYY-MM-DD" and a
// single date with 开始 = 结束: table 校历 keeps its layout and rows, so a previous version
// reads the holidays and make-up days as before and ignores the plans. They are saved on
// their own, over their own revision. Any thread, one connection per call.
#include "model/SchoolCalendar.h"
#include "model/TableRevision.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

class Connection;

class CalendarStore
{
public:
    static const QString kTable; // 校历
    static const QString kSaved;

    // The calendar of the database file `databaseFile`; none (with *error) when it cannot be read.
    [[nodiscard]] static std::optional<QVector<CalendarDay>> read(const QString& databaseFile,
                                                                  QString* error);
    // A message naming the first invalid or repeated entry, or nullopt.
    [[nodiscard]] static std::optional<QString> check(const QVector<CalendarDay>& days);
    // Rewrites table 校历; a failure message, or nullopt when saved.
    [[nodiscard]] static std::optional<QString> save(const QString& databaseFile,
                                                     const QVector<CalendarDay>& days);

    // The revision of a calendar: of its entries in date order, whatever the table's order.
    static QString revisionOf(const QVector<CalendarDay>& days);

    // What a save over a revision did; with the calendar the table holds afterwards (Saved)
    // or holds instead (Conflict), in date order, as a read of it finds it.
    struct Outcome : TableSave
    {
        QVector<CalendarDay> stored;
    };
    // Rewrites table 校历 only while its revision is `revision`; else writes nothing and
    // reports a Conflict with what it holds.
    [[nodiscard]] static Outcome saveOver(const QString& databaseFile, const QString& revision,
                                          const QVector<CalendarDay>& days);

    // The same on a connection the caller opened (backups and restores, inside their own
    // transaction): whether the table exists, its rows, and writing it anew (all or
    // nothing, in the caller's transaction when one is open). Throw DbError.
    static bool hasTable(Connection& db);
    static QVector<CalendarDay> readFrom(Connection& db);
    static void writeTo(Connection& db, const QVector<CalendarDay>& days);

    static const QString kPlanTable; // 校历方案
    // The dates that name a plan, by their first date; a row whose dates are not valid (or
    // whose last is before its first) or that names no plan is skipped with a log line. None
    // without the table.
    static QVector<PlanDates> readPlanDatesFrom(Connection& db);
    static void writePlanDatesTo(Connection& db, const QVector<PlanDates>& planDates);
    [[nodiscard]] static std::optional<QVector<PlanDates>> readPlanDates(const QString& databaseFile,
                                                                         QString* error);
    static QString planDatesRevisionOf(const QVector<PlanDates>& planDates);
    // A message naming the first entry that cannot be stored: invalid dates, a last date before
    // the first, no plan, a plan not in `plans`, a range overlapping another, a second entry
    // for a single date.
    [[nodiscard]] static std::optional<QString> checkPlanDates(const QVector<PlanDates>& planDates,
                                                               const QStringList& plans);
    struct PlanDatesOutcome : TableSave
    {
        QVector<PlanDates> stored;
    };
    // Rewrites table 校历方案 only while its revision is `revision`, checking the plans named
    // against those the file holds in the same transaction.
    [[nodiscard]] static PlanDatesOutcome savePlanDatesOver(const QString& databaseFile,
                                                            const QString& revision,
                                                            const QVector<PlanDates>& planDates);

private:
    static Outcome write(const QString& databaseFile, const std::optional<QString>& revision,
                         const QVector<CalendarDay>& days);
};
