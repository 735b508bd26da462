#pragma once
// Which plan (作息方案) and which weekday column ring on a date: the one rule of precedence,
// 放假 > the date's own plan > the range's plan > 默认. The weekday column is the operator's
// override while it is set, else the calendar's 按周X, else the date's own weekday; with no
// override a 放假 date rings nothing. A date or range that names a plan that does not exist
// (deleted, or written by another tool) gives way to the next rule: it never silences a
// school day, and health raises it (planProblems). A row after midnight belongs to its own
// date, so it rings by that date's plan. Plain functions over the models; UI thread.
#include "model/SchoolCalendar.h"
#include "model/Timetable.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <optional>

struct PlanInForce
{
    enum class From
    {
        Date,    // the date's own plan
        Range,   // a range around the date
        Default, // no date or range names a plan that exists
    };
    std::optional<Weekday> weekday; // the column that rings; none: 放假
    QString plan;                   // the date's plan; on 放假 the one that would ring
    From from = From::Default;

    bool isHoliday() const { return !weekday; }
    bool operator==(const PlanInForce&) const = default;
};

// The rule itself. `planExists` says whether a plan of that name exists.
PlanInForce planInForce(const QDate& date, const std::optional<Weekday>& weekdayOverride,
                        const std::optional<CalendarDay>& entry, const QVector<PlanDates>& planDates,
                        const std::function<bool(const QString&)>& planExists);
// The same over the models: the timetable's override and plans, the calendar's entries.
PlanInForce planInForce(const QDate& date, const Timetable& timetable, const SchoolCalendar& calendar);

// The rows that ring on a date: those of `rows` (the plan in force, never null) that apply on
// day.weekday; none on 放假.
struct RowsInForce
{
    PlanInForce day;
    const QVector<Timetable::Row>* rows = nullptr;

    bool rings(const Timetable::Row& row) const { return day.weekday && row.appliesOn(*day.weekday); }
};
RowsInForce rowsInForceOn(const QDate& date, const Timetable& timetable, const SchoolCalendar& calendar);

// The first date after `today` whose plan differs from today's (放假 aside: a holiday does not
// change the plan), and that plan: "5月1日起夏季作息".
struct PlanChange
{
    QDate from;
    QString plan;

    QString text() const;
};
std::optional<PlanChange> nextPlanChange(const QDate& today, const Timetable& timetable,
                                         const SchoolCalendar& calendar);

// What health raises about the plans from `today` on: a school day of the next `days` days
// whose plan rings no row (a day 默认 would ring, or a make-up day), a range that overlaps
// another, a date or range not yet past that names a plan that does not exist. `silences`:
// a bell will not ring, or will ring by another plan than the calendar says.
struct PlanProblem
{
    bool silences = false;
    QString text;
};
QVector<PlanProblem> planProblems(const QDate& today, const Timetable& timetable,
                                  const SchoolCalendar& calendar, int days = 7);
