#include "RemoteCommands.h"

#include "Val.h"
#include "engine/AmplifierSwitch.h"
#include "engine/Player.h"
#include "engine/Radio.h"
#include "engine/Schedule.h"
#include "model/ProgramFolder.h"
#include "model/Settings.h"
#include "model/Timetable.h"
#include "platform/Gbk.h"
#include "platform/MediaPlayer.h"
#include "platform/Shell.h"
#include "platform/SpeechVoice.h"

#include <QTimer>
#include <algorithm>
#include <array>

namespace {

bool amplifierOn(const RemoteRequest& r)
{
    r.parts.amplifier.switchOn();
    return r.reply(r.parts.settings.timetableRunning().value_or(false) ? QByteArrayLiteral("1:1")
                                                                       : QByteArrayLiteral("0:1"));
}

bool amplifierOff(const RemoteRequest& r)
{
    r.parts.amplifier.switchOff();
    r.parts.player.stopAll();
    return true;
}

bool bellList(const RemoteRequest& r)
{
    // The list goes out a second after the request, without holding up other messages.
    const QString list = RemoteServer::bellListText(r.parts.bellNames);
    if (!list.isEmpty())
        QTimer::singleShot(RemoteServer::kListDelayMs, r.owner,
                           [reply = r.reply, list] { reply(gbk::encode(list)); });
    return true;
}

bool stepVolume(const RemoteRequest& r)
{
    const int volume = r.parts.player.volume() + (r.code == 18 ? -10 : 10);
    if (volume < 0 || volume > 100)
        return false;
    r.parts.player.setVolume(volume);
    return true;
}

bool overrideWeekday(const RemoteRequest& r)
{
    // 31 = 周一 ... 36 = 周六, 37 = 周日. The day already chosen stays chosen: a command
    // never cancels the choice, as the weekday menu's item does.
    r.parts.timetable.overrideWeekday(r.code == 37 ? Weekday::Sunday : static_cast<Weekday>(r.code - 30));
    return true;
}

bool playRecording(const RemoteRequest& r)
{
    const QStringList pieces = r.message.split('+');
    r.parts.player.stopAll();
    r.parts.player.setNowPlaying(QStringLiteral("录音播放"));
    if (pieces.size() < 2)
        return false;
    const std::optional<qint32> count = roundToInt32(Val(pieces.at(1)));
    if (!count || *count < 1)
        return false;
    r.parts.player.playRecording(r.parts.folder.recordingFile(), *count);
    return true;
}

bool speechRepeat(const RemoteRequest& r)
{
    if (r.message.size() < 3)
        return false;
    const std::optional<int> count = roundToInt16(Val(r.message.mid(3)));
    if (!count)
        return false;
    r.speech.repeat = static_cast<qint16>(*count);
    return true;
}

bool speak(const RemoteRequest& r)
{
    if (r.message.size() < 3)
        return false;
    r.speech.text = r.message.mid(3);
    for (int i = 0; i < r.speech.repeat; ++i)
        r.parts.voice.speak(r.speech.text);
    return true;
}

// Handlers that only call one operation.
template <auto operation> bool call(const RemoteRequest& r)
{
    operation(r.parts);
    return true;
}

using P = RemoteServer::Parts;
const std::array kCommands{
    RemoteCommand{1, "amplifier on; replies 1:1 while the timetable runs, else 0:1", amplifierOn},
    RemoteCommand{2, "amplifier off, all playback stopped", amplifierOff},
    RemoteCommand{3, "flag-raising music", call<[](P& p) { p.player.playFlagMusic(); }>},
    RemoteCommand{4, "all playback stopped", call<[](P& p) { p.player.stopAll(); }>},
    RemoteCommand{5, "the music list plays", call<[](P& p) { p.player.playMusicList(); }>},
    RemoteCommand{7, "power off (关机命令)", call<[](P& p) { p.shell.run(p.settings.shutdownCommand()); }>},
    RemoteCommand{8, "reboot (重启命令)", call<[](P& p) { p.shell.run(p.settings.restartCommand()); }>},
    RemoteCommand{9, "timetable on", call<[](P& p) { p.schedule.startTimetable(); }>},
    RemoteCommand{12, "timetable off", call<[](P& p) { p.schedule.stopTimetable(); }>},
    RemoteCommand{13, "previous track", call<[](P& p) { p.player.previousTrack(); }>},
    RemoteCommand{14, "next track", call<[](P& p) { p.player.nextTrack(); }>},
    RemoteCommand{15, "the next radio station", call<[](P& p) { p.radio.start(); }>},
    RemoteCommand{16, "the next radio station", call<[](P& p) { p.radio.start(); }>},
    RemoteCommand{17, "the bell list, a second later: name*name*天气预报**", bellList},
    RemoteCommand{18, "volume down 10 (not below 0)", stepVolume},
    RemoteCommand{19, "volume up 10 (not above 100)", stepVolume},
    RemoteCommand{30, "weekday override ended", call<[](P& p) { p.timetable.cancelWeekdayOverride(); }>},
    RemoteCommand{31, "ring as on Monday", overrideWeekday},
    RemoteCommand{32, "ring as on Tuesday", overrideWeekday},
    RemoteCommand{33, "ring as on Wednesday", overrideWeekday},
    RemoteCommand{34, "ring as on Thursday", overrideWeekday},
    RemoteCommand{35, "ring as on Friday", overrideWeekday},
    RemoteCommand{36, "ring as on Saturday", overrideWeekday},
    RemoteCommand{37, "ring as on Sunday", overrideWeekday},
    RemoteCommand{40, "40+n: the uploaded recording plays n times", playRecording},
    RemoteCommand{41, "pause", call<[](P& p) { p.player.pause(); }>},
    RemoteCommand{42, "resume", call<[](P& p) { p.player.resume(); }>},
    RemoteCommand{50, "50:n: later speech is spoken n times", speechRepeat},
    RemoteCommand{51, "51:text: the text is spoken", speak},
};

} // namespace

const RemoteCommand* findRemoteCommand(int code)
{
    const auto it = std::find_if(kCommands.begin(), kCommands.end(),
                                 [code](const RemoteCommand& c) { return c.code == code; });
    return it == kCommands.end() ? nullptr : &*it;
}
