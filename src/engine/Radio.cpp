#include "Radio.h"

#include "Player.h"
#include "model/State.h"
#include "platform/Log.h"
#include "platform/MediaPlayer.h"

void Radio::start()
{
    // Without stations there is nothing to play; what sounds now goes on.
    if (m_state.stationUrls.isEmpty()) {
        qCWarning(lcAudio) << "radio: the station table is empty";
        return;
    }
    m_player.stopAll();
    m_state.playbackKind = QStringLiteral("电台");
    if (m_state.nextStation < 0 || m_state.nextStation >= m_state.stationUrls.size())
        m_state.nextStation = 0;
    const QString address = m_state.stationUrls.at(m_state.nextStation);
    qCInfo(lcAudio) << "radio station" << m_state.nextStation << address;
    m_player.mplayer1().setUrl(address);
    m_player.mplayer1().play();
    m_state.nextStation = m_state.nextStation < m_state.stationUrls.size() - 1 ? m_state.nextStation + 1 : 0;
    m_state.notify();
}

qint16 Radio::stationIndex(const QStringList& diantai, const QString& name)
{
    const qsizetype index = diantai.indexOf(name);
    return index < 0 ? 0 : static_cast<qint16>(index);
}
