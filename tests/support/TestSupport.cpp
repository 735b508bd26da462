/*
 * Builds the surroundings the tests run in out of real parts: database files, Set.ini, a socat
 * pseudo-terminal pair, loopback TCP servers and the program itself as a child process. The
 * controller, the HTTP server and the proxy work from Qt signals, so they answer only while the
 * event loop of their thread runs, which waitFor() sees to. InstalledSystem joins a folder and a
 * controller by writing the device path into Set.ini before the launch. writeBellRows() and
 * switchOnsFor() form a pair: the due times returned by the first are matched by the second
 * against the bytes the controller logged.
 */
#include "TestSupport.h"

#include "platform/Database.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {
// Column names of table lin, Monday first like the characters of TimetableRow::days. WeekFlags
// starts with Sunday instead, so an index into one does not fit the other.
const char* const kDays[7] = {"周一", "周二", "周三", "周四", "周五", "周六", "周日"};

// Opens the database for one piece of work and closes it again, so no connection stays open
// between two calls. The file is created when it is missing, which is how the TestFolder
// constructor gets its sys.mdb.
void withDb(const QString& path, const std::function<void(Connection&)>& work)
{
    if (!QFile::exists(path))
        Connection::createDatabase(path);
    Connection db;
    db.open(path);
    work(db);
    db.close();
}
} // namespace

bool settingsWritten(Settings& settings, int ms)
{
    // An empty string means success, so the optional is needed to tell "written" from "no answer
    // yet". It is read only after waitFor() returned true.
    std::optional<QString> outcome;
    QObject context;
    settings.whenWritten(&context, [&outcome](const QString& failure) { outcome = failure; });
    return waitFor([&outcome] { return outcome.has_value(); }, ms) && outcome->isEmpty();
}

WeekFlags schoolDays()
{
    const QString yes = QStringLiteral("是"), no = QStringLiteral("否");
    return {no, yes, yes, yes, yes, yes, no};
}

TestFolder::TestFolder()
{
    QDir(m_dir.path()).mkdir(QStringLiteral("铃声"));
    QDir(m_dir.path()).mkdir(QStringLiteral("录音"));
    withDb(file(QStringLiteral("sys.mdb")), [](Connection& db) {
        db.execute(
            QStringLiteral("CREATE TABLE lin(时间 datetime,铃声 varchar,周一 varchar,周二 varchar,周三 "
                           "varchar,周四 varchar,周五 varchar,周六 varchar,周日 varchar)"));
        db.execute(QStringLiteral("CREATE TABLE 电台(电台 varchar,地址 varchar)"));
        db.execute(QStringLiteral("CREATE TABLE list(音乐 varchar)"));
    });
}

void TestFolder::writeTimetable(const QList<TimetableRow>& rows)
{
    withDb(file(QStringLiteral("sys.mdb")), [&](Connection& db) {
        // The old rows go first, so a call replaces the timetable; an empty list leaves the table
        // empty.
        db.execute(QStringLiteral("DELETE FROM lin"));
        Recordset rs = db.query(QStringLiteral("select * from lin"));
        for (const TimetableRow& row : rows) {
            rs.addNew();
            rs.setField(QStringLiteral("时间"), row.time);
            rs.setField(QStringLiteral("铃声"), row.bell);
            // A `days` string shorter than seven leaves the remaining cells as null strings: "是否"
            // fills 周一 and 周二, and 周三 to 周日 stay null.
            for (int d = 0; d < 7; ++d)
                rs.setField(QString::fromUtf8(kDays[d]),
                            d < row.days.size() ? QString(row.days.at(d)) : QString());
        }
        rs.update();
    });
}

