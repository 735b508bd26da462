// One bell system per machine. The real executable started by root and by an unprivileged
// account (through setpriv), one after the other and at the same moment: exactly one copy
// runs and keeps serving and ringing; a later start of the same user brings its window to the
// front, another user's is told where the system runs, ends with its own exit code and leaves
// its folders alone. Then the pieces: the machine's lock, the running copy's answer as a later
// start reads it back, the refusal beside a stopped system service, and the window. Without a
// display the system runs headless and the informational commands answer.
#include "ProcessCount.h"
#include "TestSupport.h"
#include "Version.h"
#include "app/CommandLine.h"
#include "app/LaterStart.h"
#include "app/RunningSystem.h"
#include "app/SingleInstance.h"
#include "platform/Gbk.h"
#include "platform/InstanceLock.h"
#include "remote/RemoteClient.h"
#include "ui/RunningElsewhereWindow.h"

#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kStage = QStringLiteral(QCRING_STAGE_DIR);
const QString kRoot = QStringLiteral("root");
const QString kOther = QStringLiteral("qcringtest"); // made by initTestCase when missing

// Both ids default to 0, which is root's, so an Account stands for a user only once they are
// filled in.
struct Account
{
    QString name;
    uid_t uid = 0;
    gid_t gid = 0;
};

std::optional<Account> account(const QString& name)
{
    // getpwnam() returns a pointer to storage that the next lookup may overwrite. The ids are
    // copied out at once and the pointer is not kept.
    const passwd* entry = ::getpwnam(name.toLocal8Bit().constData());
    if (!entry)
        return std::nullopt;
    return Account{name, entry->pw_uid, entry->pw_gid};
}

bool serving()
{
    // Any reply on the loopback port counts. It shows that some copy serves on this machine, not
    // which one, so the tests find the owner through process states and logs.
    return remote::send({QStringLiteral("127.0.0.1"), 19762, 500}, QStringLiteral("0"), 0).has_value();
}

