// A school year through the real engine on a fake clock (see SchoolYear.h): how long a year
// takes to run, beside the same number of seconds handed to an empty handler, and the counts:
// rows missed, doubled or passed over, how late the caught-up ones rang, bells cut short,
// switch-ons without their row or their switch-off, and the faults the year went through.
// Usage: bench_school_year [days] (default 365).
#include "SchoolYear.h"
#include "TestSupport.h"
#include "engine/SecondClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimeZone>
#include <clocale>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    SchoolYearRun run;
    if (argc > 1)
        run.days = std::max(1, atoi(argv[1]));
    const SchoolYearCounts c = runSchoolYear(run);

    // The floor: the second clock alone handing as many seconds to nothing.
    FakeClock clock;
    clock.current = QDateTime(run.firstDay, QTime(0, 0), QTimeZone::utc());
    SecondClock seconds(clock);
    int handed = 0;
    QObject::connect(&seconds, &SecondClock::second, [&](const QDateTime&) { ++handed; });
    QElapsedTimer t;
    t.start();
    while (handed < c.handledSeconds) {
        clock.current = clock.current.addSecs(1);
        seconds.poll();
    }
    const qint64 floorMs = t.elapsed();

    std::printf("school year of %d days on a fake clock\n", run.days);
    std::printf(
        "  firings %d of %d expected; missed %d, doubled %d, unexpected %d; passed over by the rules %d\n",
        c.firings, c.expectedFirings, c.missed, c.doubled, c.unexpected, c.passedOver);
    std::printf("  rung late %d: p50 %d s, p99 %d s, max %d s\n", c.lateFirings, c.lateP50, c.lateP99,
                c.lateMax);
    std::printf("  switch-ons %d; without their bell %d; bells without a switch-on %d; bells cut short %d\n",
                c.switchOns, c.switchOnsWithoutBell, c.bellsWithoutSwitchOn, c.bellsCutShort);
    std::printf(
        "  switch-ons without a switch-off %d; amplifier on idle too long %d; starts that left it on %d\n",
        c.switchOnsWithoutSwitchOff, c.idleTooLong, c.startsWithoutSwitchOff);
    std::printf(
        "  records: %d of rows fired (%d of bells, %d heard as late as they fired), %d of rows missed\n",
        c.firingRecords, c.bellRecords, c.bellRecordsLateAsFired, c.missedRecords);
    std::printf(
        "  plans: %d firings of 默认, %d of 冬季作息, %d of 夏季作息; %d fired from another plan than "
        "the date's, %d records naming another\n",
        c.firingsByPlan.value(QStringLiteral("默认")), c.firingsByPlan.value(QStringLiteral("冬季作息")),
        c.firingsByPlan.value(QStringLiteral("夏季作息")), c.firingsOfAnotherPlan,
        c.recordsNamingAnotherPlan);
    std::printf(
        "  went through %d steps back of 30 s, %d back across midnight, %d forward, %d jumps into a row's "
        "lead (%d past it), %d stalls of 3 s, %d of 5-60 s, %d jumps of 2 h, %d restarts, %d weekday "
        "overrides, %d remote commands\n",
        c.stepsBack, c.stepsBackMidnight, c.stepsForward, c.jumpsInLead, c.jumpsPastLead, c.stalls,
        c.longStalls, c.jumps, c.restarts, c.overrides, c.remoteCommands);
    std::printf("  %d seconds handled in %lld ms (%.1f us each, of it %lld ms letting %d bells load and "
                "sound, %d lengths "
                "never reported); the second clock alone: %lld ms\n",
                c.handledSeconds, static_cast<long long>(c.elapsedMs),
                c.handledSeconds ? 1000.0 * double(c.elapsedMs) / c.handledSeconds : 0.0,
                static_cast<long long>(c.bellLoadWaitMs), c.bellLoadsWaited, c.lengthsNotReported,
                static_cast<long long>(floorMs));
    return 0;
}
