#include "Audition.h"

#include "Player.h"
#include "Radio.h"
#include "engine/WeatherReport.h"
#include "model/ProgramFolder.h"

void Audition::play()
{
    // Playing the bell changes the "now playing" line; each test reads the name taken first.
    const QString name = m_player.nowPlaying();
    m_player.playFile(m_folder.bellFile(name));
    if (name == QStringLiteral("放音乐"))
        m_player.playMusicList();
    if (name == QStringLiteral("播电台"))
        m_radio.start();
    if (name == QStringLiteral("天气预报"))
        m_weather.announce();
}
