// The web console's transport against hostile clients, on the real server on loopback: what
// a stranger can hold (memory, connections, the log, a login queue) is bounded, and the
// administrator is served meanwhile. Attackers connect from other loopback addresses
// (127.0.0.2, ...), so the per-address limits apply to them and not to the administrator.
#include "TestSupport.h"
#include "engine/Engine.h"
#include "platform/LogFile.h"
#include "platform/PasswordHash.h"
#include "web/HostCheck.h"
#include "web/WebServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>
#include <arpa/inet.h>
#include <cerrno>
#include <clocale>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QByteArray kPassword = "钟声 8:00";

// This process's resident memory in KB.
qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// A plain blocking-free client socket from a chosen loopback address: the attacker's tool,
// which reads nothing unless asked.
class Client
{
public:
    Client(quint16 port, const char* from = "127.0.0.1")
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
        ::connect(m_fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote);
        pollfd p{m_fd, POLLOUT, 0};
        ::poll(&p, 1, 5000);
    }
    ~Client() { ::close(m_fd); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Sends what the kernel takes now; how much that was.
    qint64 send(const QByteArray& bytes)
    {
        const ssize_t n = ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
        return n < 0 ? 0 : n;
    }
    // Whether the server has closed (or reset) the connection; reads and drops what came.
    bool closedByServer()
    {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n == 0)
                return true;
            if (n < 0)
                return errno != EAGAIN && errno != EWOULDBLOCK;
            m_in.append(buffer, n);
        }
    }
    // The status of the first response, once it is in (0 if none within `ms`).
    int status(int ms = 20000)
    {
        QElapsedTimer waited;
        waited.start();
        while (!m_in.contains("\r\n\r\n") && waited.elapsed() < ms) {
            closedByServer();
            QTest::qWait(5);
        }
        return m_in.startsWith("HTTP/1.1 ") ? m_in.mid(9, 3).toInt() : 0;
    }
    QByteArray received() const { return m_in; }

private:
    int m_fd = -1;
    QByteArray m_in;
};

struct Rig
{
    TestFolder folder;
    FakeClock clock;
    RecordingShell shell;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<WebServer> web;

    explicit Rig(const QByteArray& ini = {})
    {
        folder.writeTimetable({{QStringLiteral("8:00"), QStringLiteral("上课")}});
        folder.addBell(QStringLiteral("上课"), QStringLiteral("tone1s.mp3"));
        if (!ini.isEmpty())
            folder.writeIni(ini);
        engine = std::make_unique<Engine>(Engine::Options{folder.path(), QStringLiteral("null"), {}}, clock,
                                          shell);
        engine->load();
        engine->settings.setWebPasswordHash(passwords::hash(kPassword).value());
        QVERIFY(settingsWritten(engine->settings));
        web = std::make_unique<WebServer>(engine->operations);
        QVERIFY(web->listenOn(0));
    }
    quint16 port() const { return web->serverPort(); }

    QByteArray request(const QByteArray& method, const QByteArray& path, const QByteArray& body = {},
                       const QByteArray& cookie = {}, const QByteArray& host = "127.0.0.1") const
    {
        QByteArray bytes = method + ' ' + path + " HTTP/1.1\r\nHost: " + host +
                           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
        if (!cookie.isEmpty())
            bytes += "Cookie: " + cookie + "\r\n";
        return bytes + "\r\n" + body;
    }
    QByteArray loginRequest(const QByteArray& password) const
    {
        return request("POST", "/api/login", "{\"password\":\"" + password + "\"}");
    }
    // Logs in from 127.0.0.1; the cookie, or empty.
    QByteArray login(int* status = nullptr) const
    {
        Client client(port());
        client.send(loginRequest(kPassword));
        const int code = client.status();
        if (status)
            *status = code;
        const QByteArray in = client.received();
        const qsizetype at = in.indexOf("qcring_session=");
        return at < 0 ? QByteArray() : in.mid(at, in.indexOf(';', at) - at);
    }
    // A live status socket of the session `cookie`, its upgrade sent.
    std::unique_ptr<Client> openLive(const QByteArray& cookie) const
    {
        auto live = std::make_unique<Client>(port());
        live->send(
            "GET /api/live HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nCookie: " +
            cookie + "\r\n\r\n");
        return live;
    }
    int get(const QByteArray& path, const QByteArray& cookie) const
    {
        Client client(port());
        client.send(request("GET", path, {}, cookie));
        return client.status();
    }
};

