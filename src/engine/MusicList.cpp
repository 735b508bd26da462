/*
 * Stores the window's entries first and changes the Playlist only after that succeeded, so both
 * stay in step.
 */
#include "MusicList.h"

#include "Player.h"
#include "model/MusicListStore.h"
#include "model/Playlist.h"
#include "model/ProgramFolder.h"
#include "platform/Log.h"

bool MusicList::replace(const QStringList& entries)
{
    if (const std::optional<QString> failure = MusicListStore::save(m_folder.databaseFile(), entries)) {
        qCWarning(lcAudio) << "music list not saved; the previous list stays:" << qPrintable(*failure);
        return false;
    }
    m_playlist.setFiles(entries);
    // A current() beyond the new count returns to 0: with 3 entries left, 7 becomes 0 and 3 stays.
    if (m_playlist.current() > m_playlist.files().size())
        m_playlist.setCurrent(0);
    qCInfo(lcAudio) << "music list saved," << entries.size() << "entries";
    return true;
}

void MusicList::playEntry(int index, const QString& path)
{
    m_player.playListEntry(index, path);
}
