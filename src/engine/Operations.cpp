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
#include <algorithm>

namespace {

// Whose budget an operation's line takes from: a network peer has one of its own, so a
// flood from one peer never hides another caller's operation; a local caller's line always
// passes (nothing on the network can make it).
LogVoice logVoice(const Caller& caller)
{
    switch (caller.source) {
    case Caller::Source::Web:
    case Caller::Source::Remote:
        return LogVoice::of(caller.text().toUtf8());
    case Caller::Source::Timetable:
    case Caller::Source::Desktop:
    case Caller::Source::CommandLine:
    case Caller::Source::Input:
        break;
    }
    return LogVoice::local();
}

} // namespace

// One call as it runs through its row.
struct Operations::Ask
{
    Ask(const OperationRow& row, const Caller& caller, std::optional<int> number, const QString& what)
        : row(row), caller(caller), number(number), what(what)
    {}
    const OperationRow& row;
    Caller caller;
    std::optional<int> number; // within the row's bounds once admitted
    QString what;              // the log's text: the row's name and what was asked
    bool quiet = false;        // the action changed nothing: not worth a line
    struct Sound
    {
        QString what;
        BellRecorder::Heard heard;
        QString file;
        BellRecorder::Kind kind = BellRecorder::Kind::Broadcast;
    };
    std::optional<Sound> sound; // Records::Sound: what the record names
    int count() const { return number.value_or(0); }
};

Operations::Operations(Parts parts, QObject* parent) : QObject(parent), m_parts(std::move(parts))
{
    m_hashing.setMaxThreadCount(1);
    m_storing.setMaxThreadCount(1);
}

OperationResult Operations::run(Operation operation, const Caller& caller, std::optional<int> number,
                                const QString& detail, const std::function<OperationResult(Ask& ask)>& action)
{
    const OperationRow& row = operationtable::row(operation);
    Ask ask(row, caller, number, QString::fromLatin1(row.name) + detail);
    OperationResult result = admit(ask);
    if (result.isDone())
        result = action(ask);
    finish(ask, result);
    return result;
}

OperationResult Operations::admit(Ask& ask) const
{
    if (const std::optional<QString> refused = operationtable::refusedCaller(ask.row, ask.caller))
        return OperationResult::refused(*refused);
    if (ask.row.heldInEmergency)
        if (const std::optional<QString> held = heldByEmergency())
            return OperationResult::refused(*held);
    if (ask.row.number && ask.number) {
        const NumberBounds& bounds = *ask.row.number;
        int& n = *ask.number;
        if (n > bounds.max && bounds.cutAbove.contains(ask.caller.source))
            n = bounds.max;
        if (n < bounds.min || n > bounds.max)
            return OperationResult::invalid(QStringLiteral("%1应为 %2 到 %3。")
                                                .arg(QString::fromUtf8(bounds.what))
                                                .arg(bounds.min)
                                                .arg(bounds.max));
    }
    return OperationResult::done();
}

void Operations::finish(const Ask& ask, const OperationResult& result)
{
    if (ask.row.logged && !(result.isDone() && ask.quiet)) {
        const QString line = operationtable::line(ask.caller, ask.what, result);
        const LogVoiceScope voice(logVoice(ask.caller));
        if (result.kind() == OperationResult::Kind::Failed)
            qCWarning(lcOps).noquote() << line;
        else
            qCInfo(lcOps).noquote() << line;
    }
    if (!result.isDone())
        return;
    switch (ask.row.records) {
    case Records::Sound:
        if (ask.sound)
            m_parts.recorder.started(ask.caller.text(), ask.sound->what, ask.sound->heard, ask.sound->file,
                                     ask.sound->kind);
        break;
    case Records::End:
        m_parts.recorder.stopped();
        break;
    case Records::Nothing:
        break;
    }
}

