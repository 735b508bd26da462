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
    if (m_weekdayOverridden || m_weekday == day)
        return;
    m_weekday = day;
    emit weekdayChanged();
}

void Timetable::overrideWeekday(int day)
{
    if (day < 1 || day > 7)
        return;
    m_weekdayChecks.fill(false);
    m_weekdayChecks[static_cast<std::size_t>(day - 1)] = true;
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

void Timetable::chooseWeekday(int day)
{
    if (day < 1 || day > 7)
        return;
    if (m_weekdayChecks[static_cast<std::size_t>(day - 1)])
        cancelWeekdayOverride();
    else
        overrideWeekday(day);
}
