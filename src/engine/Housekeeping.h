#pragma once
// The daily jobs, on the seconds the second clock hands: the shutdown at 关机时间 (when 是否关机),
// the time synchronisation at 校时时间 (when 是否校时) and the weather refresh at 6:00:00.
// Each runs at most once a day, so a clock stepped back over its second (by the time sync
// itself, say) does not run it again. UI thread.
#include <QDate>
#include <QDateTime>
#include <QObject>

class Settings;
class Shell;
class TimeSync;
class WeatherReport;

class Housekeeping : public QObject
{
    Q_OBJECT
public:
    Housekeeping(const Settings& settings, Shell& shell, TimeSync& timeSync, WeatherReport& weather,
                 QObject* parent = nullptr);

    void handleSecond(const QDateTime& second);
    // While held (an emergency broadcast), a shutdown or time sync that comes due waits and
    // runs when the hold ends.
    void setHeld(bool held);

private:
    // True the first time `job` asks on `day`.
    static bool firstToday(QDate& lastRun, const QDate& day);

    const Settings& m_settings;
    Shell& m_shell;
    TimeSync& m_timeSync;
    WeatherReport& m_weather;
    QDate m_shutdownDay;
    QDate m_syncDay;
    QDate m_weatherDay;
    bool m_held = false;
    bool m_shutdownWaits = false;
    bool m_syncWaits = false;
};
