#pragma once
// The emergency broadcast and the evacuation drill: one sound over every loudspeaker until
// someone ends it. Starting stops all playback and speech, switches the amplifier on and keeps
// it on, holds the timetable (its rows are skipped) and the daily shutdown and time sync
// (they run once it ends), and plays the sound in a loop (with the message, if one was
// chosen, between the loops). Nothing but end() ends it; the
// state is kept in the program folder, so a restart takes it up again (resume()). Who may
// ask, and the refusals of other playback while it runs, are the operations' part.
// UI thread; nothing here waits.
#include "model/EmergencyState.h"

#include <QObject>
#include <QStringList>
#include <optional>

class AmplifierSwitch;
class Clock;
class Housekeeping;
class Player;
class ProgramFolder;
class Schedule;

class Emergency : public QObject
{
    Q_OBJECT
public:
    struct Parts
    {
        const ProgramFolder& folder;
        const Clock& clock;
        Player& player;
        AmplifierSwitch& amplifier;
        Schedule& schedule;
        Housekeeping& housekeeping;
    };
    explicit Emergency(const Parts& parts, QObject* parent = nullptr);

    const std::optional<EmergencyState>& state() const { return m_state; }
    bool isRunning() const { return m_state.has_value(); }

    // The sounds that may be chosen: the files of 应急/ (MP3, WAV) by name, then 录音 when an
    // uploaded recording exists.
    QStringList sounds() const;
    // The file of the sound `name`, or empty when there is no such sound.
    QString fileFor(const QString& name) const;

    // Starts `state` (its sound exists: see fileFor). Returns why emergency.json could not be
    // written (logged), which does not stop it: it runs, and a restart would not take it up.
    std::optional<QString> start(const EmergencyState& state);
    // Returns why emergency.json could not be removed (logged): a restart would take it up.
    std::optional<QString> end();
    // At start-up: takes up the emergency stored by the run before, if any; true when it did.
    bool resume();

    // Plays this many times before mpv would stop on its own: days, for any sound.
    static constexpr int kLoops = 100000;
    static const QString kRecordingSound; // 录音

signals:
    void changed();

private:
    void takeOver();

    Parts m_parts;
    std::optional<EmergencyState> m_state;
};
