/*
 * Tests the remote control's server, the upload receiver and the qcring-remote program. Messages
 * go in either directly, through handleMessage or handleChunk with a callback that collects the
 * replies, or over loopback sockets. The effects are then read back from the rig's players,
 * settings, shell, voice, files and log. The servers live in the test's own thread and move only
 * while its event loop runs, so tests wait with waitFor after each step; clients that must block
 * run in a thread or process of their own. Sockets, slots and upload state belong to one Rig,
 * built anew in each test that needs them.
 */
#include "TestSupport.h"
#include "engine/AmplifierSwitch.h"
#include "engine/Player.h"
#include "engine/Radio.h"
#include "engine/Schedule.h"
#include "engine/WeatherReport.h"
#include "model/StoreLoader.h"
#include "platform/Gbk.h"
#include "platform/Log.h"
#include "platform/LogFile.h"
#include "platform/MediaPlayer.h"
#include "remote/LeadingNumber.h"
#include "remote/LineSocket.h"
#include "remote/RefusedPeers.h"
#include "remote/RemoteClient.h"
#include "remote/RemoteServer.h"
#include "remote/UploadReceiver.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <clocale>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {
// The whole command surface with real players and sockets; the amplifier's controller is
// a pseudo-terminal, the voice and the shell record what they are asked.
struct Rig : CoreRig
{
    // These two are built after CoreRig and destroyed before it, so the operations they were given
    // exist for as long as they do.
    RemoteServer remote{operations};
    UploadReceiver upload{operations};

    explicit Rig(const QStringList& iniLines = {}) : CoreRig(iniLines)
    {
        // With the timetable running, command 1 answers "1:1"; with it off the answer is "0:1".
        // Tests that compare that reply rely on this line.
        settings.setTimetableRunning(true);
        QVERIFY(settingsWritten(settings));
    }
    // Handles one message and returns the replies it produced.
    QList<QByteArray> send(const QByteArray& message)
    {
        // The list is captured by reference and returned at once, so only replies given before
        // handleMessage returns are collected.
        QList<QByteArray> replies;
        remote.handleMessage(message, [&](const QByteArray& r) {
            replies << r;
            return true;
        });
        return replies;
    }
};

// The log as the program writes it, in a folder of its own while the capture lives.
class LogCapture
{
public:
    // Installing a null handler puts Qt's default one back and returns the one that was active,
    // which is kept for the destructor. installLogFile runs in the body, when m_dir already
    // exists.
    LogCapture() : m_previous(qInstallMessageHandler(nullptr))
    {
        installLogFile(m_dir.filePath(QStringLiteral("qcring.log")));
    }
    // The earlier handler is restored before m_dir is destroyed and its folder removed, so no
    // later line is sent to a file that is gone.
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    QString text() const
    {
        // The file is read afresh on each call, and one that cannot be opened reads as empty text,
        // so a test can poll for a line before the log exists.
        QFile file(m_dir.filePath(QStringLiteral("qcring.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QStringList lines(const QString& containing) const { return text().split(u'\n').filter(containing); }

private:
    QTemporaryDir m_dir;
    QtMessageHandler m_previous;
};

// Whether a client connecting now is served: its command 1 is answered. The server runs in
// this thread, so the client is a socket of the event loop.
bool served(quint16 port)
{
    // Gives false for a connection that failed, was closed or got no answer in time. The ending
    // ":1" accepts both "1:1" and "0:1", so the result does not depend on whether the timetable
    // runs.
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    if (!waitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }, 5000))
        return false;
    client.write("1");
    // A close by the server ends the wait too; a refused client would otherwise cost the full five
    // seconds.
    waitFor([&] { return client.bytesAvailable() > 0 || client.state() != QAbstractSocket::ConnectedState; },
            5000);
    return client.readAll().endsWith(":1");
}

// A client from `from`, a loopback address of its own when its lines of the log are looked
// at: each peer's lines have their own budget, which the other tests' clients spend.
QTcpSocket* connectTo(quint16 port, QObject* parent, const QHostAddress& from = {})
{
    // The parent owns the socket, including one that failed to connect and is reported as nullptr.
    // waitForConnected blocks without running the server's event loop: the kernel completes the
    // handshake for a listening port. A connected client may therefore not be accepted yet, which
    // is why callers go on to wait for connectedCount or connected.
    auto* s = new QTcpSocket(parent);
    // Binding without a port fixes only the source address; the system picks the port.
    if (!from.isNull())
        s->bind(from);
    s->connectToHost(QHostAddress::LocalHost, port);
    return s->waitForConnected(5000) ? s : nullptr;
}
} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the one it is named after. Sockets given this object as parent outlive a
// test that a failed check ends early and are deleted with the object.
class TestRemote : public QObject
{
    Q_OBJECT
private slots:
    // On Unix, QCoreApplication takes the locale from the environment, and a decimal comma there
    // would change how C library functions read "2.5". This slot runs after the application is
    // created, so its setting holds.
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }

