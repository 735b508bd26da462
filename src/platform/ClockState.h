#pragma once
// How far the system clock can be trusted, as the kernel and the running daemons tell it:
// whether the kernel counts its clock synchronised (adjtimex's STA_UNSYNC flag clear), the
// kernel's maximum error, and whether an NTP daemon runs (systemd-timesyncd, chronyd or ntpd).
// An NTP daemon that runs while the kernel says synchronised is disciplining the clock; then
// the daily time check only measures and must not step the clock under it.
#include <QString>
#include <QtGlobal>

struct ClockState
{
    bool synchronised = false; // the kernel's STA_UNSYNC flag is clear
    qint64 maxErrorMs = -1;    // the kernel's maximum error estimate; -1 when unknown
    bool ntpService = false;   // an NTP daemon runs on this machine

    bool ntpSynchronising() const { return ntpService && synchronised; }
    bool operator==(const ClockState&) const = default;
};

namespace clockstate {

// The kernel's clock status (a read-only adjtimex call) and the NTP daemons in /proc.
ClockState read();

// From adjtimex's status bits and maxerror (microseconds): the kernel's part of the state.
ClockState fromKernel(int status, long maxErrorUs);

// Whether a process whose /proc/<pid>/comm reads `comm` is an NTP daemon. comm holds at most
// 15 characters, so systemd-timesyncd shows as "systemd-timesyn"; the clients (chronyc,
// ntpdate, timedatectl) are not daemons.
bool isNtpDaemon(const QString& comm);

// Whether an NTP daemon runs, by the comm of each process under `procRoot`.
bool ntpDaemonRuns(const QString& procRoot = QStringLiteral("/proc"));

} // namespace clockstate
