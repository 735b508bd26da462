#include "Timetable.h"

#include "model/BellFolder.h"

#include <QFileInfo>

namespace rowActions {

QString music()
{
    return QStringLiteral("放音乐");
}

QString radio()
{
    return QStringLiteral("播电台");
}

QString weather()
{
    return QStringLiteral("天气预报");
}

QStringList words()
{
    return {music(), radio(), weather()};
}

bool isAllowed(const QString& action)
{
    return words().contains(action) || bells::isPlainName(action);
}

std::optional<QString> whySilent(const QString& action, const QString& bellFolder)
{
    if (words().contains(action) || QFileInfo(bells::fileFor(bellFolder, action)).isFile())
        return std::nullopt;
    return QStringLiteral("该行不会响：铃声“%1”不存在").arg(action);
}

} // namespace rowActions

bool Timetable::Row::appliesOn(Weekday day) const
{
    return days[static_cast<std::size_t>(weekdays::index(day))] == QStringLiteral("是");
}

void Timetable::replace(QVector<Row> rows)
{
    m_rows = std::move(rows);
    emit changed();
}

std::optional<Weekday> Timetable::weekday() const
{
    if (m_weekdayOverridden)
        return m_override;
    if (m_calendarDay)
        return m_calendarDay->arrangement.ringsAs;
    return m_realWeekday;
}

std::optional<Weekday> Timetable::weekdayOn(const QDate& date, const std::optional<CalendarDay>& entry) const
{
    if (m_weekdayOverridden)
        return m_override;
    if (entry)
        return entry->arrangement.ringsAs;
    return weekdays::of(date);
}

std::optional<CalendarDay> Timetable::calendarDay() const
{
    return m_weekdayOverridden ? std::nullopt : m_calendarDay;
}

void Timetable::followDay(Weekday realWeekday, const std::optional<CalendarDay>& calendarDay)
{
    if (m_realWeekday == realWeekday && m_calendarDay == calendarDay)
        return;
    m_realWeekday = realWeekday;
    m_calendarDay = calendarDay;
    if (!m_weekdayOverridden)
        emit weekdayChanged();
}

void Timetable::overrideWeekday(Weekday day)
{
    m_weekdayChecks.fill(false);
    m_weekdayChecks[static_cast<std::size_t>(weekdays::index(day))] = true;
    m_override = day;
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
