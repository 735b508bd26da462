#pragma once
// Long, deliberate computations (a password hash) run on worker threads that should give way
// to the thread that rings the bells, yet still finish when other programs keep every core
// busy. A raised nice value does both: the scheduler gives the thread a small share, never
// none (SCHED_IDLE, Qt's IdlePriority, can wait for seconds behind a busy process).

namespace threadpriority {
constexpr int kBackgroundNice = 10;

// Sets the calling thread's nice value (Linux schedules each thread by its own). Raising it
// needs no privilege; returns false when the system refuses (logged).
bool lowerCurrentThread(int nice = kBackgroundNice);
} // namespace threadpriority
