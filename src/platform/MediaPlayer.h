#pragma once
// The media player component over libmpv: one instance per player of the system.
// play() returns at once; playback runs on mpv's threads and every mpv event is re-posted
// to this object's thread (the UI thread) and handled there. No mpv type appears here.
// A box without a sound device still runs: output falls back to a null device, and a sound
// that goes there (or whose output fails, or whose file ends far too soon) says so.
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

struct mpv_handle;

class MediaPlayer : public QObject
{
    Q_OBJECT
public:
    // The Windows player's play states that callers test.
    enum PlayState
    {
        Undefined = 0,
        Stopped = 1,
        Paused = 2,
        Playing = 3,
        Ready = 10
    };

    struct Options
    {
        QString audioDevice = QStringLiteral("auto"); // mpv audio-device name
        QString audioOutput;                          // mpv ao list; empty = mpv's default
        bool quiet = false; // mpv's own messages are not logged (a handle that only tests the output)
    };

    explicit MediaPlayer(const Options& options, QObject* parent = nullptr);
    ~MediaPlayer() override;

    // `URL`: replaces the current media without playing it; the player is then Ready.
    void setUrl(const QString& url);
    QString url() const { return m_url; }

    void play();
    // Loads the media paused, ready to sound at once on play(); the player is then Paused.
    void preload();
    void pause();
    void stop();
    // Releases the current media and its file.
    void close();

    double currentPosition() const { return m_position; }
    void setCurrentPosition(double seconds);
    QString currentPositionString() const { return timeString(m_position); }
    // 0 while not yet known.
    double duration() const { return m_duration; }
    QString durationString() const { return timeString(m_duration); }
    // Title of the current item: its tag or stream title, else the file name without extension.
    QString title() const;

    PlayState playState() const { return m_state; }

    void setVolume(int volume); // clamped to 0..100
    int volume() const { return m_volume; }
    void setMute(bool mute);
    bool mute() const { return m_mute; }
    // How many times the media plays in a row (from the next play on): 1 .. kMostPlays, or
    // kUntilStopped for a loop that only stop() ends.
    void setPlayCount(int count);
    int playCount() const { return m_playCount; }

    // The audio output driver open right now ("pulse", "alsa", "null", ...), or empty while
    // mpv has none open (before the first sound, between two sounds).
    QString openOutput() const { return m_openOutput; }
    // The output the current (or last) sound opened, by the name a record gives it: the
    // driver, or 音频设备 when that names a device of this driver ("pulse/bells",
    // "alsa/plughw:1,0").
    QString soundOutput() const;
    // The output open now is the null device that mpv fell back to (no sound card, the
    // sound server down, the chosen device missing), not one that was asked for: nothing
    // is heard.
    bool onFallbackOutput() const { return m_openOutput == QLatin1String("null") && !m_nullChosen; }

    // "mm:ss", or "h:mm:ss" from an hour on.
    static QString timeString(double seconds);

    static constexpr int kUntilStopped = -1;
    // mpv takes a loop count of at most 10000 (and refuses the property beyond it, which
    // plays the media once).
    static constexpr int kMostPlays = 10001;

signals:
    void currentItemChanged();
    void playStateChanged(int state);
    // The current media's length became known (seconds, > 0).
    void durationKnown(double seconds);
    // The first frame of the current media has been played: it is sounding now, this many
    // milliseconds (real time) after play() was asked.
    void started(qint64 msAfterPlay);
    // mpv opened an audio output (for a load, or in place of one that failed).
    void outputOpened(const QString& driver);
    // The current media does not reach the loudspeaker, at most once per load: its first
    // frame went to the null fallback (signalled just before started()), its output failed
    // while it played, playback broke off, or the file ended far before its known length.
    void soundLost(const QString& why);

private:
    Q_INVOKABLE void drainEvents();
    void handleEvent(const struct mpv_event& event);
    void command(std::initializer_list<const char*> args);
    void load(bool paused);
    void setState(PlayState state);
    void setDuration(double seconds);
    void loseSound(const QString& why);
    // The first frame seen in the events just read: started(), after soundLost() when it
    // went to the null fallback.
    void firstFrameHeard();
    // The media ended before kEndedShortFraction of its length and kEndedShortSeconds short of
    // it (a truncated file whose header tells its whole length).
    bool endedShort() const;
    static constexpr double kEndedShortFraction = 0.8;
    static constexpr double kEndedShortSeconds = 1.0;

    struct Destroy
    {
        void operator()(mpv_handle* handle) const;
    };
    std::unique_ptr<mpv_handle, Destroy> m_mpv;
    QString m_url;
    const bool m_nullChosen; // the null output was asked for (tests, a box without speakers)
    const QString m_audioDevice;
    QString m_openOutput;
    QString m_lastOutput;                 // the last output mpv opened, kept while it has none open
    std::optional<qint64> m_firstFrameMs; // the current load's first frame, not yet signalled
    PlayState m_state = Undefined;
    double m_position = 0;
    double m_playedTo = 0; // the current load's last position, kept after its end
    double m_duration = 0;
    QString m_tagTitle;
    QString m_streamTitle;
    int m_volume = 100;
    bool m_mute = false;
    int m_playCount = 1;
    bool m_loaded = false;     // mpv holds (or is loading) the current URL's media
    bool m_started = false;    // mpv has begun the current load's entry: its events are its own
    bool m_sounding = false;   // started() was emitted for the current load
    bool m_soundLost = false;  // soundLost() was emitted for the current load
    qint64 m_entryId = -1;     // mpv's playlist entry of the current load
    quint64 m_loadSerial = 0;  // the last load's number, the tag of its reply
    QElapsedTimer m_playAsked; // since the last play()
};
