#include "Timetable.h"

bool Timetable::Row::appliesOn(Weekday day) const
{
    return days[static_cast<std::size_t>(weekdays::index(day))] == QStringLiteral("是");
}

void Timetable::replace(QVector<Row> rows)
{
    m_rows = std::move(rows);
    emit changed();
}

void Timetable::followRealWeekday(Weekday day)
{
    if (m_weekdayOverridden || m_weekday == day)
        return;
    m_weekday = day;
    emit weekdayChanged();
}

void Timetable::overrideWeekday(Weekday day)
{
    m_weekdayChecks.fill(false);
    m_weekdayChecks[static_cast<std::size_t>(weekdays::index(day))] = true;
    m_weekday = day;
    m_weekdayOverridden = true;
    emit weekdayChanged();
}

void Timetable::cancelWeekdayOverride()
{
    m_weekdayOverridden = false;
    m_weekdayChecks.fill(false);
    emit weekdayChanged();
}

void Timetable::clearWeekdayChecks()
{
    m_weekdayChecks.fill(false);
    emit weekdayChanged();
}

void Timetable::chooseWeekday(Weekday day)
{
    if (m_weekdayChecks[static_cast<std::size_t>(weekdays::index(day))])
        cancelWeekdayOverride();
    else
        overrideWeekday(day);
}