// A portable program folder of `account`: the executable, bell 上课, rows every 10 s from
// 15 s on, a Set.ini that keeps it off the network, the power commands and any serial port,
// and a home of its own, where a data folder must never appear.
class Copy
{
public:
    // The order matters: files first, then ownership, and the snapshot of the stores last, so that
    // leftAlone() compares with the finished folder.
    explicit Copy(const Account& owner) : m_owner(owner)
    {
        // QFile::copy() carries the permissions over, so the copied program can be executed.
        QFile::copy(kStage + QStringLiteral("/qcring"), folder.file(QStringLiteral("qcring")));
        folder.addBell(QStringLiteral("上课"), QStringLiteral("tone1s.mp3"));
        // The clock of the rows starts here, not at launch. With 12 rows 10 s apart the last is
        // due 125 s after this line, and a test has to reach its ringsAfter() before then.
        rows = writeBellRows(folder, QDateTime::currentDateTime().addSecs(15), 12, 10);
        folder.writeIni(
            gbk::encode(QStringLiteral("[sysini]\r\n串口设备=%1\r\n天气网址=http://127.0.0.1:1/\r\n"
                                       "校时网址=http://127.0.0.1:1/\r\n是否校时=0\r\n关机命令=true\r\n"
                                       "重启命令=true\r\n")
                            .arg(folder.file(QStringLiteral("no-such-port")))));
        // The home folder is made here and stays empty, so anything found in it later was put
        // there by the program.
        QDir(folder.path()).mkpath(QStringLiteral("home"));
        QDir(folder.path()).mkpath(QStringLiteral("run"));
        // A runtime folder has to belong to its user and be closed to others. The ownership
        // follows with the chown calls below.
        QFile::setPermissions(folder.file(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ::chown(QFile::encodeName(folder.path()).constData(), owner.uid, owner.gid);
        // The iterator does not return the top folder itself, which is why that one has its own
        // chown above. Without these calls a copy run by the unprivileged account could not write
        // its log or stores.
        QDirIterator all(folder.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                         QDirIterator::Subdirectories);
        while (all.hasNext())
            ::chown(QFile::encodeName(all.next()).constData(), owner.uid, owner.gid);
        m_stores = stores();
    }

    const QString& user() const { return m_owner.name; }

    // With `namePlatform` false the start is a terminal's on a machine without a display:
    // neither DISPLAY, WAYLAND_DISPLAY nor QT_QPA_PLATFORM.
    std::unique_ptr<QProcess> launch(bool namePlatform = true) const
    {
        auto process = std::make_unique<QProcess>();
        // The environment starts empty instead of from the test's own, so no display variable of
        // the desktop or build machine reaches the program by accident.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("HOME"), folder.file(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.file(QStringLiteral("run")));
        if (namePlatform)
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Later rules win over earlier ones: info messages are switched off for the qcring
        // categories, then on again for qcring.app and qcring.schedule.
        environment.insert(
            QStringLiteral("QT_LOGGING_RULES"),
            QStringLiteral("qcring.*.info=false;qcring.app.info=true;qcring.schedule.info=true"));
        process->setProcessEnvironment(environment);
        const QString program = folder.file(QStringLiteral("qcring"));
        // Changing ids needs privileges, so a copy for the current user is started directly.
        // setpriv replaces itself with the program, so killing this QProcess hits qcring and not a
        // wrapper. Clearing the groups keeps root's supplementary groups from being passed on.
        if (m_owner.uid == ::geteuid())
            process->start(program, {});
        else
            process->start(QStringLiteral("setpriv"),
                           {QStringLiteral("--reuid=%1").arg(m_owner.uid),
                            QStringLiteral("--regid=%1").arg(m_owner.gid), QStringLiteral("--clear-groups"),
                            QStringLiteral("--"), program});
        process->waitForStarted(10000);
        return process;
    }

    QString log() const { return QString::fromUtf8(folder.readFile(QStringLiteral("qcring.log"))); }

    // A start that ran no system read no store for writing and filled no folder: the stores
    // are byte for byte as made, with no log, no schedule mark and no data folder beside them.
    bool leftAlone() const
    {
        // The answer means something only for a copy that has never run as the system, because a
        // running one writes its log here. Hidden entries are included since a data folder under
        // home may begin with a dot, and the home would otherwise count as empty.
        return stores() == m_stores && !QFile::exists(folder.file(QStringLiteral("qcring.log"))) &&
               !QFile::exists(folder.file(QStringLiteral("schedule.mark"))) &&
               QDir(folder.file(QStringLiteral("home")))
                   .isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // Whether a row due after `moment` (with room for its switch-on) fired, waiting for it.
    bool ringsAfter(const QDateTime& moment) const
    {
        // Takes the first row due at least 7 s after the moment. With rows at 15 s and 25 s and a
        // moment at 12 s, the first is too close (12 + 7 = 19), so the second is awaited.
        for (int row = 0; row < rows.size(); ++row) {
            if (rows.at(row) < moment.addSecs(7))
                continue;
            // The space after the number keeps row 1 from matching the line of row 10 or 11.
            const QString fired = QStringLiteral("fire row %1 ").arg(row);
            // The wait lasts until the row is due plus 30 s. For a row already 5 s past, the
            // negative difference shortens it to 25 s.
            return waitFor([&] { return log().contains(fired); },
                           int(QDateTime::currentDateTime().msecsTo(rows.at(row))) + 30000);
        }
        // No row was late enough: the test took longer than its rows last. That counts as a
        // failure.
        return false;
    }

    TestFolder folder;
    QList<QDateTime> rows;

private:
    QByteArray stores() const
    {
        // The two files are joined into one value, so a single comparison covers both.
        return folder.readFile(QStringLiteral("sys.mdb")) + folder.readFile(QStringLiteral("Set.ini"));
    }

    Account m_owner;
    // Set once at the end of the constructor and never refreshed, so it stays the state before any
    // start.
    QByteArray m_stores;
};

// Kills the process and waits until it is gone. Without the wait, the next test could still count
// it and fail its check that no qcring runs. A process that has already ended is left as it is.
void end(QProcess& process)
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(10000);
    }
}

// What another user's later start prints when the running copy's console has no password.
QString toldWhere(const QString& user)
{
    // The port is the one a fresh copy's console uses, since the Set.ini written by Copy names
    // none. The second line is only the start of the password note; the command after it is
    // checked separately.
    return QStringLiteral("青澄铃声系统已在本机运行（用户 %1）。请用网页控制台管理：http://127.0.0.1:19780/\n"
                          "网页控制台还没有设置密码")
        .arg(user);
}

} // namespace

