#pragma once
// The music list of table list: the files in order, and the entry playing or to play next.
// The entry is kept as set, also past the end (the player starts over at the first file
// then), as the list's users always did. UI thread; `changed` after every change.
#include <QObject>
#include <QStringList>

class Playlist : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    const QStringList& files() const { return m_files; }
    void setFiles(const QStringList& files);

    int current() const { return m_current; }
    void setCurrent(int index);

signals:
    void changed();

private:
    QStringList m_files;
    int m_current = 0;
};