// Appends to the rows already there, unlike writeTimetable(). The values are bound, not formatted
// into the SQL, so `time` keeps the type of its QVariant. The nine placeholders are the time, the
// bell and seven days.
void TestFolder::addRawTimetableRow(const QVariant& time, const QString& bell, const QString& days)
{
    withDb(file(QStringLiteral("sys.mdb")), [&](Connection& db) {
        QVariantList values{time, bell};
        for (int d = 0; d < 7; ++d)
            values << (d < days.size() ? QString(days.at(d)) : QString());
        db.execute(QStringLiteral("INSERT INTO lin(时间,铃声,周一,周二,周三,周四,周五,周六,周日) "
                                  "VALUES(?,?,?,?,?,?,?,?,?)"),
                   values);
    });
}

void TestFolder::writeStations(const QList<QPair<QString, QString>>& stations)
{
    withDb(file(QStringLiteral("sys.mdb")), [&](Connection& db) {
        db.execute(QStringLiteral("DELETE FROM 电台"));
        Recordset rs = db.query(QStringLiteral("select * from 电台"));
        for (const auto& [name, address] : stations) {
            rs.addNew();
            rs.setField(QStringLiteral("电台"), name);
            rs.setField(QStringLiteral("地址"), address);
        }
        rs.update();
    });
}

void TestFolder::writeMusic(const QStringList& files)
{
    withDb(file(QStringLiteral("sys.mdb")), [&](Connection& db) {
        db.execute(QStringLiteral("DELETE FROM list"));
        Recordset rs = db.query(QStringLiteral("select * from list"));
        for (const QString& f : files) {
            rs.addNew();
            rs.setField(QStringLiteral("音乐"), f);
        }
        rs.update();
    });
}

void TestFolder::writeIni(const QByteArray& gbkContent)
{
    QFile f(file(QStringLiteral("Set.ini")));
    // On failure QVERIFY marks the test as failed and returns from this function alone; the
    // calling test goes on. Opening for writing truncates an earlier file, and the bytes are
    // written unconverted, so the caller chooses the encoding.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(gbkContent);
}

