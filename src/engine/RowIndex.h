#pragma once
// The timetable's rows by the weekday they ring on, each weekday's in time order (rows of one
// time in the table's order), and every row in time order: the rows of a span of seconds are
// found by a search, so what a second costs follows the rows due in it, not how many rows are
// stored. Built again from the timetable after its rows were replaced (it counts
// replacements), at the next question, whoever heard of the change first. UI thread, as the
// timetable; a span handed out holds until the rows are replaced.
#include "model/Weekday.h"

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
        int row;     // its place in the timetable, 0-based
    };

    explicit RowIndex(const Timetable& timetable) : m_timetable(timetable) {}

    // The rows that ring on `day` with their time in [from, to], in time order.
    std::span<const Entry> ringing(Weekday day, const QTime& from, const QTime& to) const;
    // The rows that ring on `day` after `after`, in time order.
    std::span<const Entry> ringingAfter(Weekday day, const QTime& after) const;
    // Every row whose time is `time`, whichever days it rings on, in the table's order.
    std::span<const Entry> at(const QTime& time) const;
    // Whether any row rings on `day`.
    bool ringsAny(Weekday day) const { return !list(weekdays::index(day)).empty(); }

private:
    static constexpr int kEveryRow = weekdays::kCount;
    std::span<const Entry> between(int list, int fromMs, int toMs) const;
    std::span<const Entry> list(int which) const;

    const Timetable& m_timetable;
    mutable std::array<QVector<Entry>, weekdays::kCount + 1> m_lists; // the weekdays, then every row
    mutable quint64 m_builtFrom = 0; // the timetable's replacements when built
    mutable bool m_built = false;
};
