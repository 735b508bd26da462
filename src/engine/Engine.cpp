#include "Engine.h"

#include "platform/Delay.h"
#include "platform/IniFile.h"
#include "platform/Log.h"

#include <QFileInfo>

namespace {

QString setting(const QString& apppath, const char* key, const QString& fallback)
{
    return IniFile(apppath + QStringLiteral("/Set.ini"))
        .read(QStringLiteral("sysini"), QString::fromUtf8(key), fallback);
}

MediaPlayer::Options playerOptions(const Engine::Options& options)
{
    MediaPlayer::Options o;
    o.audioDevice = setting(options.apppath, "音频设备", QStringLiteral("auto"));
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
    const QString& p = state.apppath;
    state.serialDevice = setting(p, "串口设备", state.serialDevice);
    state.audioDevice = setting(p, "音频设备", state.audioDevice);
    state.shutdownCommand = setting(p, "关机命令", state.shutdownCommand);
    state.restartCommand = setting(p, "重启命令", state.restartCommand);
    state.timeUrl = setting(p, "校时网址", state.timeUrl);
    state.weatherUrl = setting(p, "天气网址", state.weatherUrl);
    state.remoteAllow = setting(p, "远程允许", state.remoteAllow);
    state.downloadUrl = setting(p, "资料网址", state.downloadUrl);
    bool limitOk = false;
    const int limit =
        setting(p, "录音上限MB", QString::number(state.recordingLimitMb)).trimmed().toInt(&limitOk);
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
