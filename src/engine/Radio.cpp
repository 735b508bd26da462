/*
 * Plays one station per call and keeps the place in the table in Stations, so a caller can pick
 * the station with setNext() before start().
 */
#include "Radio.h"

#include "Player.h"
#include "model/Stations.h"
#include "platform/Log.h"

void Radio::start()
{
    // Without stations there is nothing to play; what sounds now goes on.
    if (m_stations.isEmpty()) {
        qCWarning(lcAudio) << "radio: the station table is empty";
        return;
    }
    // Guards at(): with 3 stations, an index of -1 or 3 becomes 0, while 2 plays and then wraps.
    if (m_stations.next() < 0 || m_stations.next() >= m_stations.size())
        m_stations.setNext(0);
    const QString address = m_stations.at(m_stations.next()).url;
    qCInfo(lcAudio) << "radio station" << m_stations.next() << address;
    m_player.playStream(address);
    m_stations.setNext(m_stations.next() < m_stations.size() - 1 ? m_stations.next() + 1 : 0);
}
