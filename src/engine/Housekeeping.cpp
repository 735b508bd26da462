#include "Housekeeping.h"

#include "engine/TimeSync.h"
#include "engine/WeatherReport.h"
#include "model/State.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Shell.h"
#include "platform/TimeText.h"

#include <QLocale>

Housekeeping::Housekeeping(State& state, Clock& clock, Shell& shell, TimeSync& timeSync,
                           WeatherReport& weather, QObject* parent)
    : QObject(parent), m_state(state), m_clock(clock), m_shell(shell), m_timeSync(timeSync),
      m_weather(weather)
{
    connect(&m_timer2, &QTimer::timeout, this, &Housekeeping::tick);
}

bool Housekeeping::flagOn(const QString& flag)
{
    bool ok = false;
    const double value = flag.trimmed().toDouble(&ok);
    return ok && value == 1;
}

void Housekeeping::tick()
{
    const QDateTime now = m_clock.now();
    const QTime time = m_clock.timeOfDay();
    if (time == m_state.shutdownTime && flagOn(m_state.shutdownFlag)) {
        qCInfo(lcApp) << "daily shutdown at" << longTimeText(time);
        m_shell.run(m_state.shutdownCommand);
    }
    if (time == m_state.syncTime && flagOn(m_state.syncFlag))
        m_timeSync.sync();
    // Chinese short date and long time: 2026/12/15 7:30:00.
    m_state.clockText = now.date().toString(QStringLiteral("yyyy/M/d")) + ' ' + longTimeText(time);
    m_state.notify();
    if (longTimeText(time) == QStringLiteral("6:00:00"))
        m_weather.fetch();
}
