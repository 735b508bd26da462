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

// Why a row with `action` will never ring, or nullopt when it will: a bell name whose file
// is not in `bellFolder` ("该行不会响：铃声“下客”不存在"). Such a row is still stored (the file
// may be copied in later), but every editor shows this beside it.
std::optional<QString> whySilent(const QString& action, const QString& bellFolder);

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

    using QObject::QObject;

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
    // How many times the rows were replaced: what is built from them (the schedule's index, a
    // revision) is built again when it changes, whoever hears `changed` first.
    quint64 replacements() const { return m_replacements; }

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
    quint64 m_replacements = 0;
    std::optional<Weekday> m_realWeekday;
    std::optional<CalendarDay> m_calendarDay;
    Weekday m_override = Weekday::Sunday;
    bool m_weekdayOverridden = false;
};
