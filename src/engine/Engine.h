#pragma once
// The running system without its network ports: the school's data (timetable, calendar,
// stations, music list, settings), the players, the speech voice, the amplifier switch, the second
// clock with the schedule and housekeeping on it, created once and wired together. The
// front-ends (windows, web console, remote port) reach it only through `operations`; App adds
// the network ports. No widgets.
#include "engine/AmplifierSwitch.h"
#include "engine/AudioOutputCheck.h"
#include "engine/Audition.h"
#include "engine/BellRecorder.h"
#include "engine/CalendarRefresh.h"
#include "engine/ContactLinkage.h"
#include "engine/Emergency.h"
#include "engine/Health.h"
#include "engine/Housekeeping.h"
#include "engine/MusicList.h"
#include "engine/Operations.h"
#include "engine/Player.h"
#include "engine/Radio.h"
#include "engine/Schedule.h"
#include "engine/SecondClock.h"
#include "engine/TimeSync.h"
#include "engine/WeatherReport.h"
#include "model/Playlist.h"
#include "model/ProgramFolder.h"
#include "model/RecordWriter.h"
#include "model/SchoolCalendar.h"
#include "model/Settings.h"
#include "model/Stations.h"
#include "model/StoreLoader.h"
#include "model/Timetable.h"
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
        QString programFolder;
        QString audioOutput;   // mpv ao; empty = default device with a null fallback
        QString installFolder; // where the manual was installed; empty = the program folder
    };
    Engine(const Options& options, Clock& clock, Shell& shell);
    // A clean stop: the schedule's mark holds the latest second examined.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Start-up after the window exists: the load, today's records from the store, the weather
    // page, the second clock.
    void start();
    // The stores read again into the models (start-up, and the editor after a save); the
    // "now playing" line shows the first row, the schedule runs as 打铃状态 says.
    void load();

    const ProgramFolder folder;
    const QString installFolder;
    Settings settings;
    Timetable timetable;
    SchoolCalendar calendar;
    Stations stations;
    Playlist playlist;
    Clock& clock;
    Shell& shell;
    QStringList bellNames; // the bells of the bell folder, listed once at start-up
    MediaPlayer bellPlayer;
    MediaPlayer aheadPlayer; // the player's second handle: a bell loaded ahead while music plays
    MediaPlayer recordingPlayer;
    MediaPlayer speechOutput;
    MediaPlayer outputProbe; // plays only the audio output check's silent sound
    AudioOutputCheck audioCheck;
    EspeakVoice voice;
    Player player;
    Radio radio;
    AmplifierSwitch amplifier;
    WeatherReport weather;
    Schedule schedule;
    StoreLoader loader;
    CalendarRefresh calendarRefresh;
    Audition audition;
    MusicList musicList;
    TimeSync timeSync;
    Housekeeping housekeeping;
    SecondClock seconds;
    RecordWriter records;
    BellRecorder recorder;
    Health health;
    Emergency emergency;
    // What the front-ends call; they see nothing else of the engine.
    Operations operations;
    // The contact inputs of 联动输入1 … 联动输入4, started after the emergency has resumed.
    ContactLinkage linkage;
};
