#include "Audition.h"

#include "Player.h"
#include "Radio.h"
#include "engine/WeatherReport.h"
#include "model/ProgramFolder.h"
#include "model/Timetable.h"

void Audition::play()
{
    // Playing the bell changes the "now playing" line; each test reads the name taken first.
    const QString name = m_player.nowPlaying();
    m_player.playFile(m_folder.bellFile(name));
    if (name == rowActions::music())
        m_player.playMusicList();
    if (name == rowActions::radio())
        m_radio.start();
    if (name == rowActions::weather())
        m_weather.announce();
}
