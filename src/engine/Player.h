#pragma once
// The bell and music player: one media player for bells, the flag-raising music, requested
// files, the music list and the radio, and a second handle on which a bell is loaded ahead
// while music or the radio plays (at the row's second the music stops and the bell, already
// loaded, only unpauses; the two handles then trade places); the progress tick that ends a bell's broadcast
// and cycles the music list; and the stop operation that silences every sound source of the system. Reports
// what plays and how (kind, transport, title, position, volume) by signals; the windows derive their controls
// from them. UI thread; nothing here waits.
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class MediaPlayer;
class Playlist;
class ProgramFolder;
class SpeechVoice;

enum class PlaybackKind
{
    None,
    Bell,  // a bell, the flag-raising music or a requested file
    Music, // the music list
    Radio,
};

class Player : public QObject
{
    Q_OBJECT
public:
    enum class Transport
    {
        Idle, // nothing played yet
        Playing,
        Paused,
        Stopped,
    };

    // Without `aheadPlayer` a bell is loaded ahead only while nothing plays.
    Player(const ProgramFolder& folder, Playlist& playlist, MediaPlayer& bellPlayer,
           MediaPlayer& recordingPlayer, SpeechVoice& voice, MediaPlayer* aheadPlayer = nullptr,
           QObject* parent = nullptr);

    void playFile(const QString& path);
    // Loads the bell `path` paused, so playFile(path) sounds it at once: on the player while
    // it is idle, else on the second handle; what plays now is never interrupted for it.
    void prepareBell(const QString& path);
    void playMusicList(); // the music list's current entry
    // The music list window's double-click on entry `index` whose text is `path`.
    void playListEntry(int index, const QString& path);
    void playStream(const QString& url); // a radio station
    void stopAll();
    void resume();
    void pause();
    void previousTrack();
    void nextTrack();
    void playFlagMusic();
    // The uploaded recording `file`, `count` times, in place of whatever plays.
    void playRecording(const QString& file, int count);
    // `file` `count` times in a row on the recording player (MediaPlayer::kUntilStopped: until
    // stopped, as the emergency broadcast), shown as `title`, in place of whatever plays.
    void playLooped(const QString& file, const QString& title, int count);
    // Plays `file` and `between` in turn (file, between, file, ...) on the recording player,
    // under `title`, until everything is stopped. A turn that ends within kShortestTurnMs of
    // its start twice in a row (files that do not play) ends the turns, logged.
    void playAlternating(const QString& file, const QString& between, const QString& title);
    static constexpr int kShortestTurnMs = 200;

    void seek(int seconds);    // the progress bar dragged
    void setVolume(int value); // 0 .. 100
    void mute();
    void unmute();

    // The music list playMusicList() plays.
    const Playlist& musicList() const { return m_playlist; }
    PlaybackKind kind() const { return m_kind; }
    Transport transport() const { return m_transport; }
    // The main window's "now playing" line: the title of what plays, or what the operator chose.
    QString nowPlaying() const { return m_nowPlaying; }
    void setNowPlaying(const QString& text);
    int volume() const { return m_volume; }
    bool isMuted() const { return m_muted; }
    int positionSeconds() const { return m_position; }
    int lengthSeconds() const { return m_length; }
    QString progressText() const { return m_progressText; }

    void tick(); // the progress tick
    QTimer& progressTimer() { return m_progressTimer; }
    // The handle that plays (or last played) the player's media.
    MediaPlayer& bellPlayer() { return *m_active; }
    MediaPlayer& recordingPlayer() { return m_recording; }

    static constexpr int kTickInterval = 200;

signals:
    void controlsChanged(); // kind or transport
    void nowPlayingChanged(const QString& text);
    void progressChanged();
    // The length of what plays became known.
    void lengthKnown(const QString& url, double seconds);
    // The first frame of what plays was played, this many milliseconds after it was asked
    // to, on `output` (MediaPlayer::soundOutput).
    void sounding(const QString& url, qint64 msAfterPlay, const QString& output);
    // What plays is not heard, or no longer: `why` (MediaPlayer::soundLost).
    void soundLost(const QString& url, const QString& output, const QString& why);
    void volumeChanged(int volume);
    void mutedChanged(bool muted);
    // The music list window marks this entry when it exists.
    void selectOnly(int index);

private:
    void setControls(PlaybackKind kind, Transport transport);
    void startProgress();
    void advance(int step);
    void follow(MediaPlayer* handle);
    void dropPreparedOnActive();
    // Stops what plays and lets the second handle, holding the bell, take its place; false
    // when that handle has no output open yet, and from then on when its output is not the
    // playing one's (it fell back to "null" beside a device that plays one stream at a time).
    bool takeOverFromSpare();

    const ProgramFolder& m_folder;
    Playlist& m_playlist;
    MediaPlayer* m_active; // plays the player's media
    MediaPlayer* m_spare;  // holds a bell loaded ahead while m_active plays; may be null
    bool m_spareUsable = true;
    MediaPlayer& m_recording;
    SpeechVoice& m_voice;
    QTimer m_progressTimer;
    PlaybackKind m_kind = PlaybackKind::None;
    Transport m_transport = Transport::Idle;
    QString m_nowPlaying = QStringLiteral("当前音乐");
    int m_volume = 100;
    bool m_muted = false;
    int m_position = 0;
    int m_length = 0;
    QString m_progressText = QStringLiteral("00:00/00:00");
    QString m_prepared;                  // the bell loaded paused, until it plays or something replaces it
    MediaPlayer* m_preparedOn = nullptr; // the handle holding it
    void nextTurn();
    QStringList m_turns;  // the files played in turn on the recording player; empty when none
    int m_turn = 0;       // the index of the one playing
    int m_shortTurns = 0; // turns in a row that ended at once
    QElapsedTimer m_turnStarted;
};
