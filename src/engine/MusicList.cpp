#include "MusicList.h"

#include "Player.h"
#include "model/Playlist.h"
#include "model/ProgramFolder.h"
#include "platform/Database.h"
#include "platform/Log.h"

bool MusicList::replace(const QStringList& entries)
{
    // The rewrite runs as one transaction, so a failure part-way (or a crash) cannot leave
    // the list table dropped or half filled.
    try {
        Connection db;
        db.open(m_folder.connectionText());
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
    m_playlist.setFiles(entries);
    if (m_playlist.current() > m_playlist.files().size())
        m_playlist.setCurrent(0);
    qCInfo(lcAudio) << "music list saved," << entries.size() << "entries";
    return true;
}

void MusicList::playEntry(int index, const QString& path)
{
    m_player.playListEntry(index, path);
}
