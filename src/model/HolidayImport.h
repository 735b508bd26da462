#pragma once
// Turns a published holiday calendar into school calendar entries, by rules a school can
// predict (the same table is in README and the manual):
// - the summary decides, the description counts only when the summary says neither;
// - a day off (放假) where it says 不上班, 不用上班, 不上课 or 不补班 (read first);
// - else a working day (a make-up day, 按周X) where it says 补班, 上班, 调班, 工作日, 上课,
//   按周X, 班 as a mark, working day, workday, make-up or makeup;
// - else a day off where it says 放假, 假期, 假日, 寒假, 暑假, 休 (not in 休业), 公众假期, 法定节假日,
//   holiday or day off;
// - a description marked 纪念日 or Observance is an observance, neither;
// - anything else (observances, exams, meetings, sports days) is left out with the reason.
// A make-up day rings the weekday its own summary names as replaced ("按周五上课",
// "补10月8日（星期四）"), else the one the import is given, else 周一; never one taken from a
// description's list of dates. A date both ways is a make-up day.
#include "model/SchoolCalendar.h"
#include "platform/IcsEvents.h"

#include <QVector>
#include <optional>

class Timetable;

namespace holidays {

enum class DayKind
{
    Off,
    Working,
    Neither
};

// What an event's words make of its dates.
DayKind kindOf(const IcsEvent& event);
// The weekday an event's summary names as replaced on `date`, if it names one.
std::optional<Weekday> replacedWeekday(const QString& summary, const QDate& date);

// An event of the file that the import leaves out.
struct LeftOut
{
    QString name;
    QDate first; // invalid when it has no usable dates
    QDate last;
    QString reason;

    // Whether the operator can take it in as 放假: it has dates.
    bool hasDates() const { return first.isValid() && last.isValid(); }
};

// Left-out events listed one by one; the rest are counted in one more entry.
constexpr qsizetype kMostLeftOutListed = 1000;

// What an import of a file would set: one entry per date, in date order, and what it leaves out.
struct Import
{
    QVector<CalendarDay> days;
    QVector<LeftOut> leftOut;
    QString encoding;
};

// The import of `calendar`; make-up days that name no weekday follow `makeUpWeekday`, else 周一.
Import importOf(const IcsCalendar& calendar, std::optional<Weekday> makeUpWeekday);
// The days of `leftOut` as 放假 days noted with its name (the operator took it in).
QVector<CalendarDay> asHolidays(const LeftOut& leftOut);

// A date the import changes: the new entry, and the entry it replaces, if there is one.
struct Change
{
    CalendarDay day;
    std::optional<CalendarDay> replaced;
};
// The entries of `imported` that differ from `current`, in date order.
QVector<Change> changes(const QVector<CalendarDay>& current, const QVector<CalendarDay>& imported);
// `current` with `imported` taking over the dates both have.
QVector<CalendarDay> merged(const QVector<CalendarDay>& current, const QVector<CalendarDay>& imported);
// The make-up days of `days` whose weekday rings no row of `timetable`.
QVector<CalendarDay> silentMakeUpDays(const QVector<CalendarDay>& days, const Timetable& timetable);

// The dates from one year before `today` to two years after: the window recurrences are
// expanded over.
QDate firstRecurrenceDate(const QDate& today);
QDate lastRecurrenceDate(const QDate& today);

// The text of a file's import for a person: one line per change ("2026-10-01 周四 放假 国庆节",
// "（替换 按周三 运动会）" when it replaces an entry), then what is left out and why, then the
// make-up days that ring no row. The command line prints it; the window shows the same.
QStringList previewLines(const QVector<Change>& changes, const QVector<LeftOut>& leftOut,
                         const QVector<CalendarDay>& silent);
// "周四" for a date.
QString weekdayText(const QDate& date);

} // namespace holidays
