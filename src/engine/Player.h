#pragma once
// The bell and music player: one media player (`mplayer1`) for bells, the flag-raising
// music, requested files and the music list; the transport arrangements; the progress
// tick `Timer3` that ends bells and cycles the music list; and the stop operation that
// silences every sound source of the system. UI thread; playlin and playmu wait 300 ms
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

    void playlin(const QString& path);
    void playmu();
    void stopt(); // the stop operation
    void playt(); // resume
    void pauset();
    void pert(); // previous track
    void nextt();
    void dancommand();
    void mucommand();

    void seek(int seconds);    // bar1 dragged
    void setVolume(int value); // FlatScrollBar1 changed
    void vol1();               // mute
    void vol0();               // unmute
    void 放国歌();

    void tick(); // Timer3
    QTimer& timer3() { return m_timer3; }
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
