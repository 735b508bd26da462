#pragma once
// The school calendar (table 校历): dates on which the weekly timetable does not apply as
// is. A 放假 day rings no row; a make-up day (按周一 .. 按周日) rings the rows of the weekday
// it follows. One entry per date, in date order. Also the dates that name a plan. UI thread;
// `changed` after a replacement that changed something.
#include "model/Weekday.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QVector>
#include <optional>

// What a calendar date does: no row rings (放假), or the rows of `ringsAs` ring (按周X).
struct Arrangement
{
    std::optional<Weekday> ringsAs; // none: 放假

    bool isHoliday() const { return !ringsAs; }
    // "放假", "按周一" ... "按周日".
    QString text() const;
    // The arrangement a stored text names; none for any other text.
    static std::optional<Arrangement> parse(const QString& text);
    bool operator==(const Arrangement&) const = default;
};

struct CalendarDay
{
    QDate date;
    Arrangement arrangement;
    QString note; // 说明: "国庆节", "春节调休上班"

    // "YYYY-MM-DD", the stored form of a date.
    static QString dateText(const QDate& date);
    // A date stored as exactly "YYYY-MM-DD"; an invalid QDate for any other text.
    static QDate parseDate(const QString& text);
    bool operator==(const CalendarDay&) const = default;
};

// Dates that name the plan (作息方案) whose rows ring on them: a range (2027-05-01..2027-09-30
// 夏季作息) or a single date (first == last: 2027-06-07 期末考试, the date's own plan, which
// wins over a range around it). Kept in table 校历方案, beside 校历, which keeps its layout.
struct PlanDates
{
    QDate first;
    QDate last;
    QString plan;
    QString note;

    bool isSingleDate() const { return first == last; }
    bool covers(const QDate& date) const { return first <= date && date <= last; }
    // "2027-06-07" or "2027-05-01..2027-09-30".
    QString datesText() const;
    bool operator==(const PlanDates&) const = default;
};

class SchoolCalendar : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    const QVector<CalendarDay>& days() const { return m_days; }
    // The entry for `date`, if the calendar has one.
    std::optional<CalendarDay> on(const QDate& date) const;
    // Up to `count` entries on or after `from`, in date order.
    QVector<CalendarDay> upcoming(const QDate& from, int count) const;

    // Takes `days` (one per date) in date order.
    void replace(QVector<CalendarDay> days);

    // The dates that name a plan, by their first date.
    const QVector<PlanDates>& planDates() const { return m_planDates; }
    void replacePlanDates(QVector<PlanDates> planDates);

signals:
    void changed();

private:
    QVector<CalendarDay> m_days;
    QVector<PlanDates> m_planDates;
};
