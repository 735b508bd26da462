#pragma once
// The web API's actions on what sounds: the bells and their ringing, the amplifier, the
// volume, stop, music, radio, speech and the recording (its upload and its playing). Each
// calls one operation with the peer as its caller. UI thread; nothing here waits.
#include "web/WebCall.h"

#include <QObject>
#include <functional>

class Operations;

class PlaybackApi : public QObject
{
    Q_OBJECT
public:
    explicit PlaybackApi(Operations& operations, QObject* parent = nullptr);

    void getBells(const WebCall& call);
    void ringBell(const WebCall& call);
    void setAmplifier(const WebCall& call);
    void setVolume(const WebCall& call);
    void stop(const WebCall& call);
    void playMusic(const WebCall& call);
    void playRadio(const WebCall& call);
    void speak(const WebCall& call);
    void uploadRecording(const WebCall& call);
    void playRecording(const WebCall& call);

    // A wait for the amplifier controller's answer ends after this at the latest: a command
    // queued behind another needs two answer windows.
    static constexpr int kAmplifierWaitMs = 1000;

private:
    // Calls `done(true)` once the controller answered `command` ('B' on, 'A' off), or
    // done(false) once it gave up on it or after kAmplifierWaitMs. Set up before the command
    // is asked for: a controller that is missing gives up at once.
    void afterAmplifierAnswer(char command, const std::function<void(bool answered)>& done);

    Operations& m_operations;
};
