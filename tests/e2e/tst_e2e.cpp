// Drives the real qcring executable in a temporary program folder: offscreen, with an
// amplifier controller on a pseudo-terminal and qcring-remote as the network client.
#include "TestSupport.h"
#include "net/RemoteClient.h"
#include "platform/Gbk.h"
#include "platform/ProcessCount.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace {
const QString kStage = QStringLiteral(QCRING_STAGE_DIR);
using Installed = InstalledSystem;
} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void aSecondCopyEndsAndTheFirstKeepsServing()
    {
        Installed sys(kStage);
        sys.folder.writeTimetable({{QStringLiteral("8:00"), QStringLiteral("上课")}});
        const QByteArray db = sys.folder.readFile(QStringLiteral("sys.mdb"));
        const QByteArray ini = sys.folder.readFile(QStringLiteral("Set.ini"));
        QVERIFY(sys.start());
        QCOMPARE(countProcessesNamed(QStringLiteral("qcring")), 1);
        auto second = sys.launch();
        QVERIFY(second->waitForFinished(15000));
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(countProcessesNamed(QStringLiteral("qcring")), 1);
        QCOMPARE(sys.send(QStringLiteral("1")), QByteArray("1:1"));
        QCOMPARE(sys.folder.readFile(QStringLiteral("sys.mdb")), db);
        QCOMPARE(sys.folder.readFile(QStringLiteral("Set.ini")), ini);
    }

    void aTimetableRowRingsWithTheAmplifierAroundIt()
    {
        Installed sys(kStage);
        QVERIFY(sys.controller.start());
        // Far enough ahead for the start-up, and on a whole second.
        const QDateTime due = QDateTime::currentDateTime().addSecs(12);
        const QTime at(due.time().hour(), due.time().minute(), due.time().second());
        sys.folder.writeTimetable({{at.toString(QStringLiteral("H:mm:ss")), QStringLiteral("上课")}});
        const QByteArray db = sys.folder.readFile(QStringLiteral("sys.mdb"));
        const QByteArray ini = sys.folder.readFile(QStringLiteral("Set.ini"));
        QVERIFY(sys.start());
        QVERIFY(waitFor([&] { return sys.controller.received.contains('B'); }, 20000));
        const qint64 dueMs = QDateTime(due.date(), at).toMSecsSinceEpoch();
        const qint64 onAt = sys.controller.receivedAtMs.at(sys.controller.received.indexOf('B'));
        QVERIFY2(onAt >= dueMs - 5000 && onAt < dueMs - 3800, qPrintable(QString::number(onAt - dueMs)));
        // The bell lasts 1 s; 4 s after it the player stops and the amplifier goes off.
        QVERIFY(waitFor([&] { return sys.controller.received.contains('A'); }, 20000));
        const qint64 offAt = sys.controller.receivedAtMs.at(sys.controller.received.indexOf('A'));
        QVERIFY2(offAt >= dueMs + 5000 && offAt < dueMs + 7500, qPrintable(QString::number(offAt - dueMs)));
        QCOMPARE(sys.controller.received, QByteArray("BA"));
        QCOMPARE(sys.folder.readFile(QStringLiteral("sys.mdb")), db);
        QCOMPARE(sys.folder.readFile(QStringLiteral("Set.ini")), ini);
    }

    void remoteCommandsAndAnUploadThroughTheClient()
    {
        Installed sys(kStage);
        QVERIFY(sys.controller.start());
        QVERIFY(sys.start());
        QCOMPARE(sys.send(QStringLiteral("17"), 2500), gbk::encode(QStringLiteral("上课*下课*天气预报**")));
        QCOMPARE(sys.send(QStringLiteral("12")), QByteArray());
        QVERIFY(waitFor([&] { return sys.folder.readFile(QStringLiteral("Set.ini")).contains(gbk::encode(QStringLiteral("打铃状态=0"))); }, 5000));
        QCOMPARE(sys.send(QStringLiteral("1")), QByteArray("0:1"));
        QVERIFY(waitFor([&] { return sys.controller.received == "B"; }, 5000));
        QCOMPARE(sys.send(QStringLiteral("9")), QByteArray());
        QCOMPARE(sys.send(QStringLiteral("1")), QByteArray("1:1"));

        QFile mp3(fixture(QStringLiteral("tone2s.mp3")));
        QVERIFY(mp3.open(QIODevice::ReadOnly));
        const QByteArray recording = mp3.readAll();
        QProcess client;
        client.start(kStage + QStringLiteral("/qcring-remote"), {QStringLiteral("upload"), mp3.fileName()});
        QVERIFY(client.waitForFinished(20000));
        QCOMPARE(client.exitCode(), 0);
        QCOMPARE(sys.folder.readFile(QStringLiteral("录音/luying.mp3")), recording);
        QCOMPARE(sys.send(QStringLiteral("40+1")), QByteArray());

        client.start(kStage + QStringLiteral("/qcring-remote"), {QStringLiteral("send"), QStringLiteral("1")});
        QVERIFY(client.waitForFinished(10000));
        QCOMPARE(client.readAllStandardOutput().trimmed(), QByteArray("1:1"));
        QVERIFY(sys.process->state() == QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_e2e.moc"
