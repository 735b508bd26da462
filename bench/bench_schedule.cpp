// How punctual the real binary is, over many timetable rows while remote clients keep its
// UI thread busy and music plays: from each row's switch-on second to the "B" byte at the
// controller, and from each row's second to its bell sounding (the first audio frame, from
// the "sounding" line of qcring.log); missed and doubled switch-ons. Beside them, the floor
// measured in the same run: a plain precise timer re-armed to each wall-clock second on a
// thread of its own. Usage: bench_schedule [rows] [playback] [web] (default 12 rows, 12 s
// apart; "playback" adds pause, resume and next-track commands to the load, which replace the
// bell now and then, so its onsets then also count the music's; "web" adds four browsers'
// worth of web console traffic: each logged in, polling the status, the timetable, the
// calendar and the log and changing the volume every 50 ms on a kept-alive connection, plus
// four live WebSockets; "logins" adds one more browser logging in again and again, so that a
// password check (argon2id, 64 MB) runs all the time); "attack" adds what a stranger on the
// school network could try against the web console, from other loopback addresses: pipelined
// requests never read, a body streamed behind a login, 200 idle connections, 32 slow heads,
// requests for a foreign Host and a flood of wrong passwords); "hostile" runs the rows once
// plainly and once under each attack of HostilePeers.h (or name one: "firehose", ...), an
// administrator logging in and asking for the status every two seconds throughout, and
// prints each run beside the plain one: "B" and onset p99, missed and late rows, the
// administrator's visits served within 3 s, memory growth and the log's size.
#include "BenchSupport.h"
#include "HostilePeers.h"
#include "SoundServer.h"
#include "TestSupport.h"
#include "model/RecordStore.h"
#include "model/Settings.h"
#include "platform/PasswordHash.h"
#include "remote/RemoteClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A precise single-shot timer re-armed to each wall-clock second, on its own thread: how late
// a plain timer wakes after the second it was set for.
class SecondFloor : public QObject
{
public:
    QList<double> latenessMs;
    void arm()
    {
        const QDateTime now = QDateTime::currentDateTime();
        QTimer::singleShot(1000 - now.time().msec(), Qt::PreciseTimer, this, [this] {
            const int msec = QDateTime::currentDateTime().time().msec();
            latenessMs << (msec < 500 ? msec : msec - 1000); // a wake just before the second is early
            arm();
        });
    }
};

// Each row's onset and switch-on as its bell record has it (the first audio frame after the
// row's second; the "B" written, after the switch-on second: the program's own view, apart
// from how soon this busy process reads the controller's side). The log, which a flood of
// remote commands may rotate, may no longer hold them.
struct RecordedRows
{
    QList<double> onsetsMs;
    QList<double> switchOnsMs;
    int silent = 0;
    int lateOrFailed = 0;
};

RecordedRows recordedRows(const QString& recordsFile, const QList<QDateTime>& due, int leadSeconds)
{
    RecordStore store(recordsFile);
    QVector<BellRecord> records;
    try {
        store.open();
        records = store.between(due.first().date(), due.last().date());
    } catch (const DbError&) {
    }
    RecordedRows rows;
    for (const QDateTime& t : due) {
        const auto it = std::find_if(records.begin(), records.end(), [&](const BellRecord& r) {
            return r.due == t && r.caller.startsWith(QLatin1String("timetable"));
        });
        if (it != records.end() && it->outcome != BellRecord::Outcome::Rang)
            ++rows.lateOrFailed;
        if (it == records.end() || !it->latenessMs)
            ++rows.silent;
        else
            rows.onsetsMs << double(*it->latenessMs);
        if (it != records.end() && it->switchOnSentAt.isValid())
            rows.switchOnsMs << double(t.addSecs(-leadSeconds).msecsTo(it->switchOnSentAt));
    }
    return rows;
}

// How long each record took to store, from the "stored in" lines of qcring.log.
QList<double> recordWrites(const QString& log)
{
    QFile file(log);
    QList<double> ms;
    if (!file.open(QIODevice::ReadOnly))
        return ms;
    static const QRegularExpression stored(QStringLiteral("records: stored in ([0-9.]+) ms"));
    for (auto it = stored.globalMatch(QString::fromUtf8(file.readAll())); it.hasNext();)
        ms << it.next().captured(1).toDouble();
    return ms;
}