std::optional<QString> Operations::heldByEmergency() const
{
    const std::optional<EmergencyState>& state = m_parts.emergency.state();
    if (!state)
        return std::nullopt;
    return QStringLiteral("%1进行中：请先结束%1。").arg(EmergencyState::modeTitle(state->mode));
}

OperationResult Operations::ringBell(const QString& name, const Caller& caller, BellAmplifier amplifier)
{
    return run(Operation::RingBell, caller, {}, QLatin1Char(' ') + name, [&](Ask& ask) {
        if (!bells::isPlainName(name))
            return OperationResult::invalid(QStringLiteral("铃声名称无效。"));
        const QString path = m_parts.folder.bellFile(name);
        if (!QFileInfo(path).isFile())
            return OperationResult::invalid(QStringLiteral("没有铃声“%1”。").arg(name));
        if (amplifier == BellAmplifier::SwitchOn)
            m_parts.schedule.ringNow(path);
        else
            m_parts.player.playFile(path);
        ask.sound = {name, BellRecorder::Heard::File, path,
                     amplifier == BellAmplifier::SwitchOn ? BellRecorder::Kind::SwitchingOn
                                                          : BellRecorder::Kind::Broadcast};
        return OperationResult::done();
    });
}

OperationResult Operations::playChosenFile(const QString& path, const Caller& caller)
{
    return run(Operation::PlayChosenFile, caller, {}, QLatin1Char(' ') + path, [&](Ask& ask) {
        if (!QFileInfo(path).isFile())
            return OperationResult::invalid(QStringLiteral("没有文件“%1”。").arg(path));
        m_parts.player.playFile(path);
        ask.sound = {QFileInfo(path).fileName(), BellRecorder::Heard::File, path};
        return OperationResult::done();
    });
}

OperationResult Operations::audition(const Caller& caller)
{
    return run(Operation::Audition, caller, {}, QLatin1Char(' ') + m_parts.player.nowPlaying(),
               [&](Ask& ask) {
                   const QString what = m_parts.player.nowPlaying();
                   if (what.isEmpty())
                       return OperationResult::invalid(QStringLiteral("请先在作息表中选择要试听的一行。"));
                   m_parts.audition.play();
                   if (rowActions::words().contains(what))
                       ask.sound = {what,
                                    what == rowActions::weather() ? BellRecorder::Heard::Speech
                                                                  : BellRecorder::Heard::Stream,
                                    {},
                                    BellRecorder::Kind::Audition};
                   else
                       ask.sound = {what, BellRecorder::Heard::File, m_parts.folder.bellFile(what),
                                    BellRecorder::Kind::Audition};
                   return OperationResult::done();
               });
}

OperationResult Operations::setNowPlaying(const QString& text, const Caller& caller)
{
    return run(Operation::SetNowPlaying, caller, {}, QLatin1Char(' ') + text, [&](Ask&) {
        m_parts.player.setNowPlaying(text);
        return OperationResult::done();
    });
}

OperationResult Operations::playMusic(const Caller& caller)
{
    return run(Operation::PlayMusic, caller, {}, {}, [&](Ask& ask) {
        if (m_parts.playlist.files().isEmpty())
            return OperationResult::refused(
                QStringLiteral("音乐列表是空的：请先在桌面程序的“音乐列表”中添加音乐。"));
        m_parts.player.playMusicList();
        ask.sound = {rowActions::music(), BellRecorder::Heard::Stream, {}};
        return OperationResult::done();
    });
}

OperationResult Operations::playMusicEntry(int index, const QString& path, const Caller& caller)
{
    return run(Operation::PlayMusicEntry, caller, index, QStringLiteral(" %1").arg(index), [&](Ask& ask) {
        m_parts.musicList.playEntry(index, path);
        ask.sound = {QFileInfo(path).fileName(), BellRecorder::Heard::Stream, {}};
        return OperationResult::done();
    });
}

