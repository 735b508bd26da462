/*
 * Carries out what the front-ends ask by passing each request to the engine part that does the
 * work. A request that makes or stops sound first asks refusedWhileEmergency(), then checks its
 * arguments, writes a log line, acts and, where a broadcast starts or ends, tells the recorder. A
 * returned text is the refusal for the person who asked; none means the request was taken.
 * Database saves report the write to Health and bring the running copy into line. Password hashing
 * and the move of an uploaded recording run on worker pools and return to this object's thread
 * before touching a part.
 */
#include "Operations.h"

#include "engine/AmplifierSwitch.h"
#include "engine/Audition.h"
#include "engine/BellRecorder.h"
#include "engine/CalendarRefresh.h"
#include "engine/Emergency.h"
#include "engine/Health.h"
#include "engine/MusicList.h"
#include "engine/Player.h"
#include "engine/Radio.h"
#include "engine/Schedule.h"
#include "engine/SecondClock.h"
#include "engine/TimeSync.h"
#include "engine/WeatherReport.h"
#include "model/BellFolder.h"
#include "model/Playlist.h"
#include "model/ProgramFolder.h"
#include "model/Settings.h"
#include "model/StationsStore.h"
#include "model/Timetable.h"
#include "model/TimetableStore.h"
#include "platform/Clock.h"
#include "platform/FileReplacement.h"
#include "platform/Log.h"
#include "platform/LogFile.h"
#include "platform/MediaPlayer.h"
#include "platform/PasswordProcess.h"
#include "platform/Shell.h"
#include "platform/SpeechVoice.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

// The same text serves the log lines, the bell record and the key of a network caller's log
// budget. The address is part of it, so two peers are told apart in all three.
QString Caller::text() const
{
    switch (source) {
    case Source::Timetable:
        return QStringLiteral("timetable");
    case Source::Desktop:
        return QStringLiteral("desktop");
    case Source::Web:
        return QStringLiteral("web ") + address.toString();
    case Source::Remote:
        return QStringLiteral("remote ") + address.toString();
    case Source::CommandLine:
        return QStringLiteral("command line");
    }
    return {};
}

namespace {

// Whose budget an operation's line takes from: a network peer has one of its own, so a
// flood from one peer never hides another caller's operation; a local caller's line always
// passes (nothing on the network can make it).
LogVoice logVoice(const Caller& caller)
{
    switch (caller.source) {
    case Caller::Source::Web:
    case Caller::Source::Remote:
        // The key holds the source as well as the address, so one machine has separate budgets as
        // a web and as a remote caller.
        return LogVoice::of(caller.text().toUtf8());
    case Caller::Source::Timetable:
    case Caller::Source::Desktop:
    case Caller::Source::CommandLine:
        break;
    }
    return LogVoice::local();
}

// One line per operation: who asked and what.
void logAsked(const Caller& caller, const QString& what)
{
    // A named object, so the voice stays in force until the line below has been written.
    const LogVoiceScope voice(logVoice(caller));
    qCInfo(lcOps).noquote() << caller.text() << "asked:" << what;
}

} // namespace

Operations::Operations(Parts parts, QObject* parent) : QObject(parent), m_parts(std::move(parts))
{
    // One thread each keeps the jobs in the order they were asked: of two passwords set in a row
    // the later one is applied last, and two uploads are never moved onto the recording at the
    // same time.
    m_hashing.setMaxThreadCount(1);
    m_storing.setMaxThreadCount(1);
}

// Rings through the schedule when the amplifier is to be switched on, otherwise plays straight on
// the player. The refusals all come before the log line, so a bell that was refused is neither
// logged as asked nor put on the record.
Operations::Refusal Operations::ringBell(const QString& name, const Caller& caller, BellAmplifier amplifier)
{
    if (Refusal held = refusedWhileEmergency())
        return held;
    // Checked before the name is made into a path in the bell folder; the file test below could
    // not tell a bell from a file elsewhere.
    if (!bells::isPlainName(name))
        return QStringLiteral("铃声名称无效。");
    const QString path = m_parts.folder.bellFile(name);
    if (!QFileInfo(path).isFile())
        return QStringLiteral("没有铃声“%1”。").arg(name);
    logAsked(caller, QStringLiteral("bell ") + name);
    if (amplifier == BellAmplifier::SwitchOn)
        m_parts.schedule.ringNow(path);
    else
        m_parts.player.playFile(path);
    // The kind follows the same choice as the call above, so the record tells a ring that switches
    // the amplifier on from a plain broadcast.
    m_parts.recorder.started(caller.text(), name, BellRecorder::Heard::File, path,
                             amplifier == BellAmplifier::SwitchOn ? BellRecorder::Kind::SwitchingOn
                                                                  : BellRecorder::Kind::Broadcast);
    return std::nullopt;
}

