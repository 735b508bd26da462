#include "MusicList.h"

#include "Player.h"
#include "model/State.h"
#include "platform/Database.h"
#include "platform/Delay.h"
#include "platform/Log.h"
#include "platform/MediaPlayer.h"

#include <QFileInfo>
#include <cmath>

bool MusicList::replace(const QStringList& entries)
{
    // The rewrite runs as one transaction, so a failure part-way (or a crash) cannot leave
    // the list table dropped or half filled.
    try {
        Connection db;
        db.open(m_state.connectionText());
        db.beginTransaction();
        db.execute(QStringLiteral("DROP TABLE IF EXISTS list"));
        db.execute(QStringLiteral("CREATE TABLE list(音乐 varchar)"));
        if (!entries.isEmpty()) {
            Recordset rs = db.query(QStringLiteral("select * from list"));
            for (const QString& entry : entries) {
                rs.addNew();
                rs.setField(QStringLiteral("音乐"), entry);
            }
            rs.update();
            rs.close();
        }
        db.commit();
        db.close();
    } catch (const DbError& e) {
        qCWarning(lcAudio) << "music list not saved; the previous list stays:" << e.what();
        return false;
    }
    m_state.playlist.setFiles(entries);
    if (m_state.playlist.current() > m_state.playlist.files().size())
        m_state.playlist.setCurrent(0);
    qCInfo(lcAudio) << "music list saved," << entries.size() << "entries";
    m_state.notify();
    return true;
}

void MusicList::playEntry(int index, const QString& path)
{
    if (index < 0)
        return;
    m_state.playlist.setCurrent(index);
    MediaPlayer& player = m_player.mplayer1();
    player.setUrl(path);
    if (QFileInfo(path).isFile())
        m_player.playMusicList();
    m_state.playbackKind = QStringLiteral("音乐");
    setTimerInterval(m_player.progressTimer(), Player::kTickInterval);
    Delay(Player::kDurationWait);
    m_state.progressMax = static_cast<int>(std::lround(player.duration()));
    m_state.notify();
}
