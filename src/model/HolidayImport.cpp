/*
 * Sorts the events of a calendar feed into days off, make-up working days and events left out, and
 * works out what they would change. `importOf` classes each event by its words and spreads it over
 * its dates in a map keyed by date, which settles overlaps and yields date order. `changes` and
 * `merged` set those days against the current calendar, `silentMakeUpDays` sets days against the
 * timetable, and `previewLines` puts the findings into words. The functions return new values and
 * store nothing.
 */
#include "HolidayImport.h"

#include "model/Timetable.h"

#include <QHash>
#include <QMap>
#include <QPair>
#include <QRegularExpression>

namespace holidays {

namespace {

// 天 is a second character for Sunday and is tested on its own; the others are matched against
// `weekdays::character`.
std::optional<Weekday> weekdayOfCharacter(const QString& character)
{
    if (character == QStringLiteral("天"))
        return Weekday::Sunday;
    for (int i = 0; i < weekdays::kCount; ++i)
        if (weekdays::character(static_cast<Weekday>(i)) == character)
            return static_cast<Weekday>(i);
    return std::nullopt;
}

// Holds exactly one capturing group, the weekday's character. `replacedWeekday` reads it as group
// 1, so no capturing group may be put before it there.
const QString kWeekdayName = QStringLiteral("(?:周|星期|礼拜)([日天一二三四五六])");

QRegularExpression words(const QString& pattern)
{
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption);
}

// The wording table, read in this order; the first rule whose words a text has decides.
struct WordRule
{
    QRegularExpression words;
    DayKind kind;
};

// A lone 班 counts only when text ends, blanks or brackets enclose it: （班） means a working day,
// while 班会 matches nothing. 休 before 业 is passed over, so 休业式 is not a day off. The table is built
// once, on first use.
const QVector<WordRule>& rules()
{
    static const QVector<WordRule> table{
        // A negation first: "春节假期（不上班）" holds 上班.
        {words(QStringLiteral("不上班|不用上班|不上课|不补班")), DayKind::Off},
        // A working day before a day off: "调休上班" holds 休, a make-up notice holds 放假.
        {words(QStringLiteral("补班|上班|调班|工作日|上课|按") + kWeekdayName +
               QStringLiteral("|(?:^|[\\s(（\\[【])班(?:$|[\\s)）\\]】])"
                              "|working\\s*day|workday|make-?up")),
         DayKind::Working},
        {words(QStringLiteral("放假|假期|假日|寒假|暑假|休(?!业)|公众假期|法定节假日|holiday|day\\s*off")),
         DayKind::Off},
    };
    return table;
}

// A feed's mark of an observance in its description, read before the table: "纪念日" and
// "Observance" descriptions also hold words like 节假日 or "Holidays in China".
const QRegularExpression& observanceMark()
{
    static const QRegularExpression mark = words(QStringLiteral("纪念日|observance"));
    return mark;
}

DayKind kindOfText(const QString& text)
{
    for (const WordRule& rule : rules())
        if (rule.words.match(text).hasMatch())
            return rule.kind;
    return DayKind::Neither;
}

QString nameOf(const IcsEvent& event)
{
    return event.summary.isEmpty() ? QStringLiteral("（无标题）") : event.summary;
}

// Meant for an event that `kindOf` found to be neither; it repeats the observance test only to
// choose the wording.
QString reasonLeftOut(const IcsEvent& event)
{
    if (observanceMark().match(event.description).hasMatch())
        return QStringLiteral("纪念日，不放假");
    return QStringLiteral("没有说放假，也没有说上班（补班）");
}

QString entryText(const CalendarDay& day)
{
    QString text = CalendarDay::dateText(day.date) + QLatin1Char(' ') + weekdayText(day.date) +
                   QLatin1Char(' ') + day.arrangement.text();
    return day.note.isEmpty() ? text : text + QLatin1Char(' ') + day.note;
}

QString datesText(const QDate& first, const QDate& last)
{
    if (!first.isValid())
        return QStringLiteral("（无日期）");
    if (!last.isValid() || last == first)
        return CalendarDay::dateText(first);
    return CalendarDay::dateText(first) + QStringLiteral(" 至 ") + CalendarDay::dateText(last);
}

} // namespace

DayKind kindOf(const IcsEvent& event)
{
    // The summary outranks the description, even an observance mark there: 国庆节放假 with the
    // description "Observance" is a day off. For the summary 母亲节 with "Observance, holidays in
    // China", the mark is met before the word "holiday" can decide, and the event is neither.
    if (const DayKind kind = kindOfText(event.summary); kind != DayKind::Neither)
        return kind;
    if (observanceMark().match(event.description).hasMatch())
        return DayKind::Neither;
    return kindOfText(event.description);
}

