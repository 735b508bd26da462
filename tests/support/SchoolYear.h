#pragma once
// A school year on a fake clock: the real second clock, schedule, player and amplifier
// switch (on a missing serial device, so every command ends at once) run through 365 days
// of a real timetable - 40 rows on weekdays (bells, music, radio), 4 on Saturday - with
// weekday overrides, time syncs that step the clock by -30 s and +30 s, 2-hour forward
// jumps, a UI thread blocked for 3 s, and remote commands between. Every row's firing and
// switch-on is counted against an expectation computed from the timetable independently.
#include <QDate>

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
    int doubled = 0;
    int unexpected = 0; // a row fired that should not have (wrong day, skipped second)
    int switchOns = 0;  // "B" requests
    int switchOnsWithoutBell = 0;
    int bellsWithoutSwitchOn = 0;
    int handledSeconds = 0;
    // What the year went through.
    int stepsBack = 0;
    int stepsForward = 0;
    int stalls = 0;
    int jumps = 0;
    int overrides = 0;
    int remoteCommands = 0;
    qint64 elapsedMs = 0;
};

SchoolYearCounts runSchoolYear(const SchoolYearRun& run = {});
