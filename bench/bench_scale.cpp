// How the cost of a running qcring follows the size of its timetable: 50, 500 and 5,000 rows
// side by side. For each size the real binary runs with that many rows (all but four spread
// over the rest of the day, away from the measured minutes): its CPU while idle, the bytes it
// writes to the disk while idle (from /proc/PID/io, per hour), how late the amplifier's "B"
// comes after its switch-on second for four rows 12 s apart, and how long GET /api/status and
// a PUT of the whole timetable take. Beside them, measured in the same run: the 50 rows, a
// GET of the console's script (no table in it) and, for the cost of one second of the
// schedule on a fake clock, the second clock handing as many seconds to an empty handler.
// Usage: bench_scale [idle seconds] (default 60). QCRING_BENCH_STAGE names another staged
// build to measure (an older one, to compare).
#include "BenchSupport.h"
#include "TestSupport.h"
#include "model/RecordStore.h"
#include "model/SettingsFile.h"
#include "platform/PasswordHash.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimeZone>
#include <clocale>
#include <cstdio>

namespace {

constexpr quint16 kWebPort = 19780;
constexpr int kBellRows = 4;
constexpr int kSpacing = 12;

// What /proc/PID/io counts so far.
struct Io
{
    qint64 wchar = 0;      // bytes handed to write()
    qint64 syscw = 0;      // write calls
    qint64 writeBytes = 0; // bytes sent to the disk
};

Io io(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/io").arg(pid));
    Io result;
    if (!file.open(QIODevice::ReadOnly))
        return result;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        const qint64 value = words.value(1).toLongLong();
        if (line.startsWith("wchar:"))
            result.wchar = value;
        else if (line.startsWith("syscw:"))
            result.syscw = value;
        else if (line.startsWith("write_bytes:"))
            result.writeBytes = value;
    }
    return result;
}

// One request on `socket` (kept alive), read whole: the status code (0 on failure) and headers.
struct Reply
{
    int status = 0;
    QByteArray head;
    QByteArray body;
};

