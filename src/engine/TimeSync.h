#pragma once
// Network time: `SyncNetTime` asks the time page (校时网址, its default when empty) for its
// Date header and sets the clock to that instant. The header is UTC, so the clock is right
// in every time zone; a clock within 0.5 s of it is left alone. The request runs
// asynchronously with a time-out, so a hung server never holds up the UI thread; any
// failure leaves the clock as it was. UI thread.
#include <QDateTime>
#include <QObject>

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

    static constexpr int kTimeoutMs = 10000;
    static constexpr int kToleranceMs = 500;
    static const char* const kDefaultUrl;

signals:
    // clockSet: the clock now shows the server's time (set, or already within the tolerance).
    void finished(bool clockSet);

private:
    const Settings& m_settings;
    Clock& m_clock;
    QNetworkAccessManager* m_network;
};