    void commandNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::addRow("plain") << QStringLiteral("17") << 17.0;
        QTest::addRow("leading blanks") << QStringLiteral("  \t9") << 9.0;
        // Blanks are skipped inside the number as well as before it, so "1 2" followed by a
        // newline gives 12, not 1.
        QTest::addRow("blanks inside") << QStringLiteral("1 2\n") << 12.0;
        QTest::addRow("plus stops") << QStringLiteral("40+3") << 40.0;
        QTest::addRow("colon stops") << QStringLiteral("51:ok") << 51.0;
        // Text that does not begin with a number is no error; it reads as 0, as the empty text in
        // the last row does.
        QTest::addRow("Chinese reads 0") << QStringLiteral("上课") << 0.0;
        QTest::addRow("fraction") << QStringLiteral("2.5") << 2.5;
        QTest::addRow("sign") << QStringLiteral("-3") << -3.0;
        QTest::addRow("hex") << QStringLiteral("&H13") << 19.0;
        // Four hex digits are taken as a signed 16-bit value: 0xFFFF is 65535, which wraps to -1.
        // &H13 above is 16 + 3 = 19 and &O17 below is 8 + 7 = 15.
        QTest::addRow("hex 16-bit wraps") << QStringLiteral("&HFFFF") << -1.0;
        QTest::addRow("octal") << QStringLiteral("&O17") << 15.0;
        QTest::addRow("exponent") << QStringLiteral("1.5e1") << 15.0;
        // D marks an exponent just as e does, so 2D2 is 2 × 10² = 200, and reading stops at the x.
        // In the next row an e without digits after it is dropped and 3 remains.
        QTest::addRow("exponent D") << QStringLiteral("2D2x") << 200.0;
        QTest::addRow("bare e") << QStringLiteral("3e") << 3.0;
        QTest::addRow("empty") << QString() << 0.0;
    }
    void commandNumber()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        QCOMPARE(leadingNumber(text), value);
    }

    // A tie goes to the even neighbour: 2.5 to 2, 3.5 to 4, -0.5 to 0. The range applies to the
    // rounded value, so 32767.4 becomes 32767 and fits, while 32767.5 becomes 32768 and gives no
    // result. 3e10 likewise lies beyond 32 bits.
    void roundingHalvesToEven()
    {
        QCOMPARE(roundToInt16(2.5), 2);
        QCOMPARE(roundToInt16(3.5), 4);
        QCOMPARE(roundToInt16(-0.5), 0);
        QCOMPARE(roundToInt16(32767.4), 32767);
        QVERIFY(!roundToInt16(32767.5));
        QVERIFY(!roundToInt16(-32769));
        QVERIFY(!roundToInt32(3e10));
    }

    // The effect column is a small code read by theCommandTable: the word before the colon picks
    // the check and the rest is the expected value. A new word needs a branch there, since an
    // effect that no branch matches leaves only the replies checked.
    void theCommandTable_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("effect");
        QTest::addColumn<QList<QByteArray>>("replies");
        using R = QList<QByteArray>;
        QTest::addRow("1 amplifier on, running") << QByteArray("1") << "amp:B" << R{"1:1"};
        // Fractional command numbers are rounded with halves to even: 2.5 runs command 2, while
        // 3.5 in the next row runs 4, not 3.
        QTest::addRow("2.5 is 2") << QByteArray("2.5") << "amp:A stopped" << R{};
        QTest::addRow("3.5 is 4") << QByteArray("3.5") << "stopped" << R{};
        QTest::addRow("3 flag music") << QByteArray("3") << "url:升旗音乐.mp3" << R{};
        QTest::addRow("7 power off") << QByteArray("7") << "shell:test-poweroff" << R{};
        QTest::addRow("8 restart") << QByteArray("8") << "shell:test-reboot" << R{};
        QTest::addRow("12 timetable off") << QByteArray("12") << "linstate:0" << R{};
        // Each row starts from volume 80, so one step up gives 90 and command 18 in the next row
        // gives 70.
        QTest::addRow("&H13 is 19") << QByteArray("&H13") << "volume:90" << R{};
        QTest::addRow("18 down") << QByteArray("18") << "volume:70" << R{};
        QTest::addRow("36 Saturday") << QByteArray("36") << "week:6" << R{};
        // Sunday is weekday 0, not 7, so the number does not simply follow on from Saturday's 6.
        QTest::addRow("37 Sunday") << QByteArray("37") << "week:0" << R{};
        // The number stops at the plus, leaving command 40, and the 3 after it becomes the
        // recording's play count.
        QTest::addRow("40+3 recording") << QByteArray("40+3") << "recording:3" << R{};
        QTest::addRow("40 alone") << QByteArray("40") << "recording:none" << R{};
        QTest::addRow("41 pause") << QByteArray("41") << "paused" << R{};
        QTest::addRow("99999 ignored") << QByteArray("99999") << "nothing" << R{};
        // Text travels as GBK and names a bell without its extension; the player must end up with
        // the file itself.
        QTest::addRow("上课 bell") << gbk::encode(QStringLiteral("上课")) << "url:上课.mp3" << R{};
        // The file on disk ends in .MP3, and the expected url keeps that spelling, so the
        // extension is matched in either case without being rewritten.
        QTest::addRow("大写 bell in .MP3") << gbk::encode(QStringLiteral("大写")) << "url:大写.MP3" << R{};
        QTest::addRow("a.b bell") << QByteArray("a.b") << "url:a.b.mp3" << R{};
        // This message and the next lead out of the bell folder to files the test has put there.
        // They must have no effect because of the name, not because the file is absent.
        QTest::addRow("../x no file") << QByteArray("../x") << "nothing" << R{};
        QTest::addRow("/tmp/x no file") << QByteArray("/tmp/x") << "nothing" << R{};
        QTest::addRow("天气预报") << gbk::encode(QStringLiteral("天气预报")) << "spoken" << R{};
    }
    void theCommandTable()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, effect);
        QFETCH(QList<QByteArray>, replies);
        Rig rig;
        // The controller must be reading before the message is sent, as the "amp:" rows wait for
        // the byte it receives.
        QVERIFY(rig.controller.start());
        rig.folder.addBell(QStringLiteral("上课"), QStringLiteral("tone1s.mp3"));
        rig.folder.addBell(QStringLiteral("a.b"), QStringLiteral("tone1s.mp3"));
        QFile::copy(fixture(QStringLiteral("tone1s.mp3")), rig.folder.file(QStringLiteral("铃声/大写.MP3")));
        // Files the two path messages would reach if names were not confined to the bell folder.
        QFile::copy(fixture(QStringLiteral("tone1s.mp3")), rig.folder.file(QStringLiteral("x.mp3")));
        // QFile::copy does not overwrite: once this file exists, a later row's copy fails and
        // leaves it as it is, so the result is not checked.
        QFile::copy(fixture(QStringLiteral("tone1s.mp3")), QStringLiteral("/tmp/x.mp3"));
        QFile::copy(fixture(QStringLiteral("tone1s.mp3")),
                    rig.folder.file(QStringLiteral("录音/luying.mp3")));
        // 80 leaves room for a step in either direction. The url and title set next are markers
        // that no command would produce, and the "nothing" rows check that they are still there.
        rig.player.setVolume(80);
        rig.bellPlayer.setUrl(QStringLiteral("none"));
        rig.player.setNowPlaying(QStringLiteral("当前音乐"));

        // The replies are compared before the effects, some of which arrive only after the event
        // loop has run.
        QCOMPARE(rig.send(message), replies);

        // One character is taken from position 4, so "amp:A stopped" expects the byte A. The
        // command goes through the pseudo-terminal, hence the wait.
        if (effect.startsWith("amp:"))
            QVERIFY(waitFor([&] { return rig.controller.received == effect.mid(4, 1).toLatin1(); }, 3000));
        // contains, not equality, so that "amp:A stopped" is checked here as well as in the branch
        // above.
        if (effect.contains("stopped"))
            QCOMPARE(rig.bellPlayer.playState(), MediaPlayer::Stopped);
        // The slash in front makes the whole file name match: "url:a.b.mp3" needs a url ending in
        // "/a.b.mp3", and a longer name with the same ending would fail.
        if (effect.startsWith("url:"))
            QVERIFY2(rig.bellPlayer.url().endsWith('/' + effect.mid(4)), qPrintable(rig.bellPlayer.url()));
        if (effect.startsWith("shell:"))
            QCOMPARE(rig.shell.commands, QStringList{effect.mid(6)});
        // The running schedule and the stored setting must agree, or the timetable would come back
        // at the next start.
        if (effect == "linstate:0")
            QVERIFY(!rig.schedule.isRunning() && rig.settings.timetableRunning() == false);
        if (effect.startsWith("volume:"))
            QCOMPARE(rig.player.volume(), effect.mid(7).toInt());
        // The digit is the Weekday value. The override flag is checked too because the day set may
        // happen to be today's, when the weekday alone would prove nothing.
        if (effect.startsWith("week:")) {
            QCOMPARE(rig.timetable.weekday(), static_cast<Weekday>(effect.mid(5).toInt()));
            QVERIFY(rig.timetable.isWeekdayOverridden());
        }
        if (effect == "recording:3") {
            QCOMPARE(rig.player.nowPlaying(), QStringLiteral("录音播放"));
            QCOMPARE(rig.recordingPlayer.playCount(), 3);
            QCOMPARE(rig.recordingPlayer.playState(), MediaPlayer::Playing);
        }
        // Without a count the title still changes to the recording's, but no file is loaded into
        // its player.
        if (effect == "recording:none") {
            QCOMPARE(rig.player.nowPlaying(), QStringLiteral("录音播放"));
            QVERIFY(rig.recordingPlayer.url().isEmpty());
        }
        if (effect == "paused")
            QCOMPARE(rig.player.transport(), Player::Transport::Stopped); // nothing played: nothing to pause
        if (effect == "spoken")
            QVERIFY(waitFor([&] { return rig.voice.spoken.size() == 1; })); // after fetching the forecast
        if (effect == "nothing") {
            QCOMPARE(rig.bellPlayer.url(), QStringLiteral("none"));
            QCOMPARE(rig.player.nowPlaying(), QStringLiteral("当前音乐"));
            QVERIFY(rig.shell.commands.isEmpty());
        }
    }

    // The digit before the colon tells whether the timetable runs, and the 1 after it is sent even
    // though the amplifier command failed. The second half repeats this with settings that were
    // never loaded, which must read as not running.
    void commandOneRepliesEvenWhenTheAmplifierFails()
    {
        Rig rig; // no controller: the amplifier command fails silently
        rig.settings.setTimetableRunning(false);
        QVERIFY(settingsWritten(rig.settings));
        QCOMPARE(rig.send("1"), QList<QByteArray>{"0:1"});
        TestFolder unloaded; // 打铃状态 not read yet
        Settings settings(unloaded.path());
        // Borrows every part from the rig except the settings, so the second server differs from
        // rig.remote in that one respect.
        Operations::Parts parts = rig.operationParts(rig.schedule);
        // The list is filled by position, so it must follow the order of Operations::Parts; a part
        // added there needs its place here. The unloaded settings stand in third place.
        Operations operations(
            {parts.folder,          parts.installFolder,   settings,       parts.timetable, parts.calendar,
             parts.stations,        parts.playlist,        parts.clock,    parts.shell,     parts.player,
             parts.recordingPlayer, parts.voice,           parts.radio,    parts.amplifier, parts.weather,
             parts.schedule,        parts.calendarRefresh, parts.audition, parts.musicList, parts.timeSync,
             parts.seconds,         parts.recorder,        parts.health,   parts.emergency, parts.reload});
        RemoteServer remote(operations);
        QList<QByteArray> replies;
        remote.handleMessage("1", [&](const QByteArray& r) {
            replies << r;
            return true;
        });
        QCOMPARE(replies, QList<QByteArray>{"0:1"});
    }

    // A step that would leave 0 to 100 is dropped whole, not cut to the limit: 95 + 10 = 105
    // leaves 95, and 5 - 10 = -5 leaves 5.
    void volumeStepsStayInRange()
    {
        Rig rig;
        rig.player.setVolume(95);
        rig.send("19");
        QCOMPARE(rig.player.volume(), 95);
        rig.player.setVolume(5);
        rig.send("18");
        QCOMPARE(rig.player.volume(), 5);
    }

    // 50 sets how many times a text is spoken and 51 speaks one. The count is kept from message to
    // message, so the order of the sends below matters.
    void speechCommands()
    {
        Rig rig;
        // No count has been set yet, so this text is not spoken.
        rig.send(gbk::encode(QStringLiteral("51:集合")));
        QVERIFY(rig.voice.spoken.isEmpty());
        rig.send("50:3");
        QCOMPARE(rig.remote.speech().repeat, 3);
        // With the count at 3 the voice is asked three times, once for each repeat, and the text
        // is kept in speech().
        rig.send(gbk::encode(QStringLiteral("51:放学了")));
        QCOMPARE(rig.voice.spoken, QStringList(3, QStringLiteral("放学了")));
        QCOMPARE(rig.remote.speech().text, QStringLiteral("放学了"));
        // Without a colon there is no text to speak, so the voice still has its three entries.
        rig.send("51");
        QCOMPARE(rig.voice.spoken.size(), 3);
        // An empty count reads as 0, which replaces the 3 set before.
        rig.send("50:");
        QCOMPARE(rig.remote.speech().repeat, 0);
    }

    // Each name is followed by a star, then comes the weather report's entry, and a double star
    // closes the list. Without bells the result is empty: not even the weather entry or the
    // closing stars remain.
    void bellListText()
    {
        QCOMPARE(RemoteServer::bellListText(
                     {QStringLiteral("上课"), QStringLiteral("下课"), QStringLiteral("a.b")}),
                 QStringLiteral("上课*下课*a.b*天气预报**"));
        QCOMPARE(RemoteServer::bellListText({}), QString());
    }

    void overSockets()
    {
        Rig rig;
        rig.folder.addBell(QStringLiteral("上课"), QStringLiteral("tone1s.mp3"));
        rig.folder.addBell(QStringLiteral("下课"), QStringLiteral("tone1s.mp3"));
        // Port 0 lets the system choose a free port, so test runs do not collide; serverPort then
        // tells which one it was.
        QVERIFY(rig.remote.listen(0));
        const quint16 port = rig.remote.serverPort();
        QTcpSocket* client = connectTo(port, this);
        QVERIFY(client);
        // Command 17 asks for the bell list, which comes back in GBK. Its text must be read before
        // the next command is sent, or the two answers would run together in one buffer.
        client->write("17");
        QVERIFY(waitFor([&] { return client->bytesAvailable() > 0; }, 5000));
        QCOMPARE(gbk::decode(client->readAll()), QStringLiteral("上课*下课*天气预报**"));
        client->write("1");
        QVERIFY(waitFor([&] { return client->bytesAvailable() > 0; }, 5000));
        QCOMPARE(client->readAll(), QByteArray("1:1"));
        delete client;
    }

    void elevenClientsAndATwelfth()
    {
        Rig rig;
        QVERIFY(rig.remote.listen(0));
        const quint16 port = rig.remote.serverPort();
        QList<QTcpSocket*> clients;
        for (int i = 0; i < 11; ++i) {
            clients << connectTo(port, this);
            QVERIFY(clients.last());
        }
        // All eleven must hold their slots before the next client connects; otherwise the twelfth
        // might not be the one that is turned away.
        QVERIFY(waitFor([&] { return rig.remote.connectedCount() == 11; }, 5000));
        QTcpSocket* twelfth = connectTo(port, this);
        QVERIFY(twelfth);
        // The handshake itself succeeds, so the refusal shows only as the server closing the
        // connection afterwards.
        QVERIFY(waitFor([&] { return twelfth->state() == QAbstractSocket::UnconnectedState; }, 5000));
        QCOMPARE(rig.remote.connectedCount(), 11);
        // The first eleven are still served.
        clients.at(10)->write("1");
        QVERIFY(waitFor([&] { return clients.at(10)->bytesAvailable() > 0; }, 5000));

        clients.at(3)->disconnectFromHost();
        // The server has to notice the departure before a newcomer connects, or that one would
        // still find every slot taken.
        QVERIFY(waitFor([&] { return rig.remote.connectedCount() == 10; }, 5000));
        QTcpSocket* next = connectTo(port, this);
        QVERIFY(waitFor([&] { return rig.remote.connectedCount() == 11; }, 5000));
        next->write("1");
        QVERIFY(waitFor([&] { return next->bytesAvailable() > 0; }, 5000));
        qDeleteAll(clients);
        delete twelfth;
        delete next;
        // Deleting the client sockets closes them, and the server must then give back each slot.
        QVERIFY(waitFor([&] { return rig.remote.connectedCount() == 0; }, 5000));
    }

    void clientsThatCloseBeforeTheyAreAcceptedFreeTheirSlots()
    {
        Rig rig;
        // From 0, ten served "19" messages reach exactly 100. An eleventh would make 110 and is
        // dropped, so the volume cannot show more than ten of them.
        rig.player.setVolume(0);
        QVERIFY(rig.remote.listen(0));
        const quint16 port = rig.remote.serverPort();
        // Each client connects, sends and closes before the server's loop runs again.
        for (int i = 0; i < 30; ++i) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(s.waitForConnected(5000));
            s.write("19");
            // Like waitForConnected, this blocks without running the event loop, so the clients
            // pile up unaccepted until the waitFor below.
            s.waitForBytesWritten(5000);
            s.disconnectFromHost();
        }
        // The first eleven were served (the rest found every slot taken); all slots are free again.
        QVERIFY(
            waitFor([&] { return rig.player.volume() == 100 && rig.remote.connectedCount() == 0; }, 5000));
        // A slot still held by one of the closed clients would show here as a wrong count or a
        // missing answer.
        QTcpSocket* late = connectTo(port, this);
        QVERIFY(late);
        QVERIFY(waitFor([&] { return rig.remote.connectedCount() == 1; }, 5000));
        late->write("1");
        QVERIFY(waitFor([&] { return late->bytesAvailable() > 0; }, 5000));
        QCOMPARE(late->readAll(), QByteArray("1:1"));
        delete late;
    }

    // One message is read at most kMaxMessageBytes long: one past it closes its connection,
    // unhandled, with one line of the log saying how long it was; a served message's line
    // shows at most kLoggedChars of it.
    void aMessagePastTheLimitClosesItsConnection_data()
    {
        // size counts the whole message, including the two characters of "19"; the remainder is
        // blanks.
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("servedAtAll");
        QTest::addRow("at the limit") << RemoteServer::kMaxMessageBytes << true;
        QTest::addRow("one byte past") << RemoteServer::kMaxMessageBytes + 1 << false;
        QTest::addRow("a megabyte") << qsizetype(1024 * 1024) << false;
    }
    void aMessagePastTheLimitClosesItsConnection()
    {
        QFETCH(qsizetype, size);
        QFETCH(bool, servedAtAll);
        // The capture is made before the rig and destroyed after it, so lines written while the
        // rig starts and stops land in it too.
        const LogCapture log;
        Rig rig;
        rig.player.setVolume(0);
        QVERIFY(rig.remote.listen(0));
        QTcpSocket* client =
            connectTo(rig.remote.serverPort(), this, QHostAddress(QStringLiteral("127.0.0.3")));
        QVERIFY(client);
        // The server must have accepted the connection first: the checks on connectedCount falling
        // back to 0 would otherwise hold before anything had happened.
        QVERIFY(waitFor([&] { return rig.remote.connectedCount() == 1; }, 5000));
        // Volume up: blanks after a command number are read past.
        client->write(QByteArray("19") + QByteArray(size - 2, ' '));
        if (servedAtAll) {
            QVERIFY(waitFor([&] { return rig.player.volume() == 10; }, 5000));
            QCOMPARE(client->state(), QAbstractSocket::ConnectedState);
            const QStringList lines = log.lines(QStringLiteral("message 19"));
            QCOMPARE(lines.size(), 1);
            // The whole line is measured, with whatever the log puts around the message, hence
            // twice kLoggedChars instead of the bare limit.
            QVERIFY2(lines.first().size() < 2 * RemoteServer::kLoggedChars, qPrintable(lines.first()));
            QVERIFY(lines.first().contains(QStringLiteral("[… %1 bytes in all]").arg(size)));
        } else {
            // The close, the freed slot, the unchanged volume and the missing "message 19" line
            // together show that nothing of the message was carried out.
            QVERIFY(waitFor([&] { return client->state() == QAbstractSocket::UnconnectedState; }, 5000));
            QVERIFY(waitFor([&] { return rig.remote.connectedCount() == 0; }, 5000));
            QCOMPARE(rig.player.volume(), 0);
            // The length told is the limit plus one in the megabyte row as well: the server takes
            // no more than that from the connection, so it can say only "at least".
            const QStringList lines = log.lines(QStringLiteral("sent a message of at least"));
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().contains(QStringLiteral("at least %1 bytes, more than %2")
                                                .arg(RemoteServer::kMaxMessageBytes + 1)
                                                .arg(RemoteServer::kMaxMessageBytes)),
                     qPrintable(lines.first()));
            QVERIFY(log.lines(QStringLiteral("message 19")).isEmpty());
        }
        delete client;
    }

    // A client that sends faster than its messages are handled, here while the whole thread is
    // held up as by a slow window: the server takes at most a message's bytes from it, so its
    // bytes wait in the kernel and its writes stall; once the thread runs again, what it sent
    // in the meantime is one read past the limit and its connection is closed. The server's
    // memory never holds more than that, however long the client goes on.
    void aClientSendingFasterThanItIsServedIsHeldBack()
    {
        Rig rig;
        QVERIFY(rig.remote.listen(0));
        const quint16 port = rig.remote.serverPort();
        // Shared between the client's thread and this one, so both are atomic.
        std::atomic<qint64> written{0};
        std::atomic<bool> closed{false};
        // The client needs its own thread because this one is held up on purpose. If it cannot
        // connect, it returns without setting closed, and the wait for closed below fails.
        std::unique_ptr<QThread> client(QThread::create([&] {
            remote::LineSocket socket;
            if (!socket.connectTo(QStringLiteral("127.0.0.1"), port, 5000))
                return;
            // Eight characters of two bytes, a hundred times over: 1600 bytes a message. They
            // carry no command number, so handling them changes nothing in the rig.
            const QByteArray text = gbk::encode(QStringLiteral("没有命令号的文字").repeated(100));
            // The 512 MB cap ends the loop if the server never closes the connection. closed is
            // set in that case too, and only the byte count below tells the two endings apart.
            while (written < 512LL * 1024 * 1024 && socket.writeAll(text))
                written += text.size();
            closed = true;
        }));
        client->start();
        // Held up: the client writes until the kernel's buffers are full, then stalls.
        qint64 stalledAt = -1;
        // Two readings 200 ms apart that are equal mean the client has stalled; the loop gives up
        // after about 20 seconds. msleep does not run the event loop, so the server reads nothing
        // meanwhile.
        for (int i = 0; i < 100 && stalledAt != written; ++i) {
            stalledAt = written;
            QThread::msleep(200);
        }
        // The client must still be waiting in its write here, not cut off: the close may come only
        // once this thread serves its sockets again.
        QVERIFY(!closed);
        // waitFor runs the event loop again, so the server now reads what has piled up and closes
        // the connection.
        QVERIFY(waitFor([&] { return closed.load(); }, 20000));
        QVERIFY(waitFor([&] { return client->isFinished(); }, 20000));
        // What the kernel held, and at most a few more messages' worth: not the 512 MB.
        QVERIFY2(written < stalledAt + 64 * RemoteServer::kMaxMessageBytes,
                 qPrintable(QStringLiteral("%1 bytes written, %2 when stalled").arg(written).arg(stalledAt)));
        QVERIFY(waitFor([&] { return rig.remote.connectedCount() == 0; }, 5000));
        QVERIFY(served(port));
    }

    // Eleven connections held open and silent: a newcomer within kIdleMs is closed; later, the
    // connection silent longest gives its slot to the newcomer, and one that keeps talking
    // keeps its own.
    void idleConnectionsGiveTheirSlotsToNewcomers()
    {
        Rig rig;
        QVERIFY(rig.remote.listen(0));
        const quint16 port = rig.remote.serverPort();
        // Started before the first client connects, so the elapsed time is never shorter than the
        // silence of any connection.
        QElapsedTimer waited;
        waited.start();
        QList<QTcpSocket*> clients;
        for (int i = 0; i < RemoteServer::kSlots; ++i) {
            clients << connectTo(port, this);
            QVERIFY(clients.last());
        }
        QVERIFY(waitFor([&] { return rig.remote.connectedCount() == RemoteServer::kSlots; }, 5000));
        // Every slot is taken and none has been silent for kIdleMs, so this newcomer is closed
        // unanswered.
        QVERIFY(!served(port));
        QTcpSocket* talking = clients.first();
        bool newcomerServed = false;
        // Each round lets the first client speak and then tries a newcomer, until one is served or
        // ten idle periods have passed. The first client connected earliest, so without its
        // messages it would be the one to lose its slot.
        while (!newcomerServed && waited.elapsed() < 10 * RemoteServer::kIdleMs) {
            talking->write("1");
            QVERIFY(waitFor([&] { return talking->bytesAvailable() > 0; }, 5000));
            talking->readAll();
            newcomerServed = served(port);
            QTest::qWait(500);
        }
        QVERIFY(newcomerServed);
        // A newcomer served much earlier would mean that a connection lost its slot before its
        // time; the second of slack allows for timer inaccuracy.
        QVERIFY2(waited.elapsed() >= RemoteServer::kIdleMs - 1000,
                 qPrintable(QString::number(waited.elapsed())));
        QCOMPARE(talking->state(), QAbstractSocket::ConnectedState);
        // The newcomer's slot must have come from one of the silent clients, seen here as a socket
        // the server has closed.
        const qsizetype gone = std::count_if(clients.begin(), clients.end(), [](QTcpSocket* c) {
            return c->state() == QAbstractSocket::UnconnectedState;
        });
        QVERIFY(gone >= 1);
        qDeleteAll(clients);
    }

    // qcring-remote says when it was not served: exit 1 for a connection the server closed
    // unanswered, or no answer to a command that is always answered.
    void theClientExitsNonZeroWhenNotServed_data()
    {
        QTest::addColumn<QStringList>("ini");
        QTest::addColumn<int>("heldOpen"); // idle connections taking slots first
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("printed");
        // Command 19 has no reply, so success is exit 0 with nothing printed; command 1 in the
        // next row must print its answer.
        QTest::addRow("served, no answer expected") << QStringList() << 0 << "19" << 0 << QByteArray();
        QTest::addRow("served, answered") << QStringList() << 0 << "1" << 0 << QByteArray("1:1\n");
        QTest::addRow("not in 远程允许")
            << QStringList{QStringLiteral("远程允许=10.0.0.0/8")} << 0 << "19" << 1 << QByteArray();
        // The held connections are silent but recent, so none gives way and the program finds its
        // connection closed.
        QTest::addRow("every slot taken")
            << QStringList() << RemoteServer::kSlots << "19" << 1 << QByteArray();
    }
    void theClientExitsNonZeroWhenNotServed()
    {
        QFETCH(QStringList, ini);
        QFETCH(int, heldOpen);
        QFETCH(QString, message);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, printed);
        Rig rig(ini);
        QVERIFY(rig.remote.listen(0));
        const quint16 port = rig.remote.serverPort();
        QList<QTcpSocket*> held;
        for (int i = 0; i < heldOpen; ++i)
            held << connectTo(port, this);
        // The program may start only when the slots are taken. With heldOpen at 0 this holds at
        // once.
        QVERIFY(waitFor([&] { return rig.remote.connectedCount() == heldOpen; }, 5000));
        QProcess client;
        // QCRING_STAGE_DIR is a string literal set by the build and joined to the program's name
        // at compile time.
        client.start(QStringLiteral(QCRING_STAGE_DIR "/qcring-remote"),
                     {QStringLiteral("--port"), QString::number(port), QStringLiteral("send"), message});
        // QProcess::waitForFinished would block this thread and with it the server the program is
        // talking to, so the state is polled while the event loop runs.
        QVERIFY(waitFor([&] { return client.state() == QProcess::NotRunning; }, 20000));
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), exitCode);
        QCOMPARE(client.readAllStandardOutput(), printed);
        // A failure has to be explained on standard error, as standard output stays empty in those
        // rows.
        if (exitCode != 0)
            QVERIFY(!client.readAllStandardError().isEmpty());
        qDeleteAll(held);
    }

    // Refused connections are logged per address: the first at once, the rest counted into one
    // line a period; the category's other lines (an administrator's login) still get through.
    void refusalsAreCountedPerAddress()
    {
        const LogCapture log;
        Rig rig({QStringLiteral("远程允许=10.0.0.0/8")});
        QVERIFY(rig.remote.listen(0));
        const quint16 port = rig.remote.serverPort();
        constexpr int kRefused = 2000;
        for (int i = 0; i < kRefused; ++i) {
            QTcpSocket s;
            // An address of its own keeps these refusals apart from the other tests' clients,
            // which come from 127.0.0.1.
            s.bind(QHostAddress(QStringLiteral("127.0.0.2")));
            s.connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(s.waitForConnected(5000));
            s.abort();
            // Lets the server take each connection as it comes, so that 2000 of them do not fill
            // the listen queue.
            QCoreApplication::processEvents();
        }
        // The text with the address directly before the bracket matches only a refusal told at
        // once; a counted line has "more times" in between.
        QVERIFY(waitFor([&] { return !log.lines(QStringLiteral("127.0.0.2 (not in 远程允许)")).isEmpty(); },
                        5000));
        // Gives further lines time to appear, so that the count of one below means something.
        QTest::qWait(200);
        qCInfo(lcNet) << "web: the administrator logged in";
        QVERIFY(log.text().contains(QStringLiteral("web: the administrator logged in")));
        QCOMPARE(log.lines(QStringLiteral("127.0.0.2 (not in 远程允许)")).size(), 1);

        // The count, told once a period (a short one here) for each address still refused.
        RefusedPeers refused("upload", 300);
        const QHostAddress a(QStringLiteral("192.0.2.1"));
        const QHostAddress b(QStringLiteral("192.0.2.2"));
        // The first of the 500 is told at once and the other 499 are counted, which is the number
        // in the line awaited below. The second address is refused once and so gets no counted
        // line.
        for (int i = 0; i < 500; ++i)
            refused.refuse(a, QStringLiteral("not in 远程允许"));
        refused.refuse(b, QStringLiteral("not in 远程允许"));
        QVERIFY(waitFor(
            [&] {
                return log.text().contains(QStringLiteral(
                    "upload: refused 192.0.2.1 499 more times in the last minute (not in 远程允许)"));
            },
            10000));
        QTest::qWait(1000); // periods pass with no refusal: nothing more to tell
        // Two lines for the first address: the one told at once and the one with the count. Empty
        // periods add none.
        QCOMPARE(log.lines(QStringLiteral("upload: refused 192.0.2.1")).size(), 2);
        QCOMPARE(log.lines(QStringLiteral("upload: refused 192.0.2.2")).size(), 1);
        // Quiet for a period, an address is told at once again.
        refused.refuse(a, QStringLiteral("not in 远程允许"));
        // The second line told at once for this address; the line with the count does not match
        // this text.
        QCOMPARE(log.lines(QStringLiteral("upload: refused 192.0.2.1 (not in 远程允许)")).size(), 2);
        // More addresses than are counted one by one: the rest in one line.
        for (int i = 0; i < RefusedPeers::kAddresses + 10; ++i)
            refused.refuse(QHostAddress(quint32(0x0A000000 + i)), QStringLiteral("not in 远程允许"));
        QVERIFY(
            waitFor([&] { return log.text().contains(QStringLiteral("from addresses beyond the")); }, 10000));
        QVERIFY(log.lines(QStringLiteral("upload: refused 10.")).size() <= RefusedPeers::kAddresses);
    }

    // A connection to the upload port must start an upload within kStartMs, on connecting and
    // after each upload, or it is closed and frees the port for the next client.
    void anUploadConnectionThatNeverStartsIsClosed_data()
    {
        // The second row checks that the wait for a start begins again after a finished upload.
        QTest::addColumn<bool>("uploadFirst");
        QTest::addRow("never starts") << false;
        QTest::addRow("silent after an upload") << true;
    }
    void anUploadConnectionThatNeverStartsIsClosed()
    {
        QFETCH(bool, uploadFirst);
        Rig rig;
        QVERIFY(rig.upload.listen(0));
        // Sends one chunk and waits for its answer, so that two chunks are not joined in one read
        // and a marker is not taken for data. A timeout gives an empty array, which fails the
        // caller's comparison.
        auto exchange = [&](QTcpSocket* s, const QByteArray& chunk) {
            s->write(chunk);
            if (!waitFor([&] { return s->bytesAvailable() > 0; }, 5000))
                return QByteArray();
            return s->readAll();
        };
        QTcpSocket* idle = connectTo(rig.upload.serverPort(), this);
        QVERIFY(idle);
        QVERIFY(waitFor([&] { return rig.upload.connected(); }, 5000));
        if (uploadFirst) {
            QCOMPARE(exchange(idle, "star"), QByteArray("1"));
            QCOMPARE(exchange(idle, "first"), QByteArray("1"));
            QCOMPARE(exchange(idle, "end"), QByteArray("end"));
        }
        // The server's own wait began slightly before this timer, hence the second of slack in the
        // lower bound below.
        QElapsedTimer t;
        t.start();
        QVERIFY(waitFor([&] { return idle->state() == QAbstractSocket::UnconnectedState; },
                        6 * UploadReceiver::kStartMs));
        QVERIFY(t.elapsed() >= UploadReceiver::kStartMs - 1000);
        // The port serves one client at a time, so the next may connect only when the receiver has
        // let go of this one.
        QVERIFY(waitFor([&] { return !rig.upload.connected(); }, 5000));
        QTcpSocket* next = connectTo(rig.upload.serverPort(), this);
        QCOMPARE(exchange(next, "star"), QByteArray("1"));
        QCOMPARE(exchange(next, "second"), QByteArray("1"));
        QCOMPARE(exchange(next, "end"), QByteArray("end"));
        // The whole file is the second upload; nothing of the one made in the uploadFirst row
        // remains.
        QCOMPARE(rig.folder.readFile(QStringLiteral("录音/luying.mp3")), QByteArray("second"));
        delete idle;
        delete next;
    }

    void peersOutsideTheAllowedRangesAreClosed()
    {
        // The client comes from loopback. A list in 远程允许 replaces the default ranges, so loopback
        // is refused unless it is listed.
        Rig rig({QStringLiteral("远程允许=10.0.0.0/8")});
        QVERIFY(rig.remote.listen(0));
        QTcpSocket* client = connectTo(rig.remote.serverPort(), this);
        QVERIFY(client);
        QVERIFY(waitFor([&] { return client->state() == QAbstractSocket::UnconnectedState; }, 5000));
        QCOMPARE(rig.remote.connectedCount(), 0);
        delete client;
    }

    void peerFilterRanges()
    {
        // By default: loopback and the subnets of the machine's interfaces as they are now.
        PeerFilter::Subnets interfaces{QHostAddress::parseSubnet(QStringLiteral("192.168.3.0/24"))};
        // The filter is given a function, not a list, and asks it anew for each check: the changes
        // to interfaces below take effect in this same object.
        const PeerFilter defaults(QString(), "远程允许", [&] { return interfaces; });
        QVERIFY(defaults.allows(QHostAddress("127.0.0.1")));
        QVERIFY(defaults.allows(QHostAddress("::1")));
        QVERIFY(defaults.allows(QHostAddress("192.168.3.4")));
        QVERIFY(defaults.allows(QHostAddress("::ffff:192.168.3.4")));
        // Private, link-local and public addresses are treated alike: only the subnets the
        // interfaces are on are let in, not private ranges in general.
        for (const char* other : {"192.168.4.4", "10.1.2.3", "172.16.0.1", "fe80::1", "8.8.8.8"})
            QVERIFY2(!defaults.allows(QHostAddress(other)), other);
        interfaces << QHostAddress::parseSubnet(QStringLiteral("10.1.0.0/16")); // a second network comes up
        QVERIFY(defaults.allows(QHostAddress("10.1.2.3")));
        interfaces.clear();
        QVERIFY(!defaults.allows(QHostAddress("192.168.3.4")));

        // The machine's own interfaces: every up interface's subnet counts.
        for (const auto& [ip, prefix] : PeerFilter::machineSubnets())
            QVERIFY2(PeerFilter().allows(ip), qPrintable(ip.toString()));
        // The entry that cannot be parsed is skipped and the valid one still counts. It does not
        // bring back the defaults, so loopback is refused.
        const PeerFilter custom(QStringLiteral("203.0.113.0/24, bogus"), "远程允许");
        QVERIFY(custom.allows(QHostAddress("203.0.113.9")));
        QVERIFY(!custom.allows(QHostAddress("127.0.0.1")));
    }

    void uploadChunks()
    {
        Rig rig;
        QList<QByteArray> answers;
        auto answer = [&](const QByteArray& a) {
            answers << a;
            return true;
        };
        const QString file = rig.folder.file(QStringLiteral("录音/luying.mp3"));
        QVERIFY(rig.upload.listen(0));
        // Without a preceding "star" the data is dropped: no answer, and no file created.
        rig.upload.handleChunk("data before star", answer);
        QVERIFY(answers.isEmpty());
        QVERIFY(!QFile::exists(file));

        rig.upload.handleChunk("star", answer);
        rig.upload.handleChunk("first chunk ", answer);
        // The length is given because the chunk begins with a zero byte, where a plain C string
        // would end. It has 9 bytes, and with the 12 of "first chunk " the file has 21.
        rig.upload.handleChunk(QByteArray("\x00\xff second", 9), answer);
        rig.upload.handleChunk("end", answer);
        QVERIFY(waitFor([&] { return answers.size() == 4; })); // answered once stored
        QCOMPARE(answers, (QList<QByteArray>{"1", "1", "1", "end"}));
        QCOMPARE(rig.folder.readFile(QStringLiteral("录音/luying.mp3")),
                 QByteArray("first chunk \x00\xff second", 21));

        // A second, shorter upload must replace the first entirely; leftover bytes would make the
        // file longer than "short".
        answers.clear();
        rig.upload.handleChunk("star", answer);
        rig.upload.handleChunk("short", answer);
        rig.upload.handleChunk("end", answer);
        QVERIFY(waitFor([&] { return answers.size() == 3; }));
        QCOMPARE(rig.folder.readFile(QStringLiteral("录音/luying.mp3")), QByteArray("short"));
        rig.upload.handleChunk("END", answer); // markers are exact: this is data, and no upload is open
        QCOMPARE(answers, (QList<QByteArray>{"1", "1", "end"}));
        rig.upload.handleChunk("end", answer);
        QCOMPARE(answers.last(), QByteArray("end"));
    }

    void anUploadAcrossANetworkThatSplitsSegmentsArrivesWhole()
    {
        Rig rig;
        QVERIFY(rig.upload.listen(0));
        // The proxy stands between client and receiver and cuts the stream into pieces, so what
        // the client writes does not arrive as it was sent.
        SegmentingProxy lan(rig.upload.serverPort(), 1448, 2);
        QByteArray recording(300 * 1024 + 3, '\0');
        // i * 131 changes the value from byte to byte, and i / 977 shifts the pattern every 977
        // bytes, so a piece lost, doubled or moved makes the comparison fail.
        for (qsizetype i = 0; i < recording.size(); ++i)
            recording[i] = char((i * 131 + i / 977) % 256);
        recording.replace(recording.size() - 3, 3, "end"); // its last bytes even read as the end marker
        // A value other than the empty string expected on success, so a client that never stored
        // its result cannot pass.
        QString error = QStringLiteral("<running>");
        // The upload call blocks until it is done, while the receiver and the checks need this
        // thread's event loop. error is read only after the thread has finished.
        std::unique_ptr<QThread> client(QThread::create([&] {
            error = remote::upload({QStringLiteral("127.0.0.1"), lan.port(), 10000}, recording);
        }));
        client->start();
        QVERIFY(waitFor([&] { return client->isFinished(); }, 120000));
        QCOMPARE(error, QString());
        QCOMPARE(rig.folder.readFile(QStringLiteral("录音/luying.mp3")), recording);
    }

    void anUploadThatIsNotCompletedKeepsTheLastRecording_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addRow("the client leaves") << QStringLiteral("leaves");
        QTest::addRow("the client falls silent") << QStringLiteral("silent");
        QTest::addRow("past 录音上限MB") << QStringLiteral("too large");
    }
    void anUploadThatIsNotCompletedKeepsTheLastRecording()
    {
        QFETCH(QString, how);
        // One megabyte is the limit that the "too large" row crosses: 600 KiB and another 600 KiB
        // make 1200 KiB, while the first part alone stays below it.
        Rig rig({QStringLiteral("录音上限MB=1")});
        QVERIFY(rig.upload.listen(0));
        rig.upload.setIdleTimeout(300);
        auto exchange = [&](QTcpSocket* s, const QByteArray& chunk) {
            s->write(chunk);
            if (!waitFor([&] { return s->bytesAvailable() > 0; }, 5000))
                return QByteArray();
            return s->readAll();
        };
        QTcpSocket* first = connectTo(rig.upload.serverPort(), this);
        QVERIFY(first);
        QCOMPARE(exchange(first, "star"), QByteArray("1"));
        QCOMPARE(exchange(first, "the good recording"), QByteArray("1"));
        QCOMPARE(exchange(first, "end"), QByteArray("end"));
        // 500 ms is longer than the idle timeout of 300 ms, which therefore applies only while an
        // upload is open.
        QTest::qWait(500); // silence after "end" is no fault
        QCOMPARE(first->state(), QAbstractSocket::ConnectedState);

        QSignalSpy refused(&rig.upload, &UploadReceiver::uploadRefused);
        QCOMPARE(exchange(first, "star"), QByteArray("1"));
        // How many reads the 600 KiB are split into varies, so the check asks for one or more
        // answers, each of them "1".
        const QByteArray answers = exchange(first, QByteArray(600 * 1024, 'a')); // one "1" per read
        QVERIFY(!answers.isEmpty() && answers.count('1') == answers.size());
        QVERIFY(rig.upload.receiving());
        // The "silent" row matches neither branch: the client does nothing more and the idle
        // timeout ends its upload.
        if (how == "leaves")
            first->disconnectFromHost();
        if (how == "too large")
            first->write(QByteArray(600 * 1024, 'b'));
        QVERIFY(waitFor([&] { return !rig.upload.connected() && !rig.upload.receiving(); }, 10000));
        // A client that leaves is not a refusal; silence and excess size are each reported once.
        QCOMPARE(refused.count(), how == "leaves" ? 0 : 1);
        QCOMPARE(rig.folder.readFile(QStringLiteral("录音/luying.mp3")), QByteArray("the good recording"));
        // The unfinished upload must leave no file of its own beside the last complete recording.
        QCOMPARE(QDir(rig.folder.file(QStringLiteral("录音"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("luying.mp3")});
        delete first;
    }

    void acceptedConnectionsProbeAVanishedPeer()
    {
        Rig rig;
        QVERIFY(rig.remote.listen(0));
        QVERIFY(rig.upload.listen(0));
        QTcpSocket* control = connectTo(rig.remote.serverPort(), this);
        QTcpSocket* upload = connectTo(rig.upload.serverPort(), this);
        QVERIFY(control && upload);
        QVERIFY(waitFor([&] { return rig.remote.connectedCount() == 1 && rig.upload.connected(); }, 5000));
        // The accepted sockets are found as children of the two servers, since the options are set
        // on the server's end and not on the client's.
        QList<QTcpSocket*> accepted = rig.remote.findChildren<QTcpSocket*>();
        accepted += rig.upload.findChildren<QTcpSocket*>();
        QCOMPARE(accepted.size(), 2);
        for (QTcpSocket* s : accepted) {
            auto option = [&](int level, int name) {
                int value = 0;
                socklen_t size = sizeof value;
                // Asks the kernel, which shows what is really in force on the connection.
                getsockopt(int(s->socketDescriptor()), level, name, &value, &size);
                return value;
            };
            QCOMPARE(option(SOL_SOCKET, SO_KEEPALIVE), 1);
            // After 60 seconds of silence six probes follow at 10 second intervals, so a peer that
            // has vanished is given up after about 60 + 6 × 10 = 120 seconds.
            QCOMPARE(option(IPPROTO_TCP, TCP_KEEPIDLE), 60);
            QCOMPARE(option(IPPROTO_TCP, TCP_KEEPINTVL), 10);
            QCOMPARE(option(IPPROTO_TCP, TCP_KEEPCNT), 6);
        }
        delete control;
        delete upload;
    }

    void anUploadThatCannotBeCreatedSendsNoAnswer()
    {
        Rig rig;
        // Without the folder the recording's file cannot be created, so "star" goes unanswered.
        QDir(rig.folder.path()).rmdir(QStringLiteral("录音"));
        QVERIFY(rig.upload.listen(0));
        QList<QByteArray> answers;
        rig.upload.handleChunk("star", [&](const QByteArray& a) {
            answers << a;
            return true;
        });
        // No upload was opened, so data that follows is not answered either, and the client never
        // sees a "1" for bytes that were not stored.
        rig.upload.handleChunk("data", [&](const QByteArray& a) {
            answers << a;
            return true;
        });
        QVERIFY(answers.isEmpty());
    }

    void uploadOverSockets()
    {
        Rig rig;
        QVERIFY(rig.upload.listen(0));
        const quint16 port = rig.upload.serverPort();
        auto exchange = [&](QTcpSocket* s, const QByteArray& chunk) {
            s->write(chunk);
            if (!waitFor([&] { return s->bytesAvailable() > 0; }, 5000))
                return QByteArray();
            return s->readAll();
        };
        QTcpSocket* first = connectTo(port, this);
        QVERIFY(first);
        QCOMPARE(exchange(first, "star"), QByteArray("1"));
        QCOMPARE(exchange(first, "half of a recording"), QByteArray("1"));
        // A second client is not served while the first is connected.
        QTcpSocket* second = connectTo(port, this);
        // The second client's connection is made and then closed by the receiver, without
        // disturbing the upload in progress.
        QVERIFY(waitFor([&] { return second->state() == QAbstractSocket::UnconnectedState; }, 5000));
        // The first leaves mid-upload; a new client's star starts from an empty file.
        first->disconnectFromHost();
        // The port is free only once the receiver has seen the first client go; an earlier third
        // client would be closed like the second.
        QVERIFY(waitFor([&] { return !rig.upload.connected(); }, 5000));
        QTcpSocket* third = connectTo(port, this);
        QVERIFY(third);
        QCOMPARE(exchange(third, "star"), QByteArray("1"));
        QCOMPARE(exchange(third, "new"), QByteArray("1"));
        QCOMPARE(exchange(third, "end"), QByteArray("end"));
        // Nothing of "half of a recording" may appear in the file.
        QCOMPARE(rig.folder.readFile(QStringLiteral("录音/luying.mp3")), QByteArray("new"));
        delete first;
        delete second;
        delete third;

        // A client gone before it was accepted does not keep the upload port busy.
        for (int i = 0; i < 5; ++i) {
            // The socket is closed and destroyed before the event loop runs, so the receiver meets
            // connections whose client has already left.
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(s.waitForConnected(5000));
            s.disconnectFromHost();
        }
        QVERIFY(waitFor([&] { return !rig.upload.connected(); }, 5000));
        QTcpSocket* fourth = connectTo(port, this);
        QCOMPARE(exchange(fourth, "star"), QByteArray("1"));
        delete fourth;
    }
};

// Supplies main with a QCoreApplication: sockets, timers and processes need its event loop, but no
// display is required. The moc file is included because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(TestRemote)
#include "tst_remote.moc"
