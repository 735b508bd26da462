#pragma once
// Whether the audio output works, known before the first bell: start() plays a short silent
// sound on a handle of its own (the probe, with the players' audio settings), and while the
// output does not work the probe plays again, after Retry::firstMs and then twice as long
// each time up to Retry::longestMs, so the output's return is seen. The probe never plays
// while a player holds the device or is about to open it (a device that plays one stream at
// a time would fail one of them); every output a player opens tells as much as a probe. A
// player that fell back to the null device beside another whose output works found the
// device busy, not missing. UI thread; nothing here waits.
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

class MediaPlayer;

class AudioOutputCheck : public QObject
{
    Q_OBJECT
public:
    enum class State
    {
        Unknown, // before the first answer
        Working,
        Silent, // nothing reaches a loudspeaker
    };
    struct Retry
    {
        int firstMs = 10000;
        int longestMs = 300000;
    };

    AudioOutputCheck(MediaPlayer& probe, QList<const MediaPlayer*> players, Retry retry,
                     QObject* parent = nullptr);

    // Probes now (or, while a player holds a sound, once it has none).
    void start();

    State state() const { return m_state; }
    // The output that works ("pulse", "alsa/plughw:1,0", "null" when chosen); empty otherwise.
    QString output() const { return m_output; }

    // A probe that has opened no output by then failed.
    static constexpr int kProbeTimeoutMs = 5000;
    // The probe's sound: a twentieth of a second of silence, a WAV file in the URL itself.
    static QString silentSound();

signals:
    void changed();

private:
    void probe();
    void probeEnded();
    void opened(const MediaPlayer& handle);
    void set(State state, const QString& output);
    bool playerBusy() const;

    MediaPlayer& m_probe;
    const QList<const MediaPlayer*> m_players;
    const Retry m_retry;
    State m_state = State::Unknown;
    QString m_output;
    bool m_probing = false;
    int m_nextRetryMs;
    QTimer m_retryTimer;
    QTimer m_probeTimeout;
};
