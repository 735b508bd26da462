/*
 * Turns the three tables into JSON arrays and revisions, and turns JSON arrays from outside back
 * into values a store can take. The revision functions and encoders read the model objects through
 * their accessors and leave the hashing to the matching store class. Each decoder walks its array
 * in order and gives up at the first entry it rejects, returning no list and a message in
 * *refusal. No state is kept between calls.
 */
#include "WebTables.h"

#include "model/CalendarStore.h"
#include "model/StationsStore.h"
#include "model/Timetable.h"
#include "model/TimetableStore.h"

#include <QJsonObject>

namespace webtables {

QString revisionOf(const Timetable& timetable)
{
    return TimetableStore::revisionOf(timetable.rows());
}

QString revisionOf(const SchoolCalendar& calendar)
{
    return CalendarStore::revisionOf(calendar.days());
}

QString revisionOf(const Stations& stations)
{
    // The store hashes a vector, so the stations are gathered one by one in their own order first.
    QVector<Stations::Station> list;
    for (int i = 0; i < stations.size(); ++i)
        list << stations.at(i);
    return StationsStore::revisionOf(list);
}

QJsonArray encode(const Timetable& timetable)
{
    QJsonArray rows;
    // Both kinds of row go through this one lambda and so get the same JSON shape. A day cell
    // leaves as a boolean, its stored text is not sent.
    const auto add = [&rows](const QString& time, const QString& action, const WeekFlags& cells) {
        QJsonArray days;
        for (const QString& cell : cells)
            days.append(dayCells::rings(cell));
        rows.append(QJsonObject{{QStringLiteral("time"), time},
                                {QStringLiteral("action"), action},
                                {QStringLiteral("days"), days}});
    };
    // Both callbacks append to the same array, so the JSON order is the order of the calls. An
    // unread row's time is already text and goes out unformatted.
    timetable.forEachStored(
        [&add](const Timetable::Row& row) {
            add(row.time.toString(QStringLiteral("HH:mm:ss")), row.action, row.days);
        },
        [&add](const Timetable::UnreadRow& row) { add(row.time, row.action, row.days); });
    return rows;
}

QJsonArray encode(const SchoolCalendar& calendar)
{
    QJsonArray days;
    for (const CalendarDay& day : calendar.days())
        days.append(QJsonObject{{QStringLiteral("date"), CalendarDay::dateText(day.date)},
                                {QStringLiteral("arrangement"), day.arrangement.text()},
                                {QStringLiteral("note"), day.note}});
    return days;
}

QJsonArray encode(const Stations& stations)
{
    QJsonArray list;
    for (int i = 0; i < stations.size(); ++i)
        list.append(QJsonObject{{QStringLiteral("name"), stations.at(i).name},
                                {QStringLiteral("url"), stations.at(i).url}});
    return list;
}

std::optional<QList<EditedRow>> timetableRows(const QJsonArray& table, QString* refusal)
{
    // The size of this list also numbers the messages: after two accepted rows a bad third one is
    // reported as 2 + 1 = 3. An empty array gives an empty list, which is not a refusal.
    QList<EditedRow> rows;
    for (const QJsonValue& value : table) {
        const QJsonObject row = value.toObject();
        const QJsonArray days = row.value(QStringLiteral("days")).toArray();
        // toObject() and toArray() give empty values for a wrong type, so the lookups can run
        // before the type is tested here. The time is checked to be a string, not to be a readable
        // time.
        if (!value.isObject() || !row.value(QStringLiteral("time")).isString() ||
            !row.value(QStringLiteral("action")).isString() || days.size() != weekdays::kCount) {
            *refusal = QStringLiteral("第 %1 行不完整：需要时间、铃声和七天的选择。").arg(rows.size() + 1);
            return std::nullopt;
        }
        EditedRow cells{
            row.value(QStringLiteral("time")).toString(), row.value(QStringLiteral("action")).toString(), {}};
        for (int d = 0; d < weekdays::kCount; ++d) {
            // A number or a string is refused, because toBool() would quietly turn it into false.
            if (!days.at(d).isBool()) {
                *refusal = QStringLiteral("第 %1 行的星期选择无效。").arg(rows.size() + 1);
                return std::nullopt;
            }
            cells.days[static_cast<std::size_t>(d)] = dayCells::of(days.at(d).toBool());
        }
        rows << cells;
    }
    return rows;
}

std::optional<QVector<CalendarDay>> calendarDays(const QJsonArray& table, QString* refusal)
{
    QVector<CalendarDay> days;
    for (const QJsonValue& value : table) {
        const QJsonObject entry = value.toObject();
        const QDate date = CalendarDay::parseDate(entry.value(QStringLiteral("date")).toString());
        // A date or arrangement that is absent or no string arrives here as empty text, so the two
        // parsers decide on it.
        const std::optional<Arrangement> arrangement =
            Arrangement::parse(entry.value(QStringLiteral("arrangement")).toString());
        // The note may be left out and is then stored as empty text; a JSON null is not the same
        // as absent and is refused.
        const QJsonValue note = entry.value(QStringLiteral("note"));
        if (!date.isValid())
            *refusal = QStringLiteral("第 %1 项的日期无效：请选择一个日期。").arg(days.size() + 1);
        else if (!arrangement)
            *refusal =
                QStringLiteral("第 %1 项的安排无效：应为“放假”或“按周一”到“按周日”。").arg(days.size() + 1);
        else if (!(note.isString() || note.isUndefined()))
            *refusal = QStringLiteral("第 %1 项的说明无效。").arg(days.size() + 1);
        else {
            // Only a good entry reaches `continue`; each branch above sets its message and falls
            // through to the return below.
            days << CalendarDay{date, *arrangement, note.toString()};
            continue;
        }
        return std::nullopt;
    }
    return days;
}

std::optional<QVector<Stations::Station>> stationList(const QJsonArray& table, QString* refusal)
{
    QVector<Stations::Station> stations;
    for (const QJsonValue& value : table) {
        const QJsonObject station = value.toObject();
        // Only the presence and type of both fields are checked; an empty string passes.
        if (!station.value(QStringLiteral("name")).isString() ||
            !station.value(QStringLiteral("url")).isString()) {
            *refusal = QStringLiteral("第 %1 项不完整：需要名称和地址。").arg(stations.size() + 1);
            return std::nullopt;
        }
        stations << Stations::Station{station.value(QStringLiteral("name")).toString(),
                                      station.value(QStringLiteral("url")).toString()};
    }
    return stations;
}

} // namespace webtables
