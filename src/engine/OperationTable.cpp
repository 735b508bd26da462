/*
 * Holds the constant table that rules who may ask for an operation, within which bounds and
 * whether an emergency holds it, and the functions that read it. row() takes the enum value as an
 * index, which the two static_asserts make right at build time, so a new operation needs its row
 * at the same position as its enumerator. refusedCaller() tests a row's set of sources, and line()
 * turns a finished result into log text with the word from kindWord(). Nothing here runs an
 * operation or keeps state.
 */
#include "OperationTable.h"

#include <algorithm>
#include <array>

// The words are string literals, so the pointer stays valid for the whole run. The switch has no
// default label, which lets a compiler warn when a new Kind has no word.
const char* OperationResult::kindWord() const
{
    switch (m_kind) {
    case Kind::Done:
        return "done";
    case Kind::Refused:
        return "refused";
    case Kind::Invalid:
        return "invalid";
    case Kind::Failed:
        return "failed";
    }
    // Reached only by a value outside the enum.
    return "";
}

namespace operationtable {

namespace {

using S = Caller::Source;
using O = Operation;
using R = Records;

// The rows below share these sets, so a change to one reaches each row that names it: adding a
// source to kNetwork would open both PlayRecording and StoreRecording to it.
constexpr Callers kDesktop{S::Desktop};
constexpr Callers kLocalAndNetwork{S::Desktop, S::Web, S::Remote};
constexpr Callers kDesktopAndRemote{S::Desktop, S::Remote};
constexpr Callers kDesktopAndWeb{S::Desktop, S::Web};
constexpr Callers kNetwork{S::Web, S::Remote};
constexpr Callers kRemote{S::Remote};
constexpr Callers kWeb{S::Web};
constexpr Callers kCommandLine{S::CommandLine};
// The stores: the windows, the web console's editors and the command line's imports.
constexpr Callers kEditors{S::Desktop, S::Web, S::CommandLine};
// The web is left out: of the two timetable saves it is served only by SaveTimetableOver.
constexpr Callers kDesktopAndCommandLine{S::Desktop, S::CommandLine};
// The emergency broadcast, its end and the timetable's stop: a fire panel's contact too.
constexpr Callers kLocalNetworkAndInputs{S::Desktop, S::Web, S::Remote, S::Input};

// With these bounds a remote caller's 50 counts as 20, while a web caller's 50 is invalid. The cut
// works only at the top: 0 lies below the minimum for both.
constexpr NumberBounds kRepeat{"播放次数", 1, kMaxRepeat, {S::Remote}};
// No caller is cut here, so 21 is invalid instead of becoming 20.
constexpr NumberBounds kSpeechRepeat{"播报次数", 1, kMaxRepeat};
// Command 50's count: 0 (the start's) speaks nothing.
constexpr NumberBounds kRemoteSpeechRepeat{"播报次数", 0, kMaxRepeat, {S::Remote}};
constexpr NumberBounds kVolume{"音量", 0, 100};
// The upper bound, 1073741824, still fits an int and is no real limit on the list; whether the
// entry exists is not decided by these bounds.
constexpr NumberBounds kEntry{"音乐序号", 0, 1 << 30};
constexpr NumberBounds kSeconds{"播放位置", 0, 1 << 30};
constexpr NumberBounds kWeekday{"星期", 0, 6};

// Held in an emergency: everything that sounds or silences, and the amplifier's switch-off,
// which would cut the broadcast. Not held: the amplifier's switch-on (the emergency has it on
// already; refusing it would only leave a remote client with a reply it cannot read), the
// volume (a broadcast too loud or too soft is turned by hand), the timetable and the stores.
constexpr std::array kRows{
    OperationRow{O::RingBell, "bell", kLocalAndNetwork, {}, true, R::Sound},
    OperationRow{O::PlayChosenFile, "play file", kDesktop, {}, true, R::Sound},
    OperationRow{O::Audition, "test-listen", kDesktop, {}, true, R::Sound},
    OperationRow{O::SetNowPlaying, "now playing", kDesktopAndRemote, {}, false, R::Nothing},
    OperationRow{O::PlayMusic, "music list", kLocalAndNetwork, {}, true, R::Sound},
    OperationRow{O::PlayMusicEntry, "music entry", kDesktop, kEntry, true, R::Sound},
    OperationRow{O::PlayRadio, "radio", kLocalAndNetwork, {}, true, R::Sound},
    OperationRow{O::PlayFlagMusic, "flag-raising music", kDesktopAndRemote, {}, true, R::Sound},
    OperationRow{O::PlayRecording, "recording", kNetwork, kRepeat, true, R::Sound},
    OperationRow{O::Speak, "speech", kWeb, kSpeechRepeat, true, R::Sound},
    OperationRow{O::SetSpeechRepeat, "speech repeat", kRemote, kRemoteSpeechRepeat, false, R::Nothing},
    OperationRow{O::SpeakRepeated, "speech", kRemote, {}, true, R::Sound},
    OperationRow{O::AnnounceWeather, "weather announcement", kDesktopAndRemote, {}, true, R::Sound},
    OperationRow{O::FetchWeather, "weather update", kDesktop, {}, false, R::Nothing},
    OperationRow{O::Stop, "stop", kLocalAndNetwork, {}, true, R::End},
    OperationRow{O::Pause, "pause", kDesktopAndRemote, {}, true, R::Nothing},
    OperationRow{O::Resume, "resume", kDesktopAndRemote, {}, true, R::Nothing},
    OperationRow{O::PreviousTrack, "previous track", kDesktopAndRemote, {}, true, R::Nothing},
    OperationRow{O::NextTrack, "next track", kDesktopAndRemote, {}, true, R::Nothing},
    OperationRow{O::Seek, "seek", kDesktop, kSeconds, true, R::Nothing, false},
    OperationRow{O::SetVolume, "volume", kLocalAndNetwork, kVolume, false, R::Nothing},
    OperationRow{O::SetMuted, "mute", kDesktopAndWeb, {}, true, R::Nothing},
    OperationRow{O::StartEmergency, "start", kLocalNetworkAndInputs, {}, true, R::Sound},
    OperationRow{O::EndEmergency, "end", kLocalNetworkAndInputs, {}, false, R::End},
    OperationRow{O::AmplifierOn, "amplifier on", kLocalAndNetwork, {}, false, R::Nothing},
    OperationRow{O::AmplifierOff, "amplifier off", kLocalAndNetwork, {}, true, R::Nothing},
    OperationRow{O::SetTimetableRunning, "timetable", kLocalNetworkAndInputs, {}, false, R::Nothing},
    OperationRow{O::OverrideWeekday, "ring as on", kLocalAndNetwork, kWeekday, false, R::Nothing},
    OperationRow{O::CancelWeekdayOverride, "weekday override ended", kLocalAndNetwork, {}, false, R::Nothing},
    OperationRow{O::SaveTimetable, "timetable saved", kDesktopAndCommandLine, {}, false, R::Nothing},
    OperationRow{O::SaveTimetableOver, "timetable saved", kEditors, {}, false, R::Nothing},
    OperationRow{O::SaveCalendarOver, "calendar saved", kEditors, {}, false, R::Nothing},
    OperationRow{O::SaveStationsOver, "stations saved", kEditors, {}, false, R::Nothing},
    OperationRow{O::RereadCalendar, "calendar read again", kDesktop, {}, false, R::Nothing},
    OperationRow{O::SaveMusicList, "music list saved", kDesktop, {}, false, R::Nothing},
    OperationRow{O::StoreRecording, "recording upload", kNetwork, {}, false, R::Nothing},
    OperationRow{O::PowerOff, "power off", kDesktopAndRemote, {}, false, R::Nothing},
    OperationRow{O::Reboot, "reboot", kDesktopAndRemote, {}, false, R::Nothing},
    OperationRow{O::SyncTime, "time sync", kDesktop, {}, false, R::Nothing},
    OperationRow{O::OpenHelp, "help", kDesktop, {}, false, R::Nothing},
    OperationRow{O::OpenDocument, "open", kDesktop, {}, false, R::Nothing},
    OperationRow{
        O::SetWebPassword, "web console password set", kDesktopAndCommandLine, {}, false, R::Nothing},
    OperationRow{O::ChangeSettings, "settings change", kDesktop, {}, false, R::Nothing},
    OperationRow{O::SetMetricsToken, "metrics token set", kCommandLine, {}, false, R::Nothing},
};

// The rows stand in the order of the enum, so a row is found by its index.
constexpr bool inEnumOrder()
{
    // Two rows swapped, or one left out in the middle, put some row at an index that is not its
    // enumerator, and the build stops.
    for (std::size_t i = 0; i < kRows.size(); ++i)
        if (static_cast<std::size_t>(kRows[i].operation) != i)
            return false;
    return true;
}
static_assert(inEnumOrder(), "one row per operation, in the order of enum Operation");
// The order check alone would pass a table cut short at its end; the count catches that. It names
// the last enumerator, so an operation added after SetMetricsToken must take its place here.
static_assert(kRows.size() == static_cast<std::size_t>(Operation::SetMetricsToken) + 1);

} // namespace

const OperationRow& row(Operation operation)
{
    // There is no range check: the argument must be a real enumerator, and the asserts above then
    // guarantee its row.
    return kRows[static_cast<std::size_t>(operation)];
}

std::span<const OperationRow> rows()
{
    // The span views the static table, so it stays valid for the whole run.
    return kRows;
}

std::optional<QString> refusedCaller(const OperationRow& row, const Caller& caller)
{
    if (row.callers.contains(caller.source))
        return std::nullopt;
    return QStringLiteral("此操作不能从这里发起。");
}

// A done result without a note gives "desktop asked: stop", with the note "x" it gives "desktop
// asked: stop (x)", and any other kind adds its word and message after a dash.
QString line(const Caller& caller, const QString& what, const OperationResult& result)
{
    QString text = caller.text() + QStringLiteral(" asked: ") + what;
    // Both values go in through one arg() call, so a "%1" inside the message is not replaced in
    // its turn.
    if (!result.isDone())
        text += QStringLiteral(" — %1: %2").arg(QLatin1String(result.kindWord()), result.message());
    else if (!result.message().isEmpty())
        text += QStringLiteral(" (%1)").arg(result.message());
    return text;
}

} // namespace operationtable
