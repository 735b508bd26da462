/*
 * Holds the settings of the ini file as typed members and writes changes back to it. The
 * constructor reads the platform settings, and load() reads the others, so both must have run
 * before all members reflect the file. Most setters change the member, then go through store(),
 * which writes the text and emits changed(). A bad value either stops load() or is replaced by a
 * usable one with a warning, depending on the key. The web password hash and the metrics token
 * digest have no member of their own and are read from the file at each call.
 */
#include "Settings.h"

#include "model/ProgramFolder.h"
#include "platform/Log.h"
#include "platform/TimeText.h"

#include <cmath>

namespace {

std::optional<double> number(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional(value) : std::nullopt;
}

// Writes the forms that flagOn() reads back.
QString flagText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

// load() does not read the platform settings again, so an edit of those keys in the file counts
// from the next start.
Settings::Settings(const QString& programFolder, QObject* parent)
    : QObject(parent), m_file(programFolder), m_iniFile(ProgramFolder(programFolder).iniFile())
{
    loadPlatform();
}

// The text is compared as a number: "1", " 1 " and "1.0" are on, while "0", "2", an empty text and
// words are off.
bool Settings::flagOn(const QString& flag)
{
    const std::optional<double> value = number(flag);
    return value && *value == 1;
}

// Reads in a fixed order and stops at the first value it cannot use. Members read before that
// point have their new values, and later ones keep what they had. changed() is emitted either way,
// so listeners also see a partial load.
bool Settings::load()
{
    auto stop = [this](Key key, const QString& text) {
        qCWarning(lcApp) << "load stopped:" << SettingsFile::name(key) << text << "is not valid";
        emit changed();
        return false;
    };
    m_file.keepPasswordPrivate();
    m_weatherCity = m_file.text(Key::WeatherCity);
    m_cityHomophone = m_file.text(Key::CityHomophone);
    const QString shutdown = m_file.text(Key::ShutdownTime);
    const std::optional<QTime> shutdownTime = parseTimeOfDay(shutdown);
    if (!shutdownTime)
        return stop(Key::ShutdownTime, shutdown);
    m_shutdownTime = *shutdownTime;
    m_shutdownOn = flagOn(m_file.text(Key::ShutdownOn));
    const QString sync = m_file.text(Key::SyncTime);
    const std::optional<QTime> syncTime = parseTimeOfDay(sync);
    if (!syncTime)
        return stop(Key::SyncTime, sync);
    m_syncTime = *syncTime;
    m_syncOn = flagOn(m_file.text(Key::SyncOn));
    const QString portText = m_file.text(Key::ComPort);
    const std::optional<double> port = number(portText);
    // Checked before rounding, so the cast cannot overflow: 254.6 becomes 255, but 255.4 is
    // refused.
    if (!port || *port < 1 || *port > 255)
        return stop(Key::ComPort, portText);
    m_comPort = static_cast<int>(std::lround(*port));
    m_timetableStation = m_file.text(Key::TimetableStation);
    // 0, a negative or no number would never stop the music: the default length serves.
    const QString lengthText = m_file.text(Key::MusicSeconds);
    const std::optional<double> length = number(lengthText);
    // Checked after rounding at the lower end: 0.5 becomes 1 second and is taken, 0.4 becomes 0
    // and gets the default. Unlike the port, a bad length does not stop the load.
    if (length && std::lround(*length) >= 1 && *length <= kMaxMusicSeconds) {
        m_musicSeconds = static_cast<int>(std::lround(*length));
    } else {
        m_musicSeconds = SettingsFile::defaultNumber(Key::MusicSeconds);
        qCWarning(lcApp) << "音乐时长" << lengthText << "is no length of time; using" << m_musicSeconds;
    }
    m_title = m_file.text(Key::Title);
    const QString runningText = m_file.text(Key::TimetableRunning);
    const std::optional<double> running = number(runningText);
    // A text that is no number stops the load, while any number other than 1 just means not
    // running.
    if (!running)
        return stop(Key::TimetableRunning, runningText);
    m_timetableRunning = *running == 1;
    emit changed();
    return true;
}

void Settings::loadPlatform()
{
    // The raw text of each key as it stood at start, before the checks below. load() and the
    // setters leave this copy alone.
    for (const Key key : SettingsFile::keys())
        m_atStart.insert(key, m_file.text(key));
    m_serialDevice = m_file.text(Key::SerialDevice);
    m_audioDevice = m_file.text(Key::AudioDevice);
    m_shutdownCommand = m_file.text(Key::ShutdownCommand);
    m_restartCommand = m_file.text(Key::RestartCommand);
    m_timeUrl = m_file.text(Key::TimeUrl);
    m_weatherUrl = m_file.text(Key::WeatherUrl);
    m_remoteAllow = m_file.text(Key::RemoteAllow);
    m_downloadUrl = m_file.text(Key::DownloadUrl);
    bool limitOk = false;
    // toInt() wants a whole number, so "10.5" fails like a word does, and the member keeps the
    // value it had.
    const int limit = m_file.text(Key::RecordingLimitMb).trimmed().toInt(&limitOk);
    if (limitOk && limit > 0)
        m_recordingLimitMb = limit;
    else
        qCWarning(lcApp) << "录音上限MB is no size in MB; using" << m_recordingLimitMb;
    bool portOk = false;
    const int port = m_file.text(Key::WebPort).trimmed().toInt(&portOk);
    // Within this range the cast to quint16 loses nothing.
    if (portOk && port > 0 && port <= 65535)
        m_webPort = static_cast<quint16>(port);
    else
        qCWarning(lcApp) << "网页端口 is no port number; using" << m_webPort;
    m_webCertificate = m_file.text(Key::WebCertificate);
    m_webPrivateKey = m_file.text(Key::WebPrivateKey);
    m_webAllow = m_file.text(Key::WebAllow);
    m_webHostNames = hostNames(m_file.text(Key::WebHostNames));
}

// Splits at commas, trims, lowers the case and drops empty and repeated names, keeping the order
// of first appearance: " School.lan,b,,SCHOOL.LAN" gives "school.lan" and "b".
QStringList Settings::hostNames(const QString& text)
{
    QStringList names;
    for (const QString& name : text.split(','))
        if (const QString n = name.trimmed().toLower(); !n.isEmpty() && !names.contains(n))
            names << n;
    return names;
}

// Read from the file each time, so a hash changed there counts at once. Spaces and line ends
// around it are removed.
QString Settings::webPasswordHash() const
{
    return m_file.text(Key::WebPassword).trimmed();
}

// Writes directly and not through store(), so changed() is not emitted; the same holds for the
// metrics token digest.
bool Settings::setWebPasswordHash(const QString& hash)
{
    return m_file.write(Key::WebPassword, hash);
}

QString Settings::metricsTokenDigest() const
{
    return m_file.text(Key::MetricsToken).trimmed();
}

bool Settings::setMetricsTokenDigest(const QString& digest)
{
    return m_file.write(Key::MetricsToken, digest);
}

// The setters call this after changing their member. changed() is emitted even when the write
// fails, because the member already has the new value; the result tells the caller whether the
// file has it too.
bool Settings::store(Key key, const QString& text)
{
    const bool written = m_file.write(key, text);
    emit changed();
    return written;
}

bool Settings::setWeatherCity(const QString& city)
{
    m_weatherCity = city;
    return store(Key::WeatherCity, city);
}

bool Settings::setCityHomophone(const QString& homophone)
{
    m_cityHomophone = homophone;
    return store(Key::CityHomophone, homophone);
}

bool Settings::setShutdownTime(const QString& time)
{
    m_shutdownTime = parseTimeOfDay(time).value_or(m_shutdownTime);
    return store(Key::ShutdownTime, time);
}

bool Settings::setShutdownOn(bool on)
{
    m_shutdownOn = on;
    return store(Key::ShutdownOn, flagText(on));
}

bool Settings::setSyncTime(const QString& time)
{
    m_syncTime = parseTimeOfDay(time).value_or(m_syncTime);
    return store(Key::SyncTime, time);
}

bool Settings::setSyncOn(bool on)
{
    m_syncOn = on;
    return store(Key::SyncOn, flagText(on));
}

// True here means that no write failed, not that the port was taken: a refused port changes
// neither member nor file and emits nothing.
bool Settings::setComPort(int port)
{
    // A port that is no port number would stop the next load: it is not taken.
    if (port < 1 || port > 255)
        return true;
    m_comPort = port;
    return store(Key::ComPort, QString::number(port));
}

bool Settings::setTimetableStation(const QString& station)
{
    m_timetableStation = station;
    return store(Key::TimetableStation, station);
}

bool Settings::setMusicSeconds(int seconds)
{
    // Refused like a bad port: true is returned and the old length stays. 0 must not get through,
    // as music of that length would have no end.
    if (seconds < 1 || seconds > kMaxMusicSeconds)
        return true;
    m_musicSeconds = seconds;
    return store(Key::MusicSeconds, QString::number(seconds));
}

bool Settings::setTitle(const QString& title)
{
    m_title = title;
    return store(Key::Title, title);
}

// Stored as well as held, so the next load() brings back the same running state.
bool Settings::setTimetableRunning(bool running)
{
    m_timetableRunning = running;
    return store(Key::TimetableRunning, flagText(running));
}

bool Settings::setSerialDevice(const QString& device)
{
    m_serialDevice = device;
    return store(Key::SerialDevice, device);
}

bool Settings::setAudioDevice(const QString& device)
{
    m_audioDevice = device;
    return store(Key::AudioDevice, device);
}

bool Settings::setWebAllow(const QString& ranges)
{
    m_webAllow = ranges;
    return store(Key::WebAllow, ranges);
}

bool Settings::setWebHostNames(const QString& names)
{
    // The member gets the cleaned list while the file keeps the text as given; loadPlatform()
    // cleans it the same way at the next start.
    m_webHostNames = hostNames(names);
    return store(Key::WebHostNames, names);
}
