/*
 * Keeps the values of Set.ini in typed members and hands changes back to the file. Construction
 * reads this platform's keys and a text copy of every key, `load` then brings in the rest in a
 * fixed order, and the setters pass their new texts to the IniWriter. Reads go through that writer
 * too, so a reload does not undo a change that still waits for the disk. Texts are checked on
 * their way into the members, since the file may hold anything.
 */
#include "Settings.h"

#include "model/ProgramFolder.h"
#include "platform/Log.h"
#include "platform/TimeText.h"

#include <QFileInfo>
#include <cmath>

namespace {

// QString's conversion takes "inf" and "nan" for numbers; they are refused here because callers
// round the result to an integer, which needs a finite value. Spaces around the text do no harm: "
// 1.5 " gives 1.5.
std::optional<double> number(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional(value) : std::nullopt;
}

QString flagText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

// `m_file` must be declared before `m_writer`, which is built from it. No one outside can be
// connected to the signals yet, so what this first check finds has to be asked for with
// `fileProblems`.
Settings::Settings(const QString& programFolder, QObject* parent)
    : QObject(parent), m_file(programFolder), m_writer(m_file.file()),
      m_iniFile(ProgramFolder(programFolder).iniFile())
{
    connect(&m_writer, &IniWriter::attempted, this, &Settings::written);
    checkFile();
    loadPlatform();
}

QString Settings::storedTextOr(Key key, const QString& fallback) const
{
    return m_writer.read(SettingsFile::section(), SettingsFile::name(key), fallback);
}

// Compares the file's problems with those of the check before: an equal list is silent, a changed
// one logs only its new entries. A problem that goes away and comes back is logged again, as only
// the latest list is kept.
void Settings::checkFile()
{
    const QList<IniFile::Problem> problems = m_file.problems();
    if (problems == m_fileProblems)
        return;
    const QString file = QFileInfo(m_iniFile).fileName();
    for (const IniFile::Problem& p : problems) {
        if (m_fileProblems.contains(p))
            continue; // told at an earlier load
        const QString line = QStringLiteral("%1 line %2: %3").arg(file).arg(p.line).arg(p.key);
        switch (p.kind) {
        case IniFile::Problem::Kind::NotText:
            qCWarning(lcApp).noquote()
                << QStringLiteral(
                       "%1 is not text (a control byte on line %2): only its readable key lines count")
                       .arg(file)
                       .arg(p.line);
            break;
        case IniFile::Problem::Kind::NotEncoded:
            qCWarning(lcApp).noquote()
                << line + QStringLiteral(" is neither UTF-8 nor code page 936; its value "
                                         "may read wrong");
            break;
        case IniFile::Problem::Kind::UnknownKey:
            qCWarning(lcApp).noquote() << line + QStringLiteral(" is no key qcring knows; ignored");
            break;
        case IniFile::Problem::Kind::RepeatedKey:
            // The line number goes into the second literal alone, before it is joined to `line`,
            // so a key that itself contains "%1" stays as it is.
            qCWarning(lcApp).noquote()
                << line + QStringLiteral(" repeats line %1; the value of line %1 counts").arg(p.firstLine);
            break;
        }
    }
    // Replaced only after the loop, which needs the old list to tell the new entries.
    m_fileProblems = problems;
    emit fileProblemsChanged();
}

bool Settings::flagOn(const QString& flag)
{
    const std::optional<double> value = number(flag);
    return value && *value == 1;
}

bool Settings::load()
{
    // Listeners hear of a stopped load too, because the keys read before the bad one are already
    // in force.
    auto stop = [this](Key key, const QString& text) {
        qCWarning(lcApp) << "load stopped:" << SettingsFile::name(key) << text << "is not valid";
        emit changed();
        return false;
    };
    m_file.keepPasswordPrivate();
    checkFile();
    m_weatherCity = stored(Key::WeatherCity);
    m_cityHomophone = stored(Key::CityHomophone);
    const QString shutdown = stored(Key::ShutdownTime);
    const std::optional<QTime> shutdownTime = parseTimeOfDay(shutdown);
    if (!shutdownTime)
        return stop(Key::ShutdownTime, shutdown);
    m_shutdownTime = *shutdownTime;
    m_shutdownOn = flagOn(stored(Key::ShutdownOn));
    const QString sync = stored(Key::SyncTime);
    const std::optional<QTime> syncTime = parseTimeOfDay(sync);
    if (!syncTime)
        return stop(Key::SyncTime, sync);
    m_syncTime = *syncTime;
    m_syncOn = flagOn(stored(Key::SyncOn));
    const QString portText = stored(Key::ComPort);
    const std::optional<double> port = number(portText);
    // The range is checked before rounding: 1.4 gives port 1 and 254.6 gives 255, while 0.9 and
    // 255.2 stop the load.
    if (!port || *port < 1 || *port > 255)
        return stop(Key::ComPort, portText);
    m_comPort = static_cast<int>(std::lround(*port));
    m_timetableStation = stored(Key::TimetableStation);
    // 0, a negative or no number would never stop the music: the default length serves.
    const QString lengthText = stored(Key::MusicSeconds);
    const std::optional<double> length = number(lengthText);
    // The lower bound is checked on the rounded value, the upper one on the value as written: 0.5
    // becomes 1 second, while 0.4 rounds to 0 and falls to the default, as does 86400.4.
    if (length && std::lround(*length) >= 1 && *length <= kMaxMusicSeconds) {
        m_musicSeconds = static_cast<int>(std::lround(*length));
    } else {
        m_musicSeconds = SettingsFile::defaultNumber(Key::MusicSeconds);
        qCWarning(lcApp) << "音乐时长" << lengthText << "is no length of time; using" << m_musicSeconds;
    }
    m_title = stored(Key::Title);
    const QString runningText = stored(Key::TimetableRunning);
    const std::optional<double> running = number(runningText);
    if (!running)
        return stop(Key::TimetableRunning, runningText);
    // Unlike in `flagOn`, a text that is no number has already stopped the load; a number other
    // than 1 means not running.
    m_timetableRunning = *running == 1;
    emit changed();
    return true;
}

void Settings::loadPlatform()
{
    // The texts of all keys are kept, also of those that `load` reads, so later setters do not
    // alter what `textAtStart` returns.
    for (const Key key : SettingsFile::keys())
        m_atStart.insert(key, stored(key));
    m_serialDevice = stored(Key::SerialDevice);
    m_audioDevice = stored(Key::AudioDevice);
    m_shutdownCommand = stored(Key::ShutdownCommand);
    m_restartCommand = stored(Key::RestartCommand);
    m_timeUrl = stored(Key::TimeUrl);
    m_weatherUrl = stored(Key::WeatherUrl);
    m_remoteAllow = stored(Key::RemoteAllow);
    m_downloadUrl = stored(Key::DownloadUrl);
    bool limitOk = false;
    const int limit = stored(Key::RecordingLimitMb).trimmed().toInt(&limitOk);
    // Only a whole number passes: "200.0" fails `toInt`, although `number` would take it. On
    // failure the member keeps the default from its initializer.
    if (limitOk && limit > 0)
        m_recordingLimitMb = limit;
    else
        qCWarning(lcApp) << "录音上限MB is no size in MB; using" << m_recordingLimitMb;
    bool portOk = false;
    const int port = stored(Key::WebPort).trimmed().toInt(&portOk);
    // Checked before the cast, since 65536 would wrap to 0 in a quint16.
    if (portOk && port > 0 && port <= 65535)
        m_webPort = static_cast<quint16>(port);
    else
        qCWarning(lcApp) << "网页端口 is no port number; using" << m_webPort;
    m_webCertificate = stored(Key::WebCertificate);
    m_webPrivateKey = stored(Key::WebPrivateKey);
    m_webAllow = stored(Key::WebAllow);
    m_metricsAllow = stored(Key::MetricsAllow);
    m_webHostNames = hostNames(stored(Key::WebHostNames));
}

QStringList Settings::hostNames(const QString& text)
{
    QStringList names;
    // Lower-casing comes before the check for repeats, so "Bell, ,bell" gives the one name "bell".
    // Names keep the order in which they first appear.
    for (const QString& name : text.split(','))
        if (const QString n = name.trimmed().toLower(); !n.isEmpty() && !names.contains(n))
            names << n;
    return names;
}

QString Settings::webPasswordHash() const
{
    return stored(Key::WebPassword).trimmed();
}

void Settings::setWebPasswordHash(const QString& hash)
{
    m_writer.write(SettingsFile::section(), SettingsFile::name(Key::WebPassword), hash);
}

QString Settings::metricsTokenDigest() const
{
    return stored(Key::MetricsToken).trimmed();
}

void Settings::setMetricsTokenDigest(const QString& digest)
{
    m_writer.write(SettingsFile::section(), SettingsFile::name(Key::MetricsToken), digest);
}

// Callers set their member first: `changed` is emitted here, and its slots may read the getters at
// once.
void Settings::store(Key key, const QString& text)
{
    m_writer.write(SettingsFile::section(), SettingsFile::name(key), text);
    emit changed();
}

void Settings::setWeatherCity(const QString& city)
{
    m_weatherCity = city;
    store(Key::WeatherCity, city);
}

void Settings::setCityHomophone(const QString& homophone)
{
    m_cityHomophone = homophone;
    store(Key::CityHomophone, homophone);
}

void Settings::setShutdownTime(const QString& time)
{
    m_shutdownTime = parseTimeOfDay(time).value_or(m_shutdownTime);
    store(Key::ShutdownTime, time);
}

void Settings::setShutdownOn(bool on)
{
    m_shutdownOn = on;
    store(Key::ShutdownOn, flagText(on));
}

void Settings::setSyncTime(const QString& time)
{
    m_syncTime = parseTimeOfDay(time).value_or(m_syncTime);
    store(Key::SyncTime, time);
}

void Settings::setSyncOn(bool on)
{
    m_syncOn = on;
    store(Key::SyncOn, flagText(on));
}

void Settings::setComPort(int port)
{
    // A port that is no port number would stop the next load: it is not taken.
    if (port < 1 || port > 255)
        return;
    m_comPort = port;
    store(Key::ComPort, QString::number(port));
}

void Settings::setTimetableStation(const QString& station)
{
    m_timetableStation = station;
    store(Key::TimetableStation, station);
}

void Settings::setMusicSeconds(int seconds)
{
    // The same bounds as in `load`, so that a stored length is taken back as it is.
    if (seconds < 1 || seconds > kMaxMusicSeconds)
        return;
    m_musicSeconds = seconds;
    store(Key::MusicSeconds, QString::number(seconds));
}

void Settings::setTitle(const QString& title)
{
    m_title = title;
    store(Key::Title, title);
}

void Settings::setTimetableRunning(bool running)
{
    // From here on the optional holds a value, even if no load has run.
    m_timetableRunning = running;
    store(Key::TimetableRunning, flagText(running));
}

void Settings::setSerialDevice(const QString& device)
{
    m_serialDevice = device;
    store(Key::SerialDevice, device);
}

void Settings::setAudioDevice(const QString& device)
{
    m_audioDevice = device;
    store(Key::AudioDevice, device);
}

void Settings::setWebAllow(const QString& ranges)
{
    m_webAllow = ranges;
    store(Key::WebAllow, ranges);
}

void Settings::setWebHostNames(const QString& names)
{
    m_webHostNames = hostNames(names);
    store(Key::WebHostNames, names);
}
