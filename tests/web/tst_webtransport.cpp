// The web console's transport against hostile clients, on the real server on loopback: what
// a stranger can hold (memory, connections, the log, a login queue) is bounded, and the
// administrator is served meanwhile. Attackers connect from other loopback addresses
// (127.0.0.2, ...), so the per-address limits apply to them and not to the administrator.
#include "TestSupport.h"
#include "engine/Engine.h"
#include "platform/LogFile.h"
#include "platform/PasswordHash.h"
#include "web/BodyLimits.h"
#include "web/HostCheck.h"
#include "web/TokenLockout.h"
#include "web/WebServer.h"
#include "web/WebSessions.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutex>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

const QByteArray kPassword = "钟声 8:00";

// Set.ini lines that make the console speak HTTPS with the test's own certificate.
const QByteArray kHttpsIni =
    QStringLiteral("[sysini]\r\n网页证书=%1\r\n网页私钥=%2\r\n")
        .arg(QStringLiteral(QCRING_TEST_CERTIFICATE), QStringLiteral(QCRING_TEST_KEY))
        .toUtf8();

// The lines of qcring.net logged while it lives, its info lines included whatever the
// logging rules say (the tests run with them off), beside where they go anyway.
class LoggedLines
{
public:
    LoggedLines()
    {
        s_lines = &m_lines;
        s_previous = qInstallMessageHandler(&LoggedLines::take);
        s_previousFilter = QLoggingCategory::installFilter(&LoggedLines::enableNet);
    }
    ~LoggedLines()
    {
        QLoggingCategory::installFilter(s_previousFilter);
        qInstallMessageHandler(s_previous);
        s_lines = nullptr;
    }
    QStringList lines() const
    {
        QMutexLocker lock(&s_mutex);
        return m_lines;
    }

private:
    static void enableNet(QLoggingCategory* category)
    {
        if (s_previousFilter)
            s_previousFilter(category);
        if (qstrcmp(category->categoryName(), "qcring.net") == 0)
            category->setEnabled(QtInfoMsg, true);
    }
    static void take(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        {
            QMutexLocker lock(&s_mutex);
            if (s_lines && qstrcmp(context.category, "qcring.net") == 0)
                *s_lines << text;
        }
        if (s_previous)
            s_previous(type, context, text);
    }
    QStringList m_lines;
    static inline QStringList* s_lines = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
    static inline QLoggingCategory::CategoryFilter s_previousFilter = nullptr;
    static inline QMutex s_mutex;
};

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

