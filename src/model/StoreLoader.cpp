#include "StoreLoader.h"

#include "model/PlanStore.h"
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

// A time cell that is no time of day, as a person reads it: NULL, a number as it is, a text
// in quotes.
QString storedTime(const QVariant& cell)
{
    if (cell.isNull())
        return QStringLiteral("NULL");
    if (cell.typeId() == QMetaType::QString)
        return QLatin1Char('"') + cell.toString() + QLatin1Char('"');
    return cell.toString();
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
    if (rs.recordCount() > 32767)
        throw LoadFailure("too many timetable rows");

    // A row whose time is no time of day (a hand edit, an old tool) is left out and named; the
    // others are in force. A row that cannot be read at all (a missing column) stops the load:
    // the rows before it are in force.
    QVector<Timetable::Row> rows;
    QVector<Timetable::UnreadRow> unread;
    rows.reserve(rs.recordCount());
    try {
        for (int number = 1; !rs.eof(); ++number, rs.moveNext()) {
            const QString action = rs.field(QStringLiteral("铃声")).toString();
            WeekFlags days;
            for (int d = 0; d < weekdays::kCount; ++d)
                days[d] = rs.field(TimetableStore::dayColumn(static_cast<Weekday>(d))).toString();
            const QVariant time = rs.field(QStringLiteral("时间"));
            if (time.typeId() == QMetaType::QTime) {
                rows << Timetable::Row{time.toTime(), action, days};
                continue;
            }
            unread << Timetable::UnreadRow{number, time.toString(), storedTime(time), action, days};
            if (unread.size() <= kRowsNamedInTheLog)
                qCWarning(lcApp).noquote()
                    << QStringLiteral(
                           "timetable row %1 (铃声 %2) left out: its 时间 %3 is no time of day, so it "
                           "does not ring")
                           .arg(number)
                           .arg(action, unread.last().storedTime);
        }
    } catch (...) {
        m_timetable.replace(rows, unread);
        throw;
    }
    if (unread.size() > kRowsNamedInTheLog)
        qCWarning(lcApp) << "timetable:" << unread.size() - kRowsNamedInTheLog
                         << "more rows left out whose 时间 is no time of day";
    m_timetable.replace(rows, unread);
    rs.close();
    // The plans besides 默认; a store without their tables has 默认 only.
    m_timetable.replacePlans(PlanStore::readFrom(db));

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
