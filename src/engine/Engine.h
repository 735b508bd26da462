#pragma once
// The running system without its network ports: the stores' state, the players, the speech
// voice, the amplifier switch, the schedule clock and housekeeping, created once and handed
// to what needs them. The windows work on this object; App adds the remote ports. No widgets.
#include "engine/AmplifierSwitch.h"
#include "engine/Audition.h"
#include "engine/Housekeeping.h"
#include "engine/MusicList.h"
#include "engine/Player.h"
#include "engine/Radio.h"
#include "engine/ScheduleClock.h"
#include "engine/TimeSync.h"
#include "engine/WeatherReport.h"
#include "model/State.h"
#include "model/StoreLoader.h"
#include "platform/Clock.h"
#include "platform/MediaPlayer.h"
#include "platform/Shell.h"
#include "platform/SpeechVoice.h"

#include <QStringList>

class Engine
{
public:
    struct Options
    {
        QString apppath;
        QString audioOutput; // mpv ao; empty = default device with a null fallback
    };
    Engine(const Options& options, Clock& clock, Shell& shell);

    // Start-up after the window exists: the load, the weather page, housekeeping.
    void start();

    // Menu commands that have no subsystem of their own.
    void powerOff();
    void reboot();
    void openHelp();

    State state;
    Clock& clock;
    Shell& shell;
    QStringList bellNames; // the bells of the bell folder, listed once at start-up
    MediaPlayer mplayer1;
    MediaPlayer luyinplayer;
    MediaPlayer speechOutput;
    EspeakVoice voice;
    Player player;
    Radio radio;
    AmplifierSwitch amplifier;
    WeatherReport weather;
    ScheduleClock schedule;
    StoreLoader loader;
    Audition audition;
    MusicList musicList;
    TimeSync timeSync;
    Housekeeping housekeeping;

private:
    void loadPlatformSettings();
};
