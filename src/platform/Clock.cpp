#include "Clock.h"

#include "Log.h"

#include <cerrno>
#include <cstring>
#include <ctime>

bool SystemClock::setSystemDateTime(const QDateTime& localTime)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(localTime.toSecsSinceEpoch());
    if (clock_settime(CLOCK_REALTIME, &ts) != 0) {
        qCWarning(lcNet) << "cannot set the system clock:" << std::strerror(errno);
        return false;
    }
    return true;
}
