#pragma once
// The composition root: every long-lived object of the system, created once at start-up
// and handed to what needs it. No widgets here; the main window works on this object.
#include "State.h"
#include "StoreLoader.h"
#include "app/Housekeeping.h"
#include "app/ScheduleClock.h"
#include "audio/Amplifier.h"
#include "audio/Audition.h"
#include "audio/MusicList.h"
#include "audio/Player.h"
#include "audio/Radio.h"
#include "net/RemoteServer.h"
#include "net/TimeSync.h"
#include "net/UploadReceiver.h"
#include "net/Weather.h"
#include "platform/Clock.h"
#include "platform/MediaPlayer.h"
#include "platform/Shell.h"
#include "platform/SpeechVoice.h"

#include <QStringList>

class App
{
public:
    struct Options
    {
        QString apppath;
        QString audioOutput; // mpv ao; empty = default device with a null fallback
    };
    App(const Options& options, Clock& clock, Shell& shell);

    // Start-up after the window exists: the load, the weather page, the two listeners.
    void start();

    // Menu commands that have no subsystem of their own.
    void 关机();
    void 重启();
    void 帮助();

    State state;
    Clock& clock;
    Shell& shell;
    QStringList bellNames; // `File1`: the bells of the bell folder, listed once at start-up
    MediaPlayer mplayer1;
    MediaPlayer luyinplayer;
    MediaPlayer speechOutput;
    EspeakVoice voice;
    Player player;
    Radio radio;
    Amplifier amplifier;
    Weather weather;
    ScheduleClock schedule;
    StoreLoader loader;
    Audition audition;
    MusicList musicList;
    TimeSync timeSync;
    Housekeeping housekeeping;
    RemoteServer remote;
    UploadReceiver upload;

private:
    void loadPlatformSettings();
};
