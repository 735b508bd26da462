#pragma once
// What systemd learns of a service started as Type=notify (sd_notify): READY=1 once the
// program serves, then WATCHDOG=1 as its proof of life; when those stop for WatchdogSec=,
// systemd kills and restarts the service. Started any other way (no NOTIFY_SOCKET in the
// environment) both calls do nothing. A failed send is logged once, not every second.
class ServiceNotifier
{
public:
    ServiceNotifier();

    // Whether a service manager listens (NOTIFY_SOCKET is set).
    bool isListening() const { return m_listening; }
    // READY=1, once; later calls do nothing.
    void ready();
    // WATCHDOG=1.
    void alive();

private:
    void send(const char* state);

    bool m_listening = false;
    bool m_ready = false;
    bool m_failureLogged = false;
};