// Attackers on a thread of their own: `perAddress` connections from each of `addresses`
// loopback addresses (127.0.3.1, ...), each opened again as soon as the server closes it, each
// sending `first` (nothing: idle; a TLS record's first bytes: a half-open handshake).
class ReconnectingCrowd
{
public:
    ReconnectingCrowd(quint16 port, int addresses, int perAddress, QByteArray first)
        : m_port(port), m_first(std::move(first))
    {
        for (int a = 0; a < addresses; ++a)
            for (int i = 0; i < perAddress; ++i)
                m_from.push_back("127.0.3." + QByteArray::number(a + 1));
        m_thread = std::thread([this] { run(); });
    }
    ~ReconnectingCrowd()
    {
        m_stop = true;
        m_thread.join();
    }
    int reconnections() const { return m_reconnections.load(); }

private:
    std::unique_ptr<Client> open(const QByteArray& from) const
    {
        auto client = std::make_unique<Client>(m_port, from.constData());
        if (!m_first.isEmpty())
            client->send(m_first);
        return client;
    }
    void run()
    {
        std::vector<std::unique_ptr<Client>> clients;
        for (const QByteArray& from : m_from)
            clients.push_back(open(from));
        while (!m_stop) {
            for (std::size_t i = 0; i < clients.size() && !m_stop; ++i)
                if (clients[i]->closedByServer()) {
                    clients[i] = open(m_from[i]);
                    ++m_reconnections;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    quint16 m_port;
    QByteArray m_first;
    std::vector<QByteArray> m_from;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_reconnections{0};
    std::thread m_thread;
};

// One request of the administrator's from 127.0.0.1, over HTTPS when `secure`: the whole
// answer, empty when none came within 20 s.
QByteArray exchange(quint16 port, bool secure, const QByteArray& request)
{
    QSslSocket socket;
    socket.setPeerVerifyMode(QSslSocket::VerifyNone); // self-signed
    QByteArray in;
    QObject::connect(&socket, &QSslSocket::readyRead, [&] { in += socket.readAll(); });
    if (secure)
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    else
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    socket.write(request);
    waitFor([&] { return in.contains("\r\n\r\n"); }, 20000);
    return in;
}

int statusOf(const QByteArray& answer)
{
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

QByteArray cookieOf(const QByteArray& answer)
{
    const qsizetype at = answer.indexOf("qcring_session=");
    return at < 0 ? QByteArray() : answer.mid(at, answer.indexOf(';', at) - at);
}

// A JSON body of exactly `size` bytes: an object, or an array of one string.
QByteArray jsonOfSize(qint64 size, bool array)
{
    return array ? "[\"" + QByteArray(size - 4, 'x') + "\"]"
                 : "{\"p\":\"" + QByteArray(size - 8, 'x') + "\"}";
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

    // Wrong monitoring tokens are counted per address as wrong passwords are: after
    // kAttempts the address is locked out (the right token too), and the refusals logged
    // once a minute; another address is not affected.
    void metricsWrongTokensAreLockedOutAndLogged()
    {
        const QByteArray token = "0123456789abcdef0123";
        Rig rig("[sysini]\r\n远程允许=127.0.0.0/8\r\n");
        rig.engine->settings.setMetricsTokenDigest(passwords::tokenDigest(token));
        QVERIFY(settingsWritten(rig.engine->settings));
        const auto scrape = [&](const QByteArray& bearer) {
            return "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + bearer + "\r\n\r\n";
        };
        LoggedLines logged;
        QByteArray pipeline;
        for (int i = 0; i < 2000; ++i)
            pipeline += scrape("wrong-" + QByteArray::number(i));
        Client guesser(rig.port(), "127.0.0.2");
        for (qint64 at = 0; at < pipeline.size();)
            at += guesser.send(pipeline.mid(at, 64 * 1024)), guesser.closedByServer(), QTest::qWait(1);
        QVERIFY(waitFor(
            [&] {
                guesser.closedByServer();
                return guesser.received().count("HTTP/1.1 ") >= 2000;
            },
            60000));
        QCOMPARE(guesser.received().count("HTTP/1.1 401"), TokenLockout::kAttempts);
        QCOMPARE(guesser.received().count("HTTP/1.1 429"), 2000 - TokenLockout::kAttempts);
        Client rightButLocked(rig.port(), "127.0.0.2");
        rightButLocked.send(scrape(token));
        QCOMPARE(rightButLocked.status(), 429);
        Client other(rig.port(), "127.0.0.4");
        other.send(scrape(token));
        QCOMPARE(other.status(), 200);
        const QStringList refusals = logged.lines().filter(QStringLiteral("web: refused 127.0.0.2"));
        QVERIFY2(refusals.size() >= 1 && refusals.size() <= 2, qPrintable(refusals.join('\n')));
        QVERIFY2(refusals.first().contains(QStringLiteral("metrics: wrong token")),
                 qPrintable(refusals.first()));
    }

    // The console stays open to the administrator while strangers take every slot and take
    // them again as soon as they are closed: idle connections from 4 addresses (16 each, the
    // whole pool) or from 40, and half-open TLS handshakes from 13. The administrator's open
    // session reads the status, a new login gets in, each time on a new connection.
    void slotExhaustionLeavesTheAdministratorServed_data()
    {
        QTest::addColumn<bool>("secure");
        QTest::addColumn<int>("addresses");
        QTest::addColumn<int>("perAddress");
        QTest::addRow("idle, 4 addresses") << false << 4 << 16;
        QTest::addRow("idle, 40 addresses") << false << 40 << 16;
        QTest::addRow("half-open TLS, 13 addresses") << true << 13 << 16;
    }
    void slotExhaustionLeavesTheAdministratorServed()
    {
        QFETCH(bool, secure);
        QFETCH(int, addresses);
        QFETCH(int, perAddress);
        Rig rig(secure ? kHttpsIni : QByteArray());
        const QByteArray cookie = cookieOf(exchange(rig.port(), secure, rig.loginRequest(kPassword)));
        QVERIFY(!cookie.isEmpty());
        // A TLS record header promising 512 bytes, and 5 of them.
        const QByteArray halfHello =
            secure ? QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03", 10) : QByteArray();
        ReconnectingCrowd crowd(rig.port(), addresses, perAddress, halfHello);
        QVERIFY(waitFor([&] { return rig.web->connectionCount() >= HttpServer::kMaxConnections; }, 30000));

        constexpr int kStatusReads = 10;
        int served = 0;
        for (int i = 0; i < kStatusReads; ++i)
            served +=
                statusOf(exchange(rig.port(), secure, rig.request("GET", "/api/status", {}, cookie))) == 200;
        const int loggedIn = !cookieOf(exchange(rig.port(), secure, rig.loginRequest(kPassword))).isEmpty();
        qInfo("administrator served %d of %d, new login %d of 1, strangers reconnected %d times", served,
              kStatusReads, loggedIn, crowd.reconnections());
        QCOMPARE(served, kStatusReads);
        QCOMPARE(loggedIn, 1);
    }

    // A TLS handshake has kHandshakeMs from the connection: one that stops half way is closed.
    void aHalfOpenHandshakeIsClosedAfterItsTime()
    {
        Rig rig(kHttpsIni);
        Client client(rig.port(), "127.0.0.2");
        QElapsedTimer waited;
        waited.start();
        client.send(QByteArray("\x16\x03\x01\x02\x00\x01", 6));
        QVERIFY(waitFor([&] { return client.closedByServer(); }, HttpServer::kHandshakeMs + 10000));
        QVERIFY2(waited.elapsed() >= HttpServer::kHandshakeMs - 1000,
                 qPrintable(QString::number(waited.elapsed())));
    }

    // Guesses from many addresses fill the check queue (the rest of them are refused); an
    // address that gave the right password before and no wrong one since still gets its check.
    void aFullCheckQueueLetsTheAdministratorsAddressThrough()
    {
        Rig rig;
        int status = 0;
        QVERIFY(!rig.login(&status).isEmpty());
        std::vector<std::unique_ptr<Client>> guessers;
        for (int i = 0; i < 20; ++i) {
            const QByteArray from = "127.0.1." + QByteArray::number(i + 1);
            guessers.push_back(std::make_unique<Client>(rig.port(), from.constData()));
            guessers.back()->send(rig.loginRequest("wrong"));
        }
        // Right behind them, while the strangers' checks fill the queue.
        Client administrator(rig.port());
        administrator.send(rig.loginRequest(kPassword));
        QCOMPARE(administrator.status(60000), 200);
        QVERIFY(administrator.received().contains("qcring_session="));
        int tooMany = 0;
        for (auto& guesser : guessers)
            tooMany += guesser->status(60000) == 429;
        QVERIFY2(tooMany >= 20 - WebApi::kMaxPendingChecks - 2, qPrintable(QString::number(tooMany)));
    }

    // Each route reads at most its own limit: a body of that size is read, one byte more is
    // refused from the head and the connection closed.
    void eachRouteHasItsBodyLimit_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("array");
        using namespace bodylimits;
        QTest::addRow("login") << QByteArray("POST") << QByteArray("/api/login") << kLoginBytes << false;
        QTest::addRow("bell") << QByteArray("POST") << QByteArray("/api/bell") << kActionBytes << false;
        QTest::addRow("running") << QByteArray("POST") << QByteArray("/api/timetable/running") << kActionBytes
                                 << false;
        QTest::addRow("override") << QByteArray("POST") << QByteArray("/api/override") << kActionBytes
                                  << false;
        QTest::addRow("amplifier") << QByteArray("POST") << QByteArray("/api/amplifier") << kActionBytes
                                   << false;
        QTest::addRow("volume") << QByteArray("POST") << QByteArray("/api/volume") << kActionBytes << false;
        QTest::addRow("play recording")
            << QByteArray("POST") << QByteArray("/api/recording/play") << kActionBytes << false;
        QTest::addRow("emergency") << QByteArray("POST") << QByteArray("/api/emergency") << kActionBytes
                                   << false;
        QTest::addRow("speak") << QByteArray("POST") << QByteArray("/api/speak") << kSpeechBytes << false;
        QTest::addRow("timetable") << QByteArray("PUT") << QByteArray("/api/timetable") << kTableBytes
                                   << true;
        QTest::addRow("calendar") << QByteArray("PUT") << QByteArray("/api/calendar") << kTableBytes << true;
        QTest::addRow("stations") << QByteArray("PUT") << QByteArray("/api/stations") << kTableBytes << true;
        QTest::addRow("stop, no body read")
            << QByteArray("POST") << QByteArray("/api/stop") << kUnreadBytes << false;
        QTest::addRow("status, no body read")
            << QByteArray("GET") << QByteArray("/api/status") << kUnreadBytes << false;
    }
    void eachRouteHasItsBodyLimit()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(qint64, limit);
        QFETCH(bool, array);
        Rig rig;
        const QByteArray cookie = rig.login();
        QVERIFY(!cookie.isEmpty());
        Client within(rig.port(), "127.0.0.2");
        within.send(rig.request(method, path, jsonOfSize(limit, array), cookie));
        const int status = within.status();
        QVERIFY2(status != 0 && status != 413, qPrintable(QString::number(status)));
        // Parsed: what the route says of it is about its fields, not its JSON.
        QVERIFY2(!within.received().contains("JSON"), within.received().constData());

        Client over(rig.port(), "127.0.0.2");
        over.send(rig.request(method, path, jsonOfSize(limit + 1, array), cookie).chopped(limit + 1));
        QCOMPARE(over.status(), 413);
        QVERIFY(waitFor([&] { return over.closedByServer(); }, 10000));
    }

    // A malformed JSON body is answered 400 where it arrived; a stranger's body (no session)
    // is not parsed at all: the gate answers from the head.
    void bodiesAreJudgedBeforeTheyAreParsed()
    {
        Rig rig;
        const QByteArray cookie = rig.login();
        Client malformed(rig.port());
        malformed.send(rig.request("POST", "/api/volume", "{\"volume\":", cookie));
        QCOMPARE(malformed.status(), 400);
        QVERIFY(malformed.received().contains("JSON"));
        Client stranger(rig.port(), "127.0.0.2");
        stranger.send(rig.request("POST", "/api/volume", "{\"volume\":"));
        QCOMPARE(stranger.status(), 401);
        // Locked out by wrong passwords: further logins are refused before their bodies.
        for (int i = 0; i < WebSessions::kAttempts; ++i) {
            Client guess(rig.port(), "127.0.0.3");
            guess.send(rig.loginRequest("wrong"));
            QCOMPARE(guess.status(60000), 401);
        }
        Client locked(rig.port(), "127.0.0.3");
        locked.send(rig.request("POST", "/api/login", "not JSON at all"));
        QCOMPARE(locked.status(), 429);
    }

    // What README says of the framing: a body framed by two Content-Length headers (equal or
    // not) is refused; HTTP/1.0 is answered and closed, keep-alive or not.
    void framingAsTheReadmeSays_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addRow("two equal Content-Length")
            << QByteArray("POST /api/stop HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n"
                          "Content-Length: 2\r\n\r\n{}")
            << 400;
        QTest::addRow("a list of lengths")
            << QByteArray("POST /api/stop HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2, 2\r\n\r\n{}")
            << 400;
        QTest::addRow("HTTP/1.0 keep-alive")
            << QByteArray("GET /api/status HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n")
            << 401;
        QTest::addRow("HTTP/1.0") << QByteArray("GET /api/status HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n") << 401;
    }
    void framingAsTheReadmeSays()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        Rig rig;
        Client client(rig.port());
        client.send(request);
        QCOMPARE(client.status(), status);
        QVERIFY(waitFor([&] { return client.closedByServer(); }, 10000));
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
