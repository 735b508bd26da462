#pragma once
// Everything a person or a peer can ask the bell system to do, in one place: the desktop
// windows, the web console and the remote port call these and only read the models and
// their signals. Each call says who asked (Caller) and is logged here once, so one operation
// behaves the same whichever front-end asks; where a deployed peer relies on a different
// behaviour, it is a named option of the operation. Refusals come back as the message for
// the person who asked. UI thread; nothing here waits: the web password is hashed on a
// worker thread and handed back through a callback.
#include "model/CalendarStore.h"
#include "model/EmergencyState.h"
#include "model/SchoolCalendar.h"
#include "model/Stations.h"
#include "model/TableRevision.h"
#include "model/Weekday.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <functional>
#include <optional>

class AmplifierSwitch;
class Audition;
class BellRecorder;
class CalendarRefresh;
class Emergency;
class Health;
class Clock;
class MediaPlayer;
class MusicList;
class Player;
class Playlist;
class ProgramFolder;
class Radio;
class Schedule;
class SecondClock;
class Settings;
class Shell;
class SpeechVoice;
class TimeSync;
class Timetable;
class WeatherReport;
struct EditedRow;

// Who asked for an operation: the log names it, and the bell record will.
struct Caller
{
    enum class Source
    {
        Timetable,
        Desktop,
        Web,
        Remote,
        CommandLine,
    };
    Source source = Source::Desktop;
    QHostAddress address; // the peer of the web console or the remote port

    static Caller timetable() { return {Source::Timetable, {}}; }
    static Caller desktop() { return {Source::Desktop, {}}; }
    static Caller web(const QHostAddress& address) { return {Source::Web, address}; }
    static Caller remote(const QHostAddress& address) { return {Source::Remote, address}; }
    static Caller commandLine() { return {Source::CommandLine, {}}; }

    // "desktop", "web 10.0.0.5", "remote 10.0.0.7", ...
    QString text() const;
};

// What sounds now, and only that: the recording or the speech take over from the player,
// whose title otherwise stays on its last item after it stopped.
struct NowSounding
{
    enum class Kind
    {
        None,
        Bell,
        Music,
        Radio,
        Recording,
        Speech,
        Emergency, // the emergency broadcast's sound (on the recording player)
        Drill,     // the same for a drill
    };
    Kind kind = Kind::None;
    QString title;
    double positionSeconds = 0;
    double lengthSeconds = 0;
    bool paused = false;
};

class Operations : public QObject
{
    Q_OBJECT
public:
    // The parts of the running system the operations act on and the front-ends read.
    struct Parts
    {
        const ProgramFolder& folder;
        const QString& installFolder; // where the manual was installed
        Settings& settings;
        Timetable& timetable;
        const SchoolCalendar& calendar;
        const Stations& stations;
        const Playlist& playlist;
        const Clock& clock;
        Shell& shell;
        Player& player;
        MediaPlayer& recordingPlayer;
        SpeechVoice& voice;
        Radio& radio;
        AmplifierSwitch& amplifier;
        WeatherReport& weather;
        Schedule& schedule;
        CalendarRefresh& calendarRefresh;
        Audition& audition;
        MusicList& musicList;
        TimeSync& timeSync;
        const SecondClock& seconds;
        BellRecorder& recorder;
        Health& health; // told of every store a save could not write
        Emergency& emergency;
        std::function<void()> reload; // the stores read again into the models
    };
    explicit Operations(Parts parts, QObject* parent = nullptr);

    using Refusal = std::optional<QString>; // none: done

    // --- Playback ---
    // Whether a bell by name switches the amplifier on and ends its broadcast as a row does.
    enum class BellAmplifier
    {
        SwitchOn,
        // The remote port's bell only plays: its deployed clients switch the amplifier with
        // their own commands 1 and 2 around it.
        Leave,
    };
    // Rings the bell `name` from the bell folder; refused for a name that is not a plain
    // bell name or has no file.
    Refusal ringBell(const QString& name, const Caller& caller,
                     BellAmplifier amplifier = BellAmplifier::SwitchOn);
    // Plays a file the desktop operator chose in a file dialog.
    Refusal playChosenFile(const QString& path, const Caller& caller);
    // The test-listen button: what the "now playing" line names (a bell, or an action word's
    // music list, radio or weather).
    Refusal audition(const Caller& caller);
    void setNowPlaying(const QString& text);
    Refusal playMusic(const Caller& caller);
    // The music list window's double-click on entry `index` whose text is `path`.
    Refusal playMusicEntry(int index, const QString& path, const Caller& caller);
    Refusal playRadio(const Caller& caller);
    Refusal playFlagMusic(const Caller& caller);
    // The uploaded recording, `count` times (1 .. kMaxRepeat).
    Refusal playRecording(int count, const Caller& caller);
    // Reads `text` aloud `count` times (0 .. kMaxRepeat; more is cut to kMaxRepeat).
    Refusal speak(const QString& text, int count, const Caller& caller);
    Refusal announceWeather(const Caller& caller);
    void fetchWeather(const Caller& caller);
    Refusal stop(const Caller& caller);
    Refusal pause(const Caller& caller);
    Refusal resume(const Caller& caller);
    Refusal previousTrack(const Caller& caller);
    Refusal nextTrack(const Caller& caller);
    void seek(int seconds);
    void setVolume(int volume, const Caller& caller); // 0 .. 100
    Refusal setMuted(bool muted, const Caller& caller);