Reply exchange(QTcpSocket& socket, const QByteArray& method, const QByteArray& path, const QByteArray& cookie,
               const QByteArray& body = {}, const QByteArray& extra = {})
{
    socket.write(method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie + "\r\n" + extra +
                 "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray in;
    while (socket.waitForReadyRead(30000)) {
        in += socket.readAll();
        const qsizetype end = in.indexOf("\r\n\r\n");
        if (end < 0)
            continue;
        static const QRegularExpression lengthHeader(QStringLiteral("Content-Length: (\\d+)"),
                                                     QRegularExpression::CaseInsensitiveOption);
        const qsizetype length =
            lengthHeader.match(QString::fromLatin1(in.left(end))).captured(1).toLongLong();
        if (in.size() >= end + 4 + length)
            return {in.mid(9, 3).toInt(), in.left(end), in.mid(end + 4, length)};
    }
    return {};
}

QByteArray logIn()
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, kWebPort);
    if (!socket.waitForConnected(5000))
        return {};
    const Reply reply = exchange(socket, "POST", "/api/login", {}, "{\"password\":\"bench\"}");
    static const QRegularExpression cookie(QStringLiteral("Set-Cookie: (qcring_session=[0-9a-f]+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    return cookie.match(QString::fromLatin1(reply.head)).captured(1).toLatin1();
}

QByteArray header(const QByteArray& head, const QByteArray& name)
{
    for (const QByteArray& line : head.split('\n'))
        if (line.toLower().startsWith(name.toLower() + ':'))
            return line.mid(name.size() + 1).trimmed();
    return {};
}

// The times of `count` rows spread over the day outside [from - 10 min, to + 10 min].
QList<QTime> spreadRows(int count, const QTime& from, const QTime& to)
{
    const int keepFree = from.secsTo(to) + 20 * 60;
    const int start = to.msecsSinceStartOfDay() / 1000 + 10 * 60;
    QList<QTime> times;
    for (int i = 0; i < count; ++i) {
        const int offset = int((qint64(i) + 1) * (24 * 3600 - keepFree) / (qint64(count) + 1));
        times << QTime(0, 0).addSecs((start + offset) % (24 * 3600));
    }
    return times;
}

struct Figures
{
    int rows = 0;
    bool ran = false;
    double idleSeconds = 0;
    double idleCpuPercent = 0;
    Io idleIo;
    QList<double> switchOnsMs; // at the controller
    QList<double> bWrittenMs;  // as records.db has it
    int missed = 0;
    QList<double> statusMs;
    QList<double> scriptMs; // GET /app.js: the same server, no table
    QList<double> saveMs;
    double rssMiB = 0;
};

QList<double> bWritten(const QString& recordsFile, const QList<QDateTime>& due)
{
    RecordStore store(recordsFile);
    QVector<BellRecord> records;
    try {
        store.open();
        records = store.between(due.first().date(), due.last().date());
    } catch (const DbError&) {
    }
    QList<double> ms;
    for (const QDateTime& t : due)
        for (const BellRecord& r : records)
            if (r.due == t && r.caller.startsWith(QLatin1String("timetable")) && r.switchOnSentAt.isValid())
                ms << double(t.addSecs(-5).msecsTo(r.switchOnSentAt));
    return ms;
}

Figures runSystem(const QString& stage, int rows, int idleSeconds)
{
    Figures f;
    f.rows = rows;
    InstalledSystem sys(stage);
    if (!SettingsFile(sys.folder.path()).write(SettingsFile::Key::WebPassword, *passwords::hash("bench")))
        return f;
    // Start-up and settling, the idle minute, then the four rows; status and saves after them.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime firstBell = now.addSecs(15 + idleSeconds + 15);
    QList<QDateTime> due;
    QList<TimetableRow> table;
    for (int i = 0; i < kBellRows; ++i) {
        QDateTime t = firstBell.addSecs(i * kSpacing);
        t.setTime(QTime(t.time().hour(), t.time().minute(), t.time().second()));
        due << t;
    }
    const QDateTime lastPhase = due.last().addSecs(120);
    for (const QTime& t : spreadRows(rows - kBellRows, now.time(), lastPhase.time()))
        table << TimetableRow{t.toString(QStringLiteral("H:mm:ss")), QStringLiteral("下课")};
    for (const QDateTime& t : due)
        table << TimetableRow{t.time().toString(QStringLiteral("H:mm:ss")), QStringLiteral("上课")};
    std::sort(table.begin(), table.end(), [](const TimetableRow& a, const TimetableRow& b) {
        return QTime::fromString(a.time, QStringLiteral("H:mm:ss")) <
               QTime::fromString(b.time, QStringLiteral("H:mm:ss"));
    });
    sys.folder.writeTimetable(table);
    if (!sys.controller.start() || !sys.start())
        return f;
    const qint64 pid = sys.process->processId();

    // Idle: no row due, nobody connected.
    waitFor([] { return false; }, 10000);
    const double cpu0 = cpuSeconds(pid);
    const Io io0 = io(pid);
    QElapsedTimer idle;
    idle.start();
    waitFor([&] { return idle.elapsed() >= idleSeconds * 1000; }, idleSeconds * 1000 + 1000);
    f.idleSeconds = idle.nsecsElapsed() / 1e9;
    f.idleCpuPercent = (cpuSeconds(pid) - cpu0) / f.idleSeconds * 100;
    const Io io1 = io(pid);
    f.idleIo = {io1.wchar - io0.wchar, io1.syscw - io0.syscw, io1.writeBytes - io0.writeBytes};

    // The rows, with nothing else going on.
    waitFor([&] { return QDateTime::currentDateTime() > due.last().addSecs(8); },
            int(QDateTime::currentDateTime().msecsTo(due.last()) + 20000));
    const SwitchOns seen = switchOnsFor(sys.controller, due);
    f.switchOnsMs = seen.delaysMs;
    f.missed = seen.missed;

    // The console: the status, a script of the same server, and saves of the whole timetable.
    const QByteArray cookie = logIn();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, kWebPort);
    if (!cookie.isEmpty() && socket.waitForConnected(5000)) {
        for (int i = 0; i < 200; ++i) {
            QElapsedTimer t;
            t.start();
            if (exchange(socket, "GET", "/api/status", cookie).status == 200)
                f.statusMs << t.nsecsElapsed() / 1e6;
            t.start();
            if (exchange(socket, "GET", "/app.js", cookie).status == 200)
                f.scriptMs << t.nsecsElapsed() / 1e6;
        }
        const Reply loaded = exchange(socket, "GET", "/api/timetable", cookie);
        QByteArray etag = header(loaded.head, "ETag");
        const QByteArray& body = loaded.body; // the rows as shown; a save takes them back as they are
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer t;
            t.start();
            const Reply saved =
                exchange(socket, "PUT", "/api/timetable", cookie, body, "If-Match: " + etag + "\r\n");
            if (saved.status != 200) {
                std::printf("  save answered %d: %s\n", saved.status, saved.body.left(200).constData());
                break;
            }
            f.saveMs << t.nsecsElapsed() / 1e6;
            if (const QByteArray next = header(saved.head, "ETag"); !next.isEmpty())
                etag = next;
        }
    }
    f.rssMiB = rssMiB(pid);
    sys.stop();
    f.bWrittenMs = bWritten(sys.folder.file(QStringLiteral("records.db")), due);
    f.ran = true;
    return f;
}

