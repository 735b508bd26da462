#pragma once
// The system's global state: the values loaded from the stores, the working values the
// subsystems share, and the state of the main window's controls as plain values, so the
// logic runs and is tested without a screen. UI thread only. Writers change members
// directly and call notify(); the main window re-renders on changed().
#include "model/BellFolder.h"
#include "model/Playlist.h"
#include "model/SettingsFile.h"
#include "model/Stations.h"
#include "model/Timetable.h"
#include "model/TimetableView.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVector>
#include <array>
#include <optional>

struct ButtonState
{
    bool visible = true;
    bool enabled = false;
    bool operator==(const ButtonState&) const = default;
};

class State : public QObject
{
    Q_OBJECT
public:
    explicit State(QObject* parent = nullptr);

    // Program folder without a trailing separator, and the stores in it.
    QString apppath;
    QString bellFolder() const { return apppath + QStringLiteral("/铃声"); }
    QString bellFile(const QString& name) const { return bells::fileFor(bellFolder(), name); }
    QString databaseFile() const { return apppath + QStringLiteral("/sys.mdb"); }
    QString iniFile() const { return apppath + QStringLiteral("/Set.ini"); }
    QString connectionText() const;

    // Timetable.
    Timetable timetable;

    // Stations and music.
    Stations stations;
    Playlist playlist;
    QString playbackKind;

    // Settings.
    std::optional<int> timetableRunning; // unset until a load reads it; unset counts as not running
    QString timetableStation;
    QString musicSeconds;
    QString weatherCity;
    QString cityHomophone;
    QTime shutdownTime{0, 0, 0};
    QString shutdownFlag;
    QTime syncTime{0, 0, 0};
    QString syncFlag;
    int commPort = 1; // the serial port number of the amplifier switch

    // Settings of this platform (extra keys of Set.ini, see SettingsFile).
    QString serialDevice; // "串口设备": overrides the COM number
    QString audioDevice = SettingsFile::defaultText(SettingsFile::Key::AudioDevice);
    QString shutdownCommand = SettingsFile::defaultText(SettingsFile::Key::ShutdownCommand);
    QString restartCommand = SettingsFile::defaultText(SettingsFile::Key::RestartCommand);
    QString timeUrl; // "校时网址"; empty = the default time page
    QString weatherUrl = SettingsFile::defaultText(SettingsFile::Key::WeatherUrl);
    QString remoteAllow;        // "远程允许"; empty = loopback and the subnets of our interfaces
    QString downloadUrl;        // "资料网址": page of extra material
    int recordingLimitMb = 200; // "录音上限MB": the largest upload kept

    // Main window controls.
    TimetableView timetableView; // what the main window's timetable view shows
    QString nowPlaying = QStringLiteral("当前音乐");
    QString clockText = QStringLiteral("time");
    QString titleText = QStringLiteral("青澄铃声系统");
    QString weekdayText;
    QString forecastText;
    QString progressText = QStringLiteral("00:00/00:00");
    int timetableLight = colour::green;
    int amplifierLight = colour::darkBlue;
    ButtonState playButton{true, false};
    ButtonState pauseButton{true, false};
    ButtonState previousButton{true, false};
    ButtonState nextButton{true, false};
    bool muteButtonVisible = true; // the mute button shows; the unmute button while muted
    int progressMax = 200;
    int progressValue = 0;
    int volume = 100; // 0 .. 100

    void notify() { emit changed(); }

signals:
    void changed();
};
