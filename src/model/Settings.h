#pragma once
// The settings in force, typed, over Set.ini (SettingsFile: the keys, their names and
// defaults). This platform's keys are read when it is made; `load` takes the keys of the
// start-up load into force; each setter takes the value into force at once and hands its
// key to Set.ini's writing thread (IniWriter), so that no setter waits for the disk. While
// a key waits to be written, what the file holds for it reads as the new value; a write
// that fails (logged) keeps it waiting and is tried again until it lands. `whenWritten`
// and `written` tell the outcome. Lines of Set.ini that cannot be read as written (a line
// in neither encoding, a key qcring does not know, a repeated key, a file that is not text)
// are logged once each and kept for the health view (`fileProblems`).
// UI thread; `changed` after every change.
#include "model/SettingsFile.h"
#include "platform/IniWriter.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTime>
#include <functional>
#include <optional>

class Settings : public QObject
{
    Q_OBJECT
public:
    using Key = SettingsFile::Key;

    // Reads this platform's keys; a value that is not valid keeps its default (logged).
    explicit Settings(const QString& programFolder, QObject* parent = nullptr);

    // Reads the keys of the start-up load in their order (city, times and flags, COM,
    // station, music length, title, 打铃状态). A time, port or 打铃状态 that is not valid
    // stops the load there (logged): the keys before it are in force, the rest keep their
    // values. Returns false then. Never writes the file.
    [[nodiscard]] bool load();

    // What the file holds for `key` (or the value waiting to be written), `fallback` when it
    // is missing (for windows that show it).
    QString storedTextOr(Key key, const QString& fallback) const;
    QString iniFile() const { return m_iniFile; }
    // What the file held for `key` when these settings were made, at the start of the run:
    // the value in force for the parts that read a key only at start (the audio device, the
    // web console's port, peers and names).
    QString textAtStart(Key key) const { return m_atStart.value(key); }

    QString weatherCity() const { return m_weatherCity; }
    QString cityHomophone() const { return m_cityHomophone; }
    QTime shutdownTime() const { return m_shutdownTime; }
    bool shutdownOn() const { return m_shutdownOn; }
    QTime syncTime() const { return m_syncTime; }
    bool syncOn() const { return m_syncOn; }
    int comPort() const { return m_comPort; }
    QString timetableStation() const { return m_timetableStation; }
    int musicSeconds() const { return m_musicSeconds; }
    QString title() const { return m_title; }
    // Unset until a load reads it; unset counts as not running.
    std::optional<bool> timetableRunning() const { return m_timetableRunning; }
    QString serialDevice() const { return m_serialDevice; }
    QString audioDevice() const { return m_audioDevice; }
    QString shutdownCommand() const { return m_shutdownCommand; }
    QString restartCommand() const { return m_restartCommand; }
    QString timeUrl() const { return m_timeUrl; }
    QString weatherUrl() const { return m_weatherUrl; }
    QString remoteAllow() const { return m_remoteAllow; }
    QString downloadUrl() const { return m_downloadUrl; }
    int recordingLimitMb() const { return m_recordingLimitMb; }
    quint16 webPort() const { return m_webPort; }
    QString webCertificate() const { return m_webCertificate; }
    QString webPrivateKey() const { return m_webPrivateKey; }
    // The web console's own address ranges (网页允许), in the form of 远程允许; empty means
    // that form's default (loopback and the subnets of this machine's interfaces).
    QString webAllow() const { return m_webAllow; }
    // The address ranges that may read /metrics (指标允许), in the form of 远程允许: by default
    // loopback alone. Its peers reach the console's port for /metrics and nothing else.
    QString metricsAllow() const { return m_metricsAllow; }
    // The extra names the web console answers to (网页主机名), as hostNames() reads them.
    QStringList webHostNames() const { return m_webHostNames; }
    // The web console's password hash as stored now (read at each call: a password set from
    // the command line applies from the next login); empty when none is set.
    QString webPasswordHash() const;
    // Stores a password's hash (passwords::hash; never the password itself).
    void setWebPasswordHash(const QString& hash);
    // The /metrics token's digest (passwords::tokenDigest), read at each call like the
    // password; empty when none is set.
    QString metricsTokenDigest() const;
    void setMetricsTokenDigest(const QString& digest);

