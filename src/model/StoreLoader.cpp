/*
 * Fills the timetable, stations and playlist from the database, then has the settings load
 * themselves. The order matters: an exception in the database part ends the load before the
 * settings are read, with both result flags false. Each model is replaced as soon as its own table
 * has been read, so a later failure leaves the earlier models with new contents.
 */
#include "StoreLoader.h"

#include "model/TimetableStore.h"
#include "platform/Database.h"
#include "platform/Log.h"

namespace {

// Derives from runtime_error so that the std::exception handler in load() catches it.
class LoadFailure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

QTime timeField(const Recordset& rs, const QString& column)
{
    const QVariant v = rs.field(column);
    if (v.typeId() == QMetaType::QTime)
        return v.toTime();
    // Throwing keeps a text or null from becoming an invalid QTime in the timetable.
    throw LoadFailure("时间 is not a time of day: " + v.toString().toStdString());
}

} // namespace

StoreLoader::Result StoreLoader::load()
{
    Result result;
    try {
        loadDatabase();
        result.databaseRead = true;
    } catch (const std::exception& e) {
        qCWarning(lcApp) << "load stopped:" << e.what();
        return result;
    }
    // False here still leaves databaseRead true, so a caller can tell which half failed.
    result.settingsRead = m_settings.load();
    return result;
}

void StoreLoader::loadDatabase()
{
    Connection db;
    db.open(m_folder.databaseFile());
    Recordset rs = db.query(QStringLiteral("select * from lin order by 时间"));
    // 32767 rows still pass. The test comes before the timetable is touched, so a larger table
    // leaves the old rows in force.
    if (rs.recordCount() > 32767)
        throw LoadFailure("too many timetable rows");

    // Sized first and filled row by row: a row that fails is in force with what it got, and
    // the rows after it stay blank (time 00:00:00, no weekday), so the timetable always has
    // the table's number of rows.
    QVector<Timetable::Row> rows(rs.recordCount());
    try {
        for (int i = 0; !rs.eof(); ++i, rs.moveNext()) {
            Timetable::Row& row = rows[i];
            // The action is set before the time can throw. If row 3 of 5 has a bad time, it keeps
            // its action but has blank days, and rows 4 and 5 stay blank; a blank day cell never
            // rings.
            row.action = rs.field(QStringLiteral("铃声")).toString();
            row.time = timeField(rs, QStringLiteral("时间"));
            for (int d = 0; d < weekdays::kCount; ++d)
                row.days[d] = rs.field(TimetableStore::dayColumn(static_cast<Weekday>(d))).toString();
        }
    } catch (...) {
        // The rows go into force even on failure; the rethrow then skips the stations and the
        // music list.
        m_timetable.replace(rows);
        throw;
    }
    m_timetable.replace(rows);
    rs.close();

    Recordset stations = db.query(QStringLiteral("select * from 电台"));
    QVector<Stations::Station> list;
    for (; !stations.eof(); stations.moveNext())
        list << Stations::Station{stations.field(QStringLiteral("电台")).toString(),
                                  stations.field(QStringLiteral("地址")).toString()};
    m_stations.replace(list);
    stations.close();

    Recordset music = db.query(QStringLiteral("select * from list"));
    QStringList files;
    for (; !music.eof(); music.moveNext())
        files << music.field(QStringLiteral("音乐")).toString();
    m_playlist.setFiles(files);
    music.close();
    db.close();
}