    // --- Emergency broadcast and drill ---
    // While one runs, the playback operations above and the amplifier's switch-off are
    // refused with a message that says so; only endEmergency ends it.
    // `message`, if not empty, is a second sound played between the loops of `sound`.
    Refusal startEmergency(EmergencyState::Mode mode, const QString& sound, const Caller& caller,
                           const QString& message = QString());
    Refusal endEmergency(const Caller& caller);

    // --- Amplifier ---
    enum class AmplifierOff
    {
        KeepPlaying,
        // The remote port's "amplifier off" also silences everything: its deployed clients
        // send it as their "all off" at the end of a broadcast.
        StopPlayback,
    };
    Refusal switchAmplifier(bool on, const Caller& caller, AmplifierOff off = AmplifierOff::KeepPlaying);

    // --- Timetable ---
    void setTimetableRunning(bool running, const Caller& caller);
    void overrideWeekday(Weekday day, const Caller& caller);
    void cancelWeekdayOverride(const Caller& caller);
    // The weekday menu's item for `day`: chosen, or cancelled when it is the checked one.
    void chooseWeekdayFromMenu(Weekday day, const Caller& caller);

    // --- Stores: each checked once, written in one transaction, then read back ---
    // The rows as an editor holds them; with `restoredCalendar` the calendar of a restored
    // backup is stored after them. The table replaced is kept in the program folder's backup
    // folder; when it cannot be, the save still goes ahead, the failure is logged and, given
    // `backupFailure`, said there.
    Refusal saveTimetable(const QList<EditedRow>& rows, const Caller& caller,
                          const std::optional<QVector<CalendarDay>>& restoredCalendar = std::nullopt,
                          QString* backupFailure = nullptr);
    // The saves of an editor that started from a table's revision (TableRevision): each
    // writes only while the table in the store still has that revision, whoever changed it
    // meanwhile (another program too), and is a Conflict otherwise. Saved or Conflict, the
    // table as stored is in force afterwards, so the next load shows what a conflict named.
    // The timetable's keeps the table it replaced as saveTimetable does.
    TableSave saveTimetableOver(const QString& revision, const QList<EditedRow>& rows, const Caller& caller,
                                QString* backupFailure = nullptr);
    CalendarStore::Outcome saveCalendarOver(const QString& revision, const QVector<CalendarDay>& days,
                                            const Caller& caller);
    TableSave saveStationsOver(const QString& revision, const QVector<Stations::Station>& stations,
                               const Caller& caller);
    // The calendar read again from its store (another program may have written it).
    void rereadCalendar();
    Refusal saveMusicList(const QStringList& files, const Caller& caller);
    // Replaces the uploaded recording with the complete file `upload`: flushed to the disk and
    // renamed over it in one step (FileReplacement::moveOver, on a thread of its own: a large
    // file's flush takes seconds), so the last good recording stays on any failure; `upload`
    // is gone afterwards. `done(refusal)` follows on this thread, while `context` lives.
    void storeRecording(const QString& upload, const Caller& caller, QObject* context,
                        const std::function<void(const Refusal& refusal)>& done);
    // An upload whose bytes could not be written (`why`: a full disk): logged and raised in
    // health until a recording is stored; returns the refusal for the person who sent it.
    QString recordingNotWritten(const QString& why, const Caller& caller);
    // Stops the recording player's hold on the recording file before an upload replaces it.
    void releaseRecording();

    // --- The machine ---
    void powerOff(const Caller& caller);
    void reboot(const Caller& caller);
    void syncTime(const Caller& caller);
    void openHelp();
    // Opens a web address or a document with the desktop's program for it.
    void openDocument(const QString& address);
    // Sets the web console's password: hashed on a worker thread at a lower priority (it
    // takes a core for a noticeable time on purpose), in force here, written to Set.ini on its
    // writing thread; `done` follows on this thread, while `context` lives, with an empty
    // text once the hash is in Set.ini, else what went wrong for the person who asked.
    void setWebPassword(const QByteArray& password, const Caller& caller, QObject* context,
                        const std::function<void(const QString& failure)>& done);

    // --- What the front-ends read ---
    const ProgramFolder& folder() const;
    const Timetable& timetable() const;
    const SchoolCalendar& calendar() const;
    const Stations& stations() const;
    const Playlist& playlist() const;
    const Player& player() const;
    const Schedule& schedule() const;
    const AmplifierSwitch& amplifier() const;
    const WeatherReport& weather() const;
    const Clock& clock() const;
    const SecondClock& seconds() const;
    const BellRecorder& recorder() const;
    const Health& health() const;
    const Emergency& emergency() const;
    // The settings window edits the settings directly; every other front-end reads them.
    Settings& settings();
    const Settings& settings() const;
    QStringList bellNames() const;
    // Why a row holding `action` will not ring (rowActions::whySilent over this system's bell
    // folder, music list, stations and settings), as every editor shows it beside the row.
    std::optional<QString> whySilent(const QString& action) const;
    NowSounding nowSounding() const;

    static constexpr int kMaxRepeat = 20; // speech and recording repeats, whoever asks

    // The refusal of playback (and of the amplifier's switch-off) while an emergency
    // broadcast or drill runs; none when none runs.
    Refusal refusedWhileEmergency() const;

private:
    Parts m_parts;
    // A store's outcome to the health view: sys.mdb after a table's save.
    void noteDatabaseSave(const Refusal& failure);
    // The same for a save over a revision.
    void noteSaveOver(const TableSave& outcome);

    QThreadPool m_hashing; // waits for one password hash (a process of its own) at a time
    QThreadPool m_storing; // flushes and renames one uploaded recording at a time
};
