#pragma once
// Moves whole timetables between the editor's grid and database files: the save rewrites
// table `lin` of sys.mdb, a backup writes a new file holding table `lin` and the school
// calendar (table 校历), a restore reads one (older backups have no calendar). Every row is checked before
// anything is written (checkRows: the one check of the editor, the web console and a restored backup, each
// of which saves through here), and the rewrite runs in one transaction, so a failure never leaves the school
// without its timetable. UI thread. Failures come back as a message for the operator.
#include "model/SchoolCalendar.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One grid row: 时间, 铃声, 周一 .. 周日.
using EditorRow = QStringList;

class TimetableStore
{
public:
    static const QString kCreateLin;
    static const QString kSaved;
    static const QString kBackupExists;
    static const QString kBackedUp;

    // A message naming the first row that cannot be stored, or nullopt: its time is empty or
    // no time of day (full-width digits and colons, as a Chinese input method types them, count as ASCII),
    // or its action is empty or neither an action word nor a plain bell name
    // (rowActions::isAllowed).
    [[nodiscard]] static std::optional<QString> checkRows(const QList<EditorRow>& rows);

    // Rewrites table `lin`; returns a failure message, or nullopt when saved.
    [[nodiscard]] static std::optional<QString> save(const QString& connectionText,
                                                     const QList<EditorRow>& rows);
    // Writes a new backup file; returns a failure message (kBackupExists for an existing file).
    [[nodiscard]] static std::optional<QString> backup(const QString& path, const QList<EditorRow>& rows,
                                                       const QVector<CalendarDay>& calendar);
    // The rows of a backup file in the order stored, or a failure message in *error; its
    // calendar in *calendar when it has one.
    [[nodiscard]] static std::optional<QList<EditorRow>>
    restore(const QString& path, QString* error, std::optional<QVector<CalendarDay>>* calendar);

private:
    static void writeRows(class Connection& db, const QList<EditorRow>& rows);
};
