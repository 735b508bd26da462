#pragma once
// The rows of each plan (默认 and the timetable's plans) by the weekday they ring on, each
// weekday's in time order (rows of one time in the plan's order), and every row of the plan in
// time order: the rows of a span of seconds are found by a search, so what a second costs
// follows the rows due in it, not how many rows are stored. Which plan rings on a date is not
// decided here (planInForce): the caller asks for that plan's rows. Built again from the
// timetable after its rows or its plans were replaced (it counts replacements), at the next
// question, whoever heard of the change first. UI thread, as the timetable; a span handed out
// holds until the rows or the plans are replaced.
#include "model/Weekday.h"

#include <QHash>
#include <QString>
#include <QTime>
#include <QVector>
#include <array>
#include <span>

class Timetable;

class RowIndex
{
public:
    struct Entry
    {
        int msOfDay; // the row's time of day
        int row;     // its place among its plan's rows, 0-based
    };

    explicit RowIndex(const Timetable& timetable) : m_timetable(timetable) {}

    // The rows of `plan` that ring on `day` with their time in [from, to], in time order; none
    // for a plan that does not exist.
    std::span<const Entry> ringing(const QString& plan, Weekday day, const QTime& from,
                                   const QTime& to) const;
    // The rows of `plan` that ring on `day` after `after`, in time order.
    std::span<const Entry> ringingAfter(const QString& plan, Weekday day, const QTime& after) const;
    // Every row of `plan` whose time is `time`, whichever days it rings on, in the plan's order.
    std::span<const Entry> at(const QString& plan, const QTime& time) const;
    // Whether any row of `plan` rings on `day`.
    bool ringsAny(const QString& plan, Weekday day) const;

private:
    static constexpr int kEveryRow = weekdays::kCount;
    using Lists = std::array<QVector<Entry>, weekdays::kCount + 1>; // the weekdays, then every row
    std::span<const Entry> between(const QString& plan, int list, int fromMs, int toMs) const;
    std::span<const Entry> list(const QString& plan, int which) const;
    void build() const;

    const Timetable& m_timetable;
    mutable QHash<QString, Lists> m_plans; // by plan name
    mutable quint64 m_builtFrom = 0;       // the timetable's replacements when built
    mutable bool m_built = false;
};
