#include "Timetable.h"

bool Timetable::Row::appliesOn(int day) const
{
    return day >= 0 && day < 7 && days[static_cast<std::size_t>(day)] == QStringLiteral("是");
}

void Timetable::replace(QVector<Row> rows)
{
    m_rows = std::move(rows);
    emit changed();
}