OperationResult Operations::playRadio(const Caller& caller)
{
    return run(Operation::PlayRadio, caller, {}, {}, [&](Ask& ask) {
        if (m_parts.stations.isEmpty())
            return OperationResult::refused(QStringLiteral("还没有电台：请先在“电台”中添加电台。"));
        m_parts.radio.start();
        ask.sound = {rowActions::radio(), BellRecorder::Heard::Stream, {}};
        return OperationResult::done();
    });
}

OperationResult Operations::playFlagMusic(const Caller& caller)
{
    return run(Operation::PlayFlagMusic, caller, {}, {}, [&](Ask& ask) {
        m_parts.player.playFlagMusic();
        ask.sound = {QStringLiteral("升旗音乐"), BellRecorder::Heard::File, m_parts.folder.flagMusicFile()};
        return OperationResult::done();
    });
}

OperationResult Operations::playRecording(int count, const Caller& caller)
{
    return run(Operation::PlayRecording, caller, count, QStringLiteral(" x%1").arg(count), [&](Ask& ask) {
        ask.what = QStringLiteral("recording x%1").arg(ask.count()); // a count cut to its bound
        const QString recording = m_parts.folder.recordingFile();
        if (!QFileInfo(recording).isFile())
            return OperationResult::refused(QStringLiteral("还没有录音。"));
        m_parts.player.playRecording(recording, ask.count());
        ask.sound = {QStringLiteral("录音 ×%1").arg(ask.count()), BellRecorder::Heard::File, recording};
        return OperationResult::done();
    });
}

namespace {

// The voice reads `text` `times` times (its queue is bounded by the rows' kMaxRepeat).
void speakTimes(SpeechVoice& voice, const QString& text, int times)
{
    for (int i = 0; i < times; ++i)
        voice.speak(text);
}

// " 周一" for a weekday, the number for anything else (an invalid argument).
QString weekdayText(Weekday day)
{
    const int n = static_cast<int>(day);
    if (n < 0 || n >= weekdays::kCount)
        return QStringLiteral(" %1").arg(n);
    return QStringLiteral(" 周") + weekdays::character(day);
}

} // namespace

OperationResult Operations::speak(const QString& text, int count, const Caller& caller)
{
    return run(Operation::Speak, caller, count, QStringLiteral(" x%1: %2").arg(count).arg(text),
               [&](Ask& ask) {
                   if (text.trimmed().isEmpty())
                       return OperationResult::invalid(QStringLiteral("请填写要播报的文字。"));
                   speakTimes(m_parts.voice, text, ask.count());
                   ask.sound = {QStringLiteral("讲话 ×%1").arg(ask.count()), BellRecorder::Heard::Speech, {}};
                   return OperationResult::done();
               });
}

OperationResult Operations::setSpeechRepeat(int count, const Caller& caller)
{
    return run(Operation::SetSpeechRepeat, caller, count, QStringLiteral(" %1").arg(count), [&](Ask& ask) {
        ask.what = QStringLiteral("speech repeat %1").arg(ask.count()); // a count cut to its bound
        m_speechRepeat = ask.count();
        return OperationResult::done();
    });
}

OperationResult Operations::speakRepeated(const QString& text, const Caller& caller)
{
    return run(Operation::SpeakRepeated, caller, {}, QStringLiteral(" x%1: %2").arg(m_speechRepeat).arg(text),
               [&](Ask& ask) {
                   const int times = m_speechRepeat;
                   if (text.trimmed().isEmpty())
                       return OperationResult::invalid(QStringLiteral("请填写要播报的文字。"));
                   speakTimes(m_parts.voice, text, times);
                   if (times > 0)
                       ask.sound = {QStringLiteral("讲话 ×%1").arg(times), BellRecorder::Heard::Speech, {}};
                   return OperationResult::done();
               });
}

