#pragma once
// Rewrites table `list` (音乐) of sys.mdb with the music list's entries, in order, in one
// transaction, so a failure part-way (or a crash) never leaves the table dropped or half
// filled. UI thread.
#include <QString>
#include <QStringList>
#include <optional>

class MusicListStore
{
public:
    // The database's failure, or nullopt when saved; on failure the table is as it was.
    [[nodiscard]] static std::optional<QString> save(const QString& databaseFile, const QStringList& entries);
};
