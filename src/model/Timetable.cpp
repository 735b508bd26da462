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

namespace dayCells {

QString yes()
{
    return QStringLiteral("是");
}

QString no()
{
    return QStringLiteral("否");
}

QString of(bool rings)
{
    return rings ? yes() : no();
}

bool rings(const QString& cell)
{
    return cell == yes();
}

} // namespace dayCells

bool Timetable::Row::appliesOn(Weekday day) const
{
    return dayCells::rings(days[static_cast<std::size_t>(weekdays::index(day))]);
}

void Timetable::forEachStored(const std::function<void(const Row&)>& inForce,
                              const std::function<void(const UnreadRow&)>& unread) const
{
    auto next = m_unread.cbegin();
    int number = 1;
    for (const Row& row : m_rows) {
        for (; next != m_unread.cend() && next->number <= number; ++next, ++number)
            unread(*next);
        inForce(row);
        ++number;
    }
    for (; next != m_unread.cend(); ++next)
        unread(*next);
}

void Timetable::replace(QVector<Row> rows, QVector<UnreadRow> unread)
{
    m_rows = std::move(rows);
    m_unread = std::move(unread);
    ++m_replacements;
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
    m_override = day;
    m_weekdayOverridden = true;
    emit weekdayChanged();
}

void Timetable::cancelWeekdayOverride()
{
    m_weekdayOverridden = false;
    emit weekdayChanged();
}