OperationResult Operations::announceWeather(const Caller& caller)
{
    return run(Operation::AnnounceWeather, caller, {}, {}, [&](Ask& ask) {
        m_parts.weather.announce();
        ask.sound = {rowActions::weather(), BellRecorder::Heard::Speech, {}};
        return OperationResult::done();
    });
}

OperationResult Operations::fetchWeather(const Caller& caller)
{
    return run(Operation::FetchWeather, caller, {}, {}, [&](Ask&) {
        m_parts.weather.fetch();
        return OperationResult::done();
    });
}

OperationResult Operations::stop(const Caller& caller)
{
    return run(Operation::Stop, caller, {}, {}, [&](Ask&) {
        m_parts.player.stopAll();
        return OperationResult::done();
    });
}

OperationResult Operations::pause(const Caller& caller)
{
    return run(Operation::Pause, caller, {}, {}, [&](Ask&) {
        m_parts.player.pause();
        return OperationResult::done();
    });
}

OperationResult Operations::resume(const Caller& caller)
{
    return run(Operation::Resume, caller, {}, {}, [&](Ask&) {
        m_parts.player.resume();
        return OperationResult::done();
    });
}

OperationResult Operations::previousTrack(const Caller& caller)
{
    return run(Operation::PreviousTrack, caller, {}, {}, [&](Ask&) {
        m_parts.player.previousTrack();
        return OperationResult::done();
    });
}

OperationResult Operations::nextTrack(const Caller& caller)
{
    return run(Operation::NextTrack, caller, {}, {}, [&](Ask&) {
        m_parts.player.nextTrack();
        return OperationResult::done();
    });
}

OperationResult Operations::seek(int seconds, const Caller& caller)
{
    return run(Operation::Seek, caller, seconds, {}, [&](Ask& ask) {
        m_parts.player.seek(ask.count());
        return OperationResult::done();
    });
}

OperationResult Operations::setVolume(int volume, const Caller& caller)
{
    return run(Operation::SetVolume, caller, volume, QStringLiteral(" %1").arg(volume), [&](Ask& ask) {
        // The slider follows the player and asks again for the volume it shows: no line.
        ask.quiet = ask.count() == m_parts.player.volume();
        m_parts.player.setVolume(ask.count());
        return OperationResult::done();
    });
}

OperationResult Operations::setMuted(bool muted, const Caller& caller)
{
    return run(Operation::SetMuted, caller, {}, muted ? QStringLiteral(" on") : QStringLiteral(" off"),
               [&](Ask&) {
                   if (muted)
                       m_parts.player.mute();
                   else
                       m_parts.player.unmute();
                   return OperationResult::done();
               });
}

OperationResult Operations::switchAmplifier(bool on, const Caller& caller, AmplifierOff off)
{
    return run(on ? Operation::AmplifierOn : Operation::AmplifierOff, caller, {}, {}, [&](Ask&) {
        if (on) {
            m_parts.amplifier.switchOn();
            return OperationResult::done();
        }
        m_parts.amplifier.switchOff();
        if (off == AmplifierOff::StopPlayback)
            m_parts.player.stopAll();
        return OperationResult::done();
    });
}

OperationResult Operations::setTimetableRunning(bool running, const Caller& caller)
{
    return run(Operation::SetTimetableRunning, caller, {},
               running ? QStringLiteral(" on") : QStringLiteral(" off"), [&](Ask&) {
                   if (running)
                       m_parts.schedule.startTimetable();
                   else
                       m_parts.schedule.stopTimetable();
                   return OperationResult::done();
               });
}

OperationResult Operations::overrideWeekday(Weekday day, const Caller& caller)
{
    return run(Operation::OverrideWeekday, caller, static_cast<int>(day), weekdayText(day), [&](Ask& ask) {
        m_parts.timetable.overrideWeekday(static_cast<Weekday>(ask.count()));
        return OperationResult::done();
    });
}

