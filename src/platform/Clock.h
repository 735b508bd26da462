#pragma once
// The wall clock and the monotonic clock: every "current time" of the schedule and
// housekeeping comes from here, so tests can set it. Which row fires is decided on the wall
// clock; how long a broadcast lasts is measured on the monotonic one, which no clock step,
// time sync or stall moves. setSystemDateTime() sets the wall clock to an instant (a
// QDateTime in any time zone) and returns false when the system refuses. state() says whether
// an NTP daemon keeps the wall clock right (see ClockState.h).
#include "ClockState.h"

#include <QDateTime>

class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Milliseconds on a clock that only moves forward, from an arbitrary start.
    virtual qint64 monotonicMs() const = 0;
    [[nodiscard]] virtual bool setSystemDateTime(const QDateTime& instant) = 0;
    virtual ClockState state() const = 0;

    QTime timeOfDay() const
    {
        const QTime t = now().time();
        return QTime(t.hour(), t.minute(), t.second());
    }
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 monotonicMs() const override;
    bool setSystemDateTime(const QDateTime& instant) override;
    ClockState state() const override { return clockstate::read(); }
};
