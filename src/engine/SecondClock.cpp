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
    if (!m_last.isValid()) {
        hand(now);
    } else {
        const qint64 step = m_last.secsTo(now);
        if (step > kMaxCatchUpSeconds) {
            qCWarning(lcSchedule) << "clock jumped forward by" << step
                                  << "s; the seconds between are skipped";
            hand(now);
        } else if (step < 0) {
            qCWarning(lcSchedule) << "clock stepped back by" << -step << "s";
            hand(now);
        } else {
            for (qint64 s = 1; s <= step; ++s)
                hand(m_last.addSecs(1));
        }
    }
    arm();
}

void SecondClock::hand(const QDateTime& second)
{
    m_last = second;
    emit this->second(second);
}

void SecondClock::arm()
{
    const int msec = m_clock.now().time().msec();
    m_timer.start(1000 - msec + kWakeSlackMs);
}
