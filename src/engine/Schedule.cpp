#include "Schedule.h"

#include "engine/AmplifierSwitch.h"
#include "engine/Player.h"
#include "engine/Radio.h"
#include "engine/WeatherReport.h"
#include "model/ProgramFolder.h"
#include "model/SchoolCalendar.h"
#include "model/Settings.h"
#include "model/Stations.h"
#include "model/Timetable.h"
#include "platform/Log.h"
#include "platform/MediaPlayer.h"
#include "platform/TimeText.h"

#include <cmath>

namespace {
const QString kMusic = QStringLiteral("放音乐");
const QString kRadio = QStringLiteral("播电台");
const QString kWeather = QStringLiteral("天气预报");

} // namespace

Schedule::Schedule(const Parts& parts, QObject* parent) : QObject(parent), m_parts(parts)
{
    // A bell's broadcast ends 4 s after the bell, once the bell's length is known; until
    // then (or for a bell that never plays) 4 s after its second.
    // Only the length of that bell counts: not of the music or a file that replaced it.
    connect(&m_parts.player, &Player::lengthKnown, this, [this](const QString& url, double seconds) {
        if (m_bellFiredAt.isValid() && url == m_bellFile)
            takeBellLength(seconds);
    });
}

void Schedule::takeBellLength(double seconds)
{
    m_broadcastStop = m_bellFiredAt.addSecs(std::lround(seconds) + kBellTailSeconds);
    m_bellFiredAt = {};
}

bool Schedule::examinedBefore(const QDateTime& second)
{
    if (second.date() != m_examinedDay) {
        m_examinedDay = second.date();
        m_examined.assign(24 * 3600, false);
    }
    const int index = second.time().msecsSinceStartOfDay() / 1000;
    const bool before = m_examined[static_cast<std::size_t>(index)];
    m_examined[static_cast<std::size_t>(index)] = true;
    return before;
}

void Schedule::handleSecond(const QDateTime& second)
{
    Timetable& timetable = m_parts.timetable;
    timetable.followDay(weekdays::of(second.date()), m_parts.calendar.on(second.date()));
    logArrangement(second.date());
    if (!m_running || examinedBefore(second))
        return;

    // The stop first: a switch-on in the same second is then the amplifier's last word.
    if (m_broadcastStop.isValid() && m_broadcastStop <= second)
        endBroadcast(second);

    const std::optional<Weekday> ringsAs = timetable.weekday();
    if (!ringsAs)
        return; // 放假
    const Weekday day = *ringsAs;
    const QTime time = second.time();
    const QTime switchOnTime = time.addSecs(kSwitchOnLeadSeconds);
    // The called operations may reload the timetable, so the bounds are read anew each row.
    for (int i = 0; i < timetable.size(); ++i) {
        const Timetable::Row row = timetable.at(i);
        if (!row.appliesOn(day))
            continue;
        if (row.time == time)
            fire(i, second);
        if (row.time == switchOnTime) {
            qCInfo(lcSchedule) << "amplifier on ahead of row" << i << longTimeText(row.time);
            m_pendingSwitchOn = second.addSecs(kSwitchOnLeadSeconds);
            m_parts.amplifier.switchOn();
            // The bell waits loaded, so it sounds the moment its second comes.
            m_parts.player.prepareBell(m_parts.folder.bellFile(row.action));
        }
    }
}

void Schedule::logArrangement(const QDate& date)
{
    const Timetable& timetable = m_parts.timetable;
    QString text = CalendarDay::dateText(date) + QLatin1Char(' ');
    if (const std::optional<CalendarDay> entry = timetable.calendarDay())
        text += entry->arrangement.text() + QLatin1Char(' ') + entry->note;
    else if (timetable.isWeekdayOverridden())
        text += QStringLiteral("按周") + weekdays::character(*timetable.weekday()) +
                QStringLiteral(" (operator)");
    else
        text += QStringLiteral("周") + weekdays::character(weekdays::of(date));
    if (text == m_loggedArrangement)
        return;
    m_loggedArrangement = text;
    qCInfo(lcSchedule).noquote() << "day arrangement" << text;
}

void Schedule::endBroadcast(const QDateTime& second)
{
    qCInfo(lcSchedule) << "broadcast stop at" << longTimeText(second.time());
    m_broadcastStop = {};
    m_bellFiredAt = {};
    m_parts.player.stopAll();
    // A row switched on for in the last seconds owns the amplifier now.
    if (m_pendingSwitchOn.isValid() && m_pendingSwitchOn > second) {
        qCInfo(lcSchedule) << "amplifier stays on for the row at" << longTimeText(m_pendingSwitchOn.time());
        return;
    }
    m_parts.amplifier.switchOff();
}

void Schedule::fire(int i, const QDateTime& second)
{
    const Timetable::Row row = m_parts.timetable.at(i);
    const QString& action = row.action;
    qCInfo(lcSchedule) << "fire row" << i << longTimeText(row.time) << action;
    m_bellFile = m_parts.folder.bellFile(action);
    m_parts.player.playFile(m_bellFile);
    emit rowFired(i);

    m_broadcastStop = second.addSecs(kBellTailSeconds);
    m_bellFiredAt = second;
    // A bell loaded ahead knows its length already.
    if (m_parts.player.bellPlayer().url() == m_bellFile && m_parts.player.bellPlayer().duration() > 0)
        takeBellLength(m_parts.player.bellPlayer().duration());
    if (action == kMusic) {
        m_bellFiredAt = {};
        m_parts.player.playMusicList();
        m_broadcastStop = second.addSecs(m_parts.settings.musicSeconds());
    }
    if (action == kRadio) {
        m_bellFiredAt = {};
        m_parts.stations.setNext(m_parts.stations.indexOf(m_parts.settings.timetableStation()));
        m_parts.radio.start();
        m_broadcastStop = second.addSecs(m_parts.settings.musicSeconds());
    }
    if (action == kWeather) {
        m_bellFiredAt = {};
        m_parts.weather.announce();
        m_broadcastStop = second.addSecs(kWeatherSeconds);
    }
}

void Schedule::ringNow(const QString& bellFile, const QDateTime& now)
{
    qCInfo(lcSchedule) << "bell by hand" << bellFile;
    m_parts.amplifier.switchOn();
    m_bellFile = bellFile;
    m_parts.player.playFile(bellFile);
    m_broadcastStop = now.addSecs(kBellTailSeconds);
    m_bellFiredAt = now;
}

void Schedule::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    emit runningChanged(running);
}

void Schedule::store(bool running)
{
    // The timetable runs or stops either way; only the next start would not know.
    if (!m_parts.settings.setTimetableRunning(running))
        qCWarning(lcSchedule) << "打铃状态" << running << "could not be stored";
}

void Schedule::startTimetable()
{
    store(true);
    qCInfo(lcSchedule) << "timetable started";
    setRunning(true);
}

void Schedule::stopTimetable()
{
    store(false);
    qCInfo(lcSchedule) << "timetable stopped";
    setRunning(false);
}
