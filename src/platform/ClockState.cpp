/*
 * Joins two independent sources into one state: the kernel's clock status and a scan of process
 * names. Either can fail without spoiling the other, because the fields start out as not
 * synchronised, error unknown and no daemon.
 */
#include "ClockState.h"

#include "Log.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/timex.h>

namespace clockstate {

ClockState fromKernel(int status, long maxErrorUs)
{
    ClockState state;
    state.synchronised = (status & STA_UNSYNC) == 0;
    // Rounded up so the error is never understated: 1 us gives 1 ms and 1500 us give 2 ms.
    state.maxErrorMs = maxErrorUs < 0 ? -1 : (qint64(maxErrorUs) + 999) / 1000;
    return state;
}

bool isNtpDaemon(const QString& comm)
{
    // The kernel ends comm with a newline, which would defeat the exact comparisons.
    const QString name = comm.trimmed();
    return name == QLatin1String("systemd-timesyn") || name == QLatin1String("chronyd") ||
           name == QLatin1String("ntpd");
}

bool ntpDaemonRuns(const QString& procRoot)
{
    const QDir proc(procRoot);
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        // Only directories named by a number are processes.
        if (!numeric)
            continue;
        QFile comm(proc.filePath(entry) + QStringLiteral("/comm"));
        // A process may exit after the listing; its comm then fails to open and is passed over.
        if (comm.open(QIODevice::ReadOnly) && isNtpDaemon(QString::fromUtf8(comm.readAll())))
            return true;
    }
    return false;
}

ClockState read()
{
    timex tx{};
    tx.modes = 0; // read only: needs no privilege and changes nothing
    ClockState state;
    // Only -1 is a failure: an unsynchronised clock makes the call return TIME_ERROR, a positive
    // value, with the fields still filled in.
    if (ntp_adjtime(&tx) == -1) {
        // Logged once: the health model may ask every few seconds.
        static bool told = false;
        if (!told)
            qCWarning(lcNet) << "cannot read the kernel's clock status:" << std::strerror(errno);
        told = true;
    } else {
        state = fromKernel(tx.status, tx.maxerror);
    }
    state.ntpService = ntpDaemonRuns();
    return state;
}

} // namespace clockstate