// Takes the path as chosen and does not test that the file exists. The log line has the full path,
// the record just the file name: "D:/a/b.mp3" is recorded as "b.mp3".
Operations::Refusal Operations::playChosenFile(const QString& path, const Caller& caller)
{
    if (Refusal held = refusedWhileEmergency())
        return held;
    logAsked(caller, QStringLiteral("play file ") + path);
    m_parts.player.playFile(path);
    m_parts.recorder.started(caller.text(), QFileInfo(path).fileName(), BellRecorder::Heard::File, path);
    return std::nullopt;
}

Operations::Refusal Operations::audition(const Caller& caller)
{
    if (Refusal held = refusedWhileEmergency())
        return held;
    // Read before play() is called, so the log and the record name the text that stood there when
    // the caller asked.
    const QString what = m_parts.player.nowPlaying();
    logAsked(caller, QStringLiteral("test-listen ") + what);
    m_parts.audition.play();
    // The now-playing text is either one of the action words or the name of a bell file. Weather
    // is heard as speech and the other words as a stream; any other text is looked up in the bell
    // folder.
    if (rowActions::words().contains(what))
        m_parts.recorder.started(caller.text(), what,
                                 what == rowActions::weather() ? BellRecorder::Heard::Speech
                                                               : BellRecorder::Heard::Stream,
                                 {}, BellRecorder::Kind::Audition);
    else
        m_parts.recorder.started(caller.text(), what, BellRecorder::Heard::File,
                                 m_parts.folder.bellFile(what), BellRecorder::Kind::Audition);
    return std::nullopt;
}

// This text is what audition() uses to name and classify its record, and what nowSounding() shows
// for the player. Setting it makes no sound, so it is neither held in an emergency nor logged.
void Operations::setNowPlaying(const QString& text)
{
    m_parts.player.setNowPlaying(text);
}

Operations::Refusal Operations::playMusic(const Caller& caller)
{
    if (Refusal held = refusedWhileEmergency())
        return held;
    // Without this test an empty list would be logged and recorded as a broadcast with nothing to
    // hear.
    if (m_parts.playlist.files().isEmpty())
        return QStringLiteral("音乐列表是空的：请先在桌面程序的“音乐列表”中添加音乐。");
    logAsked(caller, QStringLiteral("music list"));
    m_parts.player.playMusicList();
    m_parts.recorder.started(caller.text(), rowActions::music(), BellRecorder::Heard::Stream);
    return std::nullopt;
}

// Index and path go to the music list as given. The log line names the index and the record the
// file, so both are needed to trace an entry after the list has been edited.
Operations::Refusal Operations::playMusicEntry(int index, const QString& path, const Caller& caller)
{
    if (Refusal held = refusedWhileEmergency())
        return held;
    logAsked(caller, QStringLiteral("music entry %1").arg(index));
    m_parts.musicList.playEntry(index, path);
    m_parts.recorder.started(caller.text(), QFileInfo(path).fileName(), BellRecorder::Heard::Stream);
    return std::nullopt;
}

Operations::Refusal Operations::playRadio(const Caller& caller)
{
    if (Refusal held = refusedWhileEmergency())
        return held;
    // Refused before the log line and the record, as with an empty music list.
    if (m_parts.stations.isEmpty())
        return QStringLiteral("还没有电台：请先在“电台”中添加电台。");
    logAsked(caller, QStringLiteral("radio"));
    m_parts.radio.start();
    m_parts.recorder.started(caller.text(), rowActions::radio(), BellRecorder::Heard::Stream);
    return std::nullopt;
}

Operations::Refusal Operations::playFlagMusic(const Caller& caller)
{
    if (Refusal held = refusedWhileEmergency())
        return held;
    logAsked(caller, QStringLiteral("flag-raising music"));
    m_parts.player.playFlagMusic();
    m_parts.recorder.started(caller.text(), QStringLiteral("升旗音乐"), BellRecorder::Heard::File,
                             m_parts.folder.flagMusicFile());
    return std::nullopt;
}

