/*
 * Turns the clock's readings into a run of whole seconds: poll() compares the reading with the
 * last second handed, hands on what lies between when the gap is small, and re-arms the timer from
 * a fresh reading.
 */
#include "SecondClock.h"

#include "platform/Clock.h"
#include "platform/Log.h"

namespace {

QDateTime wholeSecond(const QDateTime& t)
{
    return t.addMSecs(-t.time().msec());
}

} // namespace

SecondClock::SecondClock(Clock& clock, QObject* parent) : QObject(parent), m_clock(clock)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SecondClock::poll);
}

void SecondClock::start()
{
    poll();
}

void SecondClock::poll()
{
    const QDateTime now = wholeSecond(m_clock.now());
    // Taken before hand() changes m_last.
    const bool handsNew = m_last != now;
    if (!m_last.isValid()) {
        hand(now, false);
    } else {
        const qint64 step = m_last.secsTo(now);
        if (step > kMaxCatchUpSeconds) {
            qCWarning(lcSchedule)
                << "clock jumped forward by" << step
                << "s; only the new second is handed, the schedule names what it passed over";
            hand(now, false);
        } else if (step < 0) {
            qCWarning(lcSchedule) << "clock stepped back by" << -step << "s";
            hand(now, false);
        } else {
            // hand() moves m_last on, so each pass adds one: from 10:00:00 to 10:00:03 it hands
            // :01 and :02 as caught up and :03 as live.
            for (qint64 s = 1; s <= step; ++s)
                hand(m_last.addSecs(1), s < step);
        }
    }
    if (handsNew)
        emit liveSecondHandled(now);
    arm();
}

void SecondClock::hand(const QDateTime& second, bool caughtUp)
{
    m_last = second;
    emit this->second(second, caughtUp);
}

void SecondClock::arm()
{
    const int msec = m_clock.now().time().msec();
    // At 250 ms past the second this waits 752 ms.
    m_timer.start(1000 - msec + kWakeSlackMs);
}
