#pragma once
// Shared fixtures of the tests: a temporary program folder with a real sys.mdb and Set.ini,
// a fake clock, a recording shell and voice, and an amplifier controller on a
// pseudo-terminal pair.
#include "engine/AmplifierSwitch.h"
#include "engine/AudioOutputCheck.h"
#include "engine/Audition.h"
#include "engine/BellRecorder.h"
#include "engine/CalendarRefresh.h"
#include "engine/Emergency.h"
#include "engine/Health.h"
#include "engine/Housekeeping.h"
#include "engine/MusicList.h"
#include "engine/Operations.h"
#include "engine/Player.h"
#include "engine/Radio.h"
#include "engine/Schedule.h"
#include "engine/SecondClock.h"
#include "engine/TimeSync.h"
#include "engine/WeatherReport.h"
#include "model/Playlist.h"
#include "model/ProgramFolder.h"
#include "model/RecordWriter.h"
#include "model/SchoolCalendar.h"
#include "model/Settings.h"
#include "model/Stations.h"
#include "model/StoreLoader.h"
#include "model/Timetable.h"
#include "platform/Clock.h"
#include "platform/MediaPlayer.h"
#include "platform/Shell.h"
#include "platform/SpeechVoice.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QProcess>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// QCOMPARE's words for an operation's result: "refused: 演练进行中：请先结束演练。".
inline char* toString(const OperationResult& result)
{
    return qstrdup(
        (QString::fromLatin1(result.kindWord()) + QStringLiteral(": ") + result.message()).toUtf8());
}

struct TimetableRow
{
    QString time;
    QString bell;
    QString days = QStringLiteral("是是是是是是是"); // Monday .. Sunday, one character each
};

// A program folder in a temporary directory: sys.mdb with the three tables, 铃声/, 录音/.
class TestFolder
{
public:
    TestFolder();
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }

    void writeTimetable(const QList<TimetableRow>& rows);
    // Adds a row to table lin past the store's checks, its time cell `time` as it comes (NULL
    // for an invalid QVariant, a number, any text), as a hand edit or an old tool writes one.
    void addRawTimetableRow(const QVariant& time, const QString& bell,
                            const QString& days = QStringLiteral("是是是是是是是"));
    void writeStations(const QList<QPair<QString, QString>>& stations);
    void writeMusic(const QStringList& files);
    void writeIni(const QByteArray& gbkContent);
    // Copies a fixture sound into the bell folder as <name>.mp3.
    void addBell(const QString& name, const QString& fixture);
    QByteArray readFile(const QString& name) const;

private:
    QTemporaryDir m_dir;
};

// A clock the test sets. Setting `current` is time passing: the monotonic clock follows it.
// stepTo() steps the wall clock alone, as a time sync or an administrator does. `kernelState`
// is what state() reports: by default no NTP daemon and an unsynchronised kernel clock.
class FakeClock final : public Clock
{
public:
    QDateTime current = QDateTime(QDate(2026, 12, 14), QTime(8, 0, 0)); // a Monday
    QList<QDateTime> setCalls;
    bool refuseSet = false;
    ClockState kernelState;

    QDateTime now() const override { return current; }
    ClockState state() const override { return kernelState; }
    qint64 monotonicMs() const override { return current.toMSecsSinceEpoch() + m_stepped; }
    void stepTo(const QDateTime& t)
    {
        m_stepped -= current.msecsTo(t);
        current = t;
    }
    bool setSystemDateTime(const QDateTime& t) override
    {
        setCalls << t;
        if (!refuseSet)
            stepTo(t);
        return !refuseSet;
    }

private:
    qint64 m_stepped = 0; // the wall clock's steps, which the monotonic clock did not take
};

class RecordingShell final : public Shell
{
public:
    QStringList commands;
    QStringList opened;
    bool run(const QString& commandLine) override
    {
        commands << commandLine;
        return true;
    }
    bool openDocument(const QString& pathOrUrl) override
    {
        opened << pathOrUrl;
        return true;
    }
};