Operations::Refusal Operations::playRecording(int count, const Caller& caller)
{
    if (Refusal held = refusedWhileEmergency())
        return held;
    // A count outside the range is refused, not cut as in speak(): with a maximum of 20, both 0
    // and 21 come back with the message.
    if (count < 1 || count > kMaxRepeat)
        return QStringLiteral("播放次数应为 1 到 %1 次。").arg(kMaxRepeat);
    const QString recording = m_parts.folder.recordingFile();
    // Also catches a folder of that name, which exists but cannot be played.
    if (!QFileInfo(recording).isFile())
        return QStringLiteral("还没有录音。");
    logAsked(caller, QStringLiteral("recording x%1").arg(count));
    m_parts.player.playRecording(recording, count);
    m_parts.recorder.started(caller.text(), QStringLiteral("录音 ×%1").arg(count), BellRecorder::Heard::File,
                             recording);
    return std::nullopt;
}

// Queues the text once for each repeat and records the whole series as a single broadcast. Text of
// blanks alone and a negative count are refused; a count above the maximum is cut, so 50 becomes
// 20.
Operations::Refusal Operations::speak(const QString& text, int count, const Caller& caller)
{
    if (Refusal held = refusedWhileEmergency())
        return held;
    if (text.trimmed().isEmpty() || count < 0)
        return QStringLiteral("请填写要播报的文字，次数为 1 到 %1 次。").arg(kMaxRepeat);
    // The speech queue is bounded: a peer asking for thousands of repeats gets kMaxRepeat.
    const int times = std::min(count, kMaxRepeat);
    // The text goes in with the last arg(), so a "%1" typed into it stays as typed.
    logAsked(caller, QStringLiteral("speech x%1: %2").arg(times).arg(text));
    for (int i = 0; i < times; ++i)
        m_parts.voice.speak(text);
    // A count of 0 passes the checks above and queues nothing; no broadcast began, so none goes on
    // the record.
    if (times > 0)
        m_parts.recorder.started(caller.text(), QStringLiteral("讲话 ×%1").arg(times),
                                 BellRecorder::Heard::Speech);
    return std::nullopt;
}

Operations::Refusal Operations::announceWeather(const Caller& caller)
{
    if (Refusal held = refusedWhileEmergency())
        return held;
    logAsked(caller, QStringLiteral("weather announcement"));
    m_parts.weather.announce();
    m_parts.recorder.started(caller.text(), rowActions::weather(), BellRecorder::Heard::Speech);
    return std::nullopt;
}

// Not held in an emergency and not recorded, unlike announceWeather(), which is heard.
void Operations::fetchWeather(const Caller& caller)
{
    logAsked(caller, QStringLiteral("weather update"));
    m_parts.weather.fetch();
}

// During an emergency this is refused like the rest, so an ordinary stop cannot end the broadcast;
// that takes endEmergency().
Operations::Refusal Operations::stop(const Caller& caller)
{
    if (Refusal held = refusedWhileEmergency())
        return held;
    logAsked(caller, QStringLiteral("stop"));
    m_parts.player.stopAll();
    // Closes the entry that started() opened for the broadcast now stopped.
    m_parts.recorder.stopped();
    return std::nullopt;
}

// The record is left alone by a pause and a resume: the broadcast counts as one from its start
// until it is stopped.
Operations::Refusal Operations::pause(const Caller& caller)
{
    if (Refusal held = refusedWhileEmergency())
        return held;
    logAsked(caller, QStringLiteral("pause"));
    m_parts.player.pause();
    return std::nullopt;
}

Operations::Refusal Operations::resume(const Caller& caller)
{
    if (Refusal held = refusedWhileEmergency())
        return held;
    logAsked(caller, QStringLiteral("resume"));
    m_parts.player.resume();
    return std::nullopt;
}

Operations::Refusal Operations::previousTrack(const Caller& caller)
{
    if (Refusal held = refusedWhileEmergency())
        return held;
    logAsked(caller, QStringLiteral("previous track"));
    m_parts.player.previousTrack();
    return std::nullopt;
}

Operations::Refusal Operations::nextTrack(const Caller& caller)
{
    if (Refusal held = refusedWhileEmergency())
        return held;
    logAsked(caller, QStringLiteral("next track"));
    m_parts.player.nextTrack();
    return std::nullopt;
}

