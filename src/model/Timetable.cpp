#include "Timetable.h"

bool Timetable::Row::appliesOn(int day) const
{
    return day >= 0 && day < 7 && days[static_cast<std::size_t>(day)] == QStringLiteral("是");
}

void Timetable::replace(QVector<Row> rows)
{
    m_rows = std::move(rows);
    emit changed();
}

void Timetable::followRealWeekday(int day)
{
    if (!m_weekdayOverridden)
        m_weekday = day;
}

void Timetable::overrideWeekday(int day)
{
    m_weekdayChecks.fill(false);
    m_weekdayChecks[static_cast<std::size_t>(day - 1)] = true;
    m_weekday = day;
    m_weekdayOverridden = true;
}

void Timetable::cancelWeekdayOverride()
{
    m_weekdayOverridden = false;
    m_weekdayChecks.fill(false);
}
