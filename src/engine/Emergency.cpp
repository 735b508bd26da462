#include "Emergency.h"

#include "engine/AmplifierSwitch.h"
#include "engine/Housekeeping.h"
#include "engine/Player.h"
#include "engine/Schedule.h"
#include "model/BellFolder.h"
#include "model/ProgramFolder.h"
#include "platform/Log.h"

#include <QDir>
#include <QFileInfo>

const QString Emergency::kRecordingSound = QStringLiteral("录音");

namespace {

const QStringList kSuffixes{QStringLiteral("mp3"), QStringLiteral("wav")};

} // namespace

Emergency::Emergency(const Parts& parts, QObject* parent) : QObject(parent), m_parts(parts) {}

QStringList Emergency::sounds() const
{
    QStringList names;
    const QFileInfoList files = QDir(m_parts.folder.emergencyFolder()).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& file : files)
        if (kSuffixes.contains(file.suffix().toLower()) && !names.contains(file.completeBaseName()))
            names << file.completeBaseName();
    if (QFileInfo(m_parts.folder.recordingFile()).isFile())
        names << kRecordingSound;
    return names;
}

QString Emergency::fileFor(const QString& name) const
{
    if (name == kRecordingSound)
        return QFileInfo(m_parts.folder.recordingFile()).isFile() ? m_parts.folder.recordingFile()
                                                                  : QString();
    if (!bells::isPlainName(name))
        return {};
    const QDir folder(m_parts.folder.emergencyFolder());
    for (const QFileInfo& file : folder.entryInfoList(QDir::Files, QDir::Name))
        if (file.completeBaseName() == name && kSuffixes.contains(file.suffix().toLower()))
            return file.filePath();
    return {};
}

std::optional<QString> Emergency::start(const EmergencyState& state)
{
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
    const std::optional<EmergencyState> stored = emergencyfile::load(m_parts.folder.emergencyFile());
    if (!stored)
        return false;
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
    m_parts.schedule.setHeld(true);
    m_parts.housekeeping.setHeld(true);
    m_parts.player.stopAll();
    m_parts.amplifier.switchOn();
    const QString file = fileFor(m_state->sound);
    if (file.isEmpty()) {
        qCWarning(lcSchedule).noquote()
            << "the emergency sound" << m_state->sound << "is missing: nothing plays";
        return;
    }
    const QString title =
        EmergencyState::modeTitle(m_state->mode) + QStringLiteral("：") + m_state->soundText();
    const QString between = m_state->message.isEmpty() ? QString() : fileFor(m_state->message);
    if (!m_state->message.isEmpty() && between.isEmpty())
        qCWarning(lcSchedule).noquote()
            << "the message" << m_state->message << "is missing: the sound plays without it";
    if (between.isEmpty())
        m_parts.player.playLooped(file, title, kLoops);
    else
        m_parts.player.playAlternating(file, between, title);
}

std::optional<QString> Emergency::end()
{
    if (!m_state)
        return std::nullopt;
    qCWarning(lcSchedule).noquote() << EmergencyState::modeWord(m_state->mode) << "ended";
    m_state.reset();
    const std::optional<QString> failure = emergencyfile::clear(m_parts.folder.emergencyFile());
    if (failure)
        qCWarning(lcSchedule).noquote()
            << m_parts.folder.emergencyFile()
            << "not removed (" + *failure + "): a restart would take the emergency up again";
    m_parts.player.stopAll();
    m_parts.amplifier.switchOff();
    m_parts.schedule.setHeld(false);
    m_parts.housekeeping.setHeld(false);
    emit changed();
    return failure;
}