// Returns without a word in an emergency, since this method has no refusal to hand back.
void Operations::seek(int seconds)
{
    if (m_parts.emergency.isRunning())
        return;
    // A dragged progress bar asks many times a second: not worth a line each.
    m_parts.player.seek(seconds);
}

// Works during an emergency too, so a broadcast that is too loud or too soft can be turned.
void Operations::setVolume(int volume, const Caller& caller)
{
    const int bounded = std::clamp(volume, 0, 100);
    // Compared after the clamp, so a request for 150 while the volume stands at 100 changes
    // nothing and writes no line.
    if (bounded == m_parts.player.volume())
        return;
    logAsked(caller, QStringLiteral("volume %1").arg(bounded));
    m_parts.player.setVolume(bounded);
}

// Held in an emergency in both directions, as muting would silence the broadcast.
Operations::Refusal Operations::setMuted(bool muted, const Caller& caller)
{
    if (Refusal held = refusedWhileEmergency())
        return held;
    logAsked(caller, muted ? QStringLiteral("mute") : QStringLiteral("unmute"));
    if (muted)
        m_parts.player.mute();
    else
        m_parts.player.unmute();
    return std::nullopt;
}

Operations::Refusal Operations::switchAmplifier(bool on, const Caller& caller, AmplifierOff off)
{
    if (Refusal held = refusedWhileEmergency())
        return held;
    logAsked(caller, on ? QStringLiteral("amplifier on") : QStringLiteral("amplifier off"));
    if (on) {
        m_parts.amplifier.switchOn();
        return std::nullopt;
    }
    m_parts.amplifier.switchOff();
    // The choice in `off` matters on this path alone; a switch-on has returned before it is looked
    // at. The amplifier is switched off first, the playback stopped after it.
    if (off == AmplifierOff::StopPlayback)
        m_parts.player.stopAll();
    return std::nullopt;
}

// Has no emergency guard: the timetable can be started or stopped while a broadcast runs.
void Operations::setTimetableRunning(bool running, const Caller& caller)
{
    logAsked(caller, running ? QStringLiteral("timetable on") : QStringLiteral("timetable off"));
    if (running)
        m_parts.schedule.startTimetable();
    else
        m_parts.schedule.stopTimetable();
}

void Operations::overrideWeekday(Weekday day, const Caller& caller)
{
    logAsked(caller, QStringLiteral("ring as on 周") + weekdays::character(day));
    m_parts.timetable.overrideWeekday(day);
}

void Operations::cancelWeekdayOverride(const Caller& caller)
{
    logAsked(caller, QStringLiteral("weekday override ended"));
    m_parts.timetable.cancelWeekdayOverride();
}

// Makes the menu entry a toggle. With the override on Wednesday, choosing Wednesday again ends it,
// while choosing Thursday moves it to Thursday.
void Operations::chooseWeekdayFromMenu(Weekday day, const Caller& caller)
{
    // Both tests are needed: weekday() also equals `day` on an ordinary day of that name, and
    // choosing it then must begin an override, not cancel one.
    if (m_parts.timetable.isWeekdayOverridden() && m_parts.timetable.weekday() == day)
        return cancelWeekdayOverride(caller);
    overrideWeekday(day, caller);
}

// Saves without comparing a revision, so the rows replace whatever the table holds. A refusal does
// not always mean that nothing was saved: it may concern just the restored calendar, written after
// the timetable.
Operations::Refusal Operations::saveTimetable(const QList<EditedRow>& rows, const Caller& caller,
                                              const std::optional<QVector<CalendarDay>>& restoredCalendar,
                                              QString* backupFailure)
{
    // Names where the replaced table is kept and under what time; the last field comes back filled
    // when that copy could not be made.
    ReplacedTableBackup replaced{m_parts.folder.timetableBackupFolder(), m_parts.clock.now(), {}};
    if (Refusal failure = TimetableStore::save(m_parts.folder.databaseFile(), rows, &replaced)) {
        qCWarning(lcOps).noquote() << caller.text() << "timetable not saved:" << *failure;
        noteDatabaseSave(failure);
        return failure;
    }
    logAsked(caller, QStringLiteral("timetable saved, %1 rows").arg(rows.size()));
    // A failed backup does not undo the save, so it is reported beside the result, and only to a
    // caller that passed a place for it.
    if (replaced.failure && backupFailure)
        *backupFailure = *replaced.failure;
    Refusal failure;
    if (restoredCalendar) {
        // A separate save after the timetable's: if it fails, the new timetable stays, and the
        // failure is both returned and reported to Health.
        failure = CalendarStore::save(m_parts.folder.databaseFile(), *restoredCalendar);
        if (failure)
            qCWarning(lcOps).noquote() << caller.text() << "restored calendar not saved:" << *failure;
    }
    noteDatabaseSave(failure);
    // Runs even when the calendar failed, because the timetable on disk has already changed.
    m_parts.reload();
    return failure;
}

