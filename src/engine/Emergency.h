#pragma once
// The emergency broadcast and the evacuation drill: one sound over every loudspeaker until
// someone ends it. Starting stops all playback and speech, switches the amplifier on and keeps
// it on, holds the timetable (its rows are skipped) and the daily shutdown and time sync
// (they run once it ends), and plays the sound in a loop (with the message, if one was
// chosen, between the loops). Nothing but end() ends it; the
// state is kept in the program folder, so a restart takes it up again (resume()). Who may
// ask, and the refusals of other playback while it runs, are the operations' part.
// A broadcast never goes silent for want of its file: a sound that is gone (a resumed
// broadcast whose file was deleted) gives way to 防空警报, the program folder's or the starter
// set's, and without either to its title spoken over and over; that, and an emergency.json
// that cannot be read, is a health problem until the broadcast ends or another starts.
// UI thread; nothing here waits.
#include "model/EmergencyState.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <optional>

class AmplifierSwitch;
class Clock;
class Health;
class Housekeeping;
class Player;
class ProgramFolder;
class Schedule;
class SpeechVoice;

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
        SpeechVoice& voice;
        Health& health;
        // The starter set's 应急/ folder (see starterSetFolder), where 防空警报 is found when the
        // program folder's is gone too.
        QString starterSounds;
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

    static const QString kRecordingSound; // 录音
    static const QString kFallbackSound;  // 防空警报
    // How often the spoken fallback checks whether the voice has finished its last turn.
    static constexpr int kSpeechTurnCheckMs = 1000;

signals:
    void changed();

private:
    void takeOver();
    // Plays what can sound when the chosen sound is gone; the health problem says what.
    void soundInstead();
    void speakTurn();
    void setProblem(const QString& problem);

    Parts m_parts;
    std::optional<EmergencyState> m_state;
    QTimer m_speechTurns; // runs while the spoken fallback is all that sounds
    QString m_spoken;
};
