/*
 * Runs the timetable from one repeating timer: a tick refreshes the weekday, looks for rows due
 * now or in five seconds, and ends the broadcast whose stop time has come. Firing a row starts its
 * sound and leaves a stop time, which a later tick compares with the clock. Times match only when
 * equal, so a tick has to land in the second concerned. A counter reset by a switch-on, a firing
 * or a stop holds back further matches, so that one second does not act twice.
 */
#include "ScheduleClock.h"

#include "engine/AmplifierSwitch.h"
#include "engine/Player.h"
#include "engine/Radio.h"
#include "engine/WeatherReport.h"
#include "model/SettingsFile.h"
#include "model/State.h"
#include "model/StoreLoader.h"
#include "platform/Clock.h"
#include "platform/Delay.h"
#include "platform/Log.h"
#include "platform/MediaPlayer.h"
#include "platform/TimeText.h"

#include <cmath>

namespace {
const QString kMusic = QStringLiteral("放音乐");
const QString kRadio = QStringLiteral("播电台");
const QString kWeather = QStringLiteral("天气预报");
} // namespace

ScheduleClock::ScheduleClock(State& state, Clock& clock, Player& player, Radio& radio,
                             AmplifierSwitch& amplifier, WeatherReport& weather, QObject* parent)
    : QObject(parent), m_state(state), m_clock(clock), m_player(player), m_radio(radio),
      m_amplifier(amplifier), m_weather(weather)
{
    // A coarse QTimer may be off by 5% of its interval; matching on equal seconds needs ticks that
    // arrive on time.
    m_timer1.setTimerType(Qt::PreciseTimer);
    connect(&m_timer1, &QTimer::timeout, this, &ScheduleClock::tick);
}

// Counts in seconds of the day and wraps at midnight: 23:59:58 plus 5 is 86403, which leaves 3 and
// gives 00:00:03. Adding a day before the second modulo brings a negative sum back into range:
// 00:00:02 minus 5 is -3 and becomes 86397, 23:59:57. Milliseconds of the input are dropped.
QTime ScheduleClock::addSeconds(const QTime& times, const QVariant& adtime)
{
    bool ok = false;
    const double seconds = adtime.typeId() == QMetaType::QString ? adtime.toString().trimmed().toDouble(&ok)
                                                                 : adtime.toDouble(&ok);
    // Rounds to the nearest whole second, halves to the even one in the default rounding mode (2.5
    // gives 2, 3.5 gives 4); text that is no number adds nothing.
    const qint64 add = ok ? static_cast<qint64>(std::nearbyint(seconds)) : 0;
    const qint64 day = 24 * 3600;
    const qint64 total =
        ((times.hour() * 3600 + times.minute() * 60 + times.second() + add) % day + day) % day;
    return QTime(static_cast<int>(total / 3600), static_cast<int>(total / 60 % 60),
                 static_cast<int>(total % 60));
}

QString ScheduleClock::weekdayCharacter(int n)
{
    static const QString chars[] = {QStringLiteral("日"), QStringLiteral("一"), QStringLiteral("二"),
                                    QStringLiteral("三"), QStringLiteral("四"), QStringLiteral("五"),
                                    QStringLiteral("六")};
    return n >= 1 && n <= 7 ? chars[n - 1] : QString();
}

void ScheduleClock::tick()
{
    State& s = m_state;
    if (m_tickCount < 3)
        ++m_tickCount;
    // Sunday, 7 in Qt, gives 7 % 7 + 1 = 1, and Saturday gives 7.
    s.timetable.followRealWeekday(m_clock.now().date().dayOfWeek() % 7 + 1); // Qt: Monday 1 .. Sunday 7
    s.weekdayText = QStringLiteral("周") + weekdayCharacter(s.timetable.weekday()) + QStringLiteral("打铃");
    s.notify();

    // The third tick after a reset is the first to look again: at 350 ms a tick that is 1050 ms
    // later, past the second just handled.
    if (m_tickCount == 3) {
        const int day = s.timetable.weekday() - 1;
        // Every row is examined even after a firing; the called operations may reload the
        // timetable, so the bounds are read anew for each row.
        const Timetable& rows = s.timetable;
        for (int i = 0; i < rows.size(); ++i) {
            // Read before firing, because the firing may reload the timetable and leave no row i;
            // the size test below guards the same case.
            const bool today = rows.at(i).appliesOn(day);
            if (today && m_clock.timeOfDay() == rows.at(i).time)
                fire(i);
            if (i < rows.size() && today && addSeconds(m_clock.timeOfDay(), 5) == rows.at(i).time) {
                m_tickCount = 0;
                qCInfo(lcSchedule) << "amplifier on ahead of row" << i << longTimeText(rows.at(i).time);
                m_amplifier.switchOn();
            }
        }
    }

    if (m_broadcastStop == m_clock.timeOfDay() && m_tickCount == 3) {
        m_tickCount = 0;
        qCInfo(lcSchedule) << "broadcast stop at" << longTimeText(m_broadcastStop);
        m_player.stopAll();
        m_amplifier.switchOff();
    }
}

