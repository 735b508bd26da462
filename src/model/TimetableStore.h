#pragma once
// Moves whole timetables between the editor's grid and database files: the save rewrites
// table `lin` of sys.mdb (keeping the table it replaced: ReplacedTableBackup), a backup writes
// a new file holding table `lin` and the school calendar (table 校历), a restore reads one
// (older backups have no calendar). Every row is checked before anything is written
// (checkRows: the one check of the editor, the web console and a restored backup, each of
// which saves through here), and the rewrite runs in one transaction, so a failure never leaves
// the school without its timetable. A save over a revision (TableRevision) reads table lin in
// that transaction and writes nothing when its revision is another. UI thread. Failures come
// back as a message for the operator.
#include "model/SchoolCalendar.h"
#include "model/TableRevision.h"
#include "model/Timetable.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// Where a save keeps the table it replaces, and what became of that copy. The copy is a
// backup file like the operator's (table lin only: restoring it keeps the calendar in force)
// named by the save's time, "保存前 2026-09-01 08-30-00.ls"; the newest
// TimetableStore::kKeptBackups of them stay, the operator's own backups beside them are never
// removed.
struct ReplacedTableBackup
{
    QString folder; // made when missing
    QDateTime when;
    // After the save: why no copy could be written; the save goes ahead either way.
    std::optional<QString> failure;
};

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
    static constexpr int kKeptBackups = 30; // the tables replaced by saves that stay

    // "备份成功", naming where the backup is.
    static QString backedUpTo(const QString& path);
    // `path` with the backup extension .ls added when it has none (any case).
    static QString withBackupExtension(const QString& path);

    // The column of table lin that holds a row's cell for `day`: 周一 .. 周日.
    static QString dayColumn(Weekday day);

    // A message naming the first row that cannot be stored, or nullopt: its time is empty or
    // no time of day (full-width digits and colons, as a Chinese input method types them, count as ASCII),
    // or its action is empty, holds a control character (as a station's name may not), or is
    // neither an action word nor a plain bell name (rowActions::isAllowed).
    [[nodiscard]] static std::optional<QString> checkRows(const QList<EditedRow>& rows);
    // Whether an editor's time cell is a time of day checkRows takes.
    static bool isTimeOfDay(const QString& time);

    // Rewrites table `lin`; returns a failure message, or nullopt when saved. With `keep`, the
    // table replaced is kept there first; that copy stays only when the save succeeds.
    [[nodiscard]] static std::optional<QString>
    save(const QString& databaseFile, const QList<EditedRow>& rows, ReplacedTableBackup* keep = nullptr);
    // The rows of table lin that ring, in time order: a row whose time is no time of day is
    // left out. None without the table. Throws DbError. StoreLoader must put the same rows in
    // force: the revision handed out for the timetable in force is compared with theirs.
    static QVector<Timetable::Row> readRows(class Connection& db);
    // The revision of the timetable's rows: their times, actions and weekday cells, in order.
    static QString revisionOf(const QVector<Timetable::Row>& rows);
    // Rewrites table `lin` only while its revision is `revision`, keeping the table replaced
    // as save() does.
    [[nodiscard]] static TableSave saveOver(const QString& databaseFile, const QString& revision,
                                            const QList<EditedRow>& rows,
                                            ReplacedTableBackup* keep = nullptr);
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
    // Copies table lin of `databaseFile` as it is into a file of keep.folder that no listing of
    // backups shows yet; its path, or empty when there is no table or the copy failed
    // (keep.failure says why).
    static QString copyReplaced(const QString& databaseFile, ReplacedTableBackup& keep);
    // Puts the copy at its dated name and removes the oldest beyond kKeptBackups.
    static void keepReplaced(const QString& copy, ReplacedTableBackup& keep);
};
