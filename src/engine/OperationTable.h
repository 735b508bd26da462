#pragma once
// The table of operations: for each, what the log calls it, who may ask, the bounds of its
// number, whether an emergency broadcast or drill holds it, and what goes on the bell record.
// Operations runs every call through its row (guard, bounds, the action, one log line, the
// record), so a rule written here holds for every front-end; the front-ends parse their own
// wire formats and pass what they parsed.
#include "engine/Caller.h"
#include "engine/OperationResult.h"

#include <optional>
#include <span>

enum class Operation
{
    RingBell,
    PlayChosenFile,
    Audition,
    SetNowPlaying,
    PlayMusic,
    PlayMusicEntry,
    PlayRadio,
    PlayFlagMusic,
    PlayRecording,
    Speak,
    SetSpeechRepeat,
    SpeakRepeated,
    AnnounceWeather,
    FetchWeather,
    Stop,
    Pause,
    Resume,
    PreviousTrack,
    NextTrack,
    Seek,
    SetVolume,
    SetMuted,
    StartEmergency,
    EndEmergency,
    AmplifierOn,
    AmplifierOff,
    SetTimetableRunning,
    OverrideWeekday,
    CancelWeekdayOverride,
    SaveTimetable,
    SaveTimetableOver,
    SaveCalendarOver,
    SaveStationsOver,
    RereadCalendar,
    SaveMusicList,
    StoreRecording,
    PowerOff,
    Reboot,
    SyncTime,
    OpenHelp,
    OpenDocument,
    SetWebPassword,
    ChangeSettings,
    SetMetricsToken,
};

// The bounds of an operation's number (a count, a volume, a weekday).
struct NumberBounds
{
    const char* what; // for the person who asked: "播放次数"
    int min;
    int max;
    // Callers whose number above `max` counts as `max` rather than being invalid: the remote
    // port's deployed clients send 50:n and 40+n with any n and expect at most 20.
    Callers cutAbove = {};
};

// What a call that was done puts on the bell record.
enum class Records
{
    Nothing,
    Sound, // a broadcast started by hand (BellRecorder::started)
    End,   // the broadcast on record ended (BellRecorder::stopped)
};

struct OperationRow
{
    Operation operation;
    const char* name; // the log's word: "desktop asked: <name> …"
    Callers callers;
    std::optional<NumberBounds> number;
    bool heldInEmergency;
    Records records;
    // False for an operation asked many times a second (a dragged progress bar's seek): its
    // calls are not logged one by one.
    bool logged = true;
};

namespace operationtable {

constexpr int kMaxRepeat = 20; // speech and recording repeats, whoever asks

const OperationRow& row(Operation operation);
std::span<const OperationRow> rows();

// The refusal of a caller `row` does not serve; none when it serves it.
std::optional<QString> refusedCaller(const OperationRow& row, const Caller& caller);
// The log's line for a call of `what` by `caller` that ended in `result` ("web 10.0.0.5 asked:
// amplifier off — refused: 演练进行中：请先结束演练。"): the same from every front-end.
QString line(const Caller& caller, const QString& what, const OperationResult& result);

} // namespace operationtable
