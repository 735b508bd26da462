/*
 * Stores what it is given and emits changed() each time, even for an equal value.
 */
#include "Playlist.h"

void Playlist::setFiles(const QStringList& files)
{
    m_files = files;
    emit changed();
}

void Playlist::setCurrent(int index)
{
    m_current = index;
    emit changed();
}
