/*
 * Keeps, for each plan, time-sorted lists of row entries, and answers a question about a span of
 * time with a slice of one list. The public methods turn a weekday and times into a list number
 * and milliseconds, between() cuts the slice by binary search, and list() first rebuilds all plans
 * if the timetable's replacement count has moved. The spans point into m_plans, so a rebuild ends
 * them.
 */
#include "RowIndex.h"

#include "model/Timetable.h"

#include <algorithm>

void RowIndex::build() const
{
    m_plans.clear();
    for (const QString& plan : m_timetable.planNames()) {
        const QVector<Timetable::Row>& rows = *m_timetable.rowsOf(plan);
        Lists& lists = m_plans[plan];
        for (int i = 0; i < rows.size(); ++i) {
            const Timetable::Row& row = rows.at(i);
            const Entry entry{row.time.msecsSinceStartOfDay(), i};
            // A row that applies on five weekdays is entered six times: five here, once in the
            // list of every row.
            for (int d = 0; d < weekdays::kCount; ++d)
                if (row.appliesOn(static_cast<Weekday>(d)))
                    lists[d] << entry;
            lists[kEveryRow] << entry;
        }
        // A plan is kept in time order already; one that is not still gets its rows found.
        for (QVector<Entry>& l : lists)
            std::stable_sort(l.begin(), l.end(),
                             [](const Entry& a, const Entry& b) { return a.msOfDay < b.msOfDay; });
    }
    m_builtFrom = m_timetable.replacements();
    m_built = true;
}

std::span<const RowIndex::Entry> RowIndex::list(const QString& plan, int which) const
{
    if (!m_built || m_builtFrom != m_timetable.replacements())
        build();
    const auto lists = m_plans.constFind(plan);
    if (lists == m_plans.cend())
        return {};
    const QVector<Entry>& l = (*lists)[static_cast<std::size_t>(which)];
    return {l.constData(), static_cast<std::size_t>(l.size())};
}

std::span<const RowIndex::Entry> RowIndex::between(const QString& plan, int which, int fromMs, int toMs) const
{
    const std::span<const Entry> all = list(plan, which);
    const auto first = std::lower_bound(all.begin(), all.end(), fromMs,
                                        [](const Entry& e, int ms) { return e.msOfDay < ms; });
    // Both ends count: with rows at 08:00, 08:00 and 08:05, asking from 08:00 to 08:00 gives the
    // first two. Searching from `first` on makes a reversed span come out empty.
    const auto last =
        std::upper_bound(first, all.end(), toMs, [](int ms, const Entry& e) { return ms < e.msOfDay; });
    return {first, last};
}

std::span<const RowIndex::Entry> RowIndex::ringing(const QString& plan, Weekday day, const QTime& from,
                                                   const QTime& to) const
{
    return between(plan, weekdays::index(day), from.msecsSinceStartOfDay(), to.msecsSinceStartOfDay());
}

std::span<const RowIndex::Entry> RowIndex::ringingAfter(const QString& plan, Weekday day,
                                                        const QTime& after) const
{
    // One millisecond more leaves out rows at `after` itself; the upper end, 86400000, lies past
    // the day's last millisecond.
    return between(plan, weekdays::index(day), after.msecsSinceStartOfDay() + 1, 24 * 3600 * 1000);
}

std::span<const RowIndex::Entry> RowIndex::at(const QString& plan, const QTime& time) const
{
    return between(plan, kEveryRow, time.msecsSinceStartOfDay(), time.msecsSinceStartOfDay());
}

bool RowIndex::ringsAny(const QString& plan, Weekday day) const
{
    return !list(plan, weekdays::index(day)).empty();
}