// The floor for a record's write: the same records, stored one by one by this process into a
// fresh file in the same folder, with nothing else running.
QList<double> plainRecordWrites(const QString& folder, int count)
{
    const QString file = folder + QStringLiteral("/floor-records.db");
    QList<double> ms;
    try {
        RecordStore store(file);
        store.open();
        for (int i = 0; i < count; ++i) {
            BellRecord record;
            record.key = QString::number(i);
            record.due = QDateTime::currentDateTime();
            record.caller = QStringLiteral("timetable row 1");
            record.what = QStringLiteral("上课");
            QElapsedTimer took;
            took.start();
            store.put(record);
            ms << took.nsecsElapsed() / 1e6;
        }
    } catch (const DbError&) {
    }
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(file + suffix);
    return ms;
}

constexpr quint16 kWebPort = 19780;

// One request on `socket` (kept alive), its answer read whole; the status code, 0 on failure.
int exchange(QTcpSocket& socket, const QByteArray& method, const QByteArray& path, const QByteArray& cookie,
             const QByteArray& body = {})
{
    socket.write(method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie +
                 "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray in;
    while (socket.waitForReadyRead(5000)) {
        in += socket.readAll();
        const qsizetype end = in.indexOf("\r\n\r\n");
        if (end < 0)
            continue;
        static const QRegularExpression lengthHeader(QStringLiteral("Content-Length: (\\d+)"));
        const qsizetype length =
            lengthHeader.match(QString::fromLatin1(in.left(end))).captured(1).toLongLong();
        if (in.size() >= end + 4 + length)
            return in.mid(9, 3).toInt();
    }
    return 0;
}

QByteArray logIn()
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, kWebPort);
    socket.waitForConnected(5000);
    socket.write(
        "POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 20\r\n\r\n{\"password\":\"bench\"}");
    QByteArray in;
    while (!in.contains("\r\n\r\n") && socket.waitForReadyRead(10000))
        in += socket.readAll();
    static const QRegularExpression cookie(QStringLiteral("Set-Cookie: (qcring_session=[0-9a-f]+)"));
    return cookie.match(QString::fromLatin1(in)).captured(1).toLatin1();
}

// A browser with its session: a request every 50 ms until `stop`; the requests answered.
int browse(const std::atomic<bool>& stop, const QByteArray& cookie)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, kWebPort);
    if (!socket.waitForConnected(5000))
        return 0;
    int answered = 0;
    for (int i = 0; !stop && !cookie.isEmpty(); ++i) {
        const int status = i % 5 == 0   ? exchange(socket, "GET", "/api/timetable", cookie)
                           : i % 5 == 1 ? exchange(socket, "GET", "/api/calendar", cookie)
                           : i % 5 == 2 ? exchange(socket, "GET", "/api/log?lines=50", cookie)
                           : i % 5 == 3 ? exchange(socket, "POST", "/api/volume", cookie,
                                                   i % 2 ? "{\"volume\":90}" : "{\"volume\":80}")
                                        : exchange(socket, "GET", "/api/status", cookie);
        if (status != 200)
            break;
        ++answered;
        QThread::msleep(50);
    }
    return answered;
}

// A live WebSocket, read until `stop`; the frames' bytes received, as a count of frames seen.
int watchLive(const std::atomic<bool>& stop, const QByteArray& cookie)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, kWebPort);
    if (!socket.waitForConnected(5000))
        return 0;
    socket.write("GET /api/live HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nCookie: " +
                 cookie + "\r\n\r\n");
    int frames = 0;
    while (!stop) {
        if (socket.waitForReadyRead(500))
            frames += int(socket.readAll().count("{\"amplifierOn\""));
    }
    return frames;
}