namespace {

// Logs what a save over a revision of `table` did, for `caller`.
void logSaveOver(const Caller& caller, const TableSave& outcome, const QString& table, const QString& saved)
{
    // A conflict is an ordinary outcome of two people editing, so it is logged as information; a
    // failed write is a warning.
    switch (outcome.kind) {
    case TableSave::Kind::Saved:
        logAsked(caller, saved);
        break;
    case TableSave::Kind::Conflict:
        qCInfo(lcOps).noquote() << caller.text() << table << "not saved: changed meanwhile";
        break;
    case TableSave::Kind::Failed:
        qCWarning(lcOps).noquote() << caller.text() << table << "not saved:" << outcome.failure;
        break;
    }
}

} // namespace

// Saves only if the table is still at `revision`, the state the caller's edit began from. The
// outcome is handed back whole, so the caller can tell a conflict from a failure.
TableSave Operations::saveTimetableOver(const QString& revision, const QList<EditedRow>& rows,
                                        const Caller& caller, QString* backupFailure)
{
    ReplacedTableBackup replaced{m_parts.folder.timetableBackupFolder(), m_parts.clock.now(), {}};
    const TableSave outcome =
        TimetableStore::saveOver(m_parts.folder.databaseFile(), revision, rows, &replaced);
    logSaveOver(caller, outcome, QStringLiteral("timetable"),
                QStringLiteral("timetable saved, %1 rows").arg(rows.size()));
    if (replaced.failure && backupFailure)
        *backupFailure = *replaced.failure;
    noteSaveOver(outcome);
    // A conflict reloads too: it means the table was changed meanwhile, and the reload brings the
    // running timetable up to that change. After a failure there is nothing new to read.
    if (outcome.kind != TableSave::Kind::Failed)
        m_parts.reload();
    return outcome;
}

// Follows the timetable's save over a revision, but hands the stored calendar to the refresh
// instead of reloading everything.
CalendarStore::Outcome Operations::saveCalendarOver(const QString& revision, const QVector<CalendarDay>& days,
                                                    const Caller& caller)
{
    CalendarStore::Outcome outcome = CalendarStore::saveOver(m_parts.folder.databaseFile(), revision, days);
    logSaveOver(caller, outcome, QStringLiteral("calendar"),
                QStringLiteral("calendar saved, %1 days").arg(days.size()));
    noteSaveOver(outcome);
    // What the save found or wrote, read in its transaction: no second read that a locked
    // file could hold up.
    if (outcome.kind != TableSave::Kind::Failed)
        m_parts.calendarRefresh.apply(outcome.stored);
    return outcome;
}

void Operations::rereadCalendar()
{
    m_parts.calendarRefresh.refresh();
}

TableSave Operations::saveStationsOver(const QString& revision, const QVector<Stations::Station>& stations,
                                       const Caller& caller)
{
    const TableSave outcome = StationsStore::saveOver(m_parts.folder.databaseFile(), revision, stations);
    logSaveOver(caller, outcome, QStringLiteral("stations"),
                QStringLiteral("stations saved, %1").arg(stations.size()));
    noteSaveOver(outcome);
    // As with the timetable, a conflict also reloads, since somebody else's stations are then in
    // the table.
    if (outcome.kind != TableSave::Kind::Failed)
        m_parts.reload();
    return outcome;
}

Operations::Refusal Operations::saveMusicList(const QStringList& files, const Caller& caller)
{
    // replace() tells success or failure and no reason, so the texts here are fixed. It also
    // rebuilds the playlist itself, and on failure keeps the old one, which is why no reload
    // follows.
    if (!m_parts.musicList.replace(files)) {
        qCWarning(lcOps).noquote() << caller.text() << "music list not saved";
        noteDatabaseSave(QStringLiteral("音乐列表没有保存"));
        return QStringLiteral("音乐列表没有保存。");
    }
    noteDatabaseSave(std::nullopt);
    logAsked(caller, QStringLiteral("music list saved, %1 files").arg(files.size()));
    return std::nullopt;
}

