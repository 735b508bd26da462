/*
 * Builds the engine's objects, joins them to the second clock and brings them up in order. The
 * constructor hands each part references to the parts it works with, start() loads the stores and
 * then sets the schedule, clock, health checks, emergency and contact inputs going, and load() can
 * be called again later to reread the stores.
 */
#include "Engine.h"

#include "model/PinyinReader.h"

#include "platform/Log.h"

namespace {

MediaPlayer::Options playerOptions(const Settings& settings, const Engine::Options& options)
{
    MediaPlayer::Options o;
    o.audioDevice = settings.audioDevice();
    o.audioOutput = options.audioOutput;
    return o;
}

MediaPlayer::Options probeOptions(const Settings& settings, const Engine::Options& options)
{
    MediaPlayer::Options o = playerOptions(settings, options);
    o.quiet = true; // a box without a sound card would log mpv's failures at every retry
    return o;
}

} // namespace

// Members are built in the order Engine.h declares them, whatever the order here. That order
// carries the dependencies: settings must exist before playerOptions() reads it, and installFolder
// before the emergency's starter folder is made from it. Moving a declaration can hand out an
// unbuilt object.
Engine::Engine(const Options& options, Clock& clock_, Shell& shell_)
    : folder(options.programFolder),
      installFolder(options.installFolder.isEmpty() ? options.programFolder : options.installFolder),
      settings(folder.path()), clock(clock_), shell(shell_), bellPlayer(playerOptions(settings, options)),
      aheadPlayer(playerOptions(settings, options)), recordingPlayer(playerOptions(settings, options)),
      speechOutput(playerOptions(settings, options)), outputProbe(probeOptions(settings, options)),
      audioCheck(outputProbe, {&bellPlayer, &aheadPlayer, &recordingPlayer, &speechOutput}, {}),
      voice(&speechOutput, speechPinyin),
      player(folder, playlist, bellPlayer, recordingPlayer, voice, &aheadPlayer), radio(stations, player),
      amplifier(settings), weather(settings, voice),
      schedule({folder, timetable, calendar, stations, settings, player, radio, amplifier, weather, clock}),
      loader(folder, timetable, stations, playlist, settings), calendarRefresh(folder, calendar),
      audition(folder, player, radio, weather), musicList(folder, playlist, player),
      timeSync(settings, clock), housekeeping(settings, shell, timeSync, weather), seconds(clock),
      records(folder.recordsFile()),
      recorder({clock, folder, timetable, schedule, player, voice, amplifier, records}),
      health({folder, settings, timetable, schedule, amplifier, audioCheck, clock, seconds, timeSync, records,
              playlist, stations}),
      emergency({folder, clock, player, amplifier, schedule, housekeeping, voice, health,
                 starterSetFolder(installFolder) + QStringLiteral("/应急")}),
      operations({folder,   installFolder, settings,        timetable,         calendar,  stations, playlist,
                  clock,    shell,         player,          recordingPlayer,   voice,     radio,    amplifier,
                  weather,  schedule,      calendarRefresh, audition,          musicList, timeSync, seconds,
                  recorder, health,        emergency,       [this] { load(); }}),
      linkage(operations, emergency, health)
{
    bellNames = bells::names(folder.bellFolder());
    // Slots run in the order they were connected, so for each second the schedule comes before
    // housekeeping and the calendar.
    QObject::connect(&seconds, &SecondClock::second, &schedule, &Schedule::handleSecond);
    QObject::connect(&seconds, &SecondClock::second, &housekeeping, &Housekeeping::handleSecond);
    // Engine is no QObject, so seconds itself is the context object that ends this connection.
    QObject::connect(&seconds, &SecondClock::second, &seconds,
                     [this](const QDateTime& second) { calendarRefresh.handleSecond(second); });
}

Engine::~Engine()
{
    // Done in the destructor's body, while the members the schedule refers to still exist.
    schedule.stop();
}

void Engine::start()
{
    // The rows must be loaded before the schedule starts, and the schedule started before the
    // second clock hands it a second.
    load();
    recorder.readToday();
    schedule.start(clock.now());
    weather.refresh();
    seconds.start();
    health.start();
    emergency.resume();
    // A panel already in alarm finds a resumed broadcast running and starts none of its own.
    QList<std::pair<QString, QString>> inputs;
    for (const Settings::Key key : SettingsFile::contactInputKeys())
        inputs.append({SettingsFile::name(key), settings.textAtStart(key)});
    linkage.start(inputs);
    // After the emergency has resumed: a sound that plays tells of the output itself, and the
    // probe must not take the device from it.
    audioCheck.start();
}

void Engine::load()
{
    const StoreLoader::Result loaded = loader.load();
    health.setStoreRead(loaded.databaseRead);
    calendarRefresh.refresh();
    // After a failed read the line keeps what it showed; an empty timetable clears it.
    if (loaded.databaseRead)
        player.setNowPlaying(timetable.isEmpty() ? QString() : timetable.at(0).action);
    // Without a stored value the schedule stays as it is, running or stopped.
    if (const std::optional<bool> running = settings.timetableRunning())
        schedule.setRunning(*running);
}
