#pragma once
// Keeps the named plans (作息方案) besides 默认 in sys.mdb. 默认 stays table `lin`, as the
// previous version reads and writes it; the others are in two tables of their own, which the
// previous version never reads, so it opens a store written here with 默认 as its only
// timetable:
//   作息方案(名称 varchar)       one row per plan besides 默认 (so a plan with no row exists)
//   方案行(方案 varchar, 时间 datetime, 铃声 varchar, 周一 varchar .. 周日 varchar)
//                                the plans' rows, their cells as table lin stores them
// A store without the tables has 默认 only. Every operation checks first and writes in one
// write transaction, over the revision (TableRevision, as TimetableStore::revisionOf) of the
// plan it acts on: a plan changed meanwhile elsewhere is a Conflict and nothing is written.
// 默认 is saved through TimetableStore; it cannot be renamed or deleted, and no plan that a
// date of the calendar (table 校历方案) names can be deleted. A rename carries the calendar's
// dates along in the same transaction. Any thread, one connection per call.
#include "model/TableRevision.h"
#include "model/Timetable.h"
#include "model/TimetableStore.h"

#include <QList>
#include <QString>
#include <QVector>
#include <optional>

class Connection;

class PlanStore
{
public:
    static const QString kPlansTable; // 作息方案
    static const QString kRowsTable;  // 方案行
    static constexpr int kLongestName = 20;
    // The most rows table 方案行 is read with, as for table lin: a table beyond it (a hand-made
    // one) is left out whole, logged, so the calendar's dates ring 默认 and health names them.
    static constexpr int kMostRows = 32767;

    // The plans besides 默认 in name order, each with its rows in time order (a row whose time
    // is no time of day is left out, as from table lin); none beyond kMostRows. Throws DbError.
    static QVector<Timetable::Plan> readFrom(Connection& db);
    // The revision of `plan`'s rows as read from the file; none for a plan that does not exist.
    static std::optional<QString> revisionIn(Connection& db, const QString& plan);

    // A message when `name` cannot name a new plan: empty, too long, 默认, or taken.
    [[nodiscard]] static std::optional<QString> checkNewName(const QString& name, const QStringList& taken);

    // Rewrites the rows of `plan` while its revision is `revision` (默认: table lin, as
    // TimetableStore::saveOver).
    [[nodiscard]] static TableSave saveOver(const QString& databaseFile, const QString& plan,
                                            const QString& revision, const QList<EditedRow>& rows);
    // A new plan `to` with the rows of `from` (默认 too) as they are at `revision`.
    [[nodiscard]] static TableSave copy(const QString& databaseFile, const QString& from,
                                        const QString& revision, const QString& to);
    // Plan `from` (not 默认) named `to`, and every calendar date that named it.
    [[nodiscard]] static TableSave rename(const QString& databaseFile, const QString& from,
                                          const QString& revision, const QString& to);
    // Plan `plan` (not 默认, not named by the calendar) and its rows removed.
    [[nodiscard]] static TableSave remove(const QString& databaseFile, const QString& plan,
                                          const QString& revision);

private:
    static void writePlans(Connection& db, const QVector<Timetable::Plan>& plans);
};
