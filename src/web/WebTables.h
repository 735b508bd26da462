#pragma once
// The JSON of the three tables the web console edits (timetable, school calendar, radio
// stations), both ways, and the revisions of the tables in force (TableRevision: of the data
// itself, as a save computes it from the store in its transaction, so a table changed in the
// store by anyone is a conflict for a save begun before). Decoding names the first entry that
// cannot be stored. Any thread.
#include "model/SchoolCalendar.h"
#include "model/Stations.h"

#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <optional>

class Timetable;
struct EditedRow;

namespace webtables {

QString revisionOf(const Timetable& timetable);
QString revisionOf(const SchoolCalendar& calendar);
QString revisionOf(const Stations& stations);

// Rows as {time "HH:mm:ss", action, days [7 booleans, 周日 first]}, in the order of table
// lin: a row whose time the load could not read stands where it is, its time cell as stored.
QJsonArray encode(const Timetable& timetable);
// Entries as {date "yyyy-MM-dd", arrangement, note}.
QJsonArray encode(const SchoolCalendar& calendar);
// Stations as {name, url}.
QJsonArray encode(const Stations& stations);

// The rows to store, or none with the reason in *refusal.
std::optional<QList<EditedRow>> timetableRows(const QJsonArray& table, QString* refusal);
std::optional<QVector<CalendarDay>> calendarDays(const QJsonArray& table, QString* refusal);
std::optional<QVector<Stations::Station>> stationList(const QJsonArray& table, QString* refusal);

} // namespace webtables