void TestFolder::addBell(const QString& name, const QString& fixtureName)
{
    // QFile::copy() does not overwrite: a second call with the same name keeps the first sound.
    QFile::copy(fixture(fixtureName), file(QStringLiteral("铃声/") + name + QStringLiteral(".mp3")));
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray TestFolder::readFile(const QString& name) const
{
    QFile f(file(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

FakeController::FakeController(const QString& devicePath) : m_device(devicePath)
{
    m_controllerSide = devicePath + QStringLiteral(".controller");
}

FakeController::~FakeController()
{
    stop();
}

bool FakeController::start()
{
    m_socat = std::make_unique<QProcess>();
    // socat makes two pseudo-terminals and relays between them: the program opens the link at
    // m_device, the test the one at m_controllerSide. Raw mode without echo passes each byte on
    // unaltered.
    m_socat->start(QStringLiteral("socat"), {QStringLiteral("PTY,raw,echo=0,link=") + m_device,
                                             QStringLiteral("PTY,raw,echo=0,link=") + m_controllerSide});
    if (!m_socat->waitForStarted(5000))
        return false;
    // The links appear some time after the process has started, so both are awaited before one is
    // opened.
    if (!waitFor([this] { return QFile::exists(m_device) && QFile::exists(m_controllerSide); }, 5000))
        return false;
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal, and O_NONBLOCK
    // keeps a read without data from stalling the event loop.
    m_fd = ::open(QFile::encodeName(m_controllerSide).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0)
        return false;
    termios tio{};
    tcgetattr(m_fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(m_fd, TCSANOW, &tio);
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        char buf[64];
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        // A failed read gives -1 and skips the loop. `received` and `receivedAtMs` grow together,
        // so one index names the same byte in both; code that removes from one must remove from
        // the other. The time is when this process read the byte, which is later than the sending
        // if the event loop was busy.
        for (ssize_t i = 0; i < n; ++i) {
            received.append(buf[i]);
            receivedAtMs << QDateTime::currentMSecsSinceEpoch();
            // 'B' picks answerOn and 'A' picks answerOff; another byte is logged and signalled but
            // gets no answer.
            const QByteArray& answer = buf[i] == 'B' ? answerOn : (buf[i] == 'A' ? answerOff : QByteArray());
            if (!answer.isEmpty()) [[maybe_unused]]
                auto w = ::write(m_fd, answer.constData(), static_cast<size_t>(answer.size()));
            emit byteReceived(buf[i]);
        }
    });
    return true;
}

// False before start(), after stop(), and when not all bytes could be written.
bool FakeController::send(const QByteArray& bytes)
{
    return m_fd >= 0 && ::write(m_fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
}

void FakeController::stop()
{
    // The notifier must go before the descriptor is closed, or it would watch a closed number that
    // the system may hand out again.
    m_notifier.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_socat) {
        m_socat->terminate();
        m_socat->waitForFinished(3000);
        m_socat.reset();
    }
}

QString fixture(const QString& name)
{
    return QStringLiteral(QCRING_FIXTURE_DIR "/") + name;
}

#include <QTcpServer>
#include <QTcpSocket>

LocalHttpServer::LocalHttpServer() : m_server(new QTcpServer(this))
{
    // Port 0 lets the system pick a free port, so tests running side by side do not collide;
    // port() reads the number back.
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so the queue is drained.
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            if (resetAtOnce) {
                socket->abort();
                continue;
            }
            // A request head can arrive in several reads. Each connection has its own buffer, kept
            // alive by the lambda that holds it.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                // While `hang` is set the request is neither answered nor recorded in `requests`
                // and `requestedPaths`.
                if (end < 0 || hang)
                    return;
                const QByteArray head = buffer->left(end);
                buffer->clear();
                requests << head;
                // For "GET /now?x=1 HTTP/1.1" the path recorded is "/now?x=1", while the response
                // is looked up under "/now". setResponse() therefore needs paths without a query.
                const QString path = QString::fromUtf8(head.split(' ').value(1));
                requestedPaths << path;
                QString key = path.section('?', 0, 0);
                Response r = m_responses.value(key, Response{"HTTP/1.1 404 Not Found", {}, "not found"});
                QByteArray out = r.statusLine + "\r\n";
                bool hasLength = false;
                for (const auto& [name, value] : r.headers) {
                    out += name + ": " + value + "\r\n";
                    hasLength |= name.compare("Content-Length", Qt::CaseInsensitive) == 0;
                }
                // A Content-Length given by the test is sent as it stands, so a response may
                // announce another length than its body has.
                if (!hasLength)
                    out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
                out += "Connection: close\r\n\r\n" + r.body;
                socket->write(out);
                // disconnectFromHost() waits until the written data is out, so the response is not
                // cut short; each connection serves one request.
                socket->disconnectFromHost();
            });
        }
    });
}

quint16 LocalHttpServer::port() const
{
    return m_server->serverPort();
}

QString LocalHttpServer::url(const QString& path) const
{
    // The port is filled in first, so a percent sign in `path` is not taken for a place marker.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

void LocalHttpServer::setResponse(const QString& path, const Response& response)
{
    m_responses.insert(path, response);
}

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

SegmentingProxy::SegmentingProxy(quint16 targetPort, int piece, int gapMs) : m_server(new QTcpServer(this))
{
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, [this, targetPort, piece, gapMs] {
        while (QTcpSocket* client = m_server->nextPendingConnection()) {
            // The upstream socket and the timer are children of the client socket, so deleting the
            // client ends all three.
            auto* upstream = new QTcpSocket(client);
            upstream->setSocketOption(QAbstractSocket::LowDelayOption, 1); // one piece, one segment
            upstream->connectToHost(QHostAddress::LocalHost, targetPort);
            // This plain buffer has no QObject parent; the client's destroyed signal frees it.
            auto* pending = new QByteArray;
            auto* pace = new QTimer(client);
            connect(client, &QObject::destroyed, [pending] { delete pending; });
            connect(client, &QTcpSocket::readyRead, client,
                    [client, pending] { *pending += client->readAll(); });
            connect(pace, &QTimer::timeout, client, [upstream, pending, piece] {
                // Data that arrives before the upstream connection stands waits in `pending` for a
                // later tick.
                if (upstream->state() != QAbstractSocket::ConnectedState || pending->isEmpty())
                    return;
                // With `piece` 1448, a write of 3000 bytes leaves as 1448, 1448 and 104 bytes on
                // three ticks; left() and remove() stop at the end of the data.
                upstream->write(pending->left(piece));
                pending->remove(0, piece);
            });
            pace->start(gapMs);
            connect(upstream, &QTcpSocket::readyRead, client,
                    [client, upstream] { client->write(upstream->readAll()); });
            connect(client, &QTcpSocket::disconnected, client, [client, upstream] {
                upstream->disconnectFromHost();
                client->deleteLater();
            });
        }
    });
}

