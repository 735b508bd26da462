// A school year through the real engine on a fake clock (see SchoolYear.h): how long a year
// takes to run, beside the same number of seconds handed to an empty handler, and the counts.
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
    std::printf("  firings %d of %d expected; missed %d, doubled %d, unexpected %d\n", c.firings,
                c.expectedFirings, c.missed, c.doubled, c.unexpected);
    std::printf("  switch-ons %d; without their bell %d; bells without a switch-on %d\n", c.switchOns,
                c.switchOnsWithoutBell, c.bellsWithoutSwitchOn);
    std::printf(
        "  went through %d steps back of 30 s, %d forward, %d stalls of 3 s, %d jumps of 2 h, %d weekday "
        "overrides, %d remote commands\n",
        c.stepsBack, c.stepsForward, c.stalls, c.jumps, c.overrides, c.remoteCommands);
    std::printf("  %d seconds handled in %lld ms (%.1f us each); the second clock alone: %lld ms\n",
                c.handledSeconds, static_cast<long long>(c.elapsedMs),
                c.handledSeconds ? 1000.0 * double(c.elapsedMs) / c.handledSeconds : 0.0,
                static_cast<long long>(floorMs));
    return 0;
}
