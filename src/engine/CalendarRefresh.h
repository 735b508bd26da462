#pragma once
// Keeps the school calendar in force in step with table 校历: read at the load and again
// once a minute, so a calendar written by the command line, another tool or a restore
// applies without a restart. A table that cannot be read keeps the calendar in force.
// UI thread.
#include <QDateTime>

class ProgramFolder;
class SchoolCalendar;

class CalendarRefresh
{
public:
    CalendarRefresh(const ProgramFolder& folder, SchoolCalendar& calendar)
        : m_folder(folder), m_calendar(calendar)
    {}

    void refresh();
    // Refreshes at second 30 of each minute, away from the whole minutes rows favour.
    void handleSecond(const QDateTime& second);

private:
    const ProgramFolder& m_folder;
    SchoolCalendar& m_calendar;
};
