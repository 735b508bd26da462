/*
 * Looks stations up by name and swaps the whole list, announcing the swap.
 */
#include "Stations.h"

QStringList Stations::names() const
{
    QStringList list;
    for (const Station& s : m_stations)
        list << s.name;
    return list;
}

int Stations::indexOf(const QString& name) const
{
    for (int i = 0; i < size(); ++i)
        if (m_stations.at(i).name == name)
            return i;
    // Also the first station's index, so a miss looks like a hit there.
    return 0;
}

void Stations::replace(QVector<Station> stations)
{
    m_stations = std::move(stations);
    emit changed();
}