// How long `work` takes, in ms.
template <class Work> qint64 timed(Work work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.elapsed();
}

} // namespace

class TestWebTransport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }

    // Requests pipelined by a client that never reads: each response waits for the one
    // before it to be taken, so nothing piles up in the server.
    void pipelinedRequestsNeverReadHoldNoMemory()
    {
        Rig rig;
        QByteArray pipeline;
        for (int i = 0; i < 20000; ++i)
            pipeline += rig.request("GET", "/style.css"); // the largest of the page's files
        const qint64 before = residentKb();
        std::vector<std::unique_ptr<Client>> clients;
        qint64 sent = 0;
        for (int c = 0; c < 4; ++c) {
            clients.push_back(std::make_unique<Client>(rig.port(), "127.0.0.2"));
            QElapsedTimer sending;
            sending.start();
            for (qint64 at = 0; at < pipeline.size() && sending.elapsed() < 3000;) {
                const qint64 n = clients.back()->send(pipeline.mid(at, 64 * 1024));
                at += n;
                sent += n;
                QTest::qWait(n ? 0 : 20);
            }
        }
        QTest::qWait(2000);
        const qint64 grown = residentKb() - before;
        QVERIFY2(grown < 20 * 1024,
                 qPrintable(QStringLiteral("RSS grew by %1 KB after %2 bytes sent").arg(grown).arg(sent)));
        QCOMPARE(rig.login().isEmpty(), false); // and the administrator is served
    }

    // A body streamed behind a login whose password is being checked is not read ahead.
    void bytesBehindAPendingLoginAreNotReadAhead()
    {
        Rig rig;
        Client client(rig.port(), "127.0.0.2");
        client.send(rig.loginRequest("wrong"));
        const QByteArray chunk(64 * 1024, 'x');
        qint64 sent = 0;
        QElapsedTimer streaming;
        streaming.start();
        while (streaming.elapsed() < 3000) {
            const qint64 n = client.send(chunk);
            sent += n;
            QTest::qWait(n ? 0 : 20);
        }
        // What the kernel's buffers and the server's read buffer hold, no more.
        QVERIFY2(sent < 16 * 1024 * 1024, qPrintable(QString::number(sent)));
    }

    // One address cannot take the console from everyone: 200 idle connections and slow
    // clients from two more addresses, while the administrator logs in and reads the status.
    void strangersCannotCrowdOutTheAdministrator()
    {
        Rig rig;
        std::vector<std::unique_ptr<Client>> idle, slow;
        for (int i = 0; i < 200; ++i)
            idle.push_back(std::make_unique<Client>(rig.port(), "127.0.0.2"));
        for (const char* from : {"127.0.0.3", "127.0.0.4"})
            for (int i = 0; i < 16; ++i) {
                slow.push_back(std::make_unique<Client>(rig.port(), from));
                slow.back()->send("G");
            }
        QVERIFY(
            waitFor([&] { return rig.web->connectionCount() <= HttpServer::kMaxConnections - 2; }, 10000));
        // At most kMaxConnectionsPerAddress of the 200 are let in; the rest are closed as soon
        // as the server takes them from the kernel's queue (later on a busy machine).
        int refused = 0;
        waitFor(
            [&] {
                refused = 0;
                for (auto& client : idle)
                    refused += client->closedByServer();
                return refused >= 200 - HttpServer::kMaxConnectionsPerAddress;
            },
            20000);
        QVERIFY2(refused >= 200 - HttpServer::kMaxConnectionsPerAddress,
                 qPrintable(QString::number(refused)));

        QByteArray cookie;
        const qint64 loginMs = timed([&] { cookie = rig.login(); });
        QVERIFY(!cookie.isEmpty());
        QVERIFY2(loginMs < 2000 * 5, qPrintable(QString::number(loginMs))); // generous for a busy machine
        for (int round = 0; round < 3; ++round) {
            // The slow clients send a byte now and then; it does not buy them time.
            for (auto& client : slow)
                client->send("E");
            int status = 0;
            QVERIFY(timed([&] { status = rig.get("/api/status", cookie); }) < 2000 * 5);
            QCOMPARE(status, 200);
            QTest::qWait(1000);
        }
        // A head must be whole within kHeadMs of its first byte, however it trickles.
        QVERIFY(waitFor(
            [&] {
                for (auto& client : slow)
                    client->send("T");
                return std::all_of(slow.begin(), slow.end(), [](auto& c) { return c->closedByServer(); });
            },
            HttpServer::kHeadMs + 10000));
    }

    void theHostAndOriginMustNameThisMachine_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<int>("status");
        QTest::addRow("loopback address") << QByteArray("Host: 127.0.0.1:19780") << 401;
        QTest::addRow("localhost") << QByteArray("Host: localhost") << 401;
        QTest::addRow("IPv6 loopback") << QByteArray("Host: [::1]:80") << 401;
        QTest::addRow("a name of 网页主机名") << QByteArray("Host: Bell.School.CN") << 401;
        QTest::addRow("a stranger's name") << QByteArray("Host: evil.com") << 421;
        QTest::addRow("a rebound name with its own origin")
            << QByteArray("Host: evil.com\r\nOrigin: http://evil.com") << 421;
        QTest::addRow("own host, another site's origin")
            << QByteArray("Host: 127.0.0.1\r\nOrigin: http://evil.com") << 403;
        QTest::addRow("own host, origin over another scheme")
            << QByteArray("Host: 127.0.0.1\r\nOrigin: https://127.0.0.1") << 403;
        QTest::addRow("no Host") << QByteArray("X: y") << 400;
        QTest::addRow("a Host with a path") << QByteArray("Host: 127.0.0.1/x") << 421;
    }
    void theHostAndOriginMustNameThisMachine()
    {
        QFETCH(QByteArray, headers);
        QFETCH(int, status);
        Rig rig("[sysini]\r\n网页主机名=bell.school.cn, other.example\r\n");
        Client client(rig.port());
        client.send("GET /api/status HTTP/1.1\r\n" + headers + "\r\n\r\n");
        QCOMPARE(client.status(), status);
    }

    // Refusals are logged once per address and minute, so a flood of them keeps the
    // earlier lines of the log.
    void aFloodOfRefusalsKeepsTheLog()
    {
        Rig rig("[sysini]\r\n网页允许=127.0.0.1/32\r\n");
        static QTemporaryDir logFolder; // the log stays installed for the rest of the run
        const QString log = logFolder.filePath(QStringLiteral("qcring.log"));
        installLogFile(log, 64 * 1024, 1);
        QLoggingCategory::setFilterRules(QStringLiteral("qcring.net.info=true"));
        qInfo("the line before the flood");
        // Wrong passwords until the lockout, then logins refused with 429, pipelined.
        QByteArray pipeline;
        for (int i = 0; i < 3000; ++i)
            pipeline += rig.loginRequest("wrong");
        Client guesser(rig.port());
        for (qint64 at = 0; at < pipeline.size();)
            at += guesser.send(pipeline.mid(at, 64 * 1024)), guesser.closedByServer(), QTest::qWait(1);
        QVERIFY2(waitFor(
                     [&] {
                         guesser.closedByServer();
                         return guesser.received().count("HTTP/1.1 429") >= 2900;
                     },
                     60000),
                 guesser.received().left(3000).constData());
        // Connections from an address 网页允许 does not hold.
        for (int i = 0; i < 500; ++i)
            Client refused(rig.port(), "127.0.0.2");
        QTest::qWait(500);
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("the line before the flood"));
        QVERIFY2(text.count("web: refused") <= 4, text.constData());
    }

    // A new password ends every session and closes their live sockets; a logout its own.
    void sessionsEndWithTheirPasswordAndTheirLogout()
    {
        Rig rig;
        const QByteArray first = rig.login();
        const QByteArray second = rig.login();
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        auto liveFirst = rig.openLive(first);
        auto liveSecond = rig.openLive(second);
        QCOMPARE(liveFirst->status(), 101);
        QCOMPARE(liveSecond->status(), 101);

        Client logout(rig.port());
        logout.send(rig.request("POST", "/api/logout", {}, first));
        QCOMPARE(logout.status(), 200);
        QVERIFY(waitFor([&] { return liveFirst->closedByServer(); }, 5000));
        QVERIFY(!liveSecond->closedByServer());

        rig.engine->settings.setWebPasswordHash(passwords::hash("新密码").value());
        QVERIFY(settingsWritten(rig.engine->settings));
        emit rig.engine->seconds.second(rig.clock.current, false); // the next second's push
        QVERIFY(waitFor([&] { return liveSecond->closedByServer(); }, 5000));
        QCOMPARE(rig.get("/api/status", second), 401);
    }

    // A live socket's client that stops reading is dropped once kMaxLiveBacklog behind; one
    // that sends a message over kMaxLiveMessage is closed.
    void aLiveSocketHoldsBoundedMemory()
    {
        Rig rig;
        const QByteArray cookie = rig.login();
        auto stalled = rig.openLive(cookie);
        QCOMPARE(stalled->status(), 101);                                         // and it reads nothing more
        QVERIFY(waitFor([&] { return rig.web->connectionCount() == 1; }, 10000)); // the live socket alone
        // Statuses pushed faster than anyone reads: the kernel's buffers fill, then the queue.
        const qint64 before = residentKb();
        QElapsedTimer pushing;
        pushing.start();
        bool closed = false;
        // In batches, with a pause for the I/O thread between them, as pushes come in life.
        for (int i = 1; !closed && pushing.elapsed() < 120000; ++i) {
            emit rig.engine->seconds.second(rig.clock.current, false);
            if (i % 100 == 0) {
                QTest::qWait(2);
                closed = rig.web->connectionCount() == 0;
            }
        }
        QVERIFY(closed);
        QVERIFY2(residentKb() - before < 20 * 1024, qPrintable(QString::number(residentKb() - before)));

        auto talkative = rig.openLive(cookie);
        QCOMPARE(talkative->status(), 101);
        // One masked text frame of 10 KB.
        QByteArray frame("\x81\xfe", 2);
        frame += char(10240 >> 8);
        frame += char(10240 & 0xff);
        frame += QByteArray("\0\0\0\0", 4);
        frame += QByteArray(10240, 'a');
        talkative->send(frame);
        QVERIFY(waitFor([&] { return talkative->closedByServer(); }, 10000));
    }

    // At most kMaxPendingChecks password checks wait machine-wide; more are refused at once.
    void thePasswordCheckQueueIsBounded()
    {
        Rig rig;
        std::vector<std::unique_ptr<Client>> guessers;
        for (int i = 0; i < 20; ++i) {
            const QByteArray from = "127.0.1." + QByteArray::number(i + 1);
            guessers.push_back(std::make_unique<Client>(rig.port(), from.constData()));
            guessers.back()->send(rig.loginRequest("wrong"));
        }
        int tooMany = 0, checked = 0;
        for (auto& guesser : guessers) {
            const int status = guesser->status(60000);
            tooMany += status == 429;
            checked += status == 401;
        }
        QCOMPARE(tooMany + checked, 20);
        QVERIFY2(tooMany >= 20 - WebApi::kMaxPendingChecks - 2, qPrintable(QString::number(tooMany)));

        // Guesses whose clients left at once cost the administrator nothing.
        for (int i = 0; i < 8; ++i) {
            const QByteArray from = "127.0.2." + QByteArray::number(i + 1);
            Client gone(rig.port(), from.constData());
            gone.send(rig.loginRequest("wrong"));
        }
        int status = 0;
        rig.login(&status);
        QCOMPARE(status, 200);
    }

    // The monitoring server's own door: a peer of 指标允许 alone reaches /metrics and nothing
    // else, a peer of 远程允许 (which opens the power-off port) none of it, and a console peer
    // the console but not /metrics. 127.0.0.x stand for hosts of other subnets.
    void metricsHaveTheirOwnAllowList_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status"); // 0: the connection is closed unanswered
        QTest::addRow("指标允许, /metrics") << QByteArray("127.0.0.2") << QByteArray("/metrics") << 200;
        QTest::addRow("指标允许, the page") << QByteArray("127.0.0.2") << QByteArray("/") << 403;
        QTest::addRow("指标允许, the login") << QByteArray("127.0.0.2") << QByteArray("/api/login") << 403;
        QTest::addRow("远程允许, /metrics") << QByteArray("127.0.0.3") << QByteArray("/metrics") << 0;
        QTest::addRow("neither, /metrics") << QByteArray("127.0.0.4") << QByteArray("/metrics") << 0;
        QTest::addRow("网页允许, /metrics") << QByteArray("127.0.0.1") << QByteArray("/metrics") << 403;
        QTest::addRow("网页允许, the page") << QByteArray("127.0.0.1") << QByteArray("/") << 200;
    }
    void metricsHaveTheirOwnAllowList()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        Rig rig("[sysini]\r\n网页允许=127.0.0.1/32\r\n指标允许=127.0.0.2/32\r\n远程允许=127.0.0.3/32\r\n");
        rig.engine->settings.setMetricsTokenDigest(passwords::tokenDigest("0123456789abcdef0123"));
        QVERIFY(settingsWritten(rig.engine->settings));
        Client client(rig.port(), from.constData());
        client.send("GET " + path +
                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer 0123456789abcdef0123\r\n\r\n");
        if (status == 0) {
            QVERIFY(waitFor([&] { return client.closedByServer(); }, 20000));
            QVERIFY2(client.received().isEmpty(), client.received().constData());
            return;
        }
        QCOMPARE(client.status(), status);
        QCOMPARE(client.received().contains("qcring_build_info{version="),
                 status == 200 && path == "/metrics");
    }
};

// HostCheck alone: the machine's addresses are read again when an unknown one is asked for.
class TestHostCheck : public QObject
{
    Q_OBJECT
private slots:
    void anAddressThatAppearsLaterIsAllowed()
    {
        QList<QHostAddress> addresses{QHostAddress(QStringLiteral("192.168.1.5"))};
        HostCheck check({}, [&] { return addresses; });
        QVERIFY(check.allowsHost("192.168.1.5:19780"));
        QVERIFY(!check.allowsHost("10.0.0.7"));
        addresses << QHostAddress(QStringLiteral("10.0.0.7"));
        QVERIFY(waitFor([&] { return check.allowsHost("10.0.0.7"); }, HostCheck::kRereadMs + 3000));
        QVERIFY(!check.allowsHost("10.0.0.8"));
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int status = 0;
    {
        TestWebTransport t;
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        TestHostCheck t;
        status |= QTest::qExec(&t, argc, argv);
    }
    return status;
}

#include "tst_webtransport.moc"
