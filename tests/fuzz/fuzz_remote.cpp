// libFuzzer target over the remote-control message handler and the upload chunk handler,
// with the real subsystems behind them (players on a null output, a missing serial device,
// a shell that runs nothing). The first input byte picks the handler.
#include "FuzzSupport.h"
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
#include "model/Timetable.h"
#include "platform/Clock.h"
#include "platform/MediaPlayer.h"
#include "platform/Shell.h"
#include "platform/SpeechVoice.h"
#include "remote/RemoteServer.h"
#include "remote/UploadReceiver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <clocale>

namespace {

// Keeps a count in place of sound. Nothing lowers the count as time passes, so once a text is
// queued the voice reports itself speaking until a purge.
class SilentVoice final : public SpeechVoice
{
public:
    int queued = 0;
    void speak(const QString& text, int flags) override
    {
        // The purge comes before the new text is counted: with two texts queued, a purging call
        // with a third leaves 1, and a purging call with an empty text leaves 0, which is how
        // speech is stopped.
        queued = (flags & kPurgeBeforeSpeak) ? 0 : queued;
        queued += text.isEmpty() ? 0 : 1;
    }
    bool isSpeaking() const override { return queued > 0; }
    QString spokenText() const override { return {}; }
};

// Members are built in the order they are declared and destroyed in reverse. Most take references
// to earlier ones, so a new member must stand below everything it is given.
struct System
{
    // Declared first because preparedFolder fills it for the next member; it is also destroyed
    // last, after everything that uses files inside it.
    QTemporaryDir dir;
    ProgramFolder folder{preparedFolder(dir)};
    Settings settings{folder.path()};
    Timetable timetable;
    SchoolCalendar calendar;
    Stations stations;
    Playlist playlist;
    NullShell shell;
    SilentVoice voice;
    MediaPlayer bellPlayer{{QStringLiteral("auto"), QStringLiteral("null")}};
    MediaPlayer recordingPlayer{{QStringLiteral("auto"), QStringLiteral("null")}};
    MediaPlayer outputProbe{{QStringLiteral("auto"), QStringLiteral("null")}};
    AudioOutputCheck audioCheck{outputProbe, {&bellPlayer, &recordingPlayer}, {}};
    Player player{folder, playlist, bellPlayer, recordingPlayer, voice};
    Radio radio{stations, player};
    WeatherReport weather{settings, voice};
    AmplifierSwitch amplifier{settings};
    SystemClock clock;
    Schedule schedule{
        {folder, timetable, calendar, stations, settings, player, radio, amplifier, weather, clock}};
    CalendarRefresh calendarRefresh{folder, calendar};
    Audition audition{folder, player, radio, weather};
    MusicList musicList{folder, playlist, player};
    TimeSync timeSync{settings, clock};
    SecondClock seconds{clock};
    RecordWriter records{folder.recordsFile()};
    BellRecorder recorder{{clock, folder, timetable, schedule, player, voice, amplifier, records}};
    Health health{
        {folder, settings, timetable, schedule, amplifier, audioCheck, clock, seconds, timeSync, records,
         playlist, stations}};
    Housekeeping housekeeping{settings, shell, timeSync, weather};
    Emergency emergency{{folder, clock, player, amplifier, schedule, housekeeping, voice, health, {}}};
    QString installFolder = folder.path();
    // The last argument is a callback that does nothing, so calling it has no effect on the
    // fuzzing process.
    Operations operations{{folder,          installFolder,   settings, timetable, calendar,
                           stations,        playlist,        clock,    shell,     player,
                           recordingPlayer, voice,           radio,    amplifier, weather,
                           schedule,        calendarRefresh, audition, musicList, timeSync,
                           seconds,         recorder,        health,   emergency, [] {}}};
    RemoteServer remote{operations};
    UploadReceiver upload{operations};

    System()
    {
        // The handlers are fuzzed directly; the port only sets up the receiver's file.
        [[maybe_unused]] const bool listening = upload.listen(0);
    }
};

// One instance serves all inputs and is never deleted. State left by one input is there for the
// next, so a failure may need the earlier inputs to reproduce.
System* g_system = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Both variables are set before the application object exists, so that Qt sees them when it
    // starts up.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "qcring.*=false");
    static QCoreApplication app(*argc, *argv);
    // Must follow the application object, whose constructor adopts the environment's locale on
    // Unix, and precede the players, because mpv requires the C numeric locale.
    std::setlocale(LC_NUMERIC, "C");
    g_system = new System;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Without a first byte there is no handler to pick, and size - 1 below would wrap around.
    if (size == 0)
        return 0;
    // A one-byte input gives an empty message, which is still passed to the handler.
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    // Drops each reply and reports it as sent.
    auto sink = [](const QByteArray&) { return true; };
    // Only the lowest bit counts: 0x03 goes to the upload handler, 0x02 to the message handler.
    if (data[0] & 1)
        g_system->upload.handleChunk(bytes, sink);
    else
        g_system->remote.handleMessage(bytes, sink);
    // Runs events already queued, so that work a handler posted is exercised too.
    QCoreApplication::processEvents();
    return 0;
}
