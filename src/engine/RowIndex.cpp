#include "RowIndex.h"

#include "model/Timetable.h"

#include <algorithm>

std::span<const RowIndex::Entry> RowIndex::list(int which) const
{
    if (!m_built || m_builtFrom != m_timetable.replacements()) {
        for (QVector<Entry>& l : m_lists)
            l.clear();
        for (int i = 0; i < m_timetable.size(); ++i) {
            const Timetable::Row& row = m_timetable.at(i);
            const Entry entry{row.time.msecsSinceStartOfDay(), i};
            for (int d = 0; d < weekdays::kCount; ++d)
                if (row.appliesOn(static_cast<Weekday>(d)))
                    m_lists[d] << entry;
            m_lists[kEveryRow] << entry;
        }
        // The table is kept in time order already; a table that is not still gets its rows found.
        for (QVector<Entry>& l : m_lists)
            std::stable_sort(l.begin(), l.end(),
                             [](const Entry& a, const Entry& b) { return a.msOfDay < b.msOfDay; });
        m_builtFrom = m_timetable.replacements();
        m_built = true;
    }
    const QVector<Entry>& l = m_lists[static_cast<std::size_t>(which)];
    return {l.constData(), static_cast<std::size_t>(l.size())};
}

std::span<const RowIndex::Entry> RowIndex::between(int which, int fromMs, int toMs) const
{
    const std::span<const Entry> all = list(which);
    const auto first = std::lower_bound(all.begin(), all.end(), fromMs,
                                        [](const Entry& e, int ms) { return e.msOfDay < ms; });
    const auto last =
        std::upper_bound(first, all.end(), toMs, [](int ms, const Entry& e) { return ms < e.msOfDay; });
    return {first, last};
}

std::span<const RowIndex::Entry> RowIndex::ringing(Weekday day, const QTime& from, const QTime& to) const
{
    return between(weekdays::index(day), from.msecsSinceStartOfDay(), to.msecsSinceStartOfDay());
}

std::span<const RowIndex::Entry> RowIndex::ringingAfter(Weekday day, const QTime& after) const
{
    return between(weekdays::index(day), after.msecsSinceStartOfDay() + 1, 24 * 3600 * 1000);
}

std::span<const RowIndex::Entry> RowIndex::at(const QTime& time) const
{
    return between(kEveryRow, time.msecsSinceStartOfDay(), time.msecsSinceStartOfDay());
}