void Operations::releaseRecording()
{
    // The emergency's sound may be the recording: it keeps playing; the upload is renamed
    // over the open file, which plays on.
    if (m_parts.emergency.isRunning())
        return;
    m_parts.recordingPlayer.close();
}

// Moves an uploaded file into the recording's place on the worker and calls `done` on this
// object's thread, with an empty refusal on success. The caller gets its answer later, never from
// within this call.
void Operations::storeRecording(const QString& upload, const Caller& caller, QObject* context,
                                const std::function<void(const Refusal& refusal)>& done)
{
    // Taken now, because after the move no file is left under the upload's name.
    const qint64 size = QFileInfo(upload).size();
    // The recording player may hold the old file open; it lets go before the new one takes
    // its name.
    releaseRecording();
    const QString recording = m_parts.folder.recordingFile();
    // The asker may be gone before the move ends. The pointer then reads null and `done` is
    // skipped, while the move, the health report and the log line still happen.
    QPointer<QObject> receiver(context);
    // Everything is captured by value, as this call has returned long before the job may run.
    m_storing.start([this, upload, recording, size, caller, receiver, done] {
        const std::optional<QString> failure = FileReplacement::moveOver(upload, recording);
        // Posted to the thread this object lives in: Health and the receiver are not to be touched
        // from the worker.
        QMetaObject::invokeMethod(this, [this, recording, size, caller, receiver, done, failure] {
            m_parts.health.storeWritten(recording, failure);
            Refusal refusal;
            if (failure) {
                qCWarning(lcOps).noquote()
                    << caller.text() << "recording not stored; the previous one stays:" << *failure;
                refusal = QStringLiteral("无法保存录音，原来的录音保持不变：%1").arg(*failure);
            } else {
                logAsked(caller, QStringLiteral("recording stored, %1 bytes").arg(size));
            }
            if (receiver)
                done(refusal);
        });
    });
}

// For an upload that failed before there was a complete file to move. It reports under the same
// file as storeRecording(), so the next recording stored successfully clears the warning. The
// returned text is meant for the person who uploaded.
QString Operations::recordingNotWritten(const QString& why, const Caller& caller)
{
    qCWarning(lcOps).noquote() << caller.text() << "upload not written; the previous recording stays:" << why;
    m_parts.health.storeWritten(m_parts.folder.recordingFile(), why);
    return QStringLiteral("无法写入录音，原来的录音保持不变：%1").arg(why);
}

// The timetable, calendar, stations and music list lie in one database file and so share one entry
// in Health: no failure means the file was written, and the next successful save of any of them
// clears it.
void Operations::noteDatabaseSave(const Refusal& failure)
{
    m_parts.health.storeWritten(m_parts.folder.databaseFile(), failure);
}

void Operations::noteSaveOver(const TableSave& outcome)
{
    // A conflict wrote nothing and says nothing of the store.
    if (outcome.kind == TableSave::Kind::Saved)
        noteDatabaseSave(std::nullopt);
    else if (outcome.kind == TableSave::Kind::Failed)
        noteDatabaseSave(outcome.failure);
}

// The log line comes before the command, since the machine may be going down once it runs. The
// command itself comes from the settings.
void Operations::powerOff(const Caller& caller)
{
    logAsked(caller, QStringLiteral("power off"));
    m_parts.shell.run(m_parts.settings.shutdownCommand());
}

void Operations::reboot(const Caller& caller)
{
    logAsked(caller, QStringLiteral("reboot"));
    m_parts.shell.run(m_parts.settings.restartCommand());
}

// Runs at once, also during an emergency; the waiting that Housekeeping does applies to the daily
// synchronisation, not to this one.
void Operations::syncTime(const Caller& caller)
{
    logAsked(caller, QStringLiteral("time sync"));
    m_parts.timeSync.sync();
}

void Operations::openHelp()
{
    // A manual placed in the program folder wins over the installed one.
    const QString chm = m_parts.folder.file(QStringLiteral("青澄铃声系统.chm"));
    const QString html = m_parts.folder.file(QStringLiteral("帮助/index.html"));
    const QString installed = m_parts.installFolder + QStringLiteral("/帮助/index.html");
    // The first that exists wins: the .chm, then the HTML page in the program folder. The
    // installed page is the last resort and is opened without a test.
    m_parts.shell.openDocument(QFileInfo::exists(chm) ? chm : (QFileInfo::exists(html) ? html : installed));
}

