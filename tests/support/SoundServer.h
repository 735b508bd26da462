#pragma once
// A PulseAudio daemon in a temporary folder of its own, for tests that need an audio output
// that can be taken away: no module but its socket (anonymous clients) and a null sink
// "bells", which plays in real time. Constructing it points this process, and the programs it
// starts with `environment()`, at it through PULSE_SERVER, before the daemon runs. A null sink
// left alone sleeps up to two seconds between its blocks, so a new stream would wait that long
// for its first frame: a low-latency stream of silence into each sink keeps it awake, as a
// sound card is.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <vector>

class SoundServer
{
public:
    SoundServer();
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // Starts the daemon and waits until it answers; false when it did not.
    bool start();
    // Ends the daemon at once, as one that crashed: its clients' streams break.
    void stop();
    // Another null sink, `name`, as a device plugged in later.
    bool addSink(const QString& name);
    // PULSE_SERVER's value.
    QString address() const;

private:
    QProcessEnvironment daemonEnvironment() const;
    bool pactl(const QStringList& arguments) const;
    bool keepAwake(const QString& sink);

    QTemporaryDir m_dir;
    QString m_socket;
    std::unique_ptr<QProcess> m_daemon;
    std::vector<std::unique_ptr<QProcess>> m_streams;
};
