#pragma once
// The schedule clock `Timer1`: every tick compares the current second with the timetable,
// switches the amplifier on five seconds before a row that applies today, fires the row at
// its second (bell, red row, stop time, action word) and stops the broadcast at `linstop`.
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
class Amplifier;
class Weather;

class ScheduleClock : public QObject
{
    Q_OBJECT
public:
    ScheduleClock(State& state, Clock& clock, Player& player, Radio& radio, Amplifier& amplifier,
                  Weather& weather, QObject* parent = nullptr);

    QTimer& timer1() { return m_timer1; }

    void tick();
    void 开作息表(); // start the schedule
    void 关作息表(); // stop the schedule
    // A click on the weekday menu item for `weeknum` (1 = Sunday ... 7 = Saturday).
    void chooseWeekday(int weeknum);
    void cancelWeekOverride();
    // A mouse button pressed on view row `viewRow` (0 is the header).
    void clickRow(int viewRow);
    void clrcolor();

    static QTime addtime(const QTime& times, const QVariant& adtime);
    static QString WeekChar(int n);

    static constexpr int kStartedInterval = 1000;

signals:
    // The view scrolls so that this row is its top row.
    void scrollToRow(int viewRow);

private:
    void fire(int i);
    void colourRow(int viewRow, int colour);

    State& m_state;
    Clock& m_clock;
    Player& m_player;
    Radio& m_radio;
    Amplifier& m_amplifier;
    Weather& m_weather;
    QTimer m_timer1;
};
