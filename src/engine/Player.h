#pragma once
// The bell and music player: one media player for bells, the flag-raising
// music, requested files and the music list; the transport arrangements; the progress
// tick that ends bells and cycles the music list; and the stop operation that
// silences every sound source of the system. UI thread; playFile and playMusicList wait 300 ms
// with Delay, so other events run meanwhile. Reports nothing to the user.
#include <QObject>
#include <QTimer>

class State;
class MediaPlayer;
class SpeechVoice;

class Player : public QObject
{
    Q_OBJECT
public:
    Player(State& state, MediaPlayer& mplayer1, MediaPlayer& luyinplayer, SpeechVoice& voice,
           QObject* parent = nullptr);

    void playFile(const QString& path);
    void playMusicList();
    void stopAll(); // the stop operation
    void resume();  // resume
    void pause();
    void previousTrack(); // previous track
    void nextTrack();
    void showSingleFileControls();
    void showMusicListControls();

    void seek(int seconds);    // the progress bar dragged
    void setVolume(int value); // the volume bar moved
    void mute();               // mute
    void unmute();             // unmute
    void playFlagMusic();

    void tick(); // the progress tick
    QTimer& progressTimer() { return m_timer3; }
    MediaPlayer& mplayer1() { return m_mplayer1; }
    MediaPlayer& luyinplayer() { return m_luyinplayer; }

    static constexpr int kTickInterval = 200;
    static constexpr int kDurationWait = 300;

signals:
    // The music list window marks this entry (SelectOnly) when it exists.
    void selectOnly(int index);

private:
    void afterStop();
    void advance(int step);
    void markTrack();

    State& m_state;
    MediaPlayer& m_mplayer1;
    MediaPlayer& m_luyinplayer;
    SpeechVoice& m_voice;
    QTimer m_timer3;
    bool m_inTick = false;
};
