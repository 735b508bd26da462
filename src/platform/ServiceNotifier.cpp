/*
 * Reports start-up and continued life to systemd. The environment is read once, at construction,
 * and both notifications go through one send function whose failure flag they share, so only the
 * first failure of either is logged.
 */
#include "ServiceNotifier.h"

#include "Log.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <systemd/sd-daemon.h>

ServiceNotifier::ServiceNotifier() : m_listening(std::getenv("NOTIFY_SOCKET") != nullptr) {}

void ServiceNotifier::ready()
{
    if (m_ready)
        return;
    m_ready = true;
    if (!m_listening)
        return;
    send("READY=1");
    uint64_t watchdogUs = 0;
    // The interval comes in microseconds: 30000000 is logged as 30 s.
    if (sd_watchdog_enabled(0, &watchdogUs) > 0)
        qCInfo(lcApp) << "told the service manager that the bell system runs; its watchdog expects a"
                      << "sign of life every" << watchdogUs / 1000000 << "s";
    else
        qCInfo(lcApp) << "told the service manager that the bell system runs";
}

void ServiceNotifier::alive()
{
    if (m_listening)
        send("WATCHDOG=1");
}

void ServiceNotifier::send(const char* state)
{
    // The 0 keeps NOTIFY_SOCKET in the environment, which later calls still need. A negative
    // result is a negated errno.
    const int result = sd_notify(0, state);
    if (result >= 0 || m_failureLogged)
        return;
    m_failureLogged = true;
    qCWarning(lcApp).nospace() << "cannot notify the service manager of " << state << ": "
                               << std::strerror(-result);
}