void Operations::openDocument(const QString& address)
{
    m_parts.shell.openDocument(address);
}

// Goes through three stages: the hash is made on the worker, put in force on this object's thread,
// and reported once the settings file has been written. `done` gets an empty text on full success.
// A text can mean that the password did not change, or that it changed but is not yet on disk.
void Operations::setWebPassword(const QByteArray& password, const Caller& caller, QObject* context,
                                const std::function<void(const QString& failure)>& done)
{
    QPointer<QObject> receiver(context);
    // A pointer, so that the jobs below reach the one settings object; it is used only after the
    // return to this object's thread.
    Settings* settings = &m_parts.settings;
    m_hashing.start([this, receiver, settings, password, caller, done] {
        const std::optional<QString> hash = passwordprocess::PasswordProcess().hash(password);
        QMetaObject::invokeMethod(this, [this, receiver, settings, hash, caller, done] {
            // Nothing has been set at this point, so the old password stays in force.
            if (!hash) {
                qCWarning(lcOps).noquote() << caller.text() << "web console password could not be hashed";
                if (receiver)
                    done(QStringLiteral("无法生成密码的散列值，网页控制台密码没有改变。"));
                return;
            }
            // In force from here on, before it is on disk; this is why a failed write below is
            // reported as not yet stored and not as refused.
            settings->setWebPasswordHash(*hash);
            settings->whenWritten(this, [receiver, settings, caller, done](const QString& failure) {
                if (failure.isEmpty())
                    logAsked(caller, QStringLiteral("web console password set"));
                else
                    qCWarning(lcOps).noquote()
                        << caller.text() << "web console password in force, not yet stored:" << failure;
                // Looked at again because the wait for the write gave the asker another chance to
                // go away.
                if (!receiver)
                    return;
                done(failure.isEmpty()
                         ? QString()
                         : QStringLiteral("无法写入 %1（%2）。新的网页控制台密码已在本次运行中生效，"
                                          "磁盘有空间后会自动写入；写入之前重启会恢复原来的密码。")
                               .arg(settings->iniFile(), failure));
            });
        });
    });
}

// This and the const accessors after it let the front-ends read the parts. Changes go through the
// operations above, so the emergency guard and the log line are not bypassed.
const ProgramFolder& Operations::folder() const
{
    return m_parts.folder;
}

const Timetable& Operations::timetable() const
{
    return m_parts.timetable;
}

const SchoolCalendar& Operations::calendar() const
{
    return m_parts.calendar;
}

const Stations& Operations::stations() const
{
    return m_parts.stations;
}

const Playlist& Operations::playlist() const
{
    return m_parts.playlist;
}

// Passes the live playlist, stations and settings, so the answer follows the latest edit and not a
// copy taken earlier.
std::optional<QString> Operations::whySilent(const QString& action) const
{
    return rowActions::whySilent(action, m_parts.folder.bellFolder(),
                                 {m_parts.playlist, m_parts.stations, m_parts.settings});
}

const Player& Operations::player() const
{
    return m_parts.player;
}

const Schedule& Operations::schedule() const
{
    return m_parts.schedule;
}

const AmplifierSwitch& Operations::amplifier() const
{
    return m_parts.amplifier;
}

const WeatherReport& Operations::weather() const
{
    return m_parts.weather;
}

const Clock& Operations::clock() const
{
    return m_parts.clock;
}

const SecondClock& Operations::seconds() const
{
    return m_parts.seconds;
}

const BellRecorder& Operations::recorder() const
{
    return m_parts.recorder;
}

const Health& Operations::health() const
{
    return m_parts.health;
}

const Emergency& Operations::emergency() const
{
    return m_parts.emergency;
}

// The guard that held operations call before anything else, so a refused call leaves no log line,
// sound or record. The text names what is running: during a drill it reads "演练进行中：请先结束演练。", one
// arg() filling both places.
Operations::Refusal Operations::refusedWhileEmergency() const
{
    const std::optional<EmergencyState>& state = m_parts.emergency.state();
    if (!state)
        return std::nullopt;
    return QStringLiteral("%1进行中：请先结束%1。").arg(EmergencyState::modeTitle(state->mode));
}

