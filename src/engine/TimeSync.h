#pragma once
// Network time: `SyncNetTime` asks the time page (校时网址, its default when empty) for its
// Date header and measures the clock against that instant. The header is UTC, so the clock
// is right in every time zone. When an NTP daemon keeps the clock synchronised (chronyd,
// systemd-timesyncd), the check only measures: stepping the clock under the daemon would fight
// it, and the daemon's servers are better than one web page's whole seconds; an offset above
// kNtpWarningMs is logged as a warning. Without one the clock is set to the page's instant,
// unless it is within kToleranceMs already. The request runs asynchronously with a time-out,
// so a hung server never holds up the UI thread; any failure leaves the clock as it was.
// UI thread.
#include "platform/ClockState.h"

#include <QDateTime>
#include <QObject>
#include <optional>

class Settings;
class Clock;
class QNetworkAccessManager;

class TimeSync : public QObject
{
    Q_OBJECT
public:
    TimeSync(const Settings& settings, Clock& clock, QObject* parent = nullptr);

    // The `同步时间` menu operation.
    void sync();

    // The page asked: the 校时网址 setting, or the default page when it is empty.
    static QString pageUrl(const QString& setting);
    // The instant of the response's Date header (a UTC QDateTime), or an invalid QDateTime.
    static QDateTime timeFromHeaders(const QByteArray& rawHeaders);

    // The offset of the last check that read a Date header (clock minus server, ms), and when
    // that check was made; empty and invalid before the first.
    std::optional<qint64> lastOffsetMs() const { return m_lastOffsetMs; }
    QDateTime lastCheckedAt() const { return m_lastCheckedAt; }
    // The kernel's clock state and whether an NTP daemon runs, read now.
    ClockState clockState() const;

    static constexpr int kTimeoutMs = 10000;
    static constexpr int kToleranceMs = 500;
    static constexpr int kNtpWarningMs = 1000;
    static const char* const kDefaultUrl;

signals:
    // Every check that read a Date header: the clock minus the server's time in ms (positive:
    // the clock is ahead), measured before the clock is set, if it is. Before `finished`.
    void offsetMeasured(qint64 ms);
    // clockSet: the clock now shows the server's time (set, or already within the tolerance).
    // Under NTP, which the check never overrides, true only when it was within the tolerance.
    void finished(bool clockSet);

private:
    void checked(const QDateTime& server, const QString& url);

    const Settings& m_settings;
    Clock& m_clock;
    QNetworkAccessManager* m_network;
    std::optional<qint64> m_lastOffsetMs;
    QDateTime m_lastCheckedAt;
};