// A non-blocking connection to the web console from loopback address `from`; -1 on failure.
int dialFrom(const char* from)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(kWebPort);
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 && errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The attacks, round after round until `stop`; the bytes the server took from them.
qint64 attack(const std::atomic<bool>& stop)
{
    const QByteArray get = "GET /style.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const QByteArray wrongLogin =
        "POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 20\r\n\r\n{\"password\":\"wrong\"}";
    const QByteArray foreign = "GET /api/status HTTP/1.1\r\nHost: evil.example\r\n\r\n";
    QByteArray pipelined, guesses;
    for (int i = 0; i < 2000; ++i) {
        pipelined += get;
        guesses += wrongLogin;
    }
    const QByteArray filler(64 * 1024, 'x');
    qint64 taken = 0;
    auto push = [&](int fd, const QByteArray& bytes) {
        const ssize_t n = ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
        taken += std::max<ssize_t>(0, n);
    };
    while (!stop) {
        QList<int> fds;
        auto dial = [&](const char* from) {
            const int fd = dialFrom(from);
            if (fd >= 0)
                fds << fd;
            return fd;
        };
        for (int i = 0; i < 4; ++i)
            dial("127.0.0.2");
        const int behindLogin = dial("127.0.0.3");
        for (int i = 0; i < 200; ++i)
            dial("127.0.0.4");
        QList<int> slow;
        for (int i = 0; i < 32; ++i)
            slow << dial(i % 2 ? "127.0.0.5" : "127.0.0.6");
        const int guesser = dial("127.0.0.7");
        QThread::msleep(200);
        for (int i = 0; i < 4; ++i)
            push(fds.at(i), pipelined);
        push(behindLogin, wrongLogin);
        push(guesser, guesses);
        // Ten seconds of trickling, streaming and foreign requests, then the next round.
        for (int tick = 0; tick < 20 && !stop; ++tick) {
            push(behindLogin, filler);
            for (int fd : slow)
                push(fd, "G");
            const int stranger = dialFrom("127.0.0.8");
            if (stranger >= 0) {
                QThread::msleep(5);
                push(stranger, foreign);
                ::close(stranger);
            }
            QThread::msleep(500);
        }
        for (int fd : fds)
            ::close(fd);
    }
    return taken;
}

// The figures of one run, for the table beside the plain run.
struct RunFigures
{
    QString mode;
    double switchOnP99 = 0;
    double onsetP99 = 0;
    int missed = 0;
    int lateOrFailed = 0;
    AdminVisits admin;
    double rssStartMiB = 0;
    double rssMostMiB = 0;
    qint64 logBytes = 0;
};

// The bytes of the log and its rotated files in `folder`.
qint64 logSize(const QDir& folder)
{
    qint64 bytes = 0;
    for (const QFileInfo& f : folder.entryInfoList({QStringLiteral("qcring.log*")}, QDir::Files))
        bytes += f.size();
    return bytes;
}

struct Load
{
    bool playback = false;
    bool logins = false;
    bool attack = false;
    bool web = false;
};

