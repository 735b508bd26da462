#include "Engine.h"

#include "model/SettingsFile.h"
#include "platform/Delay.h"
#include "platform/Log.h"

#include <QFileInfo>

namespace {

MediaPlayer::Options playerOptions(const Engine::Options& options)
{
    MediaPlayer::Options o;
    o.audioDevice = SettingsFile(options.apppath).text(SettingsFile::Key::AudioDevice);
    o.audioOutput = options.audioOutput;
    return o;
}

} // namespace

Engine::Engine(const Options& options, Clock& clock_, Shell& shell_)
    : clock(clock_), shell(shell_), mplayer1(playerOptions(options)), luyinplayer(playerOptions(options)),
      speechOutput(playerOptions(options)), voice(&speechOutput), player(state, mplayer1, luyinplayer, voice),
      radio(state, player), amplifier(state), weather(state, voice),
      schedule(state, clock, player, radio, amplifier, weather), loader(state, schedule.scheduleTimer()),
      audition(state, player, radio, weather), musicList(state, player), timeSync(state, clock),
      housekeeping(state, clock, shell, timeSync, weather)
{
    state.apppath = options.apppath;
    loadPlatformSettings();
    // The schedule clock ticks from the start, before the load has read 打铃状态.
    setTimerInterval(schedule.scheduleTimer(), StoreLoader::kRunningInterval);
    StoreLoader::formatGrid(state.timetableView);
    bellNames = bells::names(state.bellFolder());
}

void Engine::loadPlatformSettings()
{
    using Key = SettingsFile::Key;
    const SettingsFile settings(state.apppath);
    state.serialDevice = settings.text(Key::SerialDevice);
    state.audioDevice = settings.text(Key::AudioDevice);
    state.shutdownCommand = settings.text(Key::ShutdownCommand);
    state.restartCommand = settings.text(Key::RestartCommand);
    state.timeUrl = settings.text(Key::TimeUrl);
    state.weatherUrl = settings.text(Key::WeatherUrl);
    state.remoteAllow = settings.text(Key::RemoteAllow);
    state.downloadUrl = settings.text(Key::DownloadUrl);
    bool limitOk = false;
    const int limit = settings.text(Key::RecordingLimitMb).trimmed().toInt(&limitOk);
    if (limitOk && limit > 0)
        state.recordingLimitMb = limit;
    else
        qCWarning(lcApp) << "录音上限MB is no size in MB; using" << state.recordingLimitMb;
}

void Engine::start()
{
    loader.load();
    weather.fetch();
    housekeeping.start();
}

void Engine::powerOff()
{
    shell.run(state.shutdownCommand);
}

void Engine::reboot()
{
    shell.run(state.restartCommand);
}

void Engine::openHelp()
{
    const QString chm = state.apppath + QStringLiteral("/青澄铃声系统.chm");
    const QString html = state.apppath + QStringLiteral("/帮助/index.html");
    shell.openDocument(QFileInfo::exists(chm) ? chm : html);
}
