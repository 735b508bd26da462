/*
 * Compares the second it is handed with the configured times for equality, so a job comes due only
 * on its exact second. A due job runs at once or, during a hold, leaves a flag that setHeld(false)
 * collects.
 */
#include "Housekeeping.h"

#include "engine/TimeSync.h"
#include "engine/WeatherReport.h"
#include "model/Settings.h"
#include "platform/Log.h"
#include "platform/Shell.h"
#include "platform/TimeText.h"

#include <utility>

Housekeeping::Housekeeping(const Settings& settings, Shell& shell, TimeSync& timeSync, WeatherReport& weather,
                           QObject* parent)
    : QObject(parent), m_settings(settings), m_shell(shell), m_timeSync(timeSync), m_weather(weather)
{}

bool Housekeeping::firstToday(QDate& lastRun, const QDate& day)
{
    if (lastRun == day)
        return false;
    // The day is used up when the job comes due, even if it then waits.
    lastRun = day;
    return true;
}

void Housekeeping::setHeld(bool held)
{
    m_held = held;
    if (held)
        return;
    // The flag is cleared before the job runs, so a second setHeld(false) repeats nothing.
    if (std::exchange(m_syncWaits, false))
        m_timeSync.sync();
    if (std::exchange(m_shutdownWaits, false)) {
        qCInfo(lcApp) << "daily shutdown, after the emergency broadcast";
        m_shell.run(m_settings.shutdownCommand());
    }
}

void Housekeeping::handleSecond(const QDateTime& second)
{
    const QTime time = second.time();
    const QDate day = second.date();
    // firstToday() stands last because it marks the day: a job switched off at its second leaves
    // the day unused.
    if (time == m_settings.shutdownTime() && m_settings.shutdownOn() && firstToday(m_shutdownDay, day)) {
        if (m_held) {
            qCInfo(lcApp) << "daily shutdown waits for the emergency broadcast to end";
            m_shutdownWaits = true;
        } else {
            qCInfo(lcApp) << "daily shutdown at" << longTimeText(time);
            m_shell.run(m_settings.shutdownCommand());
        }
    }
    if (time == m_settings.syncTime() && m_settings.syncOn() && firstToday(m_syncDay, day)) {
        if (m_held)
            m_syncWaits = true;
        else
            m_timeSync.sync();
    }
    if (time == QTime(6, 0) && firstToday(m_weatherDay, day))
        m_weather.refresh();
}