RunFigures runOnce(int rows, const Load& load, const HostileMode& hostile)
{
    const int spacing = 12; // B at T-5, bell at T, A at T+5: the next B comes at T+7
    const bool secure = hostile.kind == Hostile::TlsHalfOpen;
    const bool webLoad = load.web || hostile.kind != Hostile::None;

    InstalledSystem sys(QStringLiteral(QCRING_STAGE_DIR));
    const QString track = sys.folder.file(QStringLiteral("music.mp3"));
    QFile::copy(fixture(QStringLiteral("tone30s.mp3")), track);
    sys.folder.writeMusic({track});
    const QList<QDateTime> due =
        writeBellRows(sys.folder, QDateTime::currentDateTime().addSecs(20), rows, spacing);
    QFile::copy(fixture(QStringLiteral("tone1s.mp3")), sys.folder.file(QStringLiteral("铃声/上课.mp3")));
    SettingsFile ini(sys.folder.path());
    if (webLoad && !ini.write(SettingsFile::Key::WebPassword, *passwords::hash("bench"))) {
        std::printf("cannot set the web password\n");
        return {};
    }
    if (secure) {
        QFile::copy(QStringLiteral(QCRING_TEST_CERTIFICATE), sys.folder.file(QStringLiteral("cert.pem")));
        QFile::copy(QStringLiteral(QCRING_TEST_KEY), sys.folder.file(QStringLiteral("key.pem")));
        if (!ini.write(SettingsFile::Key::WebCertificate, sys.folder.file(QStringLiteral("cert.pem"))) ||
            !ini.write(SettingsFile::Key::WebPrivateKey, sys.folder.file(QStringLiteral("key.pem")))) {
            std::printf("cannot set the web certificate\n");
            return {};
        }
    }
    if (!sys.controller.start() || !sys.start()) {
        std::printf("qcring did not start\n");
        return {};
    }
    const qint64 pid = sys.process->processId();
    RunFigures figures;
    figures.mode = QString::fromLatin1(hostile.name);
    figures.rssStartMiB = rssMiB(pid);

    // Load: remote clients on their own connections, each sending commands that do not
    // touch the amplifier one after another (5 ms apart, so messages stay separate).
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    QList<QThread*> loaders;
    for (int c = 0; c < 8; ++c) {
        loaders << QThread::create([&] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, 19762);
            if (!socket.waitForConnected(5000))
                return;
            // Commands that touch neither the amplifier nor what plays: volume, the end of a
            // weekday override, a number no command has.
            const QList<QByteArray> commands = load.playback
                                                   ? QList<QByteArray>{"19", "18", "41", "42", "30", "14"}
                                                   : QList<QByteArray>{"19", "18", "30", "0"};
            for (int i = 0; !stop && socket.state() == QAbstractSocket::ConnectedState; ++i) {
                socket.write(commands.at(i % commands.size()));
                socket.waitForBytesWritten(1000);
                QThread::msleep(5);
                ++sent;
            }
        });
        loaders.last()->start();
    }
    std::atomic<int> webRequests{0};
    std::atomic<int> liveFrames{0};
    // Each browser logs in once, before the rows: a login's password check is made slow on
    // purpose (argon2id), and eight of them at once belong to no school day.
    QList<QByteArray> cookies;
    for (int c = 0; load.web && !secure && c < 4; ++c)
        cookies << logIn();
    for (const QByteArray& cookie : cookies) {
        loaders << QThread::create([&stop, &webRequests, cookie] { webRequests += browse(stop, cookie); });
        loaders.last()->start();
        loaders << QThread::create([&stop, &liveFrames, cookie] { liveFrames += watchLive(stop, cookie); });
        loaders.last()->start();
    }
    std::atomic<int> logins{0};
    if (load.logins) {
        loaders << QThread::create([&stop, &logins] {
            while (!stop && !logIn().isEmpty())
                ++logins;
        });
        loaders.last()->start();
    }
    std::atomic<qint64> attackBytes{0};
    if (load.attack) {
        loaders << QThread::create([&stop, &attackBytes] { attackBytes = attack(stop); });
        loaders.last()->start();
    }
    // The administrator has used the console before the attack begins, as on any school day.
    if (webLoad && !visitOnce(kWebPort, "bench", secure))
        std::printf("the administrator's first visit was not served\n");
    std::atomic<qint64> hostileBytes{0};
    if (hostile.kind != Hostile::None) {
        loaders << QThread::create(
            [&stop, &hostileBytes, &hostile] { hostileBytes = runHostile(hostile.kind, stop, kWebPort); });
        loaders.last()->start();
    }
    AdminVisits admin;
    if (webLoad) {
        loaders << QThread::create(
            [&stop, &admin, secure] { admin = visitAsAdministrator(stop, kWebPort, "bench", secure); });
        loaders.last()->start();
    }
    remote::send({QStringLiteral("127.0.0.1"), 19762, 2000}, QStringLiteral("5"), 0);
    QThread floorThread;
    SecondFloor floor;
    floor.moveToThread(&floorThread);
    floorThread.start();
    QMetaObject::invokeMethod(&floor, [&] { floor.arm(); });

    double rssMost = figures.rssStartMiB;
    waitFor(
        [&] {
            rssMost = std::max(rssMost, rssMiB(pid));
            return QDateTime::currentDateTime() > due.last().addSecs(8);
        },
        (rows * spacing + 60) * 1000);
    stop = true;
    for (QThread* t : loaders) {
        t->wait();
        delete t;
    }

    QMetaObject::invokeMethod(&floor, [&] { floorThread.quit(); });
    floorThread.wait();
    figures.rssMostMiB = rssMost;
    sys.stop();

    const SwitchOns seen = switchOnsFor(sys.controller, due);
    const RecordedRows recorded = recordedRows(sys.folder.file(QStringLiteral("records.db")), due, 5);
    std::printf("\n== %s: %s\n", hostile.name, hostile.what);
    std::printf("%d rows, %d remote commands (%s) during the run, music playing between the bells\n", rows,
                sent.load(), load.playback ? "with playback commands" : "volume and others");
    if (load.web)
        std::printf("web console: %d API requests, %d live status frames received, %d logins\n",
                    webRequests.load(), liveFrames.load(), logins.load());
    if (load.attack)
        std::printf("attack: %lld bytes taken by the server from the attackers\n",
                    static_cast<long long>(attackBytes.load()));
    if (hostile.kind != Hostile::None)
        std::printf("%s: %lld bytes taken by the server from the attackers\n", hostile.name,
                    static_cast<long long>(hostileBytes.load()));
    printStats("  switch-on second -> \"B\" at the controller", seen.delaysMs);
    std::printf("  each row's \"B\" (ms):");
    for (double ms : seen.delaysMs)
        std::printf(" %.0f", ms);
    std::printf("\n  missed %d, doubled %d\n", seen.missed, seen.doubled);
    printStats("  switch-on second -> \"B\" written (records.db)", recorded.switchOnsMs);
    std::printf("  each row's \"B\" written (ms):");
    for (double ms : recorded.switchOnsMs)
        std::printf(" %.0f", ms);
    std::printf("\n");
    printStats("  row second -> bell sounding (records.db)", recorded.onsetsMs);
    std::printf("  each row's sounding (ms):");
    for (double ms : recorded.onsetsMs)
        std::printf(" %.0f", ms);
    std::printf("\n");
    std::printf("  bells without a sound on record: %d, recorded late or failed: %d\n", recorded.silent,
                recorded.lateOrFailed);
    if (webLoad) {
        std::printf("  administrator: %d of %d visits served within %d ms\n", admin.servedInTime, admin.asked,
                    AdminVisits::kAdminLimitMs);
        printStats("  administrator: login and status", admin.tookMs);
    }
    printStats("  floor: plain precise timer, lateness after its second", floor.latenessMs);
    const QList<double> writes = recordWrites(sys.folder.file(QStringLiteral("qcring.log")));
    printStats("  a bell record stored (on the records thread)", writes);
    printStats(
        "  floor: the same records stored by a lone process",
        plainRecordWrites(sys.folder.path(), static_cast<int>(std::max<qsizetype>(writes.size(), 24))));
    figures.switchOnP99 = percentile(seen.delaysMs, 99);
    figures.onsetP99 = percentile(recorded.onsetsMs, 99);
    figures.missed = seen.missed + recorded.silent;
    figures.lateOrFailed = recorded.lateOrFailed;
    figures.admin = admin;
    figures.logBytes = logSize(QDir(sys.folder.path()));
    return figures;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // The log keeps the bells' lines: without this the flood of remote messages rotates them away.
    // and the records' write times are in it.
    const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 12;
    const QStringList flags = QCoreApplication::arguments().mid(2);
    // Under attack the log's size is a figure of its own: the network's lines stay in.
    qputenv("QT_LOGGING_RULES", flags.size() == 1 && flags.first() == QLatin1String("hostile")
                                    ? "qcring.db.debug=true"
                                    : "qcring.net.info=false;qcring.db.debug=true");
    // A bell counts as heard only on a real output: a sound server of the bench's own, whose
    // null sink plays in real time.
    SoundServer sound;
    if (!sound.start()) {
        std::printf("the sound server did not start\n");
        return 1;
    }
    Load load;
    load.playback = flags.contains(QStringLiteral("playback"));
    load.logins = flags.contains(QStringLiteral("logins"));
    load.attack = flags.contains(QStringLiteral("attack"));
    load.web = load.logins || load.attack || flags.contains(QStringLiteral("web"));

    QList<HostileMode> modes;
    for (const HostileMode& mode : hostileModes())
        if (flags.contains(QStringLiteral("hostile")) || flags.contains(QString::fromLatin1(mode.name)))
            modes << mode;
    if (modes.isEmpty() || modes.first().kind != Hostile::None)
        modes.prepend(hostileModes().first()); // the plain run, the reference of every other

    QList<RunFigures> runs;
    for (const HostileMode& mode : modes)
        runs << runOnce(rows, load, mode);
    if (runs.size() < 2)
        return 0;
    const RunFigures& plain = runs.first();
    std::printf("\n%-10s %9s %9s %9s %9s %7s %7s %10s %9s %9s\n", "run", "B p99", "vs plain", "onset p99",
                "vs plain", "missed", "late", "admin<3s", "RSS +MiB", "log KiB");
    for (const RunFigures& r : runs)
        std::printf("%-10s %7.1fms %+7.1fms %7.1fms %+7.1fms %7d %7d %5d/%-4d %9.1f %9lld\n",
                    qPrintable(r.mode), r.switchOnP99, r.switchOnP99 - plain.switchOnP99, r.onsetP99,
                    r.onsetP99 - plain.onsetP99, r.missed, r.lateOrFailed, r.admin.servedInTime,
                    r.admin.asked, r.rssMostMiB - r.rssStartMiB, static_cast<long long>(r.logBytes / 1024));
    return 0;
}