// Tries three readings, from the most explicit to the loosest: a weekday right after 按, 补 or 调,
// then a replaced date, then any weekday other than that of `date` itself. The result can depend
// on `date`, so `importOf` asks again for each day of an event.
std::optional<Weekday> replacedWeekday(const QString& summary, const QDate& date)
{
    static const QRegularExpression named(QStringLiteral("[按补调]") + kWeekdayName);
    // Comes first because 周六补周五 names two weekdays, and the one after 补 is the one replaced:
    // Friday.
    if (const QRegularExpressionMatch m = named.match(summary); m.hasMatch())
        return weekdayOfCharacter(m.captured(1));
    static const QRegularExpression dated(QStringLiteral("补(\\d{1,2})月(\\d{1,2})[日号]"));
    if (const QRegularExpressionMatch m = dated.match(summary); m.hasMatch()) {
        // The replaced date lies within half a year of the make-up day, across a new year too.
        for (int year : {date.year(), date.year() - 1, date.year() + 1}) {
            // For 补12月31日 on 2025-01-04, 2025-12-31 is 361 days away and refused, then 2024-12-31
            // is 4 days away and taken. The validity test drops dates such as 2月30日.
            const QDate replaced(year, m.captured(1).toInt(), m.captured(2).toInt());
            if (replaced.isValid() && replaced != date && std::abs(replaced.daysTo(date)) <= 183)
                return weekdays::of(replaced);
        }
    }
    static const QRegularExpression any(kWeekdayName);
    for (auto it = any.globalMatch(summary); it.hasNext();) {
        const std::optional<Weekday> day = weekdayOfCharacter(it.next().captured(1));
        // The day's own weekday says nothing about what it replaces: on a Saturday, 周六上课（周三课表）
        // skips 周六 and gives Wednesday.
        if (day && *day != weekdays::of(date))
            return day;
    }
    return std::nullopt;
}

Import importOf(const IcsCalendar& calendar, std::optional<Weekday> makeUpWeekday)
{
    Import result;
    result.encoding = calendar.encoding;
    QMap<QDate, CalendarDay> days;
    // A recurring event comes once per occurrence: its words are read once.
    QHash<QPair<QString, QString>, DayKind> kinds;
    for (const IcsEvent& event : calendar.events) {
        // The key holds both texts because `kindOf` reads both and nothing else of the event.
        const QPair<QString, QString> words{event.summary, event.description};
        auto known = kinds.constFind(words);
        if (known == kinds.cend())
            known = kinds.insert(words, kindOf(event));
        const DayKind kind = *known;
        if (kind == DayKind::Neither) {
            result.leftOut << LeftOut{nameOf(event), event.first, event.last, reasonLeftOut(event)};
            continue;
        }
        // The last date is included, so a one-day event has `first` equal to `last`.
        for (QDate date = event.first; date <= event.last; date = date.addDays(1)) {
            if (kind == DayKind::Off) {
                if (!days.contains(date)) // a make-up day, or the first holiday event, keeps the date
                    days.insert(date, CalendarDay{date, Arrangement{}, event.summary});
                continue;
            }
            // A weekday named in the summary wins, then the caller's `makeUpWeekday`, then Monday.
            // The description is not searched for one.
            const Weekday ringsAs =
                replacedWeekday(event.summary, date).value_or(makeUpWeekday.value_or(Weekday::Monday));
            // Unlike a day off, a working day overwrites what the date holds, so it wins whichever
            // event comes first: with 1 to 8 October off and a make-up day on the 4th, the 4th
            // rings. Of two make-up events on one date the later one stays.
            days.insert(date, CalendarDay{date, Arrangement{ringsAs}, event.summary});
        }
    }
    result.days = days.values().toVector();
    for (const IcsLeftOut& entry : calendar.leftOut)
        result.leftOut << LeftOut{entry.name, entry.first, entry.last, entry.reason};
    // A person reads the list: a file of thousands of left-out events gets a count instead.
    if (result.leftOut.size() > kMostLeftOutListed) {
        // Taken before the resize, which would make the difference zero. The counting entry comes
        // on top, so the list ends up one longer than the limit.
        const qsizetype rest = result.leftOut.size() - kMostLeftOutListed;
        result.leftOut.resize(kMostLeftOutListed);
        result.leftOut << LeftOut{
            QStringLiteral("其余 %1 项").arg(rest), {}, {}, QStringLiteral("未逐一列出")};
    }
    return result;
}

