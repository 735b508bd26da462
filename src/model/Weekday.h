#pragma once
// The days of the week in the timetable's order, 周日 first: the index of a row's weekday
// cell, of the weekday menu's items, and of the character in "周X打铃". Table lin and the
// editor's grid list them 周一 first (mondayFirst).
#include <QDate>
#include <QString>

enum class Weekday
{
    Sunday,
    Monday,
    Tuesday,
    Wednesday,
    Thursday,
    Friday,
    Saturday,
};

namespace weekdays {

constexpr int kCount = 7;

constexpr int index(Weekday day)
{
    return static_cast<int>(day);
}

// The day at position `position` of a week listed 周一 first (0 = Monday .. 6 = Sunday).
constexpr Weekday mondayFirst(int position)
{
    return static_cast<Weekday>((position + 1) % kCount);
}

// Qt numbers Monday 1 .. Sunday 7.
inline Weekday of(const QDate& date)
{
    return static_cast<Weekday>(date.dayOfWeek() % kCount);
}

// 日, 一, 二 ... 六: the character after 周 and 星期.
inline QString character(Weekday day)
{
    static const char* const characters[kCount] = {"日", "一", "二", "三", "四", "五", "六"};
    return QString::fromUtf8(characters[index(day)]);
}

} // namespace weekdays
