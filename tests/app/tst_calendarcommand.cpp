// The calendar command line of the built program, run on a test folder: what it prints, what
// it writes and what it refuses; and the rule that keeps every user's tools off a folder the
// system service never reads.
#include "TestSupport.h"
#include "app/CommandLine.h"
#include "model/CalendarStore.h"
#include "model/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

// What one invocation of the program left behind: its exit code and both output streams, decoded
// as UTF-8.
struct Run
{
    // Stays -1 when run() gives up on the process, so a comparison with 0 or 1 fails instead of
    // passing on a default.
    int exitCode = -1;
    QString out;
    QString err;
};

// A calendar written for these tests: a holiday, a make-up day naming no weekday and one
// naming 周五, an observance.
const QByteArray kFile = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n"
                         "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20271001\r\nDTEND;VALUE=DATE:20271003\r\n"
                         "SUMMARY:国庆节放假\r\nEND:VEVENT\r\n"
                         "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20271009\r\nSUMMARY:国庆节补班\r\nEND:VEVENT\r\n"
                         "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20271010\r\nSUMMARY:按周五上课\r\nEND:VEVENT\r\n"
                         "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20270910\r\nSUMMARY:教师节\r\n"
                         "DESCRIPTION:纪念日\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

class Rig
{
public:
    // Must stay the first member: the initialisers of database and ics use it, and members are
    // initialised in the order they are declared.
    TestFolder folder;
    QString database = ProgramFolder(folder.path()).databaseFile();
    QString ics = folder.file(QStringLiteral("国庆.ics"));

    // The third column holds one flag per day from Monday to Sunday, so 上课 rings on Monday to
    // Friday and not at the weekend.
    Rig()
    {
        // Weekday rows only: a make-up day by 周六 would ring nothing.
        folder.writeTimetable(
            {{QStringLiteral("8:00"), QStringLiteral("上课"), QStringLiteral("是是是是是否否")}});
        // The file is closed when it goes out of scope here, so its bytes are written out before
        // run() starts a process that reads them.
        QFile file(ics);
        if (file.open(QIODevice::WriteOnly))
            file.write(kFile);
    }
    // Starts the built program in a process of its own and waits for it. The argument list is
    // taken by value because the folder is appended to it.
    Run run(QStringList arguments, bool withFolder = true) const
    {
        if (withFolder)
            arguments << QStringLiteral("--folder") << folder.path();
        QProcess process;
        // The child gets this process's environment without QCRING_FOLDER; a value set in the
        // tester's shell would otherwise reach it, which matters most when withFolder is false.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QCRING_FOLDER"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(QCRING_STAGE_DIR "/qcring"), arguments);
        // False after 60 seconds or when the program could not be started. The empty Run then
        // carries exit code -1, and the QProcess destructor kills a process that is still running.
        if (!process.waitForFinished(60000))
            return {};
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }
    // Reads the calendar straight from the database file rather than through the program, so the
    // tests don't rely on its own listing. A read without a value counts as an empty calendar.
    QVector<CalendarDay> stored() const
    {
        QString error;
        return CalendarStore::read(database, &error).value_or(QVector<CalendarDay>{});
    }
};

} // namespace

class TestCalendarCommand : public QObject
{
    Q_OBJECT
private slots:
    void aDryRunPrintsWhatWouldChangeAndWritesNothing()
    {
        Rig rig;
        // An entry on the first day of the holiday gives the import something to replace. That it
        // is still there at the end shows that the dry run saved nothing.
        const QVector<CalendarDay> handMade{
            {QDate(2027, 10, 1), Arrangement{Weekday::Wednesday}, QStringLiteral("运动会")}};
        QCOMPARE(CalendarStore::save(rig.database, handMade), std::nullopt);
        // Weekday 6 is 周六 and applies to the make-up day that names none, 2027-10-09. 2027-10-10
        // names 周五 itself and keeps it.
        const Run run = rig.run({QStringLiteral("--import-calendar"), rig.ics, QStringLiteral("--dry-run"),
                                 QStringLiteral("--make-up-weekday"), QStringLiteral("6")});
        QCOMPARE(run.exitCode, 0);
        // The whole output is compared. DTEND is exclusive, so 20271001 to 20271003 gives two
        // days, and with the two make-up days that makes 4. Only 2027-10-09 is warned about: the
        // timetable has no row for 周六, while 2027-10-10 follows 周五, which has one.
        QCOMPARE(run.out,
                 QStringLiteral("程序目录：%1\n"
                                "将设置 4 天：\n"
                                "  2027-10-01 周五 放假 国庆节放假（替换现有：按周三 运动会）\n"
                                "  2027-10-02 周六 放假 国庆节放假\n"
                                "  2027-10-09 周六 按周六 国庆节补班\n"
                                "  2027-10-10 周日 按周五 按周五上课\n"
                                "未导入 1 项：\n"
                                "  2027-09-10 教师节：纪念日，不放假\n"
                                "注意：以下补班日所按的星期在作息表里没有打铃的行，这些天不会打铃：\n"
                                "  2027-10-09 周六 按周六 国庆节补班\n"
                                "（试运行：校历没有改变。）\n")
                     .arg(rig.folder.path()));
        QCOMPARE(rig.stored(), handMade);
    }

