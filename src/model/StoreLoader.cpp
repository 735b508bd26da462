#include "StoreLoader.h"

#include "model/SettingsFile.h"
#include "platform/Database.h"
#include "platform/Delay.h"
#include "platform/Log.h"
#include "platform/TimeText.h"

#include <QTimer>
#include <cmath>

namespace {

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
    throw LoadFailure("时间 is not a time of day: " + v.toString().toStdString());
}

QTime timeSetting(const QString& text)
{
    const auto t = parseTimeOfDay(text);
    if (!t)
        throw LoadFailure("setting is not a time of day: " + text.toStdString());
    return *t;
}

double numberSetting(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok)
        throw LoadFailure("setting is not a number: " + text.toStdString());
    return value;
}

} // namespace

StoreLoader::StoreLoader(State& state, QTimer& scheduleTimer) : m_state(state), m_scheduleTimer(scheduleTimer)
{}

void StoreLoader::formatGrid(TimetableView& view)
{
    view.reset(kInitialGridRows - 1);
}

void StoreLoader::load()
{
    try {
        loadDatabase();
        loadSettings();
    } catch (const std::exception& e) {
        qCWarning(lcApp) << "load stopped:" << e.what();
    }
    m_state.notify();
}

void StoreLoader::loadDatabase()
{
    State& s = m_state;
    TimetableView& view = s.timetableView;

    // 1. Clear every cell; the view keeps its rows.
    view.clearCells();

    Connection db;
    db.open(s.connectionText());
    Recordset rs = db.query(QStringLiteral("select * from lin order by 时间"));

    // The view has no header row: view row r is row r - 1 here.
    if (rs.recordCount() > 32767)
        throw LoadFailure("too many timetable rows");
    view.ensureRows(rs.recordCount());

    // Sized first and filled row by row: a row that fails is in force with what it got, and
    // the rows after it stay blank (time 00:00:00, no weekday), so the timetable always has
    // the table's number of rows.
    QVector<Timetable::Row> rows(rs.recordCount());
    static const char* const columns[7] = {"周日", "周一", "周二", "周三", "周四", "周五", "周六"};
    try {
        for (int i = 0; !rs.eof(); ++i, rs.moveNext()) {
            Timetable::Row& row = rows[i];
            row.action = rs.field(QStringLiteral("铃声")).toString();
            row.time = timeField(rs, QStringLiteral("时间"));
            for (int d = 0; d < 7; ++d)
                row.days[d] = rs.field(QString::fromUtf8(columns[d])).toString();
            view.setCells(i, row.action, longTimeText(row.time));
        }
    } catch (...) {
        s.timetable.replace(rows);
        throw;
    }
    s.timetable.replace(rows);
    rs.close();

    Recordset stations = db.query(QStringLiteral("select * from 电台"));
    QVector<Stations::Station> list;
    for (; !stations.eof(); stations.moveNext())
        list << Stations::Station{stations.field(QStringLiteral("电台")).toString(),
                                  stations.field(QStringLiteral("地址")).toString()};
    s.stations.replace(list);
    stations.close();

    Recordset music = db.query(QStringLiteral("select * from list"));
    QStringList files;
    for (; !music.eof(); music.moveNext())
        files << music.field(QStringLiteral("音乐")).toString();
    s.playlist.setFiles(files);
    music.close();
    db.close();

    s.nowPlaying = view.row(0).action;
}

void StoreLoader::loadSettings()
{
    State& s = m_state;
    using Key = SettingsFile::Key;
    const SettingsFile settings(s.apppath);
    s.weatherCity = settings.text(Key::WeatherCity);
    s.cityHomophone = settings.text(Key::CityHomophone);
    s.shutdownTime = timeSetting(settings.text(Key::ShutdownTime));
    s.shutdownFlag = settings.text(Key::ShutdownOn);
    s.syncTime = timeSetting(settings.text(Key::SyncTime));
    s.syncFlag = settings.text(Key::SyncOn);
    const double port = numberSetting(settings.text(Key::ComPort));
    if (port < 1 || port > 255)
        throw LoadFailure("COM is not a valid port number");
    s.commPort = static_cast<int>(std::lround(port));
    s.timetableStation = settings.text(Key::TimetableStation);
    s.musicSeconds = settings.text(Key::MusicSeconds);
    // 0, a negative or no number would never stop the music: the default length serves.
    bool lengthOk = false;
    const double musicSeconds = s.musicSeconds.trimmed().toDouble(&lengthOk);
    if (!lengthOk || !std::isfinite(musicSeconds) || std::lround(musicSeconds) < 1) {
        s.musicSeconds = SettingsFile::defaultText(Key::MusicSeconds);
        qCWarning(lcApp) << "音乐时长" << settings.text(Key::MusicSeconds) << "is no length of time; using"
                         << s.musicSeconds;
    }
    s.titleText = settings.text(Key::Title);

    if (numberSetting(settings.text(Key::TimetableRunning)) == 1) {
        s.timetableRunning = 1;
        setTimerInterval(m_scheduleTimer, kRunningInterval);
        s.timetableLight = colour::green;
    } else {
        s.timetableRunning = 0;
        setTimerInterval(m_scheduleTimer, 0);
        s.timetableLight = colour::black;
    }
}
