#pragma once
// The timetable as loaded from table lin, in time order: each row's time of day, its bell
// name or action word (放音乐, 播电台, 天气预报: rowActions below) and its seven weekday
// cells. A cell dayCells::yes() (是) means the row rings that day; any other text means it
// does not and is kept as stored, so the editor writes it back unchanged. Also the day the
// rows ring by: the weekday the operator chose (menus, commands 31-37) until it is
// cancelled, else the school calendar's arrangement for today (放假: none; 按周X: that
// weekday), else the real weekday. UI thread; `changed` after every replacement of the
// rows, `weekdayChanged` when the day changes.
#include "model/SchoolCalendar.h"
#include "model/Weekday.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVector>
#include <array>
#include <functional>
#include <optional>

class Playlist;
class Settings;
class Stations;

// What a row may hold in place of a bell name. The schedule, the audition, the editor's list
// and the timetable's store all take the words from here.
namespace rowActions {

QString music();     // 放音乐: the music list, for 音乐时长
QString radio();     // 播电台: the station of the setting 电台, for 音乐时长
QString weather();   // 天气预报: the forecast read aloud
QStringList words(); // the three, in the editor's order

// Whether a row may hold `action`: one of the words, or a bell name that stays inside the
// bell folder (bells::isPlainName). Anything else would be played as a path of its own.
bool isAllowed(const QString& action);

// What the action words play from.
struct Sources
{
    const Playlist& playlist; // 放音乐
    const Stations& stations; // 播电台
    const Settings& settings; // 天气预报: its city
};
// What an action row needs and does not have, so it cannot act.
enum class Unmet
{
    EmptyMusicList,
    NoStation,
    NoWeatherCity,
};
// What keeps a row with `action` from acting now; none for a bell name or an action that
// can act. Health names it before the row is due, the editors beside the row, and the
// row's record says it when the row came due.
std::optional<Unmet> unmet(const QString& action, const Sources& sources);
// For people: 音乐列表是空的, 没有电台, 没有设置天气预报城市.
QString text(Unmet unmet);
// As a record stores why the row did not sound: music list empty, no station, no weather city.
QString recordWord(Unmet unmet);

// Why a row with `action` will never ring, or nullopt when it will: a bell name whose file
// is not in `bellFolder` ("该行不会响：铃声“下客”不存在"), or an action with nothing to act on
// ("该行不会响：音乐列表是空的"). Such a row is still stored (the file may be copied in, the
// music added later), but every editor shows this beside it.
std::optional<QString> whySilent(const QString& action, const QString& bellFolder, const Sources& sources);

} // namespace rowActions

// The text of a weekday cell as table lin stores it and every editor writes it.
namespace dayCells {

QString yes(); // 是: the row rings that day
QString no();  // 否: it does not
QString of(bool rings);
// Whether a cell means the row rings that day: only yes() does.
bool rings(const QString& cell);

} // namespace dayCells

// The weekday cells of one row; index 0 = Sunday (周日) ... 6 = Saturday (周六).
using WeekFlags = std::array<QString, 7>;

class Timetable : public QObject
{
    Q_OBJECT
public:
    struct Row
    {
        QTime time{0, 0, 0};
        QString action;
        WeekFlags days;

        // Whether the row rings on `day`.
        bool appliesOn(Weekday day) const;
        bool operator==(const Row&) const = default;
    };
    // A row of table lin whose time cell is no time of day (NULL, a number, a text such as
    // "25:61:00"): the load leaves it out, so it never rings, and keeps it here to be named
    // (the log, health) and shown where it stands (the editors), to be mended or deleted.
    struct UnreadRow
    {
        int number = 0;     // its place among the table's rows in the order read, 1 = first
        QString time;       // the time cell as text; empty for NULL
        QString storedTime; // the time cell as a person reads it: NULL, 12345, "zz:garbage"
        QString action;
        WeekFlags days;
    };

    // A named weekly plan besides 默认: its rows in time order, as rows() holds 默认's.
    struct Plan
    {
        QString name;
        QVector<Row> rows;
        bool operator==(const Plan&) const = default;
    };

    using QObject::QObject;

    // 默认: the plan of table lin, in force wherever the calendar names no other.
    static QString defaultPlan();

    int size() const { return static_cast<int>(m_rows.size()); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    const Row& at(int i) const { return m_rows.at(i); }
    const QVector<Row>& rows() const { return m_rows; }

    // The rows the load could not read, in the table's order.
    const QVector<UnreadRow>& unreadRows() const { return m_unread; }
    // Every row of table lin in the table's order: `inForce` for each row of rows(), `unread`
    // for each of unreadRows() where it stands.
    void forEachStored(const std::function<void(const Row&)>& inForce,
                       const std::function<void(const UnreadRow&)>& unread) const;

    void replace(QVector<Row> rows, QVector<UnreadRow> unread = {});
    // How many times the rows or the plans were replaced: what is built from them (the
    // schedule's index, a revision) is built again when it changes, whoever hears `changed` first.
    quint64 replacements() const { return m_replacements; }

    // The plans besides 默认, in name order.
    const QVector<Plan>& plans() const { return m_plans; }
    void replacePlans(QVector<Plan> plans);
    // The rows of `plan` (默认: rows()); none for a plan that does not exist.
    const QVector<Row>* rowsOf(const QString& plan) const;
    bool hasPlan(const QString& plan) const { return rowsOf(plan) != nullptr; }
    // 默认 first, then plans() in name order.
    QStringList planNames() const;

    // The day the rows ring by; none before the first second and on a 放假 day.
    std::optional<Weekday> weekday() const;
    // The day the rows ring by on `date`, whose calendar entry is `entry`: the operator's
    // choice while set, else the entry's arrangement, else the date's weekday; none on 放假.
    std::optional<Weekday> weekdayOn(const QDate& date, const std::optional<CalendarDay>& entry) const;
    // The calendar's entry that decides today; none without one or while overridden.
    std::optional<CalendarDay> calendarDay() const;
    bool isWeekdayOverridden() const { return m_weekdayOverridden; }

    // Today's real weekday and the calendar's entry for today, if any.
    void followDay(Weekday realWeekday, const std::optional<CalendarDay>& calendarDay);
    // The operator's choice, in force until cancelled (choosing a day again keeps it).
    void overrideWeekday(Weekday day);
    // Back to the calendar's arrangement or the real weekday.
    void cancelWeekdayOverride();

signals:
    void changed();
    void weekdayChanged();

private:
    QVector<Row> m_rows;
    QVector<UnreadRow> m_unread;
    QVector<Plan> m_plans;
    quint64 m_replacements = 0;
    std::optional<Weekday> m_realWeekday;
    std::optional<CalendarDay> m_calendarDay;
    Weekday m_override = Weekday::Sunday;
    bool m_weekdayOverridden = false;
};