    void anImportSavesAndSaysWhereThenLists()
    {
        Rig rig;
        // The list option is given first on purpose: the order on the command line must not decide
        // which runs first. Without --make-up-weekday, 2027-10-09 is expected to follow 周一.
        const Run run =
            rig.run({QStringLiteral("--list-calendar"), QStringLiteral("--import-calendar"), rig.ics});
        QCOMPARE(run.exitCode, 0);
        const QString database = ProgramFolder(rig.folder.path()).databaseFile();
        QVERIFY2(run.out.contains(QStringLiteral("校历已保存到 %1（4 天）").arg(database)),
                 qPrintable(run.out));
        // The import comes first, then the list shows what it saved.
        QVERIFY2(run.out.endsWith(QStringLiteral("2027-10-01 周五 放假 国庆节放假\n"
                                                 "2027-10-02 周六 放假 国庆节放假\n"
                                                 "2027-10-09 周六 按周一 国庆节补班\n"
                                                 "2027-10-10 周日 按周五 按周五上课\n")),
                 qPrintable(run.out));
        QCOMPARE(rig.stored().size(), 4);
        QVERIFY(run.err.isEmpty()); // no log lines on the terminal
        // The save is the program folder's log's line, as a window's or the web console's is.
        const QStringList logged = QString::fromUtf8(rig.folder.readFile(QStringLiteral("qcring.log")))
                                       .split('\n', Qt::SkipEmptyParts);
        // The folder is new for this test, so the one save must account for the whole log. Only
        // the end of the line is compared, which leaves out whatever precedes the level.
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged.first().endsWith(
                     QStringLiteral(" info qcring.operations: command line asked: calendar saved, 4 days")),
                 qPrintable(logged.first()));
    }

    void whatIsRefusedIsSaidInChinese_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("says");
        QTest::newRow("unknown option")
            << QStringList{QStringLiteral("--list-calendar"), QStringLiteral("--bogus")}
            << QStringLiteral("不认识的选项：--bogus");
        QTest::newRow("no file") << QStringList{QStringLiteral("--import-calendar"),
                                                QStringLiteral("/nonexistent.ics")}
                                 << QStringLiteral("找不到文件 /nonexistent.ics。 校历没有改变。");
        QTest::newRow("a folder as the file")
            << QStringList{QStringLiteral("--import-calendar"), QStringLiteral("/tmp")}
            << QStringLiteral("是文件夹");
        QTest::newRow("dry run alone")
            << QStringList{QStringLiteral("--list-calendar"), QStringLiteral("--dry-run")}
            << QStringLiteral("只能与 --import-calendar 一起使用");
        QTest::newRow("with the password")
            << QStringList{QStringLiteral("--list-calendar"), QStringLiteral("--set-web-password")}
            << QStringLiteral("不能与校历命令一起使用");
        // 7 is the first value above the range. The rig creates no x.ics, yet the message expected
        // is the one about the weekday.
        QTest::newRow("weekday out of range")
            << QStringList{QStringLiteral("--import-calendar"), QStringLiteral("x.ics"),
                           QStringLiteral("--make-up-weekday"), QStringLiteral("7")}
            << QStringLiteral("0（周日）到 6（周六）");
        QTest::newRow("stray argument") << QStringList{QStringLiteral("--list-calendar"), QStringLiteral("x")}
                                        << QStringLiteral("多余的参数：x");
    }
    // Each row runs in a new folder with no calendar, so a stored day could only come from the
    // refused command. The message must be on the error stream.
    void whatIsRefusedIsSaidInChinese()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, says);
        Rig rig;
        const Run run = rig.run(arguments);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(says), qPrintable(run.err));
        QVERIFY(rig.stored().isEmpty());
    }

    void helpIsChinese()
    {
        Rig rig;
        // Runs without --folder: help has to work when no program folder is named, and it takes
        // precedence over the list asked for beside it.
        const Run run = rig.run({QStringLiteral("--list-calendar"), QStringLiteral("--help")}, false);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.startsWith(QStringLiteral("青澄铃声系统\n\n用法：")));
        QVERIFY(run.out.contains(QStringLiteral("--dry-run")));
    }

    void anyUserIsSentToTheServicesFolder_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("asService"); // how the command starts
        QTest::addRow("root") << QStringLiteral("root") << QStringLiteral("sudo -u qcring ");
        QTest::addRow("a desktop user") << QStringLiteral("teacher") << QStringLiteral("sudo -u qcring ");
        QTest::addRow("the service's own user") << QStringLiteral("qcring") << QString();
    }
    // Calls the check directly instead of starting the program, so the caller's name and the
    // service folder can be chosen without root or a real service user.
    void anyUserIsSentToTheServicesFolder()
    {
        QFETCH(QString, caller);
        QFETCH(QString, asService);
        QTemporaryDir service;
        const QStringList arguments{QStringLiteral("--import-calendar"), QStringLiteral("假期 表.ics")};
        const QString program = QStringLiteral("/opt/qcring/qcring");
        // No service folder yet, or a folder of its own: nothing to refuse.
        QCOMPARE(commandline::serviceFolderRefusal(true, caller, service.path(), program, arguments),
                 std::nullopt);
        // An empty file is enough: the same call that refused nothing before is expected to refuse
        // once sys.mdb exists.
        QFile database(service.filePath(QStringLiteral("sys.mdb")));
        QVERIFY(database.open(QIODevice::WriteOnly));
        database.close();
        QCOMPARE(commandline::serviceFolderRefusal(false, caller, service.path(), program, arguments),
                 std::nullopt);

        const std::optional<QString> refusal =
            commandline::serviceFolderRefusal(true, caller, service.path(), program, arguments);
        // Has to come before the dereference below; a failed QVERIFY returns from the test.
        QVERIFY(refusal);
        // The refusal must hold a command ready to paste. The file name is made absolute, so it
        // means the same file from whatever directory the command is run, and quoted for its
        // space. For qcring itself %1 is empty and the line starts with the program.
        QVERIFY2(
            refusal->contains(QStringLiteral("\n  %1/opt/qcring/qcring --folder %2 --import-calendar '%3'\n")
                                  .arg(asService, service.path(),
                                       QDir::current().absoluteFilePath(QStringLiteral("假期 表.ics")))),
            qPrintable(*refusal));
    }

    void shellQuoting_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << QStringLiteral("/var/lib/qcring") << QStringLiteral("/var/lib/qcring");
        QTest::newRow("space") << QStringLiteral("a b.ics") << QStringLiteral("'a b.ics'");
        // A single quote can't be escaped inside single quotes, so the quoted text is closed, \'
        // added and the quotes opened again: 'it'\''s.ics'.
        QTest::newRow("quote") << QStringLiteral("it's.ics") << QStringLiteral("'it'\\''s.ics'");
        // Within single quotes the shell does not run $(...), so the text stays a plain argument.
        QTest::newRow("command") << QStringLiteral("$(reboot)") << QStringLiteral("'$(reboot)'");
        // Without the quotes an empty argument would vanish from the command line and the ones
        // after it would move up.
        QTest::newRow("empty") << QString() << QStringLiteral("''");
    }
    void shellQuoting()
    {
        QFETCH(QString, argument);
        QFETCH(QString, quoted);
        QCOMPARE(commandline::shellQuoted(argument), quoted);
    }
};

// Creates a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestCalendarCommand)
#include "tst_calendarcommand.moc"
