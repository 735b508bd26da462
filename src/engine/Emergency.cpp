/*
 * Puts an emergency on the air and takes it off again. start() is given a new state and resume()
 * one read back from disk; both keep it in m_state and go on to takeOver(), which holds the
 * timetable and housekeeping, stops playback, switches the amplifier on and picks what sounds.
 * Names become files at that moment, through fileFor(), so a file deleted since it was chosen is
 * noticed there. end() clears m_state and lifts the holds.
 */
#include "Emergency.h"

#include "engine/AmplifierSwitch.h"
#include "engine/Health.h"
#include "engine/Housekeeping.h"
#include "engine/Player.h"
#include "engine/Schedule.h"
#include "model/BellFolder.h"
#include "model/ProgramFolder.h"
#include "platform/Log.h"
#include "platform/MediaPlayer.h"
#include "platform/SpeechVoice.h"

#include <QDir>
#include <QFileInfo>

const QString Emergency::kRecordingSound = QStringLiteral("录音");
const QString Emergency::kFallbackSound = QStringLiteral("防空警报");

namespace {

const QStringList kSuffixes{QStringLiteral("mp3"), QStringLiteral("wav")};

// The sound `name` of `folder` (MP3 or WAV, any case of the suffix), or empty.
QString soundIn(const QString& folder, const QString& name)
{
    // Sorted by name, so of alarm.mp3 and alarm.wav the MP3 is returned. completeBaseName() cuts
    // off just the last suffix: a.b.mp3 is the sound a.b.
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files, QDir::Name))
        if (file.completeBaseName() == name && kSuffixes.contains(file.suffix().toLower()))
            return file.filePath();
    return {};
}

} // namespace

Emergency::Emergency(const Parts& parts, QObject* parent) : QObject(parent), m_parts(parts)
{
    m_speechTurns.setInterval(kSpeechTurnCheckMs);
    connect(&m_speechTurns, &QTimer::timeout, this, &Emergency::speakTurn);
}

QStringList Emergency::sounds() const
{
    QStringList names;
    const QFileInfoList files = QDir(m_parts.folder.emergencyFolder()).entryInfoList(QDir::Files, QDir::Name);
    // A sound there as both MP3 and WAV gives one name, since names already listed are skipped.
    for (const QFileInfo& file : files)
        if (kSuffixes.contains(file.suffix().toLower()) && !names.contains(file.completeBaseName()))
            names << file.completeBaseName();
    if (QFileInfo(m_parts.folder.recordingFile()).isFile())
        names << kRecordingSound;
    return names;
}

QString Emergency::fileFor(const QString& name) const
{
    // The recording has a path of its own, so its name is settled before the folder is searched.
    if (name == kRecordingSound)
        return QFileInfo(m_parts.folder.recordingFile()).isFile() ? m_parts.folder.recordingFile()
                                                                  : QString();
    if (!bells::isPlainName(name))
        return {};
    return soundIn(m_parts.folder.emergencyFolder(), name);
}

std::optional<QString> Emergency::start(const EmergencyState& state)
{
    // Replaces the state of a running emergency, if there is one. The sound starts before the file
    // is written, so the broadcast does not wait for the disk.
    m_state = state;
    qCWarning(lcSchedule).noquote() << EmergencyState::modeWord(state.mode) << "started by" << state.startedBy
                                    << "with" << state.soundText();
    takeOver();
    const std::optional<QString> failure = emergencyfile::save(m_parts.folder.emergencyFile(), state);
    if (failure)
        qCWarning(lcSchedule).noquote() << m_parts.folder.emergencyFile()
                                        << "not written (" + *failure + "): a restart would not take it up";
    emit changed();
    return failure;
}

bool Emergency::resume()
{
    QString unreadable;
    const std::optional<EmergencyState> stored =
        emergencyfile::load(m_parts.folder.emergencyFile(), &unreadable);
    if (!unreadable.isEmpty()) {
        // It may hold a broadcast that ran when qcring stopped: people must look, not guess.
        qCWarning(lcSchedule).noquote()
            << "emergency.json cannot be read:" << unreadable
            << "- an emergency broadcast that ran before the restart is not taken up";
        setProblem(
            QStringLiteral("emergency.json 无法读取（%1）：重启前若在紧急广播，它没有恢复").arg(unreadable));
        return false;
    }
    if (!stored)
        return false;
    // Not saved again: the file just read holds this state.
    m_state = stored;
    qCWarning(lcSchedule).noquote() << EmergencyState::modeWord(stored->mode)
                                    << "resumed after a restart: started by" << stored->startedBy << "at"
                                    << stored->since.toString(Qt::ISODate) << "with" << stored->soundText();
    takeOver();
    emit changed();
    return true;
}

