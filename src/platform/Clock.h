#pragma once
// The wall clock: every "current time" of the schedule and housekeeping comes from here,
// so tests can set it. setSystemDateTime() sets the clock to an instant (a QDateTime in any
// time zone) and returns false when the system refuses.
#include <QDateTime>

class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    [[nodiscard]] virtual bool setSystemDateTime(const QDateTime& instant) = 0;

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
    bool setSystemDateTime(const QDateTime& instant) override;
};
