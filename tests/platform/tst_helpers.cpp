/*
 * Checks the platform helpers for process counting, the instance lock, clock state, time texts and
 * password hashing in a separate process. Where a helper looks at the system, the test builds what
 * it should find: copies of system programs under the wanted name, a directory laid out like
 * /proc, or shell scripts in place of the password program. Table-driven tests get their rows from
 * the slot of the same name ending in _data. The counting tests expect zero at some point, so they
 * need a machine on which no qcring is running.
 */
#include "ProcessCount.h"
#include "platform/ClockState.h"
#include "platform/InstanceLock.h"
#include "platform/PasswordHash.h"
#include "platform/PasswordProcess.h"
#include "platform/TimeText.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <sys/timex.h>
#include <sys/wait.h>
#include <unistd.h>

class TestHelpers : public QObject
{
    Q_OBJECT
private slots:
    void processCountIgnoresLetterCase()
    {
        QTemporaryDir dir;
        // A process is named after the file it was started from, so a copy of sleep under this
        // name counts as QcRing.
        const QString program = dir.filePath(QStringLiteral("QcRing"));
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), program));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
        QCOMPARE(countProcessesNamed(QStringLiteral("qcring")), 0);
        QProcess first;
        QProcess second;
        first.start(program, {QStringLiteral("30")});
        second.start(program, {QStringLiteral("30")});
        // Until its exec a child still carries the name of this test; waitForStarted() returns
        // after the exec, so the counts below see the new name.
        QVERIFY(first.waitForStarted() && second.waitForStarted());
        QCOMPARE(countProcessesNamed(QStringLiteral("qcring")), 2);
        QCOMPARE(countProcessesNamed(QStringLiteral("QCRING")), 2);
        first.kill();
        second.kill();
        // kill() only sends the signal. The wait makes sure that the process has ended and been
        // reaped before the last count.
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
            // _exit() skips the exit handlers and buffers the child inherited from the test, which
            // must not run or be flushed twice.
            _exit(127);
        }
        // Gives the program time to end. From then on it is a zombie, still listed in /proc under
        // its name.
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
        // Refused even within one process, which a POSIX record lock would allow, since those
        // belong to the process as a whole.
        QVERIFY(!InstanceLock(path).acquired());
        first.reset(); // the holder ends
        // Whatever the first holder left on disk must not keep the next one out.
        QVERIFY(InstanceLock(path).acquired());
        // A lock file that cannot be created also reads as not acquired; no exception tells the
        // two cases apart.
        QVERIFY(!InstanceLock(dir.filePath(QStringLiteral("no-such-dir/qcring.lock"))).acquired());
    }

    void kernelClockStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<long>("maxErrorUs");
        QTest::addColumn<bool>("synchronised");
        QTest::addColumn<qint64>("maxErrorMs");
        // 1500 microseconds become 2 ms: the fraction is not cut off, which would give 1.
        QTest::addRow("disciplined") << STA_PLL << 1500L << true << qint64(2);
        // A status without flags counts as synchronised; in these rows STA_UNSYNC alone decides.
        QTest::addRow("nothing set") << 0 << 0L << true << qint64(0);
        QTest::addRow("unsynchronised") << STA_UNSYNC << 16000000L << false << qint64(16000);
        // STA_UNSYNC outweighs STA_PLL when both are set.
        QTest::addRow("unsynchronised, PLL on") << (STA_PLL | STA_UNSYNC) << 250000L << false << qint64(250);
    }
    void kernelClockStatus()
    {
        QFETCH(int, status);
        QFETCH(long, maxErrorUs);
        QFETCH(bool, synchronised);
        QFETCH(qint64, maxErrorMs);
        const ClockState state = clockstate::fromKernel(status, maxErrorUs);
        QCOMPARE(state.synchronised, synchronised);
        QCOMPARE(state.maxErrorMs, maxErrorMs);
        // The kernel's status says nothing about a running daemon, so fromKernel() leaves this
        // false.
        QVERIFY(!state.ntpService);
    }

    void ntpDaemonsByTheirProcessName_data()
    {
        QTest::addColumn<QString>("comm");
        QTest::addColumn<bool>("daemon");
        // Linux keeps at most 15 characters of a process name, so the 17 of systemd-timesyncd
        // arrive without the last two. The line feed is there as in /proc/<pid>/comm.
        QTest::addRow("timesyncd, cut to 15 characters") << QStringLiteral("systemd-timesyn\n") << true;
        QTest::addRow("chronyd") << QStringLiteral("chronyd\n") << true;
        QTest::addRow("ntpd") << QStringLiteral("ntpd\n") << true;
        // These names rule out matching by prefix: chronyc shares all but its last letter with
        // chronyd, and ntpdate begins with ntpd.
        QTest::addRow("chrony's client") << QStringLiteral("chronyc\n") << false;
        QTest::addRow("ntpdate, once") << QStringLiteral("ntpdate\n") << false;
        QTest::addRow("timedated") << QStringLiteral("systemd-timedat\n") << false;
        QTest::addRow("empty") << QString() << false;
    }
    void ntpDaemonsByTheirProcessName()
    {
        QFETCH(QString, comm);
        QFETCH(bool, daemon);
        QCOMPARE(clockstate::isNtpDaemon(comm), daemon);
    }

    void anNtpDaemonIsFoundAmongTheProcesses()
    {
        QTemporaryDir proc;
        // Writes the comm file of one made-up process. A QVERIFY failing in here records the
        // failure but leaves only the lambda, not the test.
        auto process = [&](const QString& entry, const QByteArray& comm) {
            QVERIFY(QDir(proc.path()).mkpath(entry));
            QFile file(proc.filePath(entry + QStringLiteral("/comm")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(comm);
        };
        process(QStringLiteral("1"), "systemd\n");
        process(QStringLiteral("self"), "chronyd\n"); // not a process directory
        process(QStringLiteral("417"), "chronyc\n");
        // Still false: "self" has a daemon's name but is no process number, and 417 is only the
        // client.
        QVERIFY(!clockstate::ntpDaemonRuns(proc.path()));
        process(QStringLiteral("523"), "chronyd\n");
        QVERIFY(clockstate::ntpDaemonRuns(proc.path()));
        QVERIFY(!clockstate::ntpDaemonRuns(proc.filePath(QStringLiteral("missing"))));
    }

    void timeTexts_data()
    {
        QTest::addColumn<QString>("text");
        // An invalid QTime marks a text that must be refused.
        QTest::addColumn<QTime>("time");
        QTest::addRow("H:mm") << QStringLiteral("7:05") << QTime(7, 5);
        QTest::addRow("HH:mm:ss") << QStringLiteral("08:00:00") << QTime(8, 0);
        QTest::addRow("with date") << QStringLiteral("1899-12-30 23:59:59") << QTime(23, 59, 59);
        // Blanks around the text are ignored and a one-digit minute is accepted.
        QTest::addRow("blanks") << QStringLiteral(" 8:3 ") << QTime(8, 3);
        QTest::addRow("empty") << QString() << QTime();
        QTest::addRow("hour 24") << QStringLiteral("24:00") << QTime();
        QTest::addRow("words") << QStringLiteral("上午八点") << QTime();
        // A lone hour is refused, not completed to 8:00.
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
        // An accepted time must survive being written and read again: " 8:3 " gives 8:03, whose
        // long text parses to 8:03 once more.
        if (time.isValid())
            QCOMPARE(parseTimeOfDay(longTimeText(time)), time);
    }

    void longTimeHasNoLeadingZeroOnTheHour()
    {
        QCOMPARE(longTimeText(QTime(7, 30)), QStringLiteral("7:30:00"));
        // With a two-digit hour the order of the texts is the order of the times: "07:30:00" comes
        // before "10:00:00", while "7:30:00" would come after it.
        QCOMPARE(storedTimeText(QTime(7, 30)), QStringLiteral("07:30:00"));
    }

    // The real helper, beside this test as beside qcring: what it hashes, the in-process check
    // accepts; what it checks, it judges as the in-process check does, whatever the bytes.
    void passwordProcessHashesAndChecks_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("plain") << QByteArray("secret");
        QTest::newRow("Chinese, spaces") << QStringLiteral("新密码 1").toUtf8();
        // The length is needed because the array would otherwise end at the first NUL, after 3
        // bytes. The literal has 6 bytes, so 7 takes in its closing NUL as well.
        QTest::newRow("line feeds and NUL") << QByteArray("a\nb\0c\n", 7);
        QTest::newRow("empty") << QByteArray();
        // 307200 bytes against the 65536 a Linux pipe holds by default: the write can finish only
        // while the helper reads.
        QTest::newRow("larger than a pipe") << QByteArray(300 * 1024, 'x');
    }
    void passwordProcessHashesAndChecks()
    {
        QFETCH(QByteArray, password);
        const passwordprocess::PasswordProcess process;
        const std::optional<QString> stored = process.hash(password);
        QVERIFY(stored);
        QVERIFY(passwords::verify(*stored, password));
        QCOMPARE(process.verify(*stored, password), passwordprocess::Verdict::Right);
        // One more byte at the end must count. If the helper took only the first part of the large
        // password, both would look the same and this would come out Right.
        QCOMPARE(process.verify(*stored, password + 'x'), passwordprocess::Verdict::Wrong);
        QCOMPARE(process.verify(*passwords::hash("other"), password), passwordprocess::Verdict::Wrong);
        // A malformed stored hash is Wrong, not Failed: the helper ran and gave its judgement.
        QCOMPARE(process.verify(QStringLiteral("not a hash"), password), passwordprocess::Verdict::Wrong);
    }

    // A helper that is missing, dies, hangs or floods its output is a failure, told apart from
    // a wrong password, and never holds the caller past the time limit.
    void passwordProcessFailuresAreNotVerdicts_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("hashOnly"); // a verdict is its exit status alone
        QTest::newRow("missing") << QString() << false;
        QTest::newRow("not executable") << QStringLiteral("-") << false;
        QTest::newRow("killed") << QStringLiteral("kill -9 $$") << false;
        // exec puts sleep in the shell's place, so killing the helper leaves no sleep behind. Its
        // input stays open but unread, so a large password fills the pipe and blocks.
        QTest::newRow("hangs") << QStringLiteral("exec sleep 60") << false;
        // Here the input is closed instead, so the write meets a broken pipe rather than a full
        // one.
        QTest::newRow("hangs, its input unread") << QStringLiteral("exec sleep 60 <&-") << false;
        QTest::newRow("floods its output") << QStringLiteral("exec yes") << false;
        QTest::newRow("odd status") << QStringLiteral("cat >/dev/null; exit 7") << false;
        // The script ends with status 0, so only hash(), which needs the output, can notice that
        // something is wrong.
        QTest::newRow("no hash") << QStringLiteral("cat >/dev/null; echo nonsense") << true;
    }
    void passwordProcessFailuresAreNotVerdicts()
    {
        QFETCH(QString, script);
        QFETCH(bool, hashOnly);
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("helper"));
        if (!script.isEmpty()) {
            QFile file(program);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // A body that would run, so the missing permission is the only obstacle.
            file.write(script == QStringLiteral("-") ? "#!/bin/sh\nexit 0\n"
                                                     : "#!/bin/sh\n" + script.toUtf8() + '\n');
            file.close();
            if (script != QStringLiteral("-"))
                QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
            else
                QVERIFY(file.setPermissions(QFile::ReadOwner));
        }
        const passwordprocess::PasswordProcess process(program, std::chrono::milliseconds(1500));
        QElapsedTimer timer;
        timer.start();
        // The password is larger than the pipe, so the time limit has to cover the writing too. In
        // the hash() call below it fits, and the wait for the answer is what must end.
        if (!hashOnly)
            QCOMPARE(process.verify(*passwords::hash("secret"), QByteArray(300 * 1024, 'x')),
                     passwordprocess::Verdict::Failed);
        QVERIFY(!process.hash("secret"));
        // Two calls of at most 1.5 s each should take about 3 s. The bound leaves room for a slow
        // machine, yet stays well below the 60 s a hanging helper would sleep.
        QVERIFY2(timer.elapsed() < 20'000, qPrintable(QString::number(timer.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestHelpers)
#include "tst_helpers.moc"
