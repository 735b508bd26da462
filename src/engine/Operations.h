#pragma once
// Everything a person or a peer can ask the bell system to do, in one place: the desktop
// windows, the web console and the remote port call these and only read the models and
// their signals. Each method is the typed door to its row of the table of operations
// (OperationTable.h), and every call runs through that row: the caller must be one it serves,
// an emergency holds it when the row says so, its number is checked against the row's
// bounds, then the action runs and one line names the caller, what was asked and how it
// ended. Where a deployed peer relies on a different behaviour, it is a named option of the
// operation. The result (OperationResult) says whether it was done, refused, invalid or
// failed, with the words for the person who asked. UI thread; nothing here waits: the web
// password is hashed on a worker thread and handed back through a callback.
#include "engine/Caller.h"
#include "engine/OperationResult.h"
#include "engine/OperationTable.h"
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

    // --- Playback ---
    // Whether a bell by name switches the amplifier on and ends its broadcast as a row does.
    enum class BellAmplifier
    {
        SwitchOn,
        // The remote port's bell only plays: its deployed clients switch the amplifier with
        // their own commands 1 and 2 around it.
        Leave,
    };
    // Rings the bell `name` from the bell folder; invalid for a name that is not a plain
    // bell name or has no file.
    OperationResult ringBell(const QString& name, const Caller& caller,
                             BellAmplifier amplifier = BellAmplifier::SwitchOn);
    // Plays a file the desktop operator chose in a file dialog.
    OperationResult playChosenFile(const QString& path, const Caller& caller);
    // The test-listen button: what the "now playing" line names (a bell, or an action word's
    // music list, radio or weather).
    OperationResult audition(const Caller& caller);
    OperationResult setNowPlaying(const QString& text, const Caller& caller);
    OperationResult playMusic(const Caller& caller);
    // The music list window's double-click on entry `index` whose text is `path`.
    OperationResult playMusicEntry(int index, const QString& path, const Caller& caller);
    OperationResult playRadio(const Caller& caller);
    OperationResult playFlagMusic(const Caller& caller);
    // The uploaded recording, `count` times (the row's bounds: 1 .. kMaxRepeat).
    OperationResult playRecording(int count, const Caller& caller);
    // Reads `text` aloud `count` times (1 .. kMaxRepeat).
    OperationResult speak(const QString& text, int count, const Caller& caller);
    // The remote port's speech: command 50 sets how many times its 51 reads a text (none at
    // the start, as the deployed clients expect). The count is the system's, whichever
    // connection set it.
    OperationResult setSpeechRepeat(int count, const Caller& caller);
    OperationResult speakRepeated(const QString& text, const Caller& caller);
    int speechRepeat() const { return m_speechRepeat; }
    OperationResult announceWeather(const Caller& caller);
    OperationResult fetchWeather(const Caller& caller);
    OperationResult stop(const Caller& caller);
    OperationResult pause(const Caller& caller);
    OperationResult resume(const Caller& caller);
    OperationResult previousTrack(const Caller& caller);
    OperationResult nextTrack(const Caller& caller);
    // A dragged progress bar asks many times a second: its row is not logged call by call.
    OperationResult seek(int seconds, const Caller& caller);
    OperationResult setVolume(int volume, const Caller& caller); // 0 .. 100
    OperationResult setMuted(bool muted, const Caller& caller);

    // --- Emergency broadcast and drill ---
    // While one runs, the playback operations above and the amplifier's switch-off are
    // refused with a message that says so; the switch-on is not (the broadcast has switched
    // the amplifier on itself), and only endEmergency ends it.
    // `message`, if not empty, is a second sound played between the loops of `sound`.
    OperationResult startEmergency(EmergencyState::Mode mode, const QString& sound, const Caller& caller,
                                   const QString& message = QString());
    OperationResult endEmergency(const Caller& caller);

    // --- Amplifier ---
    enum class AmplifierOff
    {
        KeepPlaying,
        // The remote port's "amplifier off" also silences everything: its deployed clients
        // send it as their "all off" at the end of a broadcast.
        StopPlayback,
    };
    OperationResult switchAmplifier(bool on, const Caller& caller,
                                    AmplifierOff off = AmplifierOff::KeepPlaying);

    // --- Timetable ---
    OperationResult setTimetableRunning(bool running, const Caller& caller);
    OperationResult overrideWeekday(Weekday day, const Caller& caller);
    OperationResult cancelWeekdayOverride(const Caller& caller);
    // The weekday menu's item for `day`: chosen, or cancelled when it is the checked one.
    OperationResult chooseWeekdayFromMenu(Weekday day, const Caller& caller);

    // --- Stores: each checked once (invalid), written in one transaction (failed), then read back ---
    // The rows as an editor holds them; with `restoredCalendar` the calendar of a restored
    // backup is stored after them. The table replaced is kept in the program folder's backup
    // folder; when it cannot be, the save still goes ahead, the failure is logged and, given
    // `backupFailure`, said there.
    OperationResult saveTimetable(const QList<EditedRow>& rows, const Caller& caller,
                                  const std::optional<QVector<CalendarDay>>& restoredCalendar = std::nullopt,
                                  QString* backupFailure = nullptr);
    // A save over a revision: its result (a conflict is refused), and what the store did.
    template <class Outcome> struct [[nodiscard]] SavedOver
    {
        OperationResult result;
        Outcome outcome;
    };
    // The saves of an editor that started from a table's revision (TableRevision): each
    // writes only while the table in the store still has that revision, whoever changed it
    // meanwhile (another program too), and is a Conflict otherwise. Saved or Conflict, the
    // table as stored is in force afterwards, so the next load shows what a conflict named.
    // The timetable's keeps the table it replaced as saveTimetable does.
    SavedOver<TableSave> saveTimetableOver(const QString& revision, const QList<EditedRow>& rows,
                                           const Caller& caller, QString* backupFailure = nullptr);
    SavedOver<CalendarStore::Outcome>
    saveCalendarOver(const QString& revision, const QVector<CalendarDay>& days, const Caller& caller);
    SavedOver<TableSave> saveStationsOver(const QString& revision, const QVector<Stations::Station>& stations,
                                          const Caller& caller);
    // The calendar read again from its store (another program may have written it).
    OperationResult rereadCalendar(const Caller& caller);
    OperationResult saveMusicList(const QStringList& files, const Caller& caller);
    // Replaces the uploaded recording with the complete file `upload`: flushed to the disk and
    // renamed over it in one step (FileReplacement::moveOver, on a thread of its own: a large
    // file's flush takes seconds), so the last good recording stays on any failure; `upload`
    // is gone afterwards. A recording that plays meanwhile plays on from the file it opened;
    // one that is paused or stopped lets go of it first. `done(result)` follows on this
    // thread, while `context` lives.
    void storeRecording(const QString& upload, const Caller& caller, QObject* context,
                        const std::function<void(const OperationResult& result)>& done);
    // An upload whose bytes could not be written (`why`: a full disk): logged and raised in
    // health until a recording is stored; the failure for the person who sent it.
    OperationResult recordingNotWritten(const QString& why, const Caller& caller);

    // --- The machine ---
    OperationResult powerOff(const Caller& caller);
    OperationResult reboot(const Caller& caller);
    OperationResult syncTime(const Caller& caller);
    OperationResult openHelp(const Caller& caller);
    // Opens a web address or a document with the desktop's program for it.
    OperationResult openDocument(const QString& address, const Caller& caller);
    // Sets the web console's password: hashed on a worker thread at a lower priority (it
    // takes a core for a noticeable time on purpose), in force here, written to Set.ini on its
    // writing thread; `done` follows on this thread, while `context` lives: done once the hash
    // is in Set.ini, else failed with what went wrong for the person who asked.
    void setWebPassword(const QByteArray& password, const Caller& caller, QObject* context,
                        const std::function<void(const OperationResult& result)>& done);
    // What the settings window sets, all at once.
    struct SettingsChange
    {
        std::optional<int> comPort; // none: the port text was no number, the port stays
        QString title;
        QString timetableStation;
        int musicSeconds = 0;
        QString shutdownTime;
        bool shutdownOn = false;
        QString syncTime;
        bool syncOn = false;
        QString weatherCity;
        QString cityHomophone;
        QString serialDevice;
        QString audioDevice;
        QString webAllow;
        QString webHostNames;
    };
    // In force at once, then written to Set.ini on its thread (whenSettingsWritten); the
    // weather is fetched again for a city that may have changed.
    OperationResult changeSettings(const SettingsChange& change, const Caller& caller);
    // Settings::whenWritten: `done(failure)` once every key set so far is in Set.ini.
    void whenSettingsWritten(QObject* context, std::function<void(const QString& failure)> done);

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
    const Settings& settings() const;
    QStringList bellNames() const;
    // Why a row holding `action` will not ring (rowActions::whySilent over this system's bell
    // folder, music list, stations and settings), as every editor shows it beside the row.
    std::optional<QString> whySilent(const QString& action) const;
    NowSounding nowSounding() const;

    static constexpr int kMaxRepeat = operationtable::kMaxRepeat;

private:
    struct Ask;
    // The row of `operation` for `caller` with its number (if the row has one): admitted, the
    // action runs; then one line and the record.
    // `detail` follows the row's name in the line: what was asked (" 上课", " x3").
    OperationResult run(Operation operation, const Caller& caller, std::optional<int> number,
                        const QString& detail, const std::function<OperationResult(Ask& ask)>& action);
    OperationResult admit(Ask& ask) const;
    void finish(const Ask& ask, const OperationResult& result);
    // The refusal of what an emergency holds, while one runs.
    std::optional<QString> heldByEmergency() const;
    template <class Outcome>
    SavedOver<Outcome> saveOver(Operation operation, const Caller& caller, const QString& detail,
                                const std::optional<QString>& invalid, const std::function<Outcome()>& save);

    Parts m_parts;
    int m_speechRepeat = 0;
    // A store's outcome to the health view: sys.mdb after a table's save.
    void noteDatabaseSave(const std::optional<QString>& failure);
    // The same for a save over a revision.
    void noteSaveOver(const TableSave& outcome);

    QThreadPool m_hashing; // waits for one password hash (a process of its own) at a time
    QThreadPool m_storing; // flushes and renames one uploaded recording at a time
};