OperationResult Operations::cancelWeekdayOverride(const Caller& caller)
{
    return run(Operation::CancelWeekdayOverride, caller, {}, {}, [&](Ask&) {
        m_parts.timetable.cancelWeekdayOverride();
        return OperationResult::done();
    });
}

OperationResult Operations::chooseWeekdayFromMenu(Weekday day, const Caller& caller)
{
    if (m_parts.timetable.isWeekdayOverridden() && m_parts.timetable.weekday() == day)
        return cancelWeekdayOverride(caller);
    return overrideWeekday(day, caller);
}

OperationResult Operations::saveTimetable(const QList<EditedRow>& rows, const Caller& caller,
                                          const std::optional<QVector<CalendarDay>>& restoredCalendar,
                                          QString* backupFailure)
{
    return run(
        Operation::SaveTimetable, caller, {}, QStringLiteral(", %1 rows").arg(rows.size()), [&](Ask& ask) {
            if (const std::optional<QString> invalid = TimetableStore::checkRows(rows))
                return OperationResult::invalid(*invalid);
            if (restoredCalendar)
                if (const std::optional<QString> invalid = CalendarStore::check(*restoredCalendar))
                    return OperationResult::invalid(*invalid);
            ReplacedTableBackup replaced{m_parts.folder.timetableBackupFolder(), m_parts.clock.now(), {}};
            if (const std::optional<QString> failure =
                    TimetableStore::save(m_parts.folder.databaseFile(), rows, &replaced)) {
                noteDatabaseSave(failure);
                return OperationResult::failed(*failure);
            }
            if (replaced.failure && backupFailure)
                *backupFailure = *replaced.failure;
            std::optional<QString> failure;
            if (restoredCalendar) {
                ask.what += QStringLiteral(" with the backup's calendar");
                failure = CalendarStore::save(m_parts.folder.databaseFile(), *restoredCalendar);
            }
            noteDatabaseSave(failure);
            m_parts.reload();
            return failure ? OperationResult::failed(*failure) : OperationResult::done();
        });
}

template <class Outcome>
Operations::SavedOver<Outcome>
Operations::saveOver(Operation operation, const Caller& caller, const QString& detail,
                     const std::optional<QString>& invalid, const std::function<Outcome()>& save)
{
    Outcome outcome;
    const OperationResult result = run(operation, caller, {}, detail, [&](Ask&) {
        if (invalid)
            return OperationResult::invalid(*invalid);
        outcome = save();
        noteSaveOver(outcome);
        switch (outcome.kind) {
        case TableSave::Kind::Saved:
            break;
        case TableSave::Kind::Conflict:
            return OperationResult::refused(QStringLiteral("已在别处更改，没有保存。"));
        case TableSave::Kind::Failed:
            return OperationResult::failed(outcome.failure);
        }
        return OperationResult::done();
    });
    // Not saved for a reason of the row's or the table's own (not this caller's, an invalid
    // table): the outcome says so to those that read only it.
    const bool conflict = outcome.kind == TableSave::Kind::Conflict;
    if (!result.isDone() && !conflict) {
        outcome.kind = TableSave::Kind::Failed;
        outcome.failure = result.message();
    }
    return {result, outcome};
}

Operations::SavedOver<TableSave> Operations::saveTimetableOver(const QString& revision,
                                                               const QList<EditedRow>& rows,
                                                               const Caller& caller, QString* backupFailure)
{
    return saveOver<TableSave>(
        Operation::SaveTimetableOver, caller, QStringLiteral(", %1 rows").arg(rows.size()),
        TimetableStore::checkRows(rows), [&] {
            ReplacedTableBackup replaced{m_parts.folder.timetableBackupFolder(), m_parts.clock.now(), {}};
            const TableSave outcome =
                TimetableStore::saveOver(m_parts.folder.databaseFile(), revision, rows, &replaced);
            if (replaced.failure && backupFailure)
                *backupFailure = *replaced.failure;
            if (outcome.kind != TableSave::Kind::Failed)
                m_parts.reload();
            return outcome;
        });
}

