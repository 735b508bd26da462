#pragma once
// Waits `ms` milliseconds while timers, sockets, input and painting keep being served.
// A Delay entered from an event handled during another one keeps its own start time.
// UI thread only.
void Delay(int ms);

// How many Delays are waiting on the call stack; 0 in a handler run from the main loop.
int delayDepth();
inline bool isWaiting()
{
    return delayDepth() > 0;
}

// Timers keep the Windows meaning of an interval: 0 stops the timer, any other value
// (re)starts it with that interval.
class QTimer;
void setTimerInterval(QTimer& timer, int ms);