void Emergency::takeOver()
{
    // Left running from an earlier spoken broadcast, the timer would go on talking over the new
    // one's file.
    m_speechTurns.stop();
    m_parts.schedule.setHeld(true);
    m_parts.housekeeping.setHeld(true);
    m_parts.player.stopAll();
    m_parts.amplifier.switchOn();
    QStringList problems;
    QString file = fileFor(m_state->sound);
    // Empty both when no message was chosen and when its file is gone; the next test tells the two
    // apart.
    QString between = m_state->message.isEmpty() ? QString() : fileFor(m_state->message);
    if (!m_state->message.isEmpty() && between.isEmpty()) {
        qCWarning(lcSchedule).noquote()
            << "the message" << m_state->message << "is missing: the sound plays without it";
        problems << QStringLiteral("没有消息“%1”，警报不带消息播放").arg(m_state->message);
    }
    if (file.isEmpty()) {
        // 防空警报 first, the school's or the starter set's; without it the message alone;
        // without either, speech.
        QString alarm = fileFor(kFallbackSound);
        if (alarm.isEmpty())
            alarm = soundIn(m_parts.starterSounds, kFallbackSound);
        // The message moves from between to file and leaves between empty, so it is looped below
        // instead of alternating with itself.
        file = !alarm.isEmpty() ? alarm : std::exchange(between, QString());
        const QString instead = !alarm.isEmpty()  ? kFallbackSound
                                : !file.isEmpty() ? m_state->message
                                                  : QStringLiteral("语音播报");
        qCWarning(lcSchedule).noquote()
            << "the emergency sound" << m_state->sound << "is missing:" << instead << "sounds instead";
        problems << QStringLiteral("没有应急声音“%1”，改为%2").arg(m_state->sound, instead);
    }
    // No problems join to an empty text, which clears what an earlier broadcast left.
    setProblem(problems.join(QStringLiteral("；")));
    if (file.isEmpty()) {
        m_spoken = EmergencyState::modeTitle(m_state->mode) + QStringLiteral("，") + m_state->soundText();
        // The first turn comes at once; the timer's first tick is kSpeechTurnCheckMs away.
        speakTurn();
        m_speechTurns.start();
        return;
    }
    const QString title =
        EmergencyState::modeTitle(m_state->mode) + QStringLiteral("：") + m_state->soundText();
    if (between.isEmpty())
        m_parts.player.playLooped(file, title, MediaPlayer::kUntilStopped);
    else
        m_parts.player.playAlternating(file, between, title);
}

void Emergency::speakTurn()
{
    // A tick during speech does nothing, so a turn is not cut short, and the next one follows
    // within about a second of its end.
    if (!m_parts.voice.isSpeaking())
        m_parts.voice.speak(m_spoken);
}

void Emergency::setProblem(const QString& problem)
{
    m_parts.health.setEmergencyProblem(problem);
}

std::optional<QString> Emergency::end()
{
    // With nothing running this counts as success, and neither the file nor the amplifier is
    // touched.
    if (!m_state)
        return std::nullopt;
    qCWarning(lcSchedule).noquote() << EmergencyState::modeWord(m_state->mode) << "ended";
    // Before setProblem(), which can make Health emit changed(): whoever listens then already
    // finds no emergency running.
    m_state.reset();
    m_speechTurns.stop();
    setProblem({});
    const std::optional<QString> failure = emergencyfile::clear(m_parts.folder.emergencyFile());
    if (failure)
        qCWarning(lcSchedule).noquote()
            << m_parts.folder.emergencyFile()
            << "not removed (" + *failure + "): a restart would take the emergency up again";
    m_parts.player.stopAll();
    m_parts.amplifier.switchOff();
    // Last, so that a bell rung by the released timetable does not meet the stopAll() and
    // switchOff() above.
    m_parts.schedule.setHeld(false);
    m_parts.housekeeping.setHeld(false);
    emit changed();
    return failure;
}
