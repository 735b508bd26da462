/*
 * Decides what a timetable row may hold, whether it could sound now, and which weekday the rows
 * ring by. The row and plan setters swap in whole lists, raise one shared replacement counter and
 * then emit `changed`, so a listener already sees the new data and count. The weekday comes from
 * three stored sources, consulted in a fixed order on each call, so no combined result has to be
 * kept up to date.
 */
#include "Timetable.h"

#include "model/BellFolder.h"
#include "model/Playlist.h"
#include "model/Settings.h"
#include "model/Stations.h"

#include <QFileInfo>
#include <algorithm>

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

// Each test pairs one action word with its source, so a bell name falls through to nullopt. A city
// of blanks counts as none.
std::optional<Unmet> unmet(const QString& action, const Sources& sources)
{
    if (action == music() && sources.playlist.files().isEmpty())
        return Unmet::EmptyMusicList;
    if (action == radio() && sources.stations.isEmpty())
        return Unmet::NoStation;
    if (action == weather() && sources.settings.weatherCity().trimmed().isEmpty())
        return Unmet::NoWeatherCity;
    return std::nullopt;
}

QString text(Unmet unmet)
{
    switch (unmet) {
    case Unmet::EmptyMusicList:
        return QStringLiteral("音乐列表是空的");
    case Unmet::NoStation:
        return QStringLiteral("没有电台");
    case Unmet::NoWeatherCity:
        return QStringLiteral("没有设置天气预报城市");
    }
    return {};
}

QString recordWord(Unmet unmet)
{
    switch (unmet) {
    case Unmet::EmptyMusicList:
        return QStringLiteral("music list empty");
    case Unmet::NoStation:
        return QStringLiteral("no station");
    case Unmet::NoWeatherCity:
        return QStringLiteral("no weather city");
    }
    return {};
}

std::optional<QString> whySilent(const QString& action, const QString& bellFolder, const Sources& sources)
{
    const QString silent = QStringLiteral("该行不会响：");
    // Words are tested before files, so a bell file that happens to be called 放音乐 has no say in
    // the answer.
    if (words().contains(action)) {
        if (const std::optional<Unmet> lacking = unmet(action, sources))
            return silent + text(*lacking);
        return std::nullopt;
    }
    if (QFileInfo(bells::fileFor(bellFolder, action)).isFile())
        return std::nullopt;
    return silent + QStringLiteral("铃声“%1”不存在").arg(action);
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

// An exact comparison: "是 " with a trailing blank, or an empty cell, does not ring.
bool rings(const QString& cell)
{
    return cell == yes();
}

} // namespace dayCells

bool Timetable::Row::appliesOn(Weekday day) const
{
    return dayCells::rings(days[static_cast<std::size_t>(weekdays::index(day))]);
}

// Merges the two lists by place: `number` is the table position about to be reported, counted from
// 1. This needs m_unread in ascending order of number. With rows A, B, C and unread numbers 1 and
// 3, the calls are unread 1, A, unread 3, B, C.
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
    // Unread rows standing after the last good row, or all of them when there is no good row.
    for (; next != m_unread.cend(); ++next)
        unread(*next);
}

// Passing rows alone also clears the unread ones, through the default argument. `changed` is
// emitted even if the rows are equal to the old ones.
void Timetable::replace(QVector<Row> rows, QVector<UnreadRow> unread)
{
    m_rows = std::move(rows);
    m_unread = std::move(unread);
    ++m_replacements;
    emit changed();
}

QString Timetable::defaultPlan()
{
    return QStringLiteral("默认");
}

void Timetable::replacePlans(QVector<Plan> plans)
{
    // Sorted before the comparison, so the same plans handed over in another order count as no
    // change and emit nothing.
    std::sort(plans.begin(), plans.end(), [](const Plan& a, const Plan& b) { return a.name < b.name; });
    if (plans == m_plans)
        return;
    m_plans = std::move(plans);
    ++m_replacements;
    emit changed();
}

// The pointer leads into this object's own lists; don't keep it across replace() or
// replacePlans().
const QVector<Timetable::Row>* Timetable::rowsOf(const QString& plan) const
{
    if (plan == defaultPlan())
        return &m_rows;
    for (const Plan& p : m_plans)
        if (p.name == plan)
            return &p.rows;
    return nullptr;
}

QStringList Timetable::planNames() const
{
    QStringList names{defaultPlan()};
    for (const Plan& p : m_plans)
        names << p.name;
    return names;
}

std::optional<Weekday> Timetable::weekday() const
{
    if (m_weekdayOverridden)
        return m_override;
    // An entry ends the search even when its arrangement names no day: a 放假 day yields none and
    // does not fall back to the real weekday.
    if (m_calendarDay)
        return m_calendarDay->arrangement.ringsAs;
    return m_realWeekday;
}

// Keeps the same precedence as weekday(); a change to one order belongs in the other too. The
// operator's choice applies to whatever date is asked about.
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
    // Stored even while overridden, so that cancelling the override finds the current day; the
    // signal is held back then because weekday() has not changed.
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
    // m_override keeps its old value, which is not read while the flag is false.
    m_weekdayOverridden = false;
    emit weekdayChanged();
}