quint16 SegmentingProxy::port() const
{
    return m_server->serverPort();
}

#include "ProcessCount.h"
#include "platform/Gbk.h"
#include "remote/RemoteClient.h"

// `folder` is declared before `controller`, so its path is ready here. The pseudo-terminal itself
// exists only once the test calls controller.start().
InstalledSystem::InstalledSystem(const QString& stageDir) : controller(folder.file(QStringLiteral("ttyAMP")))
{
    // QFile::copy() takes the permissions along, so the copies stay executable.
    for (const QString& program : {QStringLiteral("qcring"), QStringLiteral("qcring-password")})
        QFile::copy(stageDir + QLatin1Char('/') + program, folder.file(program));
    folder.addBell(QStringLiteral("上课"), QStringLiteral("tone1s.mp3"));
    folder.addBell(QStringLiteral("下课"), QStringLiteral("tone1s.mp3"));
    folder.writeIni(
        gbk::encode(QStringLiteral("[sysini]\r\n串口设备=%1\r\n天气网址=http://127.0.0.1:1/\r\n"
                                   "校时网址=http://127.0.0.1:1/\r\n是否校时=0\r\n关机命令=true\r\n"
                                   "重启命令=true\r\n")
                        .arg(controller.devicePath())));
}

InstalledSystem::~InstalledSystem()
{
    stop();
}

// The caller owns the process returned here; `process` is set by start() alone, so a test can
// launch a second copy beside the first.
std::unique_ptr<QProcess> InstalledSystem::launch()
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.path());
    // Inserted last, so a test's own values win over the two above.
    env.insert(environment);
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(folder.file(QStringLiteral("qcring")), {});
    p->waitForStarted(5000);
    return p;
}

bool InstalledSystem::start()
{
    // Another copy would make this one end at once (single instance) and answer in its place.
    if (countProcessesNamed(QStringLiteral("qcring")) > 0) {
        qWarning("another qcring is running on this machine; stop it before the end-to-end tests");
        return false;
    }
    process = launch();
    // An answer of any content will do: what counts is that a connection was made.
    const bool answers = waitFor(
        [] {
            return remote::send({QStringLiteral("127.0.0.1"), 19762, 500}, QStringLiteral("0"), 0)
                .has_value();
        },
        20000);
    return answers && takeStartUpSwitchOff();
}

bool InstalledSystem::takeStartUpSwitchOff()
{
    // The device link is there while the controller's socat runs, so its absence means the test
    // works without a controller.
    if (!QFile::exists(controller.devicePath()))
        return true; // no controller: nothing was sent
    if (!waitFor([this] { return !controller.received.isEmpty(); }, 15000))
        return false;
    // The byte and its time are removed together to keep the two lists in step. A first byte other
    // than 'A' belongs to a row and stays.
    if (controller.received.startsWith('A')) {
        controller.received.remove(0, 1);
        controller.receivedAtMs.removeFirst();
    }
    return true;
}

