/*
 * Converts between the milliseconds used by callers and the seconds and nanoseconds of the POSIX
 * clock calls.
 */
#include "Clock.h"

#include "Log.h"

#include <cerrno>
#include <cstring>
#include <ctime>

qint64 SystemClock::monotonicMs() const
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // 12 s and 345678901 ns give 12345 ms; the fraction is cut, not rounded.
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool SystemClock::setSystemDateTime(const QDateTime& instant)
{
    const qint64 ms = instant.toMSecsSinceEpoch();
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ms / 1000);
    // 1500 ms becomes 1 s and 500000000 ns.
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000;
    if (clock_settime(CLOCK_REALTIME, &ts) != 0) {
        qCWarning(lcNet) << "cannot set the system clock:" << std::strerror(errno);
        return false;
    }
    return true;
}