void ScheduleClock::fire(int i)
{
    State& s = m_state;
    m_tickCount = 0;
    // A copy, so that the action tested below outlasts a reload of the timetable by one of the
    // operations.
    const Timetable::Row row = i < s.timetable.size() ? s.timetable.at(i) : Timetable::Row{};
    const QString bell = row.action;
    qCInfo(lcSchedule) << "fire row" << i << longTimeText(row.time) << bell;
    m_player.playFile(s.bellFile(bell));

    emit scrollToRow(i + 1);
    clearRowColours();
    colourRow(i + 1, colour::red);

    // The bell's own stop, replaced below for an action word: a duration of 6 fired at 08:00:00
    // stops at 08:00:10. The file has to be started first, since the duration is read from the
    // player.
    m_broadcastStop = addSeconds(m_clock.timeOfDay(), m_player.mplayer1().duration() + 4);
    if (bell == kMusic) {
        m_player.playMusicList();
        m_broadcastStop = addSeconds(m_clock.timeOfDay(), s.musicSeconds);
    }
    if (bell == kRadio) {
        s.stations.setNext(s.stations.indexOf(s.timetableStation));
        m_radio.start();
        m_broadcastStop = addSeconds(m_clock.timeOfDay(), s.musicSeconds);
    }
    if (bell == kWeather) {
        m_weather.announce();
        m_broadcastStop = addSeconds(m_clock.timeOfDay(), 30);
    }
    s.notify();
}

void ScheduleClock::storeRunning(const QString& flag)
{
    // The timetable runs or stops either way; only the next start would not know.
    if (!SettingsFile(m_state.apppath).write(SettingsFile::Key::TimetableRunning, flag))
        qCWarning(lcSchedule) << "打铃状态" << flag << "could not be stored";
}

void ScheduleClock::startTimetable()
{
    // The same 350 ms tick as after the load: a 1000 ms tick of arbitrary phase skips a
    // second now and then (a tick at x.999 s, the next a little late at x+2.002 s), and a
    // row or switch-on in that second never fired.
    setTimerInterval(m_timer1, StoreLoader::kRunningInterval);
    m_state.timetableLight = colour::green;
    m_state.timetableRunning = 1;
    storeRunning(QStringLiteral("1"));
    qCInfo(lcSchedule) << "timetable started";
    m_state.notify();
}

void ScheduleClock::stopTimetable()
{
    setTimerInterval(m_timer1, 0);
    m_state.timetableLight = colour::black;
    m_state.timetableRunning = 0;
    storeRunning(QStringLiteral("0"));
    qCInfo(lcSchedule) << "timetable stopped";
    m_state.notify();
}

void ScheduleClock::chooseWeekday(int day)
{
    // Refused before the array is read: days 1 to 7 index the checks 0 to 6.
    if (day < 1 || day > 7)
        return;
    Timetable& timetable = m_state.timetable;
    if (timetable.weekdayChecks()[day - 1])
        timetable.cancelWeekdayOverride(); // chosen again: cancelled
    else
        timetable.overrideWeekday(day);
    m_state.notify();
}

void ScheduleClock::cancelWeekOverride()
{
    m_state.timetable.cancelWeekdayOverride();
    m_state.notify();
}

// Marks the row and shows its action as now playing; no sound is started here. Clicks on the
// header or below the last row change nothing.
void ScheduleClock::clickRow(int viewRow)
{
    if (viewRow <= 0 || viewRow > m_state.timetableView.rowCount())
        return;
    m_state.nowPlaying = m_state.timetableView.row(viewRow - 1).action;
    clearRowColours();
    colourRow(viewRow, colour::green);
    m_state.notify();
}

void ScheduleClock::clearRowColours()
{
    for (int r = 1; r <= m_state.timetableView.rowCount(); ++r)
        colourRow(r, colour::gridBackground);
}

void ScheduleClock::colourRow(int viewRow, int value)
{
    m_state.timetableView.setColour(viewRow - 1, value);
}
