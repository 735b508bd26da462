/*
 * Reads the calendar from the database and replaces the one in force only when the read succeeds.
 */
#include "CalendarRefresh.h"

#include "model/CalendarStore.h"
#include "model/ProgramFolder.h"
#include "model/SchoolCalendar.h"
#include "platform/Log.h"

void CalendarRefresh::refresh()
{
    QString error;
    if (std::optional<QVector<CalendarDay>> days = CalendarStore::read(m_folder.databaseFile(), &error)) {
        // Only a change is logged, as this runs every minute; the comparison has to come before
        // the move empties days.
        if (*days != m_calendar.days())
            qCInfo(lcSchedule) << "school calendar in force:" << days->size() << "entries";
        m_calendar.replace(std::move(*days));
    } else
        qCWarning(lcDb) << "calendar not read, the one in force stays:" << error;
}

void CalendarRefresh::handleSecond(const QDateTime& second)
{
    if (second.time().second() == 30)
        refresh();
}