class RecordingVoice final : public SpeechVoice
{
public:
    QStringList spoken;
    int purges = 0;
    void speak(const QString& text, int flags = 0) override
    {
        if (flags & kPurgeBeforeSpeak) {
            ++purges;
            spoken.clear();
        }
        if (!text.isEmpty())
            spoken << text;
    }
    bool isSpeaking() const override { return !spoken.isEmpty(); }
    QString spokenText() const override { return {}; }
};

// socat links a pseudo-terminal to a device path; the test side answers each byte the
// program sends with a scripted answer, like the real amplifier controller.
class FakeController : public QObject
{
    Q_OBJECT
public:
    explicit FakeController(const QString& devicePath);
    ~FakeController() override;
    bool start();
    void stop();

    QString devicePath() const { return m_device; }
    // Writes bytes to the program's side, unasked.
    bool send(const QByteArray& bytes);
    // What the controller answers to "B" and to "A"; a null array answers nothing.
    QByteArray answerOn = "B";
    QByteArray answerOff = "A";
    QByteArray received;
    QList<qint64> receivedAtMs; // wall-clock ms of each received byte

signals:
    void byteReceived(char c);

private:
    QString m_device;
    QString m_controllerSide;
    std::unique_ptr<QProcess> m_socat;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// The weekday cells (周日 first) of a row that rings Monday to Friday: 是 on school days,
// 否 at the weekend.
WeekFlags schoolDays();

// Path of a generated fixture sound (tests/fixtures in the build tree).
QString fixture(const QString& name);

// Spins the event loop until `done` holds or `ms` pass; returns done().
template <typename F> bool waitFor(F done, int ms = 10000);

// Waits until Set.ini holds every key `settings` was given (its writer runs on a thread of
// its own); false when the write failed or `ms` passed.
bool settingsWritten(Settings& settings, int ms = 10000);

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
template <typename F> bool waitFor(F done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

class QTcpServer;
// A tiny HTTP server on 127.0.0.1 for the radio, weather and time tests. Each path gets a
// canned response; `hang` keeps connections open without answering.
class LocalHttpServer : public QObject
{
    Q_OBJECT
public:
    struct Response
    {
        QByteArray statusLine = "HTTP/1.1 200 OK";
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
    };
    LocalHttpServer();
    quint16 port() const;
    QString url(const QString& path) const;
    void setResponse(const QString& path, const Response& response);
    bool hang = false;
    bool resetAtOnce = false; // accepts and closes each connection at once
    QStringList requestedPaths;
    QList<QByteArray> requests; // raw request heads

private:
    QTcpServer* m_server;
    QHash<QString, Response> m_responses;
};

// A TCP proxy on 127.0.0.1 that forwards what clients send to `targetPort` in pieces of
// `piece` bytes, `gapMs` apart, as a LAN delivers a large write in segments; answers travel
// back unchanged.
class SegmentingProxy : public QObject
{
    Q_OBJECT
public:
    explicit SegmentingProxy(quint16 targetPort, int piece = 1448, int gapMs = 2);
    quint16 port() const;

private:
    QTcpServer* m_server;
};

// The real qcring executable (and its password helper) copied into a temporary program folder, with an
// amplifier controller on a pseudo-terminal and harmless power commands; started offscreen.
struct InstalledSystem
{
    explicit InstalledSystem(const QString& stageDir);
    ~InstalledSystem();

    std::unique_ptr<QProcess> launch();
    // Launches, waits until the remote-control port answers and takes the start-up switch-off.
    bool start();
    // At start qcring switches the amplifier off ("A") unless a row is due within 5 s. With
    // the controller listening, waits for its first byte and takes that "A" out of what it
    // received, so a test sees the bytes of its own rows; false when nothing came.
    bool takeStartUpSwitchOff();
    void stop();
    QByteArray send(const QString& message, int replyWaitMs = 300);

    TestFolder folder;
    FakeController controller;
    QProcessEnvironment environment; // added to the launched process's environment
    std::unique_ptr<QProcess> process;
};

// Player options with a null audio output: real decoding and timing, no sound device.
MediaPlayer::Options nullOutput();

// A Set.ini in `folder` with the [sysini] lines `lines` ("key=value", one per line), and the
// Settings read from it (the keys of the load too).
std::unique_ptr<Settings> settingsWith(TestFolder& folder, const QStringList& lines);

// Writes a Set.ini that points the weather page at a closed port, the amplifier switch at
// <folder>/ttyAMP and the power commands at harmless names, plus `extraLines`; returns the
// device path.
QString writePlatformIni(TestFolder& folder, const QStringList& extraLines = {});

// The system's logic with real players and a real amplifier switch (its controller on a
// pseudo-terminal, started by the test that needs it), a recording voice and shell, a fake
// clock and a program folder. The weather page points at a closed port. Seconds are handed
// to the schedule by the test; the audio output check is started by the test that needs it.
struct CoreRig
{
    // `iniLines`: more Set.ini lines ("key=value") read when the settings are made; `output`:
    // the players' audio output (and the output check's probe).
    explicit CoreRig(const QStringList& iniLines = {}, const MediaPlayer::Options& output = nullOutput())
        : amplifierDevice(writePlatformIni(folder, iniLines)), playerOptions(output)
    {}

    TestFolder folder;
    QString amplifierDevice;
    ProgramFolder programFolder{folder.path()};
    Settings settings{folder.path()};
    Timetable timetable;
    SchoolCalendar calendar;
    Stations stations;
    Playlist playlist;
    FakeClock clock;
    RecordingShell shell;
    MediaPlayer::Options playerOptions;
    MediaPlayer bellPlayer{playerOptions};
    MediaPlayer recordingPlayer{playerOptions};
    MediaPlayer outputProbe{playerOptions};
    // Retries within a second or two, so a test sees the output's return soon.
    AudioOutputCheck audioCheck{outputProbe, {&bellPlayer, &recordingPlayer}, {1000, 2000}};
    RecordingVoice voice;
    Player player{programFolder, playlist, bellPlayer, recordingPlayer, voice};
    Radio radio{stations, player};
    WeatherReport weather{settings, voice};
    AmplifierSwitch amplifier{settings};
    Schedule schedule{
        {programFolder, timetable, calendar, stations, settings, player, radio, amplifier, weather, clock}};
    StoreLoader loader{programFolder, timetable, stations, playlist, settings};
    FakeController controller{amplifierDevice};
    CalendarRefresh calendarRefresh{programFolder, calendar};
    Audition audition{programFolder, player, radio, weather};
    MusicList musicList{programFolder, playlist, player};
    TimeSync timeSync{settings, clock};
    SecondClock seconds{clock};
    RecordWriter records{programFolder.recordsFile()};
    BellRecorder recorder{{clock, programFolder, timetable, schedule, player, voice, amplifier, records}};
    Health health{{programFolder, settings, timetable, schedule, amplifier, audioCheck, clock, seconds,
                   timeSync, records, playlist, stations}};
    Housekeeping housekeeping{settings, shell, timeSync, weather};
    Emergency emergency{{programFolder, clock, player, amplifier, schedule, housekeeping, voice, health, {}}};
    QString installFolder = folder.path();
    // The operations over these parts and `schedule` (or another schedule the test made, with
    // its own recorder).
    Operations::Parts operationParts(Schedule& over, BellRecorder* overRecorder = nullptr)
    {
        return {programFolder,
                installFolder,
                settings,
                timetable,
                calendar,
                stations,
                playlist,
                clock,
                shell,
                player,
                recordingPlayer,
                voice,
                radio,
                amplifier,
                weather,
                over,
                calendarRefresh,
                audition,
                musicList,
                timeSync,
                seconds,
                overRecorder ? *overRecorder : recorder,
                health,
                emergency,
                [this] { (void)loader.load(); }};
    }
    Operations operations{operationParts(schedule)};
};

// Timetable rows of bell 上课, `count` of them `spacing` seconds apart from `first` (whole
// seconds), written to the folder's sys.mdb; returns their times.
QList<QDateTime> writeBellRows(TestFolder& folder, const QDateTime& first, int count, int spacing);

// How the controller saw the switch-ons of rows due at `due`: the delay of each row's first
// "B" after its switch-on second, and the rows with no "B" or more than one.
struct SwitchOns
{
    QList<double> delaysMs;
    int missed = 0;
    int doubled = 0;
};
SwitchOns switchOnsFor(const FakeController& controller, const QList<QDateTime>& due);
