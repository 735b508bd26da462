#pragma once
// Moves the school calendar between table 校历 of a database file and the model. A read
// skips a row whose date or arrangement is not valid, and a second row for a date (the
// first in table order counts), each with a log line; a file without the table has an
// empty calendar. A save checks every entry first and rewrites the table in one
// transaction, creating it in the same transaction when the file has none, so a refused or
// failed save leaves the stored calendar as it was. A save over an expected calendar also
// reads the table in that transaction and writes nothing when it holds anything else, so a
// change saved meanwhile by another window, the web console or the command line is never
// overwritten unseen. UI thread (and the command line).
#include "model/SchoolCalendar.h"

#include <QString>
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

    // What a save over an expected calendar did.
    struct Outcome
    {
        enum class Kind
        {
            Saved,
            Conflict,
            Failed
        };
        Kind kind = Kind::Saved;
        QString failure;             // Failed: the message
        QVector<CalendarDay> stored; // Conflict: the calendar the table holds, in date order
    };
    // Rewrites table 校历 only while it holds `expected` (entries in any order); else writes
    // nothing and reports a Conflict with what it holds.
    [[nodiscard]] static Outcome saveOver(const QString& databaseFile, const QVector<CalendarDay>& expected,
                                          const QVector<CalendarDay>& days);

    // The same on a connection the caller opened (backups and restores, inside their own
    // transaction): whether the table exists, its rows, and writing it anew (all or
    // nothing, in the caller's transaction when one is open). Throw DbError.
    static bool hasTable(Connection& db);
    static QVector<CalendarDay> readFrom(Connection& db);
    static void writeTo(Connection& db, const QVector<CalendarDay>& days);

private:
    static Outcome write(const QString& databaseFile, const std::optional<QVector<CalendarDay>>& expected,
                         const QVector<CalendarDay>& days);
};
