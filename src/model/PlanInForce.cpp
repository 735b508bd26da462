/*
 * Works out which plan and which weekday column ring on a date, and looks ahead for plan changes
 * and for plans that would leave a day without bells. planNamedOn() picks the plan, planInForce()
 * adds the weekday and rowsInForceOn() fetches the rows; the look-ahead functions call these
 * instead of repeating the rule, so a change to it reaches them too. Nothing is kept between
 * calls: each answer is computed from the timetable and calendar passed in.
 */
#include "PlanInForce.h"

#include <algorithm>

namespace {

std::function<bool(const QString&)> plansOf(const Timetable& timetable)
{
    // Captures the timetable by reference, so the function must not outlive it.
    return [&timetable](const QString& plan) { return timetable.hasPlan(plan); };
}

// The plan the date's entries name, 放假 aside: its own, else a range's (of overlapping ones,
// the one that starts last: the narrower, as a person reads nested ranges), else 默认.
std::pair<QString, PlanInForce::From> planNamedOn(const QDate& date, const QVector<PlanDates>& planDates,
                                                  const std::function<bool(const QString&)>& planExists)
{
    const PlanDates* range = nullptr;
    for (const PlanDates& dates : planDates) {
        // A missing plan is passed over before precedence is considered, so it cannot hide a range
        // that would apply.
        if (!dates.covers(date) || !planExists(dates.plan))
            continue;
        // Returns at once: a single date beats any range, whatever their order in the list.
        if (dates.isSingleDate())
            return {dates.plan, PlanInForce::From::Date};
        // With ranges 1 March to 31 July and 1 May to 10 May, 3 May takes the second. Of ranges
        // starting on the same day the first in the list stays.
        if (!range || dates.first > range->first)
            range = &dates;
    }
    if (range)
        return {range->plan, PlanInForce::From::Range};
    return {Timetable::defaultPlan(), PlanInForce::From::Default};
}

bool ringsAny(const QVector<Timetable::Row>& rows, Weekday day)
{
    return std::any_of(rows.cbegin(), rows.cend(),
                       [day](const Timetable::Row& row) { return row.appliesOn(day); });
}

} // namespace

PlanInForce planInForce(const QDate& date, const std::optional<Weekday>& weekdayOverride,
                        const std::optional<CalendarDay>& entry, const QVector<PlanDates>& planDates,
                        const std::function<bool(const QString&)>& planExists)
{
    PlanInForce day;
    // The override comes first, so it makes even a 放假 date ring. An entry without a weekday leaves
    // day.weekday empty, which isHoliday() reads as 放假.
    if (weekdayOverride)
        day.weekday = weekdayOverride;
    else if (entry)
        day.weekday = entry->arrangement.ringsAs;
    else
        day.weekday = weekdays::of(date);
    // Worked out whatever the weekday is, so a holiday still carries a plan name.
    std::tie(day.plan, day.from) = planNamedOn(date, planDates, planExists);
    return day;
}

PlanInForce planInForce(const QDate& date, const Timetable& timetable, const SchoolCalendar& calendar)
{
    // The override carries no date, so it applies to whichever date is asked about, future ones
    // included.
    const std::optional<Weekday> weekdayOverride =
        timetable.isWeekdayOverridden() ? timetable.weekday() : std::nullopt;
    return planInForce(date, weekdayOverride, calendar.on(date), calendar.planDates(), plansOf(timetable));
}

RowsInForce rowsInForceOn(const QDate& date, const Timetable& timetable, const SchoolCalendar& calendar)
{
    RowsInForce rows{planInForce(date, timetable, calendar), nullptr};
    // The plan name has to be known first. The pointer is borrowed, not owned by the result.
    rows.rows = timetable.rowsOf(rows.day.plan);
    return rows;
}

QString PlanChange::text() const
{
    return QStringLiteral("%1月%2日起%3").arg(from.month()).arg(from.day()).arg(plan);
}

std::optional<PlanChange> nextPlanChange(const QDate& today, const Timetable& timetable,
                                         const SchoolCalendar& calendar)
{
    // The plan changes only where a date or range begins or has just ended.
    QVector<QDate> edges;
    // A range from 1 May to 30 September gives the edges 1 May and 1 October, the first day after
    // it.
    for (const PlanDates& dates : calendar.planDates())
        edges << dates.first << dates.last.addDays(1);
    // Sorted, so the first edge that passes the test below is the earliest change.
    std::sort(edges.begin(), edges.end());
    const auto exists = plansOf(timetable);
    const QString now = planNamedOn(today, calendar.planDates(), exists).first;
    for (const QDate& edge : edges) {
        if (edge <= today)
            continue;
        // An edge need not change the plan: two adjoining ranges may name the same one.
        if (const QString plan = planNamedOn(edge, calendar.planDates(), exists).first; plan != now)
            return PlanChange{edge, plan};
    }
    return std::nullopt;
}

QVector<PlanProblem> planProblems(const QDate& today, const Timetable& timetable,
                                  const SchoolCalendar& calendar, int days)
{
    QVector<PlanProblem> problems;
    const QVector<PlanDates>& planDates = calendar.planDates();
    for (const PlanDates& dates : planDates)
        if (dates.last >= today && !timetable.hasPlan(dates.plan))
            problems << PlanProblem{true, QStringLiteral("校历 %1 使用的作息方案“%2”不存在，按其他方案打铃")
                                              .arg(dates.datesText(), dates.plan)};
    for (int i = 0; i < planDates.size(); ++i) {
        const PlanDates& a = planDates.at(i);
        if (a.isSingleDate() || a.last < today)
            continue;
        // Starting at i + 1 reports each pair once.
        for (int k = i + 1; k < planDates.size(); ++k) {
            const PlanDates& b = planDates.at(k);
            // Both ends are inclusive: 1 to 10 May and 10 to 20 May overlap on the 10th.
            if (!b.isSingleDate() && a.first <= b.last && b.first <= a.last)
                problems << PlanProblem{false, QStringLiteral("校历中 %1 %2 与 %3 %4 重叠")
                                                   .arg(a.datesText(), a.plan, b.datesText(), b.plan)};
        }
    }
    // Today counts as the first day, so 7 days end at today + 6.
    for (int i = 0; i < days; ++i) {
        const QDate date = today.addDays(i);
        const RowsInForce rows = rowsInForceOn(date, timetable, calendar);
        // Besides skipping what needs no check, this makes sure the weekday dereferenced below is
        // set.
        if (rows.day.isHoliday() || rows.day.from == PlanInForce::From::Default)
            continue;
        // A day on which 默认 rings nothing either, such as an ordinary Saturday, is not reported,
        // unless the calendar has an entry for it.
        const bool schoolDay = ringsAny(timetable.rows(), *rows.day.weekday) || calendar.on(date).has_value();
        if (schoolDay && !ringsAny(*rows.rows, *rows.day.weekday))
            problems << PlanProblem{
                true,
                QStringLiteral("%1（周%2）按作息方案“%3”打铃，但该方案这一天没有打铃的行")
                    .arg(CalendarDay::dateText(date), weekdays::character(*rows.day.weekday), rows.day.plan)};
    }
    return problems;
}
