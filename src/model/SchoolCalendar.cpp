/*
 * Holds the calendar's dated entries and its plan dates in memory, sorted by date, and converts
 * arrangements and dates to and from their stored text. Both lists are replaced whole: the new
 * list is sorted, compared with the old one, and announced only if it differs. The lookups rely on
 * that sorting.
 */
#include "SchoolCalendar.h"

#include <algorithm>

namespace {
const QString kHoliday = QStringLiteral("放假");
const QString kFollows = QStringLiteral("按周");
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
} // namespace

QString Arrangement::text() const
{
    return ringsAs ? kFollows + weekdays::character(*ringsAs) : kHoliday;
}

std::optional<Arrangement> Arrangement::parse(const QString& text)
{
    if (text == kHoliday)
        return Arrangement{};
    // Compares with the text that text() makes for each weekday, so the two cannot drift apart;
    // the match is exact, without trimming.
    for (int i = 0; i < weekdays::kCount; ++i) {
        const Arrangement follows{static_cast<Weekday>(i)};
        if (text == follows.text())
            return follows;
    }
    return std::nullopt;
}

QString CalendarDay::dateText(const QDate& date)
{
    return date.toString(kDateFormat);
}

QDate CalendarDay::parseDate(const QString& text)
{
    // Exactly ten characters: Qt would also take "2026-1-5" or a trailing space otherwise.
    if (text.size() != 10)
        return {};
    const QDate date = QDate::fromString(text, kDateFormat);
    // Formatting the date again must give back the same text. "2026-02-30" parses to an invalid
    // date, whose text is empty, so it is refused.
    return dateText(date) == text ? date : QDate();
}

std::optional<CalendarDay> SchoolCalendar::on(const QDate& date) const
{
    // The binary search needs m_days in date order, which replace() ensures. It lands on the first
    // entry not before `date`, which may be a later day, hence the check below.
    const auto it = std::lower_bound(m_days.cbegin(), m_days.cend(), date,
                                     [](const CalendarDay& day, const QDate& d) { return day.date < d; });
    if (it == m_days.cend() || it->date != date)
        return std::nullopt;
    return *it;
}

QVector<CalendarDay> SchoolCalendar::upcoming(const QDate& from, int count) const
{
    QVector<CalendarDay> result;
    for (const CalendarDay& day : m_days)
        if (day.date >= from && result.size() < count)
            result << day;
    return result;
}

void SchoolCalendar::replace(QVector<CalendarDay> days)
{
    // Sorted before the comparison, so the same entries in another order are no change and emit
    // nothing. If a date came twice, on() would return the one given first.
    std::stable_sort(days.begin(), days.end(),
                     [](const CalendarDay& a, const CalendarDay& b) { return a.date < b.date; });
    if (days == m_days)
        return;
    m_days = std::move(days);
    emit changed();
}

QString PlanDates::datesText() const
{
    const QString firstText = CalendarDay::dateText(first);
    return isSingleDate() ? firstText : firstText + QStringLiteral("..") + CalendarDay::dateText(last);
}

void SchoolCalendar::replacePlanDates(QVector<PlanDates> planDates)
{
    // Only the first date decides the order; ranges that start on the same day keep the order they
    // were given in.
    std::stable_sort(planDates.begin(), planDates.end(),
                     [](const PlanDates& a, const PlanDates& b) { return a.first < b.first; });
    if (planDates == m_planDates)
        return;
    m_planDates = std::move(planDates);
    emit changed();
}