void InstalledSystem::stop()
{
    // The process object is kept after the kill, so a test can still read its exit state.
    if (process && process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(5000);
    }
}

QByteArray InstalledSystem::send(const QString& message, int replyWaitMs)
{
    const std::optional<remote::Reply> reply =
        remote::send({QStringLiteral("127.0.0.1"), 19762, 5000}, message, replyWaitMs);
    // The marker text tells a failed connection from a connection that brought an empty reply.
    return reply ? reply->bytes : QByteArrayLiteral("<no connection>");
}

#include "model/StoreLoader.h"

MediaPlayer::Options nullOutput()
{
    MediaPlayer::Options o;
    o.audioOutput = QStringLiteral("null");
    return o;
}

std::unique_ptr<Settings> settingsWith(TestFolder& folder, const QStringList& lines)
{
    // Set.ini must be on disk before load() reads it. The result of load() is dropped, so a test
    // of bad lines gets its Settings all the same.
    folder.writeIni(
        (QStringLiteral("[sysini]\r\n") + lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"))
            .toUtf8());
    auto settings = std::make_unique<Settings>(folder.path());
    (void)settings->load();
    return settings;
}

// CoreRig calls this while initialising amplifierDevice, which is declared before its Settings, so
// the file exists when they are constructed.
QString writePlatformIni(TestFolder& folder, const QStringList& extraLines)
{
    const QString device = folder.file(QStringLiteral("ttyAMP"));
    const QStringList lines =
        QStringList{QStringLiteral("[sysini]"), QStringLiteral("天气网址=http://127.0.0.1:1/"),
                    QStringLiteral("串口设备=") + device, QStringLiteral("关机命令=test-poweroff"),
                    QStringLiteral("重启命令=test-reboot")} +
        extraLines;
    folder.writeIni((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    return device;
}

QList<QDateTime> writeBellRows(TestFolder& folder, const QDateTime& first, int count, int spacing)
{
    QList<QDateTime> due;
    QList<TimetableRow> rows;
    for (int i = 0; i < count; ++i) {
        QDateTime t = first.addSecs(qint64(i) * spacing);
        // Drops the milliseconds, because the table holds whole seconds: a first time of
        // 08:00:00.350 with spacing 10 gives 08:00:00, 08:00:10 and so on. Without this the
        // returned times would lie after the stored ones.
        t.setTime(QTime(t.time().hour(), t.time().minute(), t.time().second()));
        due << t;
        // Only the time of day is stored, and the default `days` rings on all seven, so rows that
        // run past midnight are still due on the next date.
        rows << TimetableRow{t.time().toString(QStringLiteral("H:mm:ss")), QStringLiteral("上课")};
    }
    folder.writeTimetable(rows);
    return due;
}

SwitchOns switchOnsFor(const FakeController& controller, const QList<QDateTime>& due)
{
    SwitchOns result;
    for (const QDateTime& t : due) {
        // The switch-on second is five seconds before the bell. For a row due at 8:00:10 it is
        // 8:00:05, and a "B" counts from 8:00:04.000 up to, but not including, 8:00:09.000.
        // Windows are five seconds wide, so rows closer together than that would share a "B".
        const qint64 second = t.addSecs(-5).toMSecsSinceEpoch();
        int count = 0;
        for (int i = 0; i < controller.received.size(); ++i) {
            const qint64 at = controller.receivedAtMs.at(i);
            // The increment comes last in the condition, so every "B" inside the window is counted
            // but only the first gives a delay: one at 8:00:05.120 adds 120. An early one gives a
            // negative delay.
            if (controller.received.at(i) == 'B' && at >= second - 1000 && at < second + 4000 && count++ == 0)
                result.delaysMs << double(at - second);
        }
        // Each comparison adds 0 or 1, so a row with three "B"s counts once as doubled. Missed
        // rows add no delay, so delaysMs can be shorter than `due`.
        result.missed += count == 0;
        result.doubled += count > 1;
    }
    return result;
}
