#include "Audition.h"

#include "Player.h"
#include "Radio.h"
#include "engine/Weather.h"
#include "model/State.h"

void Audition::试听()
{
    // `mus` may change while playlin waits; each test reads the name taken at the start.
    const QString name = m_state.mus;
    m_player.playlin(m_state.bellFile(name));
    if (name == QStringLiteral("放音乐"))
        m_player.playmu();
    if (name == QStringLiteral("播电台"))
        m_radio.start();
    if (name == QStringLiteral("天气预报"))
        m_weather.天气预报();
}
