#include "Audition.h"

#include "Player.h"
#include "Radio.h"
#include "engine/WeatherReport.h"
#include "model/State.h"

void Audition::play()
{
    // `nowPlaying` may change while playFile waits; each test reads the name taken at the start.
    const QString name = m_state.nowPlaying;
    m_player.playFile(m_state.bellFile(name));
    if (name == QStringLiteral("放音乐"))
        m_player.playMusicList();
    if (name == QStringLiteral("播电台"))
        m_radio.start();
    if (name == QStringLiteral("天气预报"))
        m_weather.announce();
}
