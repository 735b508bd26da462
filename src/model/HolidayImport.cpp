#include "HolidayImport.h"

#include <QMap>
#include <QRegularExpression>

namespace holidays {

namespace {

std::optional<Weekday> weekdayOfCharacter(const QString& character)
{
    if (character == QStringLiteral("天"))
        return Weekday::Sunday;
    for (int i = 0; i < weekdays::kCount; ++i)
        if (weekdays::character(static_cast<Weekday>(i)) == character)
            return static_cast<Weekday>(i);
    return std::nullopt;
}

const QString kWeekdayName = QStringLiteral("(?:周|星期|礼拜)([日天一二三四五六])");

} // namespace

bool isWorkingDay(const IcsEvent& event)
{
    // 补班, 上班, 调班, or 班 standing alone as a mark ("班", "春节（班）"); not 班 inside
    // another word ("各班级").
    static const QRegularExpression working(
        QStringLiteral("补班|上班|调班|(?:^|[\\s(（\\[【])班(?:$|[\\s)）\\]】])"));
    return working.match(event.summary).hasMatch();
}

std::optional<Weekday> replacedWeekday(const IcsEvent& event, const QDate& date)
{
    const QString text = event.summary + QLatin1Char('\n') + event.description;
    static const QRegularExpression named(QStringLiteral("[按补调]") + kWeekdayName);
    if (const QRegularExpressionMatch m = named.match(text); m.hasMatch())
        return weekdayOfCharacter(m.captured(1));
    static const QRegularExpression dated(QStringLiteral("(\\d{1,2})月(\\d{1,2})[日号]"));
    for (auto it = dated.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // The replaced date lies within half a year of the make-up day, across a new year too.
        for (int year : {date.year(), date.year() - 1, date.year() + 1}) {
            const QDate replaced(year, m.captured(1).toInt(), m.captured(2).toInt());
            if (replaced.isValid() && replaced != date && std::abs(replaced.daysTo(date)) <= 183)
                return weekdays::of(replaced);
        }
    }
    static const QRegularExpression any(kWeekdayName);
    for (auto it = any.globalMatch(text); it.hasNext();) {
        const std::optional<Weekday> day = weekdayOfCharacter(it.next().captured(1));
        if (day && *day != weekdays::of(date))
            return day;
    }
    return std::nullopt;
}

QVector<CalendarDay> daysFrom(const QVector<IcsEvent>& events, std::optional<Weekday> makeUpWeekday)
{
    QMap<QDate, CalendarDay> days;
    for (const IcsEvent& event : events) {
        const bool working = isWorkingDay(event);
        if (!working && !event.allDay)
            continue;
        Arrangement arrangement;
        if (working) // a make-up event over several days follows what its first day replaces
            arrangement.ringsAs =
                makeUpWeekday.value_or(replacedWeekday(event, event.first).value_or(Weekday::Monday));
        for (QDate date = event.first; date <= event.last; date = date.addDays(1)) {
            if (!working && days.contains(date))
                continue; // a make-up day, or the first holiday event, keeps the date
            days.insert(date, CalendarDay{date, arrangement, event.summary});
        }
    }
    return days.values().toVector();
}

QVector<CalendarDay> merged(const QVector<CalendarDay>& current, const QVector<CalendarDay>& imported)
{
    QMap<QDate, CalendarDay> days;
    for (const CalendarDay& day : current)
        days.insert(day.date, day);
    for (const CalendarDay& day : imported)
        days.insert(day.date, day);
    return days.values().toVector();
}

} // namespace holidays
