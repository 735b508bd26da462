/*
 * Works out what an imported calendar would change and, once the operator has adjusted it, which
 * entries to take over. of() fills the preview and accepted() reads the edited result back.
 */
#include "ImportPreview.h"

ImportPreview ImportPreview::of(const QString& fileName, const holidays::Import& import,
                                const QVector<CalendarDay>& current)
{
    ImportPreview preview;
    preview.fileName = fileName;
    preview.encoding = import.encoding;
    preview.changes = holidays::changes(current, import.days);
    for (const holidays::LeftOut& event : import.leftOut)
        preview.leftOut << LeftOutEvent{event, false};
    for (const CalendarDay& day : import.days)
        preview.fileDates.insert(day.date);
    return preview;
}

QVector<CalendarDay> ImportPreview::accepted() const
{
    QVector<CalendarDay> taken;
    for (const LeftOutEvent& e : leftOut) {
        // An event without dates has nothing to turn into a holiday, even if it is ticked.
        if (!e.asHoliday || !e.event.hasDates())
            continue;
        QVector<CalendarDay> days = holidays::asHolidays(e.event);
        // Dates the file sets itself are dropped, changed or not, so a ticked event never
        // overrides them.
        days.removeIf([this](const CalendarDay& day) { return fileDates.contains(day.date); });
        taken = holidays::merged(taken, days);
    }
    QVector<CalendarDay> changed;
    for (const holidays::Change& change : changes)
        changed << change.day;
    return holidays::merged(taken, changed);
}
