#include "Radio.h"

#include "Player.h"
#include "model/State.h"
#include "platform/Log.h"
#include "platform/MediaPlayer.h"

void Radio::start()
{
    // Without stations there is nothing to play; what sounds now goes on.
    if (m_state.dianaddr.isEmpty()) {
        qCWarning(lcAudio) << "radio: the station table is empty";
        return;
    }
    m_player.stopt();
    m_state.playkind = QStringLiteral("电台");
    if (m_state.dianidx < 0 || m_state.dianidx >= m_state.dianaddr.size())
        m_state.dianidx = 0;
    const QString address = m_state.dianaddr.at(m_state.dianidx);
    qCInfo(lcAudio) << "radio station" << m_state.dianidx << address;
    m_player.mplayer1().setUrl(address);
    m_player.mplayer1().play();
    m_state.dianidx = m_state.dianidx < m_state.dianaddr.size() - 1 ? m_state.dianidx + 1 : 0;
    m_state.notify();
}

qint16 Radio::电台名转指针(const QStringList& diantai, const QString& name)
{
    const qsizetype index = diantai.indexOf(name);
    return index < 0 ? 0 : static_cast<qint16>(index);
}
