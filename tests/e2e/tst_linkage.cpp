// The fire panel's contact on the real qcring: a Modbus module on loopback (libmodbus's own
// server) as 联动输入1, the amplifier controller on a pseudo-terminal. The contact closes: "B"
// and the emergency broadcast, named after the input; it opens: the broadcast goes on until a
// person ends it (the remote port's 61); the module gone is the health item's problem.
#include "ModbusModule.h"
#include "TestSupport.h"
#include "platform/Gbk.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

namespace {

const QString kStage = QStringLiteral(QCRING_STAGE_DIR);

bool logHas(const InstalledSystem& sys, const QString& pattern)
{
    const QRegularExpression re(pattern);
    return re.match(QString::fromUtf8(sys.folder.readFile(QStringLiteral("qcring.log")))).hasMatch();
}

} // namespace

class TestLinkage : public QObject
{
    Q_OBJECT
private slots:
    void thePanelsContactStartsTheBroadcastAndAPersonEndsIt()
    {
        ModbusModule module;
        QVERIFY(module.listening());
        InstalledSystem sys(kStage);
        QVERIFY(QDir(sys.folder.path()).mkpath(QStringLiteral("应急")));
        QVERIFY(QFile::copy(fixture(QStringLiteral("tone30s.mp3")),
                            sys.folder.file(QStringLiteral("应急/防空警报.mp3"))));
        sys.folder.writeIni(gbk::encode(
            QStringLiteral(
                "[sysini]\r\n串口设备=%1\r\n天气网址=http://127.0.0.1:1/\r\n校时网址=http://127.0.0.1:1/\r\n"
                "是否校时=0\r\n关机命令=true\r\n重启命令=true\r\n"
                "联动输入1=kind=modbus;device=127.0.0.1:%2;input=0;interval=20;name=消防主机\r\n")
                .arg(sys.controller.devicePath())
                .arg(module.port())));
        sys.environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qcring.*.info=true"));
        QVERIFY(sys.controller.start());
        QVERIFY(sys.start());
        QVERIFY(waitFor([&] { return logHas(sys, QStringLiteral("contact input 消防主机 open")); }, 10000));
        QVERIFY(!sys.controller.received.contains('B'));

        module.setInput(0, true);
        QVERIFY(waitFor([&] { return sys.controller.received.contains('B'); }, 10000));
        QVERIFY(waitFor(
            [&] {
                return logHas(sys,
                              QStringLiteral("input 消防主机 asked: start of the emergency with 防空警报"));
            },
            10000));

        // The panel resets: nothing is switched off; a person ends it.
        module.setInput(0, false);
        QVERIFY(waitFor(
            [&] { return logHas(sys, QStringLiteral("contact input 消防主机 reset by the panel")); }, 10000));
        QVERIFY(!sys.controller.received.contains('A'));
        QCOMPARE(sys.send(QStringLiteral("61")), QByteArray("61:1"));
        QVERIFY(waitFor([&] { return sys.controller.received.endsWith('A'); }, 10000));

        module.stop(); // the module gone: the health item says so
        QVERIFY(waitFor([&] { return logHas(sys, QStringLiteral("health: linkage problem: .*消防主机")); },
                        10000));
    }
};

QTEST_GUILESS_MAIN(TestLinkage)
#include "tst_linkage.moc"
