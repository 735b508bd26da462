#pragma once
// Rewrites table 电台 (电台, 地址) of sys.mdb: every station is checked first (a name, and an
// address that is an http or https URL or the absolute path of an existing file), then the
// table is replaced in one transaction, so a refused or failed save leaves the stations as
// they were.
#include "model/Stations.h"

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
};
