#include "TestSupport.h"
#include "engine/Engine.h"
#include "platform/LogBudget.h"
#include "platform/LogFile.h"
#include "platform/PasswordHash.h"
#include "remote/RemoteServer.h"
#include "web/WebServer.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>

namespace {

const QByteArray kPassword = "钟声 8:00";

// The real engine with its web console and remote port, writing the real log file.
struct Rig
{
    TestFolder folder;
    FakeClock clock;
    RecordingShell shell;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<WebServer> web;
    std::unique_ptr<RemoteServer> remote;
    QByteArray cookie;

    Rig()
    {
        engine = std::make_unique<Engine>(Engine::Options{folder.path(), QStringLiteral("null"), {}}, clock,
                                          shell);
        engine->load();
        engine->settings.setWebPasswordHash(passwords::hash(kPassword).value());
        QVERIFY(settingsWritten(engine->settings));
        web = std::make_unique<WebServer>(engine->operations);
        QVERIFY(web->listenOn(0));
        remote = std::make_unique<RemoteServer>(engine->operations);
    }

    // One request on a connection of its own; the status of its answer.
    int request(const QByteArray& path, const QByteArray& body = {})
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, web->serverPort());
        QByteArray in;
        QObject::connect(&socket, &QTcpSocket::readyRead, [&] { in += socket.readAll(); });
        QByteArray bytes = "POST " + path +
                           " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(web->serverPort()) +
                           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
        if (!cookie.isEmpty())
            bytes += "Cookie: " + cookie + "\r\n";
        socket.write(bytes + "\r\n" + body);
        if (!waitFor([&] { return in.contains("\r\n\r\n"); }, 20000))
            return 0;
        const qsizetype cookieAt = in.indexOf("Set-Cookie: ");
        if (cookieAt >= 0)
            cookie = in.mid(cookieAt + 12, in.indexOf(';', cookieAt) - cookieAt - 12);
        return in.split(' ').value(1).toInt();
    }

    // A message of a remote client at `peer`, through the command table.
    void send(const QByteArray& message, const QHostAddress& peer)
    {
        remote->handleMessage(
            message, [](const QByteArray&) { return true; }, peer);
    }
};

} // namespace

class TestOperationsLog : public QObject
{
    Q_OBJECT
private slots:
    // A remote client floods the volume; then another client reboots, the web console stops
    // the playback and asks for a reboot it is not given, and the desktop stops the
    // timetable: each of those lines is in the log,
    // and the flood wrote no more than its peer's budget, leaving the morning's lines.
    void aPeerFloodHidesNoOtherCallersOperation()
    {
        QTemporaryDir logFolder;
        const QString log = logFolder.filePath(QStringLiteral("qcring.log"));
        installLogFile(log); // the program's own cap and rotation
        Rig rig;
        QCOMPARE(rig.request("/api/login", QJsonDocument(QJsonObject{{QStringLiteral("password"),
                                                                      QString::fromUtf8(kPassword)}})
                                               .toJson(QJsonDocument::Compact)),
                 200);
        qWarning("the bell of 08:00 rang");

        const QHostAddress flooder(QStringLiteral("10.0.0.7"));
        rig.engine->player.setVolume(50);
        for (int i = 0; i < 10000; ++i)
            rig.send(i % 2 ? "18" : "19", flooder); // up and down: every step changes the volume
        QCOMPARE(rig.engine->player.volume(), 50);
        rig.send("8", QHostAddress(QStringLiteral("10.0.0.8")));
        QCOMPARE(rig.shell.commands.size(), 1);
        QCOMPARE(rig.request("/api/stop"), 200);
        // The web console offers no reboot (its row serves the desktop and the remote port): a
        // web peer's ask is refused, and on record all the same.
        QCOMPARE(rig.engine->operations.reboot(Caller::web(QHostAddress(QStringLiteral("10.0.0.9")))).kind(),
                 OperationResult::Kind::Refused);
        QCOMPARE(rig.shell.commands.size(), 1);
        QVERIFY(rig.engine->operations.setTimetableRunning(false, Caller::desktop()).isDone());
        qInstallMessageHandler(nullptr);

        QVERIFY(!QFile::exists(log + ".1"));
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("the bell of 08:00 rang"));
        QVERIFY(text.contains("qcring.operations: remote 10.0.0.8 asked: reboot\n"));
        QVERIFY(text.contains("qcring.operations: web 127.0.0.1 asked: stop\n"));
        QVERIFY(text.contains("qcring.operations: web 10.0.0.9 asked: reboot — refused: "));
        QVERIFY(text.contains("qcring.operations: desktop asked: timetable off\n"));
        const qsizetype flood = text.count("remote 10.0.0.7 asked: volume");
        QVERIFY(flood >= LogBudget::kBurst && flood <= LogBudget::kBurst + LogBudget::kPerMinute);
        QVERIFY2(text.size() < 64 * 1024, QByteArray::number(text.size()).constData());
    }
};

QTEST_GUILESS_MAIN(TestOperationsLog)
#include "tst_operationslog.moc"
