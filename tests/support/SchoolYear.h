#pragma once
// A school year on a fake clock: the real second clock, schedule, player (real bells, played
// by mpv on a null output) and amplifier switch (on a missing serial device, so every command
// ends at once) run through the days of a real timetable - 40 rows on weekdays (bells, music,
// radio), 4 on Saturday, and bells from 23:59:45 to 00:00:05 whose days differ on either side
// of midnight - with weekday overrides, remote commands, and the clock's and the process's
// faults: time syncs that step the clock back and forward (over rows, inside a switch-on's
// lead, back across midnight), 2-hour jumps, stalls of the UI thread of 3 s to a minute, the
// process killed and restarted on the same program folder after 0-10 s, and clock faults: the
// box booting with its clock 8 h ahead, corrected 25 s later, and the process starting with
// its mark 2 h ahead (its clock had jumped 2 h ahead and was set right while it was down).
// What the run expects is computed from the timetable, the day's arrangement and the faults
// it injected, never from the engine's state; what it checks is what a listener and the
// amplifier see from outside: the amplifier's requests, the bell player and the rows fired;
// and what the bell records (records.db) say of them. The school has three plans (作息方案):
// 默认 until 09-30, 冬季作息 from 10-01 to 04-30 and 夏季作息 from 05-01, their afternoons at
// different times, stored with the calendar's plan dates as a school stores them.
#include "model/BellRecord.h"

#include <QDate>
#include <QMap>
#include <QString>
#include <QTime>
#include <QVector>
#include <functional>
#include <optional>

struct CoreRig;

struct SchoolYearRun
{
    QDate firstDay = QDate(2026, 9, 1);
    int days = 365;
};

struct SchoolYearCounts
{
    int expectedFirings = 0;
    int firings = 0;
    int missed = 0;
    int doubled = 0;    // a row rung twice on its date
    int unexpected = 0; // a row rung that should not have been (wrong day, a second examined before)
    int passedOver = 0; // rows the rules leave silent: over a minute late, or passed over by a later row
    // Rows passed over by a clock that was ahead which rang once it was set back over them.
    int rungAfterPassedOver = 0;
    int switchOns = 0;                 // "B" requests
    int switchOnsWithoutBell = 0;      // a "B" for no row, or for one that neither rang nor was passed over
    int bellsWithoutSwitchOn = 0;      // a row rung while the amplifier was off
    int bellsCutShort = 0;             // a bell not played, or the amplifier off before the bell and its tail
    int switchOnsWithoutSwitchOff = 0; // on past its time with no "A" before the next row, or at the end
    int idleTooLong = 0;               // on past its time, the "A" late
    int startsWithoutSwitchOff = 0;    // a start with no row within 5 s that left the amplifier as it was
    // How late the rows rung late were, in seconds.
    int lateFirings = 0;
    int lateP50 = 0;
    int lateP99 = 0;
    int lateMax = 0;
    // The bell records of timetable rows the year left in records.db: of rows fired (rang,
    // late or failed) and of rows missed. The fake clock waits for each bell's first frame, so
    // a bell's record carries the lateness it fired with; music and radio are not judged (no
    // music list, no network).
    int firingRecords = 0;
    int bellRecords = 0;            // of them, of bells
    int bellRecordsLateAsFired = 0; // of them, heard as late as the row fired
    int missedRecords = 0;
    // Rows fired from, and records naming, another plan than the one the date's in.
    int firingsOfAnotherPlan = 0;
    int recordsNamingAnotherPlan = 0;
    QMap<QString, int> firingsByPlan;
    int handledSeconds = 0;
    int bellLoadsWaited = 0;    // bells the run let mpv load before the fake clock went on
    int lengthsNotReported = 0; // of them, loads whose length mpv never reported
    qint64 bellLoadWaitMs = 0;
    // What the year went through.
    int stepsBack = 0;         // 30 s back over a row
    int stepsBackMidnight = 0; // 20-60 s back across midnight
    int stepsForward = 0;      // 30 s forward over a row, or 5-40 s over midnight
    int jumpsInLead = 0;       // 1-50 s forward from inside a switch-on's lead: the row rings late
    int jumpsPastLead = 0;     // 61-240 s forward from inside a switch-on's lead: the row is missed
    int stalls = 0;            // the UI thread blocked for 3 s across a row
    int longStalls = 0;        // the UI thread blocked for 5-60 s
    int jumps = 0;             // 2 hours forward at noon
    int restarts = 0;          // killed and started again after 0-10 s
    int bootsAhead = 0;        // started with the clock 8 h ahead, corrected 25 s later
    int marksAhead = 0;        // started with the mark 2 h ahead of the clock
    int clockFaults = 0;       // steps back and marks ahead beyond the clock fault's threshold
    int overrides = 0;
    int remoteCommands = 0;
    qint64 elapsedMs = 0;
};

SchoolYearCounts runSchoolYear(const SchoolYearRun& run = {});

// One school day of a program folder's own timetable (the starter set the build stages, say)
// through the real schedule, recorder and health on a fake clock, with no fault: its sys.mdb
// and its bells copied into a fresh program folder, `change` applied to that folder before the
// load (a row added, a bell taken away). For each row due on `day`, in time order: what health
// named before the row's switch-on lead, and the row's record.
struct SchoolDayRow
{
    QTime time;
    QString action;
    QString healthBefore; // the texts of the health items that were not ok, joined by "；"
    std::optional<BellRecord> record;
};
QVector<SchoolDayRow> runSchoolDay(const QString& programFolder, const QDate& day,
                                   const std::function<void(CoreRig&)>& change = {});