// The tests that start a bell system share one machine-wide lock and one set of ports. They cannot
// overlap, so each first checks that no qcring is running.
class TestInstances : public QObject
{
    Q_OBJECT

    bool m_madeOther = false;

    // The end-to-end cases start copies as root and as the test account.
    std::optional<Account> accountFor(const QString& name)
    {
        // Without root neither account is handed out, not even the current user's own, and the
        // cases that ask for one are skipped.
        if (::geteuid() != 0)
            return std::nullopt;
        return account(name);
    }

private slots:
    void initTestCase()
    {
        // An account that is already there is used as it is, and m_madeOther then stays false.
        if (::geteuid() != 0 || account(kOther))
            return;
        QProcess add;
        add.start(QStringLiteral("useradd"),
                  {QStringLiteral("--system"), QStringLiteral("--no-create-home"), QStringLiteral("--shell"),
                   QStringLiteral("/usr/sbin/nologin"), kOther});
        // True only when useradd ended with 0. The flag decides whether the account may be deleted
        // afterwards.
        m_madeOther = add.waitForFinished(30000) && add.exitCode() == 0;
    }

    void cleanupTestCase()
    {
        // An account that existed before the run is not this test's to remove.
        if (!m_madeOther)
            return;
        QProcess remove;
        remove.start(QStringLiteral("userdel"), {kOther});
        remove.waitForFinished(30000);
    }

