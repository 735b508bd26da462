#pragma once
// Rewrites table 电台 (电台, 地址) of sys.mdb: every station is checked first (a name, and an
// address that is an http or https URL or the absolute path of an existing file), then the
// table is replaced in one transaction, so a refused or failed save leaves the stations as
// they were. A save over a revision (TableRevision) reads the table in that transaction and
// writes nothing when its revision is another. UI thread.
#include "model/Stations.h"
#include "model/TableRevision.h"

#include <QString>
#include <QVector>
#include <optional>

class StationsStore
{
public:
    // A message naming the first station that cannot be stored, or nullopt: a name that is
    // empty or holds a control character (U+0000-U+001F, U+007F); an address that holds one,
    // starts with '-' (the player would take it for an option), or is neither an http://
    // or https:// URL with a host nor the absolute path of an existing regular file.
    [[nodiscard]] static std::optional<QString> check(const QVector<Stations::Station>& stations);
    // A failure message, or nullopt when saved.
    [[nodiscard]] static std::optional<QString> save(const QString& databaseFile,
                                                     const QVector<Stations::Station>& stations);

    // The stations of table 电台 in table order, as the load reads them; none without the
    // table. Throws DbError.
    static QVector<Stations::Station> readFrom(class Connection& db);
    // The revision of the stations: their names and addresses, in order.
    static QString revisionOf(const QVector<Stations::Station>& stations);
    // Rewrites table 电台 only while its revision is `revision`.
    [[nodiscard]] static TableSave saveOver(const QString& databaseFile, const QString& revision,
                                            const QVector<Stations::Station>& stations);

private:
    static TableSave write(const QString& databaseFile, const std::optional<QString>& revision,
                           const QVector<Stations::Station>& stations);
};