Operations::SavedOver<CalendarStore::Outcome>
Operations::saveCalendarOver(const QString& revision, const QVector<CalendarDay>& days, const Caller& caller)
{
    return saveOver<CalendarStore::Outcome>(
        Operation::SaveCalendarOver, caller, QStringLiteral(", %1 days").arg(days.size()),
        CalendarStore::check(days), [&] {
            CalendarStore::Outcome outcome =
                CalendarStore::saveOver(m_parts.folder.databaseFile(), revision, days);
            // What the save found or wrote, read in its transaction: no second read that a
            // locked file could hold up.
            if (outcome.kind != TableSave::Kind::Failed)
                m_parts.calendarRefresh.apply(outcome.stored);
            return outcome;
        });
}

Operations::SavedOver<TableSave> Operations::saveStationsOver(const QString& revision,
                                                              const QVector<Stations::Station>& stations,
                                                              const Caller& caller)
{
    return saveOver<TableSave>(
        Operation::SaveStationsOver, caller, QStringLiteral(", %1").arg(stations.size()),
        StationsStore::check(stations), [&] {
            const TableSave outcome =
                StationsStore::saveOver(m_parts.folder.databaseFile(), revision, stations);
            if (outcome.kind != TableSave::Kind::Failed)
                m_parts.reload();
            return outcome;
        });
}

OperationResult Operations::rereadCalendar(const Caller& caller)
{
    return run(Operation::RereadCalendar, caller, {}, {}, [&](Ask&) {
        m_parts.calendarRefresh.refresh();
        return OperationResult::done();
    });
}

OperationResult Operations::saveMusicList(const QStringList& files, const Caller& caller)
{
    return run(Operation::SaveMusicList, caller, {}, QStringLiteral(", %1 files").arg(files.size()),
               [&](Ask&) {
                   if (!m_parts.musicList.replace(files)) {
                       noteDatabaseSave(QStringLiteral("音乐列表没有保存"));
                       return OperationResult::failed(QStringLiteral("音乐列表没有保存。"));
                   }
                   noteDatabaseSave(std::nullopt);
                   return OperationResult::done();
               });
}

void Operations::storeRecording(const QString& upload, const Caller& caller, QObject* context,
                                const std::function<void(const OperationResult& result)>& done)
{
    auto ask =
        std::make_shared<Ask>(operationtable::row(Operation::StoreRecording), caller, std::nullopt,
                              QString::fromLatin1(operationtable::row(Operation::StoreRecording).name) +
                                  QStringLiteral(", %1 bytes").arg(QFileInfo(upload).size()));
    QPointer<QObject> receiver(context);
    if (const OperationResult refused = admit(*ask); !refused.isDone()) {
        finish(*ask, refused);
        QFile::remove(upload);
        if (receiver)
            done(refused);
        return;
    }
    // A recording that plays keeps playing from the file it opened (the new one is renamed
    // over its name, not into it); a paused or stopped player lets go of it first.
    if (m_parts.recordingPlayer.playState() != MediaPlayer::Playing && !m_parts.emergency.isRunning())
        m_parts.recordingPlayer.close();
    const QString recording = m_parts.folder.recordingFile();
    m_storing.start([this, upload, recording, ask, receiver, done] {
        const std::optional<QString> failure = FileReplacement::moveOver(upload, recording);
        QMetaObject::invokeMethod(this, [this, recording, ask, receiver, done, failure] {
            m_parts.health.storeWritten(recording, failure);
            const OperationResult result =
                failure ? OperationResult::failed(
                              QStringLiteral("无法保存录音，原来的录音保持不变：%1").arg(*failure))
                        : OperationResult::done();
            finish(*ask, result);
            if (receiver)
                done(result);
        });
    });
}

