/*
 * Makes a one-column row of each entry and hands all rows to a single table replacement, an empty
 * list included; a DbError comes back as text instead of being thrown.
 */
#include "MusicListStore.h"

#include "platform/Database.h"

std::optional<QString> MusicListStore::save(const QString& databaseFile, const QStringList& entries)
{
    QList<QVariantList> rows;
    for (const QString& entry : entries)
        rows << QVariantList{entry};
    try {
        Connection db;
        db.open(databaseFile);
        db.replaceTable(QStringLiteral("list"), QStringLiteral("音乐 varchar"), rows);
        db.close();
    } catch (const DbError& e) {
        return QString::fromStdString(e.what());
    }
    return std::nullopt;
}
