#include "SchoolYear.h"

#include "TestSupport.h"
#include "engine/SecondClock.h"
#include "remote/RemoteServer.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSet>
#include <QTimeZone>
#include <map>

namespace {

using Key = std::pair<QDate, QTime>; // the day and the row's second

struct Row
{
    QTime time;
    QString action;
    bool weekday; // Monday .. Friday, else Saturday only
};

// 40 weekday rows from 7:00 every 15 min (10 h), two of them music and radio; Saturday 4.
QList<Row> timetableRows()
{
    QList<Row> rows;
    for (int i = 0; i < 40; ++i) {
        const QString action = i == 10 ? QStringLiteral("放音乐")
                                       : (i == 25 ? QStringLiteral("播电台") : QStringLiteral("上课"));
        rows << Row{QTime(7, 0).addSecs(i * 15 * 60), action, true};
    }
    for (int i = 0; i < 4; ++i)
        rows << Row{QTime(8, 5).addSecs(i * 3600), QStringLiteral("下课"), false};
    return rows;
}

// What the day rings by: 1 = Sunday ... 7 = Saturday.
int realWeekday(const QDate& d)
{
    return d.dayOfWeek() % 7 + 1;
}

bool ringsOn(const Row& row, int weekday)
{
    return row.weekday ? weekday >= 2 && weekday <= 6 : weekday == 7;
}

} // namespace

SchoolYearCounts runSchoolYear(const SchoolYearRun& run)
{
    // The year runs in UTC: a local time would read the zone files on every step of the
    // fake clock, and the schedule works in whatever zone its seconds come in.
    QLoggingCategory::setFilterRules(QStringLiteral("qcring.*=false"));
    CoreRig rig; // its controller is never started: the amplifier's device is missing
    const QList<Row> rows = timetableRows();
    QList<TimetableRow> stored;
    for (const Row& r : rows)
        stored << TimetableRow{r.time.toString(QStringLiteral("H:mm:ss")), r.action,
                               r.weekday ? QStringLiteral("是是是是是否否")
                                         : QStringLiteral("否否否否否是否")};
    rig.folder.writeTimetable(stored);
    (void)rig.loader.load();
    QStringList bellNames;
    RemoteServer remote({rig.programFolder, rig.settings, rig.timetable, rig.player, rig.radio, rig.amplifier,
                         rig.schedule, rig.weather, rig.voice, rig.shell, bellNames});

    SecondClock seconds(rig.clock);
    QDateTime handled;
    SchoolYearCounts counts;
    QObject::connect(&seconds, &SecondClock::second, [&](const QDateTime& s) {
        handled = s;
        ++counts.handledSeconds;
    });
    QObject::connect(&seconds, &SecondClock::second, &rig.schedule, &Schedule::handleSecond);

    std::map<Key, int> fired;
    QSet<Key> switchedOn;
    QObject::connect(&rig.schedule, &Schedule::rowFired, [&](int row) {
        ++fired[{handled.date(), rig.timetable.at(row).time}];
    });
    QObject::connect(&rig.amplifier, &AmplifierSwitch::unanswered, [&](char command) {
        if (command != 'B')
            return;
        ++counts.switchOns;
        switchedOn.insert({handled.date(), handled.time().addSecs(Schedule::kSwitchOnLeadSeconds)});
    });

    auto setClock = [&](const QDateTime& t) {
        rig.clock.current = t;
        seconds.poll();
    };
    const QStringList commands{QStringLiteral("19"), QStringLiteral("18"), QStringLiteral("41"),
                               QStringLiteral("42"), QStringLiteral("4")};
    auto reply = [](const QByteArray&) { return true; };
    QRandomGenerator random(20260901);

    QList<QTime> times;
    for (const Row& r : rows)
        times << r.time;
    std::sort(times.begin(), times.end());

    QSet<Key> expected;
    QElapsedTimer elapsed;
    elapsed.start();
    for (int n = 0; n < run.days; ++n) {
        const QDate day = run.firstDay.addDays(n);
        // Now and then a make-up day or a changed day: the operator overrides the weekday
        // in the morning and cancels it in the evening.
        int weekday = realWeekday(day);
        setClock(QDateTime(day, QTime(6, 0), QTimeZone::utc()));
        if (n % 17 == 5) {
            weekday = 2 + static_cast<int>(random.bounded(6)); // Monday .. Saturday
            rig.timetable.chooseWeekday(static_cast<Weekday>(weekday - 1));
            ++counts.overrides;
        }
        // Some days the clock jumps 2 hours forward at noon (a resume, a large correction).
        const bool jumps = n % 23 == 7;
        const QTime jumpFrom(12, 7, 30), jumpTo(14, 7, 30);
        for (const Row& r : rows)
            if (ringsOn(r, weekday) && !(jumps && r.time > jumpFrom && r.time < jumpTo))
                expected.insert({day, r.time});

        bool jumped = false;
        for (const QTime& t : times) {
            if (jumps && t > jumpFrom && !jumped) {
                setClock(QDateTime(day, jumpFrom, QTimeZone::utc()));
                setClock(QDateTime(day, jumpTo, QTimeZone::utc()));
                jumped = true;
                ++counts.jumps;
            }
            if (jumps && t > jumpFrom && t < jumpTo)
                continue;
            const QDateTime row(day, t, QTimeZone::utc());
            quint32 event = random.bounded(40); // each event once per window
            QDateTime at = row.addSecs(-8);
            while (at <= row.addSecs(6)) {
                if (event == 0 && at == row.addSecs(3)) {
                    event = 99;
                    ++counts.stepsBack;
                    setClock(at.addSecs(-30)); // a time sync sets the clock back over the row
                    at = at.addSecs(-29);
                    continue;
                }
                if (event == 1 && at == row.addSecs(-7)) {
                    event = 99;
                    ++counts.stepsForward;
                    at = at.addSecs(30); // a time sync sets it forward over the row: caught up
                    setClock(at);
                    at = at.addSecs(1);
                    continue;
                }
                if (event == 2 && at == row.addSecs(-2)) {
                    event = 99;
                    ++counts.stalls;
                    at = at.addSecs(3); // the UI thread blocked for 3 s across the row
                    setClock(at);
                    at = at.addSecs(1);
                    continue;
                }
                setClock(at);
                if (random.bounded(4) == 0 && ++counts.remoteCommands)
                    remote.handleMessage(
                        commands.at(static_cast<int>(random.bounded(commands.size()))).toLatin1(), reply);
                at = at.addSecs(1);
            }
        }
        setClock(QDateTime(day, QTime(20, 0), QTimeZone::utc()));
        if (rig.timetable.isWeekdayOverridden())
            rig.timetable.cancelWeekdayOverride();
    }
    counts.elapsedMs = elapsed.elapsed();

    counts.expectedFirings = static_cast<int>(expected.size());
    for (const auto& [key, times] : fired) {
        counts.firings += times;
        if (times > 1)
            ++counts.doubled;
        if (!expected.contains(key))
            ++counts.unexpected;
        if (!switchedOn.contains(key))
            ++counts.bellsWithoutSwitchOn;
    }
    for (const Key& key : expected)
        if (fired.find(key) == fired.end())
            ++counts.missed;
    for (const Key& key : switchedOn)
        if (fired.find(key) == fired.end())
            ++counts.switchOnsWithoutBell;
    return counts;
}
