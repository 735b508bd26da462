#pragma once
// Turns the events of a published holiday calendar into school calendar entries: an event
// whose summary marks a working day (补班, 上班, 调班, or 班 alone as a mark) makes its dates
// make-up days; any other all-day event makes its dates 放假; timed events that are not
// working days (meetings, reminders) are left out. A make-up day follows the weekday the
// import is given, else the one its own text names as replaced, else 周一. A date both
// ways is a make-up day: the working day is the more specific word.
#include "model/SchoolCalendar.h"
#include "platform/IcsEvents.h"

#include <QVector>
#include <optional>

namespace holidays {

// Whether the event marks a working day.
bool isWorkingDay(const IcsEvent& event);
// The weekday a make-up day's summary or description says it replaces: "按周五", "补星期五",
// a date "10月7日" other than the day itself, or a weekday other than the day's own.
std::optional<Weekday> replacedWeekday(const IcsEvent& event, const QDate& date);
// The entries of `events`, one per date, in date order; make-up days follow `makeUpWeekday`
// when given.
QVector<CalendarDay> daysFrom(const QVector<IcsEvent>& events, std::optional<Weekday> makeUpWeekday);
// `current` with `imported` taking over the dates both have.
QVector<CalendarDay> merged(const QVector<CalendarDay>& current, const QVector<CalendarDay>& imported);

} // namespace holidays
