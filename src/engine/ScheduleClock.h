#pragma once
// The schedule clock: every tick compares the current second with the timetable,
// switches the amplifier on five seconds before a row that applies today, fires the row at
// its second (bell, red row, stop time, action word) and stops the broadcast at `broadcastStop()`.
// Also the start/stop commands, the weekday override and the timetable view's colours.
// UI thread; a tick re-entered during a called operation's Delay finds the cool-down
// counter below 3 and examines no rows.
#include <QObject>
#include <QTime>
#include <QTimer>
#include <QVariant>

class State;
class Clock;
class Player;
class Radio;
class AmplifierSwitch;
class WeatherReport;

class ScheduleClock : public QObject
{
    Q_OBJECT
public:
    ScheduleClock(State& state, Clock& clock, Player& player, Radio& radio, AmplifierSwitch& amplifier,
                  WeatherReport& weather, QObject* parent = nullptr);

    QTimer& scheduleTimer() { return m_timer1; }

    void tick();
    void startTimetable(); // start the schedule
    void stopTimetable();  // stop the schedule
    // A click on the weekday menu item for `weekday` (1 = Sunday ... 7 = Saturday).
    void chooseWeekday(int day);
    void cancelWeekOverride();
    // A mouse button pressed on view row `viewRow` (0 is the header).
    void clickRow(int viewRow);
    void clearRowColours();

    // Ticks since the last firing, up to 3: rows are examined only at 3 (the cool-down).
    int tickCount() const { return m_tickCount; }
    // The second at which the current broadcast stops.
    QTime broadcastStop() const { return m_broadcastStop; }

    static QTime addSeconds(const QTime& times, const QVariant& adtime);
    static QString weekdayCharacter(int n);

signals:
    // The view scrolls so that this row is its top row.
    void scrollToRow(int viewRow);

private:
    void fire(int i);
    void storeRunning(const QString& flag);
    void colourRow(int viewRow, int colour);

    State& m_state;
    Clock& m_clock;
    Player& m_player;
    Radio& m_radio;
    AmplifierSwitch& m_amplifier;
    WeatherReport& m_weather;
    QTimer m_timer1;
    int m_tickCount = 0;
    QTime m_broadcastStop{0, 0, 0};
};
