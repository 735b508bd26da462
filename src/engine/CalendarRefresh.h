#pragma once
// Keeps the school calendar in force in step with tables 校历 and 校历方案: read at the load and again
// once a minute, so a calendar written by the command line, another tool or a restore
// applies without a restart; a save puts what it stored in force at once. The minute's read
// runs on a thread of its own: with sys.mdb locked by another program a read waits for the
// database's busy time-out, and the UI thread (the bells) must not. Its result is applied on
// the UI thread, unless a calendar went into force here while it ran (that one is newer). A
// table that cannot be read keeps the calendar in force. UI thread.
#include "model/SchoolCalendar.h"

#include <QDateTime>
#include <QObject>
#include <QThreadPool>
#include <optional>

class ProgramFolder;

class CalendarRefresh : public QObject
{
    Q_OBJECT
public:
    CalendarRefresh(const ProgramFolder& folder, SchoolCalendar& calendar, QObject* parent = nullptr);
    // Waits for a read still running (at most the busy time-out).

    // Reads the table now, on this thread: the load, and an operator's 重新载入.
    void refresh();
    // Puts `days` in force: what a save stored or found, read in its own transaction.
    void apply(const QVector<CalendarDay>& days);
    // At second 30 of each minute, away from the whole minutes rows favour, starts the read
    // on the reading thread; one at a time: while one runs, the next minute's is passed over.
    void handleSecond(const QDateTime& second);

signals:
    // The minute's read ended: its calendar in force, or not read (logged), or passed over
    // for a newer one.
    void readEnded();

private:
    void take(const std::optional<QVector<CalendarDay>>& days, const QString& error);
    void takePlanDates(const std::optional<QVector<PlanDates>>& planDates, const QString& error);

    const ProgramFolder& m_folder;
    SchoolCalendar& m_calendar;
    bool m_reading = false;
    quint64 m_generation = 0; // counts the calendars put in force here
    // One thread, for the minute's read. Declared last: destroyed first, it joins a read still
    // running before anything that read reports to is gone.
    QThreadPool m_reader;
};
