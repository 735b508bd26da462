/*
 * Changes the nice value of the calling thread alone: gettid names that thread, whereas getpid
 * would name the main one.
 */
#include "ThreadPriority.h"

#include "platform/Log.h"

#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

bool threadpriority::lowerCurrentThread(int nice)
{
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) != 0) {
        qCWarning(lcApp) << "thread priority not lowered:" << std::strerror(errno);
        return false;
    }
    return true;
}
