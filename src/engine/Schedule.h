#pragma once
// The schedule: for each second the second clock hands it, switches the amplifier on five
// seconds before a row that rings today, fires the row at its second (its bell, or the music
// list, the radio or the weather for the three action words) and ends the broadcast at its
// stop second (the bell's length + 4 s, the music length, or 30 s for the weather). Each
// second of a day is examined once, so a clock stepped back never rings a row twice that
// day. The rows ring by the timetable's day (override, school calendar, real weekday); on a
// 放假 day none does. Also the start and stop of the timetable (打铃状态). UI thread;
// nothing here waits.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <vector>

class AmplifierSwitch;
class Player;
class ProgramFolder;
class Radio;
class SchoolCalendar;
class Settings;
class Stations;
class Timetable;
class WeatherReport;

class Schedule : public QObject
{
    Q_OBJECT
public:
    struct Parts
    {
        const ProgramFolder& folder;
        Timetable& timetable;
        const SchoolCalendar& calendar;
        Stations& stations;
        Settings& settings;
        Player& player;
        Radio& radio;
        AmplifierSwitch& amplifier;
        WeatherReport& weather;
    };
    explicit Schedule(const Parts& parts, QObject* parent = nullptr);

    // One whole second of the wall clock, handed once by the second clock.
    void handleSecond(const QDateTime& second);

    bool isRunning() const { return m_running; }
    // Takes 打铃状态 as loaded, without storing it.
    void setRunning(bool running);
    void startTimetable(); // the start command: runs and stores 打铃状态 = 1
    void stopTimetable();  // the stop command: stops and stores 打铃状态 = 0

    // A bell rung by hand (the web console) at `now`: the amplifier on, the bell, and the
    // broadcast's end 4 s after the bell, as for a row.
    void ringNow(const QString& bellFile, const QDateTime& now);

    // When the current broadcast ends; invalid when none is due.
    QDateTime broadcastStop() const { return m_broadcastStop; }

    static constexpr int kSwitchOnLeadSeconds = 5;
    static constexpr int kBellTailSeconds = 4;
    static constexpr int kWeatherSeconds = 30;

signals:
    void runningChanged(bool running);
    // Row `row` (0-based) fired.
    void rowFired(int row);

private:
    void fire(int row, const QDateTime& second);
    void endBroadcast(const QDateTime& second);
    void takeBellLength(double seconds);
    bool examinedBefore(const QDateTime& second);
    void logArrangement(const QDate& date);
    void store(bool running);

    Parts m_parts;
    bool m_running = true; // ticks from the start, before the load has read 打铃状态
    QDateTime m_broadcastStop;
    QDateTime m_bellFiredAt; // the bell whose length sets the stop, until it is known
    QString m_bellFile;
    QDateTime m_pendingSwitchOn; // the row second the amplifier was last switched on for
    QDate m_examinedDay;
    QString m_loggedArrangement;  // the day and arrangement last written to the log
    std::vector<bool> m_examined; // per second of m_examinedDay
};