    void oneBellSystemPerMachine_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("later");
        QTest::addColumn<bool>("atOnce");
        QTest::addRow("the same user twice") << kRoot << kRoot << false;
        QTest::addRow("an unprivileged user twice") << kOther << kOther << false;
        QTest::addRow("another user beside root's") << kRoot << kOther << false;
        QTest::addRow("root beside another user's") << kOther << kRoot << false;
        QTest::addRow("two users at the same moment") << kRoot << kOther << true;
    }
    // The two starts are first sorted into the one still running and the one that ended. The
    // checks after that speak only of these roles, so they hold for the simultaneous row too,
    // where the winner is not known beforehand.
    void oneBellSystemPerMachine()
    {
        QFETCH(QString, first);
        QFETCH(QString, later);
        QFETCH(bool, atOnce);
        const std::optional<Account> firstAccount = accountFor(first);
        const std::optional<Account> laterAccount = accountFor(later);
        if (!firstAccount || !laterAccount)
            QSKIP("needs root, to start copies as root and as an unprivileged account made for the test");
        // The count covers the whole machine. A copy left by someone else would hold the lock, and
        // both starts here would lose to it.
        QVERIFY2(countProcessesNamed(QStringLiteral("qcring")) == 0, "another qcring runs on this machine");

        const bool sameUser = first == later;
        Copy firstCopy(*firstAccount);
        // The same user starts twice from one folder, so a second one is made only for another
        // user. The optional lives as long as the test, which keeps the reference taken from it
        // below valid.
        std::optional<Copy> ownCopy;
        if (!sameUser)
            ownCopy.emplace(*laterAccount);
        const Copy& laterCopy = sameUser ? firstCopy : *ownCopy;

        // If a check below fails, the method returns at once, and the QProcess destructor kills a
        // copy that is still running.
        std::unique_ptr<QProcess> firstStart = firstCopy.launch();
        // Waiting until the first copy serves settles who wins. Without this the sequential rows
        // would be a race like the last one.
        if (!atOnce)
            QVERIFY(waitFor(serving, 60000));
        std::unique_ptr<QProcess> laterStart = laterCopy.launch();
        // Ends as soon as either start has given up. In the simultaneous row this is the only sign
        // of which one took the lock.
        QVERIFY(waitFor(
            [&] {
                return firstStart->state() == QProcess::NotRunning ||
                       laterStart->state() == QProcess::NotRunning;
            },
            60000));
        // One after the other the first start wins; at the same moment either may.
        const bool firstWon = laterStart->state() == QProcess::NotRunning;
        // When the starts came one after the other, a first copy that ended is a failure. Only the
        // simultaneous row lets the later one win.
        QVERIFY(firstWon || atOnce);
        QProcess& running = firstWon ? *firstStart : *laterStart;
        const QProcess& ended = firstWon ? *laterStart : *firstStart;
        const Copy& system = firstWon ? firstCopy : laterCopy;
        const Copy& told = firstWon ? laterCopy : firstCopy;
        // Only rows due after this moment count for the ringing check at the end, so a bell from
        // before the second start cannot stand in for one after it.
        const QDateTime endedAt = QDateTime::currentDateTime();
        // Reading empties the buffer, so the text is kept in a variable for the checks below.
        const QString said = QString::fromUtf8(firstWon ? laterStart->readAllStandardError()
                                                        : firstStart->readAllStandardError());
        // A crash also leaves the state NotRunning. This separates a start that gave up in order
        // from one that fell over.
        QCOMPARE(ended.exitStatus(), QProcess::NormalExit);

        // Needed for the simultaneous row: the loser may end before the winner has finished coming
        // up.
        QVERIFY(waitFor(serving, 60000));
        QCOMPARE(running.state(), QProcess::Running);
        QCOMPARE(countProcessesNamed(QStringLiteral("qcring")), 1);
        if (sameUser) {
            // For the same user the second start did its job by calling the window, so it ends
            // with success. Another user's start gets a code of its own.
            QCOMPARE(ended.exitCode(), 0);
            QVERIFY(waitFor(
                [&] {
                    return system.log().contains(QStringLiteral("a later start asked for the main window"));
                },
                10000));
        } else {
            QCOMPARE(ended.exitCode(), commandline::kExitRunsElsewhere);
            QVERIFY2(said.contains(toldWhere(system.user())), qPrintable(said));
            QVERIFY2(said.contains(QStringLiteral("--set-web-password")), qPrintable(said));
            // The line is written by the other process in its own time, so it is waited for and
            // not read just once.
            QVERIFY(waitFor(
                [&] {
                    return system.log().contains(
                        QStringLiteral("user %1 started qcring while this bell system runs")
                            .arg(told.user()));
                },
                10000));
            // Asked of the copy that lost, whichever it was. A loser that had opened its stores or
            // log before looking at the lock would fail here.
            QVERIFY(told.leftAlone());
            // Told again within the minute: the log keeps one line for that user.
            std::unique_ptr<QProcess> again = told.launch();
            QVERIFY(again->waitForFinished(60000));
            QCOMPARE(again->exitCode(), commandline::kExitRunsElsewhere);
            QCOMPARE(system.log().count(QStringLiteral("user %1 started qcring").arg(told.user())), 1);
        }
        QVERIFY2(system.ringsAfter(endedAt), qPrintable(system.log()));
        QCOMPARE(countProcessesNamed(QStringLiteral("qcring")), 1);
        end(running);
    }

    // The lock is taken but no bell system is behind it, so the start cannot learn who runs or
    // where. It must still end by itself, with a message and the exit code of a system running
    // elsewhere.
    void aHolderThatDoesNotAnswerIsNamed()
    {
        QVERIFY2(countProcessesNamed(QStringLiteral("qcring")) == 0, "another qcring runs on this machine");
        // This test holds the machine's lock and answers nothing: the start waits for an
        // answer as long as a running copy may take to come up, then says what it found.
        InstanceLock held(SingleInstance::lockFile());
        QCOMPARE(held.state(), InstanceLock::State::Acquired);
        const passwd* self = ::getpwuid(::geteuid());
        QVERIFY(self);
        // The copy belongs to the current user, so nothing has to change ids and the test also
        // runs without root.
        Copy copy({QString::fromLocal8Bit(self->pw_name), self->pw_uid, self->pw_gid});
        std::unique_ptr<QProcess> start = copy.launch();
        // The start may use its whole asking time before it gives up. The further 60 s cover
        // starting the program and printing the message.
        QVERIFY(start->waitForFinished(LaterStart::kAskTimeoutMs + 60000));
        QCOMPARE(start->exitCode(), commandline::kExitRunsElsewhere);
        const QString said = QString::fromUtf8(start->readAllStandardError());
        QVERIFY2(said.contains(LaterStart::unansweredMessage()), qPrintable(said));
        // The message has to name the lock file, the one thing known about the holder.
        QVERIFY(said.contains(SingleInstance::lockFile()));
        QVERIFY(copy.leftAlone());
    }

    // A terminal on a headless box: the bell system runs without windows instead of aborting
    // in Qt's platform plugin, and a later start of the same user ends at once as with a display.
    void withoutADisplayTheSystemRunsHeadless()
    {
        QVERIFY2(countProcessesNamed(QStringLiteral("qcring")) == 0, "another qcring runs on this machine");
        const passwd* self = ::getpwuid(::geteuid());
        QVERIFY(self);
        Copy copy({QString::fromLocal8Bit(self->pw_name), self->pw_uid, self->pw_gid});
        // No platform is named and the environment is otherwise bare, so the program has to notice
        // by itself that there is no display.
        std::unique_ptr<QProcess> first = copy.launch(false);
        QVERIFY2(waitFor(serving, 60000), first->readAllStandardError().constData());
        QVERIFY2(copy.log().contains(QStringLiteral("running headless")), qPrintable(copy.log()));
        std::unique_ptr<QProcess> later = copy.launch(false);
        QVERIFY(later->waitForFinished(60000));
        // An abort in Qt would end the process by a signal and be reported as CrashExit, so this
        // line checks the headless path of the later start as well.
        QCOMPARE(later->exitStatus(), QProcess::NormalExit);
        QCOMPARE(later->exitCode(), 0);
        // The later start must neither replace nor stop the first copy. The reply asked for next
        // shows that it still serves as well as exists.
        QCOMPARE(first->state(), QProcess::Running);
        QVERIFY(serving());
        end(*first);
    }

    // What a headless box's administrator asks first needs no display either.
    void informationalCommandsNeedNoDisplay_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("said");
        const QString version = QString::fromLatin1(kVersion);
        QTest::addRow("qcring --version") << "qcring"
                                          << "--version" << QStringLiteral("qcring %1\n").arg(version);
        // One line of the help stands for the whole text, so other lines may change without
        // touching this row.
        QTest::addRow("qcring --help") << "qcring"
                                       << "--help" << QStringLiteral("  qcring --version\n");
        QTest::addRow("qcring-remote --version")
            << "qcring-remote"
            << "--version" << QStringLiteral("qcring-remote %1\n").arg(version);
    }
    void informationalCommandsNeedNoDisplay()
    {
        QFETCH(QString, program);
        QFETCH(QString, option);
        QFETCH(QString, said);
        QProcess run;
        // Neither a display nor a platform plugin is named, so a program that set up its windows
        // before looking at its options would fail here.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        run.setProcessEnvironment(environment);
        run.start(kStage + QLatin1Char('/') + program, {option});
        QVERIFY(run.waitForFinished(30000));
        const QString out = QString::fromUtf8(run.readAllStandardOutput());
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QVERIFY2(run.exitCode() == 0, run.readAllStandardError().constData());
        // Only the expected part has to appear. For --version it includes the line break, so
        // anything added after the number would not match.
        QVERIFY2(out.contains(said), qPrintable(out));
    }

    void theLockIsOneForTheMachine_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<InstanceLock::State>("state");
        QTest::addColumn<int>("mode"); // of the file afterwards; 0: no file
        // Under umask 077 a file created with 0644 ends up as 0600. Finding 0644 shows that the
        // mode is set regardless of the umask, so other users can open the lock too.
        QTest::addRow("a new file under umask 077: readable by all")
            << QString() << InstanceLock::State::Acquired << 0644;
        // The lock has to be obtained on a file that grants write permission to nobody, and
        // without changing its mode.
        QTest::addRow("a read-only file, as another user's is: left as it is")
            << QStringLiteral("read-only") << InstanceLock::State::Acquired << 0444;
        QTest::addRow("a link, never followed")
            << QStringLiteral("link") << InstanceLock::State::Unavailable << 0;
        QTest::addRow("no folder") << QStringLiteral("no folder") << InstanceLock::State::Unavailable << 0;
    }
    void theLockIsOneForTheMachine()
    {
        QFETCH(QString, before);
        QFETCH(InstanceLock::State, state);
        QFETCH(int, mode);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("qcring.lock"));
        if (before == QStringLiteral("read-only")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0);
        } else if (before == QStringLiteral("link")) {
            // The link points to a name that does not exist. Following it while creating the lock
            // would make that file, which is how the check below notices.
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere")), path));
        } else if (before == QStringLiteral("no folder")) {
            // The folder "missing" is never made, so the lock file cannot be created. The result
            // must be Unavailable, not a lock held by someone else.
            path = dir.filePath(QStringLiteral("missing/qcring.lock"));
        }
        // The umask belongs to the whole process, so it is changed for this one construction and
        // put back before anything can return early.
        const mode_t umask = ::umask(077);
        // Held in an optional so that the lock can be released in the middle of the test by
        // reset(), without a block of its own.
        std::optional<InstanceLock> lock(std::in_place, path);
        ::umask(umask);
        QCOMPARE(lock->state(), state);
        if (before == QStringLiteral("link"))
            QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("elsewhere"))));
        // The rows with mode 0 got no lock and have no lock file to look at, so they end here.
        if (mode == 0)
            return;
        struct stat info
        {};
        // lstat() looks at the path itself and would show a link as a link. The mask 07777 keeps
        // the special bits, so one set by mistake fails the comparison.
        QVERIFY(::lstat(QFile::encodeName(path).constData(), &info) == 0);
        QCOMPARE(int(info.st_mode & 07777), mode);
        // A second opening of the file, as another process makes, finds it taken until the
        // holder lets go.
        QCOMPARE(InstanceLock(path).state(), InstanceLock::State::HeldElsewhere);
        // The refusal just checked comes within one process, so the lock has to belong to the
        // opening of the file and not to the process. Destroying the holder must free it for the
        // next opening.
        lock.reset();
        QCOMPARE(InstanceLock(path).state(), InstanceLock::State::Acquired);
    }

    void theAnswerIsReadBackChecked_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("console");
        QTest::addColumn<QString>("command"); // the password note's command; empty: no note
        // The one valid line from which most rejected rows are made, each changing a single thing,
        // so a rejection can be put down to that change. The text in front of "folder" closes one
        // raw string and the next carries on the same JSON.
        const QByteArray good = R"({"scheme":"http","port":19780,"password":false,)"
                                R"("folder":"/var/lib/qcring","program":"/opt/qcring/qcring"})";
        QTest::addRow("no password yet") << good << true << QStringLiteral("http://127.0.0.1:19780/")
                                         << QStringLiteral("sudo -u qcring /opt/qcring/qcring --folder "
                                                           "/var/lib/qcring --set-web-password");
        // replace() changes the array it is called on. Each row therefore works on a copy, and the
        // valid line stays as it is.
        QByteArray with = good;
        QTest::addRow("https with a password")
            << with.replace("\"http\"", "\"https\"").replace("false", "true") << true
            << QStringLiteral("https://127.0.0.1:19780/") << QString();
        // An empty scheme with port -1 is a valid answer meaning that no console runs. No password
        // note is expected either, although the password flag is false.
        QTest::addRow("no console") << QByteArray(
                                           R"({"scheme":"","port":-1,"password":false,"folder":"/a b",)"
                                           R"("program":"/a b/qcring"})")
                                    << true << QString() << QString();
        // A quote cannot stand inside single quotes in a shell. It is written by closing them,
        // adding an escaped quote and opening them again: it's becomes 'it'\''s'. The program path
        // needs no quotes and stays plain.
        QTest::addRow("a folder to quote")
            << QByteArray(R"({"scheme":"http","port":8080,"password":false,"folder":"/home/it's",)"
                          R"("program":"/opt/qcring/qcring"})")
            << true << QStringLiteral("http://127.0.0.1:8080/")
            << QStringLiteral(
                   "sudo -u qcring /opt/qcring/qcring --folder '/home/it'\\''s' --set-web-password");
        QByteArray bad = good;
        QTest::addRow("another scheme")
            << bad.replace("\"http\"", "\"javascript\"") << false << QString() << QString();
        // 0 and 65536 lie just outside the valid range of 1 to 65535. The fraction must not be cut
        // to 19780, and the text must not be converted to a number.
        const QList<QPair<const char*, QByteArray>> ports{{"port 0", "0"},
                                                          {"port 65536", "65536"},
                                                          {"a fraction of a port", "19780.5"},
                                                          {"a port as text", "\"19780\""}};
        for (const auto& [name, port] : ports) {
            QByteArray line = good;
            QTest::addRow("%s", name) << line.replace("19780", port) << false << QString() << QString();
        }
        // The doubled backslashes leave JSON escapes in the line, so the text is valid JSON and
        // the control character appears only after parsing. Such a folder would otherwise end up
        // in the message and the command shown in a terminal.
        const QList<QPair<const char*, QByteArray>> folders{
            {"a relative folder", "var/lib/qcring"},
            {"a folder with ..", "/var/lib/../../etc"},
            {"a folder with a line break", "/var/lib\\nqcring"},
            {"a folder with an escape", "/var/lib\\u001b[2J"}};
        // The folder's path occurs once in the line, and the program lies under /opt, so the
        // replacement changes nothing but the folder.
        for (const auto& [name, folder] : folders) {
            QByteArray line = good;
            QTest::addRow("%s", name)
                << line.replace("/var/lib/qcring", folder) << false << QString() << QString();
        }
        // Renaming the key leaves well-formed JSON in which the program is missing.
        bad = good;
        QTest::addRow("no program") << bad.replace("\"program\"", "\"programme\"") << false << QString()
                                    << QString();
        bad = good;
        QTest::addRow("a password flag as text")
            << bad.replace("false", "\"no\"") << false << QString() << QString();
        QTest::addRow("not JSON") << QByteArray("qcring 19780") << false << QString() << QString();
        // Valid JSON, but not an object, so there are no fields to read.
        QTest::addRow("an array") << QByteArray("[1,2]") << false << QString() << QString();
        bad = good;
        // The padding adds a key of 20000 characters' worth of text to an otherwise good answer.
        // The JSON is still well formed, so only the length can be the reason for refusing it.
        QTest::addRow("too long") << bad.replace("{", "{\"padding\":\"" + QByteArray(20000, 'a') + "\",")
                                  << false << QString() << QString();
    }
    void theAnswerIsReadBackChecked()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, valid);
        QFETCH(QString, console);
        QFETCH(QString, command);
        std::optional<RunningSystem> running = RunningSystem::fromAnswer(line);
        QCOMPARE(running.has_value(), valid);
        if (!valid)
            return;
        // The line carries no user, so it is filled in separately. Both the message and the sudo
        // command below use it.
        running->user = QStringLiteral("qcring");
        QCOMPARE(running->console.toString(), console);
        QCOMPARE(running->message(),
                 console.isEmpty()
                     ? QStringLiteral("青澄铃声系统已在本机运行（用户 qcring），它的网页控制台没有运行。")
                     : QStringLiteral("青澄铃声系统已在本机运行（用户 qcring）。请用网页控制台管理：") +
                           console);
        // The note is empty in two cases: a password is set, or there is no console to set one
        // for.
        if (command.isEmpty())
            QVERIFY(running->passwordNote().isEmpty());
        else
            QVERIFY2(running->passwordNote().endsWith(QStringLiteral("\n  ") + command),
                     qPrintable(running->passwordNote()));
        // What the running copy writes reads back the same.
        const std::optional<RunningSystem> again = RunningSystem::fromAnswer(running->answer());
        // The user is left out of the comparison because it is not a field of the answer.
        QVERIFY(again);
        QCOMPARE(again->console, running->console);
        QCOMPARE(again->passwordSet, running->passwordSet);
        QCOMPARE(again->folder, running->folder);
        QCOMPARE(again->program, running->program);
    }

    void besideAnEnabledServiceTheSystemDoesNotStart_data()
    {
        QTest::addColumn<bool>("ownDataFolder");
        QTest::addColumn<QString>("link"); // what systemctl made under the unit folder
        QTest::addColumn<bool>("refused");
        QTest::addRow("own data folder, enabled")
            << true << QStringLiteral("multi-user.target.wants") << true;
        QTest::addRow("own data folder, enabled for another target")
            << true << QStringLiteral("graphical.target.wants") << true;
        QTest::addRow("own data folder, not enabled") << true << QString() << false;
        // The slash makes the test create a link called other.service in the same folder.
        QTest::addRow("own data folder, another unit enabled")
            << true << QStringLiteral("multi-user.target.wants/other") << false;
        // The same link as in the first row, but the start names its own folder and so is not
        // refused.
        QTest::addRow("a folder named, enabled")
            << false << QStringLiteral("multi-user.target.wants") << false;
    }
    void besideAnEnabledServiceTheSystemDoesNotStart()
    {
        QFETCH(bool, ownDataFolder);
        QFETCH(QString, link);
        QFETCH(bool, refused);
        // A temporary folder takes the place of the machine's unit folder, so the result does not
        // depend on which services are enabled here.
        QTemporaryDir units;
        QFile unit(units.filePath(QStringLiteral("qcring.service")));
        // The unit file is empty. The user and folder expected in the refusal therefore cannot
        // have been read from it.
        QVERIFY(unit.open(QIODevice::WriteOnly));
        unit.close();
        if (!link.isEmpty()) {
            QVERIFY(QDir(units.path()).mkpath(link));
            // For "multi-user.target.wants" the link becomes
            // multi-user.target.wants/qcring.service. For "multi-user.target.wants/other" it
            // becomes multi-user.target.wants/other.service, which still points to qcring.service.
            // The name of the link has to decide, not its target.
            const QString name = link.contains(QLatin1Char('/')) ? QStringLiteral(".service")
                                                                 : QStringLiteral("/qcring.service");
            QVERIFY(QFile::link(unit.fileName(), units.filePath(link + name)));
        }
        const std::optional<QString> refusal =
            commandline::stoppedServiceRefusal(ownDataFolder, units.path());
        QCOMPARE(refusal.has_value(), refused);
        // The refusal has to say which user and folder the service has and how to start it, since
        // the person reading it is expected to start the service instead.
        if (refused)
            QVERIFY2(refusal->contains(QStringLiteral("用户 qcring，程序目录 /var/lib/qcring")) &&
                         refusal->contains(QStringLiteral("sudo systemctl start qcring")),
                     qPrintable(*refusal));
    }

    void theExitCodeIsInTheHelp()
    {
        // The expected line is built from the constant, so changing the exit code without the help
        // text fails here. The leading line break ties the number to the start of a line.
        QVERIFY(commandline::helpText().contains(
            QStringLiteral("\n%1 本机的铃声系统由另一个用户运行").arg(commandline::kExitRunsElsewhere)));
    }

    void theWindowSaysWhereAndOpensTheConsole_data()
    {
        QTest::addColumn<QUrl>("console");
        QTest::addColumn<QString>("note");
        QTest::addRow("a console without a password")
            << QUrl(QStringLiteral("http://127.0.0.1:19780/")) << QStringLiteral("网页控制台还没有设置密码");
        QTest::addRow("a console with a password")
            << QUrl(QStringLiteral("https://127.0.0.1:8443/")) << QString();
        QTest::addRow("no console") << QUrl() << QString();
    }
    void theWindowSaysWhereAndOpensTheConsole()
    {
        QFETCH(QUrl, console);
        QFETCH(QString, note);
        // Records the addresses it is asked to open, so the click below can be checked without a
        // browser.
        RecordingShell shell;
        // Markup in a message is shown as written, never rendered.
        const QString message = QStringLiteral("青澄铃声系统已在本机运行（用户 <b>x</b>）。");
        RunningElsewhereWindow window(message, console, note, shell);
        QCOMPARE(window.windowTitle(), QStringLiteral("青澄铃声系统"));
        QStringList texts;
        // Each label is checked, not just the one with the markup. Qt's default text format
        // guesses and would turn <b>x</b> into bold text.
        for (const QLabel* label : window.findChildren<QLabel*>()) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
            texts << label->text();
        }
        // Without a note there must be no second label, not even an empty one.
        const QStringList shown = note.isEmpty() ? QStringList{message} : QStringList{message, note};
        QCOMPARE(texts, shown);
        QPushButton* open = nullptr;
        for (QPushButton* button : window.findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("打开网页控制台"))
                open = button;
        // The button exists exactly when there is an address to open. Its absence is checked as
        // strictly as its presence.
        QCOMPARE(open != nullptr, !console.isEmpty());
        if (open) {
            QTest::mouseClick(open, Qt::LeftButton);
            // The whole list is compared, so one click has to open one address, and opening it
            // twice would fail.
            QCOMPARE(shell.opened, QStringList{console.toString()});
        }
    }
};

// The window test creates widgets, so this program needs a full QApplication with a platform
// plugin, unlike the copies it starts without a display.
QTEST_MAIN(TestInstances)
#include "tst_instances.moc"
