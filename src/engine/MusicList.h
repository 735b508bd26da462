#pragma once
// The music list's logic behind its window: `更新` rewrites table `list` from the window's
// entries (MusicListStore) and rebuilds the `Playlist`, all or nothing; the double-click
// plays an entry. UI thread.
#include <QString>
#include <QStringList>

class Playlist;
class Player;
class ProgramFolder;

class MusicList
{
public:
    MusicList(const ProgramFolder& folder, Playlist& playlist, Player& player)
        : m_folder(folder), m_playlist(playlist), m_player(player)
    {}

    // Rewrites table `list`. On failure the table and the `Playlist` keep their previous
    // contents and false is returned.
    [[nodiscard]] bool replace(const QStringList& entries);

    // Double-click on entry `index` whose text is `path`.
    void playEntry(int index, const QString& path);

private:
    const ProgramFolder& m_folder;
    Playlist& m_playlist;
    Player& m_player;
};
