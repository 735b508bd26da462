#include "Radio.h"

#include "Player.h"
#include "model/State.h"
#include "platform/Log.h"
#include "platform/MediaPlayer.h"

void Radio::start()
{
    // Without stations there is nothing to play; what sounds now goes on.
    Stations& stations = m_state.stations;
    if (stations.isEmpty()) {
        qCWarning(lcAudio) << "radio: the station table is empty";
        return;
    }
    m_player.stopAll();
    m_state.playbackKind = QStringLiteral("电台");
    if (stations.next() < 0 || stations.next() >= stations.size())
        stations.setNext(0);
    const QString address = stations.at(stations.next()).url;
    qCInfo(lcAudio) << "radio station" << stations.next() << address;
    m_player.mplayer1().setUrl(address);
    m_player.mplayer1().play();
    stations.setNext(stations.next() < stations.size() - 1 ? stations.next() + 1 : 0);
    m_state.notify();
}