// One second of the schedule on a fake clock, in microseconds: an idle hour handed second by
// second to the engine with `rows` rows (none in that hour), and to an empty handler.
struct TickCost
{
    double scheduleUs = 0;
    double floorUs = 0;
    double nextDueUs = 0;
};

TickCost tickCost(int rows)
{
    CoreRig rig;
    rig.folder.addBell(QStringLiteral("上课"), QStringLiteral("tone1s.mp3"));
    const QDateTime from(QDate(2026, 12, 14), QTime(9, 0), QTimeZone::systemTimeZone());
    QList<TimetableRow> table;
    for (const QTime& t : spreadRows(rows, from.time(), from.time().addSecs(3600)))
        table << TimetableRow{t.toString(QStringLiteral("H:mm:ss")), QStringLiteral("上课")};
    std::sort(table.begin(), table.end(), [](const TimetableRow& a, const TimetableRow& b) {
        return QTime::fromString(a.time, QStringLiteral("H:mm:ss")) <
               QTime::fromString(b.time, QStringLiteral("H:mm:ss"));
    });
    rig.folder.writeTimetable(table);
    (void)rig.loader.load();
    rig.clock.current = from;
    rig.schedule.start(from);
    TickCost cost;
    QElapsedTimer t;
    t.start();
    for (int s = 1; s <= 3600; ++s) {
        rig.clock.current = from.addSecs(s);
        rig.schedule.handleSecond(rig.clock.current);
    }
    cost.scheduleUs = t.nsecsElapsed() / 1e3 / 3600;
    t.start();
    for (int i = 0; i < 1000; ++i)
        (void)rig.schedule.nextDue(from.addSecs(i));
    cost.nextDueUs = t.nsecsElapsed() / 1e3 / 1000;

    FakeClock clock;
    clock.current = from;
    SecondClock seconds(clock);
    int handed = 0;
    QObject::connect(&seconds, &SecondClock::second, [&](const QDateTime&) { ++handed; });
    t.start();
    for (int s = 1; s <= 3600; ++s) {
        clock.current = from.addSecs(s);
        seconds.poll();
    }
    cost.floorUs = t.nsecsElapsed() / 1e3 / 3600;
    return cost;
}

void row(const char* label, const QList<Figures>& all, const std::function<QString(const Figures&)>& cell)
{
    std::printf("  %-44s", label);
    for (const Figures& f : all)
        std::printf(" %16s", qPrintable(f.ran ? cell(f) : QStringLiteral("-")));
    std::printf("\n");
}

