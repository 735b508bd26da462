#pragma once
// The second clock: wakes just after each wall-clock second (a precise single-shot timer
// re-armed from the clock every time) and hands every second from the last one handled up to
// now to its listeners, each exactly once, in order, the live one last. A stalled event loop
// catches up (up to kMaxCatchUpSeconds), its earlier seconds marked as caught up; a bigger
// forward step (a resume from suspend, a large correction) is logged and only its new second
// is handed; after a backward step the new second is handed and the listeners, which remember
// what they did, do nothing twice.
// UI thread; the timer never waits, and tests call poll() on a fake clock.
#include <QDateTime>
#include <QObject>
#include <QTimer>

class Clock;

class SecondClock : public QObject
{
    Q_OBJECT
public:
    explicit SecondClock(Clock& clock, QObject* parent = nullptr);

    void start();
    // Hands the seconds due up to the clock's now; then waits for the next one.
    void poll();

    // The latest second handed; invalid before the first.
    const QDateTime& lastHanded() const { return m_last; }

    static constexpr int kMaxCatchUpSeconds = 60;
    // Wake this long after the second begins, so a timer a little early never misses it.
    static constexpr int kWakeSlackMs = 2;

signals:
    // One whole second of the wall clock (milliseconds 0); `caughtUp` for the seconds of a
    // catch-up before the live one, which is handed last.
    void second(const QDateTime& second, bool caughtUp);
    // After the listeners of `second` have handled a new live second: once per poll that
    // handed one, so once a second while the loop runs (a poll within the second it already
    // handed says nothing). Its beat shows that the UI thread runs and the schedule is not stuck.
    void liveSecondHandled(const QDateTime& second);

private:
    void hand(const QDateTime& second, bool caughtUp);
    void arm();

    Clock& m_clock;
    QTimer m_timer;
    QDateTime m_last;
};