// Starts a broadcast or a drill. A second start is refused while one runs, so changing the sound
// means ending the first. Both sounds are looked up before anything is logged or started.
Operations::Refusal Operations::startEmergency(EmergencyState::Mode mode, const QString& sound,
                                               const Caller& caller, const QString& message)
{
    if (Refusal held = refusedWhileEmergency())
        return held;
    const QString file = m_parts.emergency.fileFor(sound);
    if (file.isEmpty())
        return QStringLiteral("没有应急声音“%1”。").arg(sound);
    // The message is optional: an empty one is left out, but a name that is given must be known,
    // or nothing starts at all.
    if (!message.isEmpty() && m_parts.emergency.fileFor(message).isEmpty())
        return QStringLiteral("没有应急声音“%1”。").arg(message);
    const EmergencyState state{mode, sound, caller.text(), m_parts.clock.now(), message};
    logAsked(caller, EmergencyState::modeWord(mode) + QStringLiteral(" with ") + state.soundText());
    // What start() returns is a failed write of the state file. It raises an item in Health and
    // does not refuse the call, as the broadcast matters more than the file.
    m_parts.health.storeWritten(m_parts.folder.emergencyFile(), m_parts.emergency.start(state));
    m_parts.recorder.started(caller.text(),
                             EmergencyState::modeTitle(mode) + QStringLiteral("：") + state.soundText(),
                             BellRecorder::Heard::File, file, BellRecorder::Kind::SwitchingOn);
    return std::nullopt;
}

// Ends whichever runs, broadcast or drill, without asking who started it. Its guard is the reverse
// of the others: it refuses when nothing is running.
Operations::Refusal Operations::endEmergency(const Caller& caller)
{
    const std::optional<EmergencyState> state = m_parts.emergency.state();
    if (!state)
        return QStringLiteral("现在没有紧急广播或演练。");
    logAsked(caller, QStringLiteral("end of the ") + EmergencyState::modeWord(state->mode));
    // As at the start, a failed write goes to Health and the call still counts as done.
    m_parts.health.storeWritten(m_parts.folder.emergencyFile(), m_parts.emergency.end());
    m_parts.recorder.stopped();
    return std::nullopt;
}

// Hands out the settings for writing, unlike the other accessors; a change made through it leaves
// no log line here.
Settings& Operations::settings()
{
    return m_parts.settings;
}

const Settings& Operations::settings() const
{
    return m_parts.settings;
}

QStringList Operations::bellNames() const
{
    return bells::names(m_parts.folder.bellFolder());
}

// Answers with one source even if several are active, in a fixed order: the recording player, then
// speech, then the ordinary player. An emergency therefore shows ahead of music that the player
// still reports.
NowSounding Operations::nowSounding() const
{
    const Parts& e = m_parts;
    if (e.recordingPlayer.playState() == MediaPlayer::Playing) {
        // An emergency plays its sounds on the recording player; it is no recording.
        if (const auto& emergency = e.emergency.state())
            return {emergency->mode == EmergencyState::Mode::Drill ? NowSounding::Kind::Drill
                                                                   : NowSounding::Kind::Emergency,
                    emergency->soundText(), e.recordingPlayer.currentPosition(), e.recordingPlayer.duration(),
                    false};
        // Reached when the recording player sounds and no emergency state is set, so it is an
        // ordinary recording.
        return {NowSounding::Kind::Recording, QStringLiteral("录音"), e.recordingPlayer.currentPosition(),
                e.recordingPlayer.duration(), false};
    }
    // Speech is reported without a position or a length, so both are 0.
    if (const QString spoken = e.voice.spokenText(); !spoken.isEmpty())
        return {NowSounding::Kind::Speech, spoken, 0, 0, false};
    // A paused player still counts as sounding, with the flag set, so a front-end can offer to
    // resume it; any state other than paused or playing gives the empty answer.
    const bool paused = e.player.transport() == Player::Transport::Paused;
    if (!paused && e.player.transport() != Player::Transport::Playing)
        return {};
    NowSounding::Kind kind = NowSounding::Kind::None;
    switch (e.player.kind()) {
    case PlaybackKind::Bell:
        kind = NowSounding::Kind::Bell;
        break;
    case PlaybackKind::Music:
        kind = NowSounding::Kind::Music;
        break;
    case PlaybackKind::Radio:
        kind = NowSounding::Kind::Radio;
        break;
    case PlaybackKind::None:
        // The player has no kind for what it plays, so the answer is the same as for silence.
        return {};
    }
    return {kind, e.player.nowPlaying(), double(e.player.positionSeconds()), double(e.player.lengthSeconds()),
            paused};
}