QString ms(const QList<double>& values, double p)
{
    return values.isEmpty() ? QStringLiteral("-") : QString::number(percentile(values, p), 'f', 2);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int idleSeconds = argc > 1 ? std::max(10, atoi(argv[1])) : 60;
    const QString stage = qEnvironmentVariableIsSet("QCRING_BENCH_STAGE")
                              ? qEnvironmentVariable("QCRING_BENCH_STAGE")
                              : QStringLiteral(QCRING_STAGE_DIR);
    const QList<int> sizes{50, 500, 5000};

    std::printf("one second of the schedule on a fake clock (an idle hour, none of the rows in it)\n");
    std::printf("  %-44s", "rows");
    for (int n : sizes)
        std::printf(" %16d", n);
    std::printf("\n");
    QList<TickCost> ticks;
    for (int n : sizes)
        ticks << tickCost(n);
    std::printf("  %-44s", "a second handled by the schedule (us)");
    for (const TickCost& c : ticks)
        std::printf(" %16.1f", c.scheduleUs);
    std::printf("\n  %-44s", "the next row due, as the metrics ask (us)");
    for (const TickCost& c : ticks)
        std::printf(" %16.1f", c.nextDueUs);
    std::printf("\n  %-44s", "floor: the second clock alone (us)");
    for (const TickCost& c : ticks)
        std::printf(" %16.1f", c.floorUs);
    std::printf("\n\n");

    QList<Figures> all;
    for (int n : sizes) {
        std::fflush(stdout);
        all << runSystem(stage, n, idleSeconds);
    }
    std::printf("the running system (%s), %d s idle\n", qPrintable(stage), idleSeconds);
    row("rows", all, [](const Figures& f) { return QString::number(f.rows); });
    row("idle CPU (%)", all, [](const Figures& f) { return QString::number(f.idleCpuPercent, 'f', 2); });
    row("idle: bytes to the disk per hour", all, [](const Figures& f) {
        return QString::number(double(f.idleIo.writeBytes) * 3600 / f.idleSeconds, 'f', 0);
    });
    row("idle: bytes written per hour (wchar)", all, [](const Figures& f) {
        return QString::number(double(f.idleIo.wchar) * 3600 / f.idleSeconds, 'f', 0);
    });
    row("idle: write calls per hour", all, [](const Figures& f) {
        return QString::number(double(f.idleIo.syscw) * 3600 / f.idleSeconds, 'f', 0);
    });
    row("\"B\" after its second, controller p50 (ms)", all,
        [](const Figures& f) { return ms(f.switchOnsMs, 50); });
    row("\"B\" after its second, controller max (ms)", all,
        [](const Figures& f) { return ms(f.switchOnsMs, 100); });
    row("\"B\" written (records.db) p50 (ms)", all, [](const Figures& f) { return ms(f.bWrittenMs, 50); });
    row("\"B\" written (records.db) max (ms)", all, [](const Figures& f) { return ms(f.bWrittenMs, 100); });
    row("rows without their \"B\"", all, [](const Figures& f) { return QString::number(f.missed); });
    row("GET /api/status p50 (ms)", all, [](const Figures& f) { return ms(f.statusMs, 50); });
    row("GET /api/status p99 (ms)", all, [](const Figures& f) { return ms(f.statusMs, 99); });
    row("reference: GET /app.js p50 (ms)", all, [](const Figures& f) { return ms(f.scriptMs, 50); });
    row("PUT /api/timetable, all rows, p50 (ms)", all, [](const Figures& f) { return ms(f.saveMs, 50); });
    row("PUT /api/timetable, all rows, max (ms)", all, [](const Figures& f) { return ms(f.saveMs, 100); });
    row("RSS at the end (MiB)", all, [](const Figures& f) { return QString::number(f.rssMiB, 'f', 1); });
    return 0;
}