OperationResult Operations::recordingNotWritten(const QString& why, const Caller& caller)
{
    return run(Operation::StoreRecording, caller, {}, {}, [&](Ask&) {
        m_parts.health.storeWritten(m_parts.folder.recordingFile(), why);
        return OperationResult::failed(QStringLiteral("无法写入录音，原来的录音保持不变：%1").arg(why));
    });
}

void Operations::noteDatabaseSave(const std::optional<QString>& failure)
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

OperationResult Operations::powerOff(const Caller& caller)
{
    return run(Operation::PowerOff, caller, {}, {}, [&](Ask&) {
        m_parts.shell.run(m_parts.settings.shutdownCommand());
        return OperationResult::done();
    });
}

OperationResult Operations::reboot(const Caller& caller)
{
    return run(Operation::Reboot, caller, {}, {}, [&](Ask&) {
        m_parts.shell.run(m_parts.settings.restartCommand());
        return OperationResult::done();
    });
}

OperationResult Operations::syncTime(const Caller& caller)
{
    return run(Operation::SyncTime, caller, {}, {}, [&](Ask&) {
        m_parts.timeSync.sync();
        return OperationResult::done();
    });
}

OperationResult Operations::openHelp(const Caller& caller)
{
    return run(Operation::OpenHelp, caller, {}, {}, [&](Ask&) {
        // A manual placed in the program folder wins over the installed one.
        const QString chm = m_parts.folder.file(QStringLiteral("青澄铃声系统.chm"));
        const QString html = m_parts.folder.file(QStringLiteral("帮助/index.html"));
        const QString installed = m_parts.installFolder + QStringLiteral("/帮助/index.html");
        m_parts.shell.openDocument(QFileInfo::exists(chm) ? chm
                                                          : (QFileInfo::exists(html) ? html : installed));
        return OperationResult::done();
    });
}

OperationResult Operations::openDocument(const QString& address, const Caller& caller)
{
    return run(Operation::OpenDocument, caller, {}, QLatin1Char(' ') + address, [&](Ask&) {
        m_parts.shell.openDocument(address);
        return OperationResult::done();
    });
}

void Operations::setWebPassword(const QByteArray& password, const Caller& caller, QObject* context,
                                const std::function<void(const OperationResult& result)>& done)
{
    const OperationRow& row = operationtable::row(Operation::SetWebPassword);
    auto ask = std::make_shared<Ask>(row, caller, std::nullopt, QString::fromLatin1(row.name));
    QPointer<QObject> receiver(context);
    if (const OperationResult refused = admit(*ask); !refused.isDone()) {
        finish(*ask, refused);
        if (receiver)
            done(refused);
        return;
    }
    Settings* settings = &m_parts.settings;
    m_hashing.start([this, receiver, settings, password, ask, done] {
        const std::optional<QString> hash = passwordprocess::PasswordProcess().hash(password);
        QMetaObject::invokeMethod(this, [this, receiver, settings, hash, ask, done] {
            if (!hash) {
                const OperationResult failed =
                    OperationResult::failed(QStringLiteral("无法生成密码的散列值，网页控制台密码没有改变。"));
                finish(*ask, failed);
                if (receiver)
                    done(failed);
                return;
            }
            settings->setWebPasswordHash(*hash);
            settings->whenWritten(this, [this, receiver, settings, ask, done](const QString& failure) {
                const OperationResult result =
                    failure.isEmpty()
                        ? OperationResult::done()
                        : OperationResult::failed(
                              QStringLiteral("无法写入 %1（%2）。新的网页控制台密码已在本次运行中生效，"
                                             "磁盘有空间后会自动写入；写入之前重启会恢复原来的密码。")
                                  .arg(settings->iniFile(), failure));
                finish(*ask, result);
                if (receiver)
                    done(result);
            });
        });
    });
}