QVector<CalendarDay> asHolidays(const LeftOut& leftOut)
{
    QVector<CalendarDay> days;
    // The counting entry that `importOf` appends has no dates and so yields no days.
    if (!leftOut.hasDates())
        return days;
    for (QDate date = leftOut.first; date <= leftOut.last; date = date.addDays(1))
        days << CalendarDay{date, Arrangement{}, leftOut.name};
    return days;
}

// Reports only imported days that are new or differ from the current entry, so importing the same
// calendar twice gives an empty list. Dates found only in `current` are not mentioned, as `merged`
// keeps them.
QVector<Change> changes(const QVector<CalendarDay>& current, const QVector<CalendarDay>& imported)
{
    QMap<QDate, CalendarDay> now;
    for (const CalendarDay& day : current)
        now.insert(day.date, day);
    QMap<QDate, Change> changed;
    for (const CalendarDay& day : imported) {
        const auto it = now.constFind(day.date);
        if (it == now.cend())
            changed.insert(day.date, Change{day, std::nullopt});
        else if (*it != day)
            changed.insert(day.date, Change{day, *it});
    }
    return changed.values().toVector();
}

QVector<CalendarDay> merged(const QVector<CalendarDay>& current, const QVector<CalendarDay>& imported)
{
    QMap<QDate, CalendarDay> days;
    for (const CalendarDay& day : current)
        days.insert(day.date, day);
    // Inserted second so that the import wins: with 1 and 2 October current and 2 and 3 October
    // imported, the 1st stays and the other two come from the import.
    for (const CalendarDay& day : imported)
        days.insert(day.date, day);
    return days.values().toVector();
}

QVector<CalendarDay> silentMakeUpDays(const QVector<CalendarDay>& days, const Timetable& timetable)
{
    QVector<CalendarDay> silent;
    for (const CalendarDay& day : days) {
        // This test has to precede the dereference below, since `ringsAs` is an optional and a day
        // off has no weekday to ring as.
        if (day.arrangement.isHoliday())
            continue;
        const Weekday ringsAs = *day.arrangement.ringsAs;
        // One matching row is enough. With an empty timetable any_of is false, so each make-up day
        // is reported as silent.
        const bool rings = std::any_of(timetable.rows().cbegin(), timetable.rows().cend(),
                                       [&](const Timetable::Row& row) { return row.appliesOn(ringsAs); });
        if (!rings)
            silent << day;
    }
    return silent;
}

QDate firstRecurrenceDate(const QDate& today)
{
    // QDate falls back to the last day of a shorter month: from 2024-02-29 this gives 2023-02-28.
    return today.addYears(-1);
}

QDate lastRecurrenceDate(const QDate& today)
{
    return today.addYears(2);
}

QString weekdayText(const QDate& date)
{
    return QStringLiteral("周") + weekdays::character(weekdays::of(date));
}

QStringList previewLines(const QVector<Change>& changes, const QVector<LeftOut>& leftOut,
                         const QVector<CalendarDay>& silent)
{
    QStringList lines;
    // This line is written in both cases, so the preview is never empty.
    lines << (changes.isEmpty() ? QStringLiteral("校历不会改变。")
                                : QStringLiteral("将设置 %1 天：").arg(changes.size()));
    for (const Change& change : changes) {
        QString line = QStringLiteral("  ") + entryText(change.day);
        if (change.replaced)
            line += QStringLiteral("（替换现有：%1%2）")
                        .arg(change.replaced->arrangement.text(),
                             change.replaced->note.isEmpty() ? QString()
                                                             : QLatin1Char(' ') + change.replaced->note);
        lines << line;
    }
    if (!leftOut.isEmpty()) {
        lines << QStringLiteral("未导入 %1 项：").arg(leftOut.size());
        // The three-text form of arg fills its places in one pass, so an event name that holds
        // "%3" is shown as it is.
        for (const LeftOut& entry : leftOut)
            lines << QStringLiteral("  %1 %2：%3")
                         .arg(datesText(entry.first, entry.last), entry.name, entry.reason);
    }
    if (!silent.isEmpty()) {
        lines << QStringLiteral("注意：以下补班日所按的星期在作息表里没有打铃的行，这些天不会打铃：");
        for (const CalendarDay& day : silent)
            lines << QStringLiteral("  ") + entryText(day);
    }
    return lines;
}

} // namespace holidays
