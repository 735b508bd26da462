/*
 * Runs a private pulseaudio process and talks to it through the command-line clients pactl and
 * pacat, so success is read from child processes. The constructor fixes the socket path and
 * exports it; start() launches the daemon, polls it with pactl until it answers, then attaches a
 * silent stream to the first sink. addSink() needs a running daemon, as it goes through the same
 * pactl call. The destructor calls stop(), so the children are ended before the temporary folder
 * is removed.
 */
#include "SoundServer.h"

#include "TestSupport.h"

#include <QDebug>
#include <QDir>
#include <QFile>

// m_dir is declared before m_socket, so the folder exists when the path is built from it.
SoundServer::SoundServer() : m_socket(m_dir.filePath(QStringLiteral("native")))
{
    qputenv("PULSE_SERVER", address().toUtf8());
}

SoundServer::~SoundServer()
{
    stop();
}

QString SoundServer::address() const
{
    return QStringLiteral("unix:") + m_socket;
}

bool SoundServer::start()
{
    const QString run = m_dir.filePath(QStringLiteral("run"));
    QDir().mkpath(run);
    QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_daemon = std::make_unique<QProcess>();
    m_daemon->setProcessEnvironment(daemonEnvironment());
    m_daemon->setProcessChannelMode(QProcess::MergedChannels);
    // "-n" skips the default start-up script, which leaves just the modules named by "-L". Without
    // daemonizing, the daemon stays the direct child that stop() can kill.
    m_daemon->start(QStringLiteral("pulseaudio"),
                    {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                     QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disable-shm=yes"),
                     QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-target=stderr"),
                     QStringLiteral("--log-level=error"), QStringLiteral("-L"),
                     QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(m_socket),
                     QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=bells")});
    if (!m_daemon->waitForStarted(5000))
        return false;
    // A started process does not yet have its socket, hence the polling.
    if (!waitFor([&] { return pactl({QStringLiteral("info")}); }, 15000)) {
        qWarning() << "pulseaudio did not come up:" << m_daemon->readAll();
        return false;
    }
    return keepAwake(QStringLiteral("bells"));
}

void SoundServer::stop()
{
    if (m_daemon) {
        m_daemon->kill();
        m_daemon->waitForFinished(5000);
        m_daemon.reset();
    }
    // The streams go after the daemon, so they see it vanish instead of closing in good order
    // first.
    for (const auto& stream : m_streams) {
        stream->kill();
        stream->waitForFinished(5000);
    }
    m_streams.clear();
}

bool SoundServer::addSink(const QString& name)
{
    return pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                  QStringLiteral("sink_name=") + name}) &&
           keepAwake(name);
}

QProcessEnvironment SoundServer::daemonEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), address());
    env.insert(QStringLiteral("HOME"), m_dir.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    return env;
}

bool SoundServer::pactl(const QStringList& arguments) const
{
    QProcess p;
    p.setProcessEnvironment(daemonEnvironment());
    p.start(QStringLiteral("pactl"), arguments);
    return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool SoundServer::keepAwake(const QString& sink)
{
    auto stream = std::make_unique<QProcess>();
    stream->setProcessEnvironment(daemonEnvironment());
    // Zero bytes are silence in pacat's default signed format, and this input never ends.
    stream->setStandardInputFile(QStringLiteral("/dev/zero"));
    stream->start(QStringLiteral("pacat"), {QStringLiteral("--raw"), QStringLiteral("--latency-msec=20"),
                                            QStringLiteral("--device=") + sink});
    if (!stream->waitForStarted(5000))
        return false;
    m_streams.push_back(std::move(stream));
    return true;
}
