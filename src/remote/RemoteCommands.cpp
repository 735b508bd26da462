#include "RemoteCommands.h"

#include "LeadingNumber.h"
#include "engine/Emergency.h"
#include "engine/Player.h"
#include "model/Settings.h"
#include "platform/Gbk.h"

#include <QTimer>
#include <algorithm>
#include <array>

namespace {

// Only commands 1, 17, 60 and 61 have replies, and a reply a deployed client does not know
// may break it: for the others, what became of the command is in the operation's log line,
// and one not done does not go on to the rest of the message.
bool done(const OperationResult& result)
{
    return result.isDone();
}

bool amplifierOn(const RemoteRequest& r)
{
    // Not held by an emergency (which has switched the amplifier on itself), so the deployed
    // clients' 1:1 and 0:1 stay true; anything else gets no reply, as a lost message.
    if (!done(r.operations.switchAmplifier(true, r.caller)))
        return false;
    return r.reply(r.operations.settings().timetableRunning().value_or(false) ? QByteArrayLiteral("1:1")
                                                                              : QByteArrayLiteral("0:1"));
}

bool amplifierOff(const RemoteRequest& r)
{
    return done(r.operations.switchAmplifier(false, r.caller, Operations::AmplifierOff::StopPlayback));
}

bool bellList(const RemoteRequest& r)
{
    // The list goes out a second after the request, without holding up other messages.
    const QString list = RemoteServer::bellListText(r.operations.bellNames());
    // The reply function is copied into the timer, because the request and what it refers to are
    // gone once the handler returns. With the owner as context, the timer does not fire after the
    // owner is destroyed. The names are those at the time of the request.
    if (!list.isEmpty())
        QTimer::singleShot(RemoteServer::kListDelayMs, r.owner,
                           [reply = r.reply, list] { reply(gbk::encode(list)); });
    return true;
}

bool stepVolume(const RemoteRequest& r)
{
    // Beyond 0 or 100 the operation's bounds refuse it.
    return done(r.operations.setVolume(r.operations.player().volume() + (r.code == 18 ? -10 : 10), r.caller));
}

bool overrideWeekday(const RemoteRequest& r)
{
    // 31 = 周一 ... 36 = 周六, 37 = 周日. The day already chosen stays chosen: a command
    // never cancels the choice, as the weekday menu's item does.
    return done(r.operations.overrideWeekday(
        r.code == 37 ? Weekday::Sunday : static_cast<Weekday>(r.code - 30), r.caller));
}

bool playRecording(const RemoteRequest& r)
{
    // The command stops what plays and names the recording even when its count is unusable:
    // deployed clients send "40" alone as "stop for an announcement".
    const QStringList pieces = r.message.split('+');
    const bool stopped = done(r.operations.stop(r.caller));
    if (!stopped || !done(r.operations.setNowPlaying(QStringLiteral("录音播放"), r.caller)))
        return false;
    if (pieces.size() < 2)
        return false;
    const std::optional<qint32> count = roundToInt32(leadingNumber(pieces.at(1)));
    return count && done(r.operations.playRecording(*count, r.caller));
}

bool speechRepeat(const RemoteRequest& r)
{
    if (r.message.size() < 3)
        return false;
    const std::optional<int> count = roundToInt16(leadingNumber(r.message.mid(3)));
    return count && done(r.operations.setSpeechRepeat(*count, r.caller));
}

bool speak(const RemoteRequest& r)
{
    if (r.message.size() < 3)
        return false;
    return done(r.operations.speakRepeated(r.message.mid(3), r.caller));
}

bool startEmergency(const RemoteRequest& r)
{
    // 60:name starts an emergency broadcast with the sound `name`; 60:演练:name a drill;
    // 60:name:message (60:演练:name:message) plays the sound `message` between the loops.
    // The answer says whether it runs: "60:1", or "60:0:" and why not.
    QString sound = r.message.mid(3);
    EmergencyState::Mode mode = EmergencyState::Mode::Emergency;
    const QString drill = EmergencyState::modeTitle(EmergencyState::Mode::Drill) + QLatin1Char(':');
    if (sound.startsWith(drill)) {
        mode = EmergencyState::Mode::Drill;
        sound = sound.mid(drill.size());
    }
    // A sound whose own name holds a colon is taken whole.
    QString message;
    const qsizetype colon = sound.indexOf(QLatin1Char(':'));
    if (colon >= 0 && r.operations.emergency().fileFor(sound).isEmpty()) {
        message = sound.mid(colon + 1);
        sound.truncate(colon);
    }
    const OperationResult result = r.operations.startEmergency(mode, sound, r.caller, message);
    r.reply(result.isDone() ? QByteArrayLiteral("60:1")
                            : QByteArrayLiteral("60:0:") + gbk::encode(result.message()));
    return false; // the message is no bell's name
}

bool endEmergency(const RemoteRequest& r)
{
    const OperationResult result = r.operations.endEmergency(r.caller);
    r.reply(result.isDone() ? QByteArrayLiteral("61:1")
                            : QByteArrayLiteral("61:0:") + gbk::encode(result.message()));
    return false;
}

// Handlers that only call one operation.
template <auto operation> bool call(const RemoteRequest& r)
{
    return done(operation(r.operations, r.caller));
}

using O = Operations;
using C = const Caller;
const std::array kCommands{
    RemoteCommand{1, "amplifier on; replies 1:1 while the timetable runs, else 0:1", amplifierOn},
    RemoteCommand{2, "amplifier off, all playback stopped", amplifierOff},
    RemoteCommand{3, "flag-raising music", call<[](O& o, C& c) { return o.playFlagMusic(c); }>},
    RemoteCommand{4, "all playback stopped", call<[](O& o, C& c) { return o.stop(c); }>},
    RemoteCommand{5, "the music list plays", call<[](O& o, C& c) { return o.playMusic(c); }>},
    RemoteCommand{7, "power off (关机命令)", call<[](O& o, C& c) { return o.powerOff(c); }>},
    RemoteCommand{8, "reboot (重启命令)", call<[](O& o, C& c) { return o.reboot(c); }>},
    RemoteCommand{9, "timetable on", call<[](O& o, C& c) { return o.setTimetableRunning(true, c); }>},
    RemoteCommand{12, "timetable off", call<[](O& o, C& c) { return o.setTimetableRunning(false, c); }>},
    RemoteCommand{13, "previous track", call<[](O& o, C& c) { return o.previousTrack(c); }>},
    RemoteCommand{14, "next track", call<[](O& o, C& c) { return o.nextTrack(c); }>},
    RemoteCommand{15, "the next radio station", call<[](O& o, C& c) { return o.playRadio(c); }>},
    RemoteCommand{16, "the next radio station", call<[](O& o, C& c) { return o.playRadio(c); }>},
    RemoteCommand{17, "the bell list, a second later: name*name*天气预报**", bellList},
    RemoteCommand{18, "volume down 10 (not below 0)", stepVolume},
    RemoteCommand{19, "volume up 10 (not above 100)", stepVolume},
    RemoteCommand{30, "weekday override ended", call<[](O& o, C& c) { return o.cancelWeekdayOverride(c); }>},
    RemoteCommand{31, "ring as on Monday", overrideWeekday},
    RemoteCommand{32, "ring as on Tuesday", overrideWeekday},
    RemoteCommand{33, "ring as on Wednesday", overrideWeekday},
    RemoteCommand{34, "ring as on Thursday", overrideWeekday},
    RemoteCommand{35, "ring as on Friday", overrideWeekday},
    RemoteCommand{36, "ring as on Saturday", overrideWeekday},
    RemoteCommand{37, "ring as on Sunday", overrideWeekday},
    RemoteCommand{40, "40+n: the uploaded recording plays n times (more than 20 count as 20)", playRecording},
    RemoteCommand{41, "pause", call<[](O& o, C& c) { return o.pause(c); }>},
    RemoteCommand{42, "resume", call<[](O& o, C& c) { return o.resume(c); }>},
    RemoteCommand{50, "50:n: later speech is spoken n times (more than 20 count as 20)", speechRepeat},
    RemoteCommand{51, "51:text: the text is spoken", speak},
    RemoteCommand{60,
                  "60:name[:message]: emergency broadcast of 应急/name, the sound message between its loops "
                  "(60:演练:name a drill); replies 60:1 or 60:0:why",
                  startEmergency},
    RemoteCommand{61, "61: the emergency broadcast or drill ends; replies 61:1 or 61:0:why", endEmergency},
};

} // namespace

// The pointer leads into the constant table and stays valid for the life of the program.
const RemoteCommand* findRemoteCommand(int code)
{
    const auto it = std::find_if(kCommands.begin(), kCommands.end(),
                                 [code](const RemoteCommand& c) { return c.code == code; });
    return it == kCommands.end() ? nullptr : &*it;
}