    void setWeatherCity(const QString& city);
    void setCityHomophone(const QString& homophone);
    // A time text ("7:30"); stored as given, in force when it is a time of day.
    void setShutdownTime(const QString& time);
    void setShutdownOn(bool on);
    void setSyncTime(const QString& time);
    void setSyncOn(bool on);
    void setComPort(int port); // 1 .. 255, else nothing changes
    void setTimetableStation(const QString& station);
    void setMusicSeconds(int seconds); // 1 .. kMaxMusicSeconds, else nothing changes
    void setTitle(const QString& title);
    void setTimetableRunning(bool running);
    void setSerialDevice(const QString& device);
    void setAudioDevice(const QString& device);
    void setWebAllow(const QString& ranges);
    // A comma-separated text, stored as given; in force as hostNames() reads it.
    void setWebHostNames(const QString& names);

    // The names of a 网页主机名 text: split at commas, trimmed, lower case, without empty
    // names and repeats.
    static QStringList hostNames(const QString& text);

    // Calls `done` once every key set so far is in Set.ini (an empty failure), or when the
    // write that carries them fails (why; it is tried again): on this thread, not after
    // `context` is gone. At once when nothing waits.
    void whenWritten(QObject* context, std::function<void(const QString& failure)> done)
    {
        m_writer.whenWritten(context, std::move(done));
    }
    // Why Set.ini's last write failed while keys wait for the next; empty when none waits.
    const QString& writeFailure() const { return m_writer.failure(); }
    // The lines of Set.ini that were not read as written, as of the last load.
    const QList<IniFile::Problem>& fileProblems() const { return m_fileProblems; }

    // "1" and "1.0" are on; a text that is no number is off.
    static bool flagOn(const QString& flag);

    static constexpr int kMaxMusicSeconds = 86400;

signals:
    void changed();
    // After each write of Set.ini: empty when every key that waited is in it, else why not.
    void written(const QString& failure);
    // The lines of Set.ini that are not read as written changed (at a load).
    void fileProblemsChanged();

private:
    void loadPlatform();
    void checkFile();
    QString stored(Key key) const { return storedTextOr(key, SettingsFile::defaultText(key)); }
    void store(Key key, const QString& text);

    SettingsFile m_file;
    IniWriter m_writer;
    QList<IniFile::Problem> m_fileProblems;
    QString m_iniFile;
    QHash<Key, QString> m_atStart;
    QString m_weatherCity;
    QString m_cityHomophone;
    QTime m_shutdownTime{0, 0, 0};
    bool m_shutdownOn = false;
    QTime m_syncTime{0, 0, 0};
    bool m_syncOn = false;
    int m_comPort = SettingsFile::defaultNumber(Key::ComPort);
    QString m_timetableStation;
    int m_musicSeconds = SettingsFile::defaultNumber(Key::MusicSeconds);
    QString m_title = SettingsFile::defaultText(Key::Title);
    std::optional<bool> m_timetableRunning;
    QString m_serialDevice;
    QString m_audioDevice = SettingsFile::defaultText(Key::AudioDevice);
    QString m_shutdownCommand = SettingsFile::defaultText(Key::ShutdownCommand);
    QString m_restartCommand = SettingsFile::defaultText(Key::RestartCommand);
    QString m_timeUrl;
    QString m_weatherUrl = SettingsFile::defaultText(Key::WeatherUrl);
    QString m_remoteAllow;
    QString m_downloadUrl;
    int m_recordingLimitMb = SettingsFile::defaultNumber(Key::RecordingLimitMb);
    quint16 m_webPort = static_cast<quint16>(SettingsFile::defaultNumber(Key::WebPort));
    QString m_webCertificate;
    QString m_webPrivateKey;
    QString m_webAllow;
    QString m_metricsAllow;
    QStringList m_webHostNames;
};
