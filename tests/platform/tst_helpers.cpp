#include "ProcessCount.h"
#include "platform/InstanceLock.h"
#include "platform/TimeText.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

class TestHelpers : public QObject
{
    Q_OBJECT
private slots:
    void processCountIgnoresLetterCase()
    {
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("QcRing"));
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), program));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
        QCOMPARE(countProcessesNamed(QStringLiteral("qcring")), 0);
        QProcess first;
        QProcess second;
        first.start(program, {QStringLiteral("30")});
        second.start(program, {QStringLiteral("30")});
        QVERIFY(first.waitForStarted() && second.waitForStarted());
        QCOMPARE(countProcessesNamed(QStringLiteral("qcring")), 2);
        QCOMPARE(countProcessesNamed(QStringLiteral("QCRING")), 2);
        first.kill();
        second.kill();
        first.waitForFinished();
        second.waitForFinished();
        QCOMPARE(countProcessesNamed(QStringLiteral("qcring")), 0);
    }

    void anEndedButUnreapedProcessDoesNotCount()
    {
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("qcring"));
        QVERIFY(QFile::copy(QStringLiteral("/bin/true"), program));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
        // A child that exits and is not waited for stays a zombie until we reap it.
        const pid_t child = fork();
        if (child == 0) {
            execl(QFile::encodeName(program).constData(), "qcring", nullptr);
            _exit(127);
        }
        QTest::qWait(300);
        QCOMPARE(countProcessesNamed(QStringLiteral("qcring")), 0);
        waitpid(child, nullptr, 0);
    }

    void processCountOfAnUnreadableProcDirIsZero()
    {
        QCOMPARE(countProcessesNamed(QStringLiteral("qcring"), QStringLiteral("/nonexistent")), 0);
    }

    void anInstanceLockHasOneHolderAtATime()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("qcring.lock"));
        auto first = std::make_unique<InstanceLock>(path);
        QVERIFY(first->acquired());
        QVERIFY(!InstanceLock(path).acquired());
        first.reset(); // the holder ends
        QVERIFY(InstanceLock(path).acquired());
        QVERIFY(!InstanceLock(dir.filePath(QStringLiteral("no-such-dir/qcring.lock"))).acquired());
    }

    void timeTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QTime>("time");
        QTest::addRow("H:mm") << QStringLiteral("7:05") << QTime(7, 5);
        QTest::addRow("HH:mm:ss") << QStringLiteral("08:00:00") << QTime(8, 0);
        QTest::addRow("with date") << QStringLiteral("1899-12-30 23:59:59") << QTime(23, 59, 59);
        QTest::addRow("blanks") << QStringLiteral(" 8:3 ") << QTime(8, 3);
        QTest::addRow("empty") << QString() << QTime();
        QTest::addRow("hour 24") << QStringLiteral("24:00") << QTime();
        QTest::addRow("words") << QStringLiteral("上午八点") << QTime();
        QTest::addRow("hour only") << QStringLiteral("8") << QTime();
    }
    void timeTexts()
    {
        QFETCH(QString, text);
        QFETCH(QTime, time);
        const auto parsed = parseTimeOfDay(text);
        QCOMPARE(parsed.has_value(), time.isValid());
        if (parsed)
            QCOMPARE(*parsed, time);
        if (time.isValid())
            QCOMPARE(parseTimeOfDay(longTimeText(time)), time);
    }

    void longTimeHasNoLeadingZeroOnTheHour()
    {
        QCOMPARE(longTimeText(QTime(7, 30)), QStringLiteral("7:30:00"));
        QCOMPARE(storedTimeText(QTime(7, 30)), QStringLiteral("07:30:00"));
    }
};

QTEST_GUILESS_MAIN(TestHelpers)
#include "tst_helpers.moc"
