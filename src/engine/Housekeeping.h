#pragma once
// The housekeeping timer, every second for the whole run: daily shutdown at
// `offtime`, daily time synchronisation at `synctime`, the clock label `Label1`, and the
// weather refresh at 6:00:00. UI thread.
#include <QObject>
#include <QTimer>

class State;
class Clock;
class Shell;
class TimeSync;
class WeatherReport;

class Housekeeping : public QObject
{
    Q_OBJECT
public:
    Housekeeping(State& state, Clock& clock, Shell& shell, TimeSync& timeSync, WeatherReport& weather,
                 QObject* parent = nullptr);

    void start() { m_timer2.start(1000); }
    void tick();

    // "1" and "1.0" are on; a text that is no number is off.
    static bool flagOn(const QString& flag);

private:
    State& m_state;
    Clock& m_clock;
    Shell& m_shell;
    TimeSync& m_timeSync;
    WeatherReport& m_weather;
    QTimer m_timer2;
};
