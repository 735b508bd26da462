#pragma once
// Rewrites table 电台 (电台, 地址) of sys.mdb: every station is checked first (a name, and an
// address that is an http or https URL or a plain file path), then the table is replaced
// in one transaction, so a refused or failed save leaves the stations as they were.
#include "model/Stations.h"

#include <QString>
#include <QVector>
#include <optional>

class StationsStore
{
public:
    // A message naming the first station that cannot be stored, or nullopt.
    [[nodiscard]] static std::optional<QString> check(const QVector<Stations::Station>& stations);
    // A failure message, or nullopt when saved.
    [[nodiscard]] static std::optional<QString> save(const QString& connectionText,
                                                     const QVector<Stations::Station>& stations);
};
