// The real qcring executable started as systemd starts a Type=notify service with a watchdog:
// NOTIFY_SOCKET names a unix datagram socket that this test binds. READY=1 comes once, when
// the ports listen (the web console answers right after it); WATCHDOG=1 comes about once a
// second; while the process is held (SIGSTOP, as a UI thread stuck anywhere) nothing comes,
// and after SIGCONT the beat resumes.
#include "ProcessCount.h"
#include "TestSupport.h"
#include "platform/Gbk.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString kStage = QStringLiteral(QCRING_STAGE_DIR);

// The service manager's end: a bound unix datagram socket, read without blocking.
class NotifySocket
{
public:
    explicit NotifySocket(const QString& path) : m_path(path)
    {
        m_elapsed.start();
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (m_fd < 0 || name.size() >= qsizetype(sizeof(address.sun_path)))
            return;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        m_bound = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~NotifySocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    bool isBound() const { return m_bound; }

    // Takes every datagram that has arrived, each with the test's elapsed time.
    void drain()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
            if (n < 0)
                return;
            received << Datagram{m_elapsed.elapsed(), QByteArray(buffer, n).trimmed()};
        }
    }
    // Whether datagram `i` carries `state` (one of its lines).
    bool carries(qsizetype i, const QByteArray& state) const
    {
        return received.at(i).text.split('\n').contains(state);
    }
    // The index of the `nth` datagram (1 = the first) carrying `state` from index `from` on;
    // -1 when there are fewer.
    qsizetype find(const QByteArray& state, qsizetype from = 0, int nth = 1) const
    {
        for (qsizetype i = from; i < received.size(); ++i)
            if (carries(i, state) && --nth == 0)
                return i;
        return -1;
    }
    int count(const QByteArray& state, qsizetype from = 0) const
    {
        int n = 0;
        for (qsizetype i = from; i < received.size(); ++i)
            n += carries(i, state) ? 1 : 0;
        return n;
    }
    // Spins the event loop until `n` datagrams carrying `state` have come from index `from` on.
    bool arrive(const QByteArray& state, qsizetype from, int n, int ms)
    {
        return waitFor(
            [&] {
                drain();
                return count(state, from) >= n;
            },
            ms);
    }

    struct Datagram
    {
        qint64 atMs;
        QByteArray text;
    };
    QList<Datagram> received;

private:
    QString m_path;
    int m_fd = -1;
    bool m_bound = false;
    QElapsedTimer m_elapsed;
};

// A TCP port that nothing listens on now.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Whether the process has stopped (state T in /proc/<pid>/stat).
bool isStopped(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() && text.at(close + 2) == 'T';
}

// Whether the web console on `port` answers a request with an HTTP status line.
bool webConsoleAnswers(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000))
        return false;
    socket.write(QStringLiteral("GET / HTTP/1.1\r\nHost: 127.0.0.1:%1\r\nConnection: close\r\n\r\n")
                     .arg(port)
                     .toLatin1());
    QByteArray answer;
    waitFor(
        [&] {
            answer += socket.readAll();
            return answer.contains("\r\n");
        },
        10000);
    return answer.startsWith("HTTP/1.1 ");
}

} // namespace

class TestWatchdog : public QObject
{
    Q_OBJECT
private slots:
    void readyOnceThenABeatThatAHeldProcessStops()
    {
        // Another copy would hold the machine's lock and this one would end at once.
        QVERIFY2(countProcessesNamed(QStringLiteral("qcring")) == 0,
                 "another qcring is running on this machine; stop it first");
        InstalledSystem sys(kStage);
        const quint16 webPort = freePort();
        QVERIFY(webPort != 0);
        sys.folder.writeIni(
            gbk::encode(QStringLiteral("[sysini]\r\n串口设备=%1\r\n网页端口=%2\r\n"
                                       "天气网址=http://127.0.0.1:1/\r\n校时网址=http://127.0.0.1:1/\r\n"
                                       "是否校时=0\r\n关机命令=true\r\n重启命令=true\r\n")
                            .arg(sys.controller.devicePath())
                            .arg(webPort)));
        NotifySocket notify(sys.folder.file(QStringLiteral("notify")));
        QVERIFY(notify.isBound());
        sys.environment.insert(QStringLiteral("NOTIFY_SOCKET"), sys.folder.file(QStringLiteral("notify")));
        sys.process = sys.launch();
        QVERIFY(sys.process->state() == QProcess::Running);
        const qint64 pid = sys.process->processId();
        const auto resume = qScopeGuard([pid] { ::kill(pid_t(pid), SIGCONT); });

        // Ready once the ports listen: the web console answers right after it.
        QVERIFY2(notify.arrive("READY=1", 0, 1, 30000), "no READY=1 within 30 s");
        QVERIFY(webConsoleAnswers(webPort));
        const qsizetype ready = notify.find("READY=1");
        const qint64 readyMs = notify.received.at(ready).atMs;

        // About once a second: at least 3 within 6 s of READY=1.
        QVERIFY(notify.arrive("WATCHDOG=1", ready, 3, 20000));
        const qint64 thirdMs = notify.received.at(notify.find("WATCHDOG=1", ready, 3)).atMs;
        QVERIFY2(thirdMs - readyMs <= 6000,
                 qPrintable(
                     QStringLiteral("the third WATCHDOG=1 came %1 ms after READY=1").arg(thirdMs - readyMs)));

        // Held: once the process has stopped, whatever it sent before is taken, and then
        // nothing comes for 4 s.
        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
        QVERIFY(waitFor([&] { return isStopped(pid); }, 5000));
        notify.drain();
        const qsizetype beforeHold = notify.received.size();
        QTest::qWait(4000);
        notify.drain();
        QCOMPARE(notify.received.size(), beforeHold);

        // Released: the beat resumes, and READY=1 never comes again.
        QCOMPARE(::kill(pid_t(pid), SIGCONT), 0);
        QVERIFY2(notify.arrive("WATCHDOG=1", beforeHold, 2, 10000), "no beat after SIGCONT");
        QCOMPARE(notify.count("READY=1"), 1);
        QVERIFY(sys.process->state() == QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestWatchdog)
#include "tst_watchdog.moc"
