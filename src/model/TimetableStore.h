#pragma once
// Moves whole timetables between the editor's grid and database files: the save rewrites
// table `lin` of sys.mdb, a backup writes a new file holding table `lin` and the school
// calendar (table 校历), a restore reads one (older backups have no calendar). Every row is checked before
// anything is written (checkRows: the one check of the editor, the web console and a restored backup, each
// of which saves through here), and the rewrite runs in one transaction, so a failure never leaves the school
// without its timetable. UI thread. Failures come back as a message for the operator.
#include "model/SchoolCalendar.h"
#include "model/Timetable.h"

#include <QList>
#include <QString>
#include <optional>

// One row as an editor holds it, before it is checked: the time as typed (checkRows names
// one that is no time of day), the bell name or action word, and the weekday cells, 周日
// first as in Timetable::Row (table lin stores them 周一 first: weekdays::mondayFirst).
struct EditedRow
{
    QString time;
    QString action;
    WeekFlags days;

    // A row of the timetable in force, its time as longTimeText writes it.
    static EditedRow of(const Timetable::Row& row);
    bool operator==(const EditedRow&) const = default;
};

class TimetableStore
{
public:
    static const QString kSaved;
    static const QString kBackupExists;
    static const QString kBackedUp;

    // The column of table lin that holds a row's cell for `day`: 周一 .. 周日.
    static QString dayColumn(Weekday day);

    // A message naming the first row that cannot be stored, or nullopt: its time is empty or
    // no time of day (full-width digits and colons, as a Chinese input method types them, count as ASCII),
    // or its action is empty or neither an action word nor a plain bell name
    // (rowActions::isAllowed).
    [[nodiscard]] static std::optional<QString> checkRows(const QList<EditedRow>& rows);
    // Whether an editor's time cell is a time of day checkRows takes.
    static bool isTimeOfDay(const QString& time);

    // Rewrites table `lin`; returns a failure message, or nullopt when saved.
    [[nodiscard]] static std::optional<QString> save(const QString& databaseFile,
                                                     const QList<EditedRow>& rows);
    // Writes a new backup file; returns a failure message (kBackupExists for an existing file).
    [[nodiscard]] static std::optional<QString> backup(const QString& path, const QList<EditedRow>& rows,
                                                       const QVector<CalendarDay>& calendar);
    // The rows of a backup file in the order stored, or a failure message in *error; its
    // calendar in *calendar when it has one.
    [[nodiscard]] static std::optional<QList<EditedRow>>
    restore(const QString& path, QString* error, std::optional<QVector<CalendarDay>>* calendar);

private:
    // Replaces table lin (in the caller's transaction when one is open).
    static void writeRows(class Connection& db, const QList<EditedRow>& rows);
};