OperationResult Operations::changeSettings(const SettingsChange& change, const Caller& caller)
{
    return run(Operation::ChangeSettings, caller, {}, {}, [&](Ask&) {
        Settings& s = m_parts.settings;
        if (change.comPort)
            s.setComPort(*change.comPort);
        s.setTitle(change.title);
        s.setTimetableStation(change.timetableStation);
        s.setMusicSeconds(change.musicSeconds);
        s.setShutdownTime(change.shutdownTime);
        s.setShutdownOn(change.shutdownOn);
        s.setSyncTime(change.syncTime);
        s.setSyncOn(change.syncOn);
        s.setWeatherCity(change.weatherCity);
        s.setCityHomophone(change.cityHomophone);
        s.setSerialDevice(change.serialDevice);
        s.setAudioDevice(change.audioDevice);
        s.setWebAllow(change.webAllow);
        s.setWebHostNames(change.webHostNames);
        m_parts.weather.fetch(); // the city may have changed
        return OperationResult::done();
    });
}

void Operations::whenSettingsWritten(QObject* context, std::function<void(const QString& failure)> done)
{
    m_parts.settings.whenWritten(context, std::move(done));
}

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

OperationResult Operations::startEmergency(EmergencyState::Mode mode, const QString& sound,
                                           const Caller& caller, const QString& message)
{
    return run(Operation::StartEmergency, caller, {},
               QStringLiteral(" of the ") + EmergencyState::modeWord(mode) + QStringLiteral(" with ") +
                   EmergencyState{mode, sound, {}, {}, message}.soundText(),
               [&](Ask& ask) {
                   const EmergencyState state{mode, sound, caller.text(), m_parts.clock.now(), message};
                   const QString file = m_parts.emergency.fileFor(sound);
                   if (file.isEmpty())
                       return OperationResult::invalid(QStringLiteral("没有应急声音“%1”。").arg(sound));
                   if (!message.isEmpty() && m_parts.emergency.fileFor(message).isEmpty())
                       return OperationResult::invalid(QStringLiteral("没有应急声音“%1”。").arg(message));
                   // emergency.json not written does not stop the broadcast: it runs, and the note says a
                   // restart would not take it up.
                   const std::optional<QString> notStored = m_parts.emergency.start(state);
                   m_parts.health.storeWritten(m_parts.folder.emergencyFile(), notStored);
                   ask.sound = {EmergencyState::modeTitle(mode) + QStringLiteral("：") + state.soundText(),
                                BellRecorder::Heard::File, file, BellRecorder::Kind::SwitchingOn};
                   return OperationResult::done(notStored ? *notStored : QString());
               });
}

OperationResult Operations::endEmergency(const Caller& caller)
{
    return run(Operation::EndEmergency, caller, {},
               m_parts.emergency.state()
                   ? QStringLiteral(" of the ") + EmergencyState::modeWord(m_parts.emergency.state()->mode)
                   : QString(),
               [&](Ask&) {
                   const std::optional<EmergencyState> state = m_parts.emergency.state();
                   if (!state)
                       return OperationResult::refused(QStringLiteral("现在没有紧急广播或演练。"));
                   const std::optional<QString> notStored = m_parts.emergency.end();
                   m_parts.health.storeWritten(m_parts.folder.emergencyFile(), notStored);
                   return OperationResult::done(notStored ? *notStored : QString());
               });
}

const Settings& Operations::settings() const
{
    return m_parts.settings;
}

QStringList Operations::bellNames() const
{
    return bells::names(m_parts.folder.bellFolder());
}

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
        return {NowSounding::Kind::Recording, QStringLiteral("录音"), e.recordingPlayer.currentPosition(),
                e.recordingPlayer.duration(), false};
    }
    if (const QString spoken = e.voice.spokenText(); !spoken.isEmpty())
        return {NowSounding::Kind::Speech, spoken, 0, 0, false};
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
        return {};
    }
    return {kind, e.player.nowPlaying(), double(e.player.positionSeconds()), double(e.player.lengthSeconds()),
            paused};
}
