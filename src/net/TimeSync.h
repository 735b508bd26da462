#pragma once
// Network time: `GetNetTime` asks the time page for its Date header (GMT) and adds eight
// hours; `SyncNetTime` sets the clock from it. The request runs asynchronously with a
// time-out, so a hung server never holds up the UI thread; any failure leaves the clock
// as it was. UI thread.
#include <QDateTime>
#include <QObject>

class State;
class Clock;
class QNetworkAccessManager;

class TimeSync : public QObject
{
    Q_OBJECT
public:
    TimeSync(State& state, Clock& clock, QObject* parent = nullptr);

    // The `同步时间` menu operation.
    void SyncNetTime();

    // China Standard Time from the response headers, or an invalid QDateTime.
    static QDateTime timeFromHeaders(const QByteArray& rawHeaders);

    static constexpr int kTimeoutMs = 10000;

signals:
    void finished(bool clockSet);

private:
    State& m_state;
    Clock& m_clock;
    QNetworkAccessManager* m_network;
};
