// Faults with nothing lost: a process killed in the middle of a store rewrite, a controller
// unplugged mid-command, servers that hang or reset, a full disk during an upload, and
// corrupt or missing stores at start-up.
#include "TestSupport.h"
#include "engine/AmplifierSwitch.h"
#include "engine/WeatherReport.h"
#include "model/TimetableStore.h"
#include "platform/Database.h"
#include "platform/Gbk.h"
#include "platform/MediaPlayer.h"
#include "remote/UploadReceiver.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <clocale>
#include <csignal>
#include <sys/resource.h>

namespace {
const QString kStage = QStringLiteral(QCRING_STAGE_DIR);
const QString kTools = QStringLiteral(QCRING_TOOLS_DIR);

// Content of a table as rows of text, read straight from the file.
QStringList tableRows(const QString& db, const QString& sql)
{
    // The connection is opened here for each call, so the rows come from the file as it stands on
    // disk. The column follows from the query text: "select * from lin" contains "lin" and reads
    // 铃声, while "select * from list" does not and reads 音乐. A new query with "lin" anywhere in it
    // would read 铃声 too.
    Connection c;
    c.open(db);
    Recordset rs = c.query(sql);
    QStringList rows;
    for (; !rs.eof(); rs.moveNext())
        rows << rs.field(sql.contains("lin") ? QStringLiteral("铃声") : QStringLiteral("音乐")).toString();
    return rows;
}
} // namespace

class TestFaults : public QObject
{
    Q_OBJECT
private slots:
    // A Qt application takes over the environment's locale on Unix. Setting the numeric part back
    // to "C" keeps the decimal point a point for C functions that read or print numbers.
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }

    void killedDuringARewriteTheDatabaseHoldsOneTableInFull_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addRow("timetable save") << QStringLiteral("timetable");
        QTest::addRow("music list rewrite") << QStringLiteral("music");
    }
    // All 50 rounds share one database, so what a kill leaves behind is what the next writer
    // starts from. Damage that only shows on the next opening is caught as well.
    void killedDuringARewriteTheDatabaseHoldsOneTableInFull()
    {
        QFETCH(QString, what);
        TestFolder folder;
        const QString db = folder.file(QStringLiteral("sys.mdb"));
        const bool music = what == QStringLiteral("music");
        const QString sql =
            music ? QStringLiteral("select * from list") : QStringLiteral("select * from lin");
        int oldSeen = 0, newSeen = 0;
        for (int round = 0; round < 50; ++round) {
            QProcess writer;
            writer.start(kTools + QStringLiteral("/store_writer"), {db, what});
            // The delay counts from the writer's first output, so slow process start-up does not
            // use up the time in which the kill can land inside a rewrite.
            QVERIFY(writer.waitForReadyRead(10000));
            // The upper bound is excluded: the kill comes 5 to 119 ms later, at a different point
            // of the rewrite in each round.
            QTest::qWait(QRandomGenerator::global()->bounded(5, 120));
            ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished(10000));
            QStringList rows;
            // An exception leaving a test method would end the whole run. Caught here, it becomes
            // a failure that names the round.
            try {
                rows = tableRows(db, sql);
            } catch (const DbError& e) {
                QFAIL(qPrintable(QStringLiteral("round %1: table unreadable: %2").arg(round).arg(e.what())));
            }
            // An empty table is accepted only until a full one has been seen. With oldSeen at 1,
            // an empty result goes on to the checks below, matches neither table and fails.
            if (oldSeen + newSeen == 0 && rows.isEmpty())
                continue; // killed before the first rewrite finished: the empty starting table
            // The two tables differ in length and content, so a mixture matches neither: 30 rows
            // of the first and 7 of the second make 37. For the music list the last name fixes the
            // end of the table, index 29 of 30 here and 44 of 45 below.
            const bool first = music ? rows.size() == 30 && rows.last() == QStringLiteral("/音乐/A-29.mp3")
                                     : rows.size() == 30 && rows.count(QStringLiteral("甲")) == 30;
            const bool second = music ? rows.size() == 45 && rows.last() == QStringLiteral("/音乐/B-44.mp3")
                                      : rows.size() == 45 && rows.count(QStringLiteral("乙")) == 45;
            QVERIFY2(first || second,
                     qPrintable(QStringLiteral("round %1: %2 rows").arg(round).arg(rows.size())));
            // A bool adds 0 or 1. Just one of the two is true here, since a table cannot have both
            // 30 and 45 rows.
            oldSeen += first;
            newSeen += second;
        }
        qInfo("%s: 50 kills, database held the first table %d times, the second %d times", qPrintable(what),
              oldSeen, newSeen);
    }

    // Three switch-ons in a row: one cut off, one with no device, one after replugging. The same
    // switch object serves all three, so a failure that left it stuck would show in the next
    // command.
    void anUnpluggedControllerLeavesTheSwitchWorking()
    {
        CoreRig rig;
        FakeController& controller = rig.controller;
        AmplifierSwitch& amplifier = rig.amplifier;
        QSignalSpy switched(&amplifier, &AmplifierSwitch::switched);
        QSignalSpy unanswered(&amplifier, &AmplifierSwitch::unanswered);
        QVERIFY(controller.start());
        amplifier.switchOn();
        // The timer needs a running event loop, so the controller goes away only after switchOn()
        // has returned, while the command is still pending.
        QTimer::singleShot(5, [&] { controller.stop(); }); // pulled out during the command's answer window
        // A pending count of 0 says only that the command is settled, not how. The unanswered
        // count below tells that both attempts failed.
        QVERIFY(waitFor([&] { return amplifier.pendingCount() == 0; }));
        amplifier.switchOn(); // no device at all now
        QVERIFY(waitFor([&] { return amplifier.pendingCount() == 0; }));
        QCOMPARE(unanswered.count(), 2);
        QVERIFY(controller.start()); // plugged back
        amplifier.switchOn();
        // The count starts from the creation of the spy, so 1 also shows that neither failed
        // command was reported as switched.
        QVERIFY(waitFor([&] { return switched.count() == 1; }));
        QCOMPARE(switched.at(0).at(0).toBool(), true);
        // The comparison is exact: a failed command sent again after replugging would add further
        // bytes.
        QCOMPARE(controller.received, QByteArray("B"));
        qInfo("controller unplugged mid-command and plugged back: 2 failed switch-ons shown, the next one "
              "answered");
    }

    // The first fetch puts a known forecast in place. Both failures are then measured against it,
    // so an empty or half-read result cannot pass for a kept one.
    void hangingAndResettingWeatherServersKeepTheForecast()
    {
        LocalHttpServer server;
        server.setResponse(QStringLiteral("/index.php"),
                           {"HTTP/1.1 200 OK", {}, "<div id=header_demo1><div>昨天的预报</div></div>"});
        TestFolder folder;
        const auto settings =
            settingsWith(folder, {QStringLiteral("天气网址=") + server.url(QStringLiteral("/"))});
        RecordingVoice voice;
        WeatherReport weather(*settings, voice);
        QSignalSpy fetched(&weather, &WeatherReport::fetched);
        weather.fetch();
        QVERIFY(fetched.wait(10000));
        QCOMPARE(weather.forecast(), QStringLiteral("昨天的预报"));
        server.hang = true;
        // A 100 ms timer gives about 100 ticks in 10 s. Asking for more than 50 leaves room for a
        // slow machine, while a fetch that blocked this thread would let hardly any through.
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(100);
        weather.fetch();
        // The fetch has to end by its own time limit. The extra 5 s are the test's margin.
        QVERIFY(fetched.wait(WeatherReport::kTimeoutMs + 5000));
        QVERIFY(ticks > 50); // the UI thread kept ticking during the 10 s hang
        QCOMPARE(weather.forecast(), QStringLiteral("昨天的预报"));

        // A server that accepts and closes at once.
        server.hang = false;
        server.resetAtOnce = true;
        weather.fetch();
        QVERIFY(fetched.wait(10000));
        // The signal comes after a failed fetch too, so its arrival proves nothing by itself; the
        // argument tells success from failure.
        QCOMPARE(fetched.last().at(0).toBool(), false);
        QCOMPARE(weather.forecast(), QStringLiteral("昨天的预报"));
        qInfo("hanging and resetting weather servers: %d UI ticks during the hang, forecast kept", ticks);
    }

    // An upload is "star", then data, then "end", answered "1", "1" and "end" when all goes well.
    // The chunks go straight to handleChunk(), so no socket is involved and the answers can be
    // compared in order.
    void aFullDiskDuringAnUploadSendsNoAnswerAndRecovers()
    {
        CoreRig rig;
        TestFolder& folder = rig.folder;
        UploadReceiver upload(rig.operations);
        QVERIFY(upload.listen(0));
        QList<QByteArray> answers;
        auto answer = [&](const QByteArray& a) {
            answers << a;
            return true;
        };
        upload.handleChunk("star", answer);
        upload.handleChunk("the last good recording", answer);
        upload.handleChunk("end", answer);
        QVERIFY(waitFor([&] { return answers.contains("end"); })); // once the recording is stored
        // Clearing before "end" had arrived would let that late answer slip into the list compared
        // below.
        answers.clear();

        // The file-size limit fails every write past 32 KB, as a full disk does.
        rlimit unlimited{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
        // SIGXFSZ ends the process by default. Ignored, it lets the write return an error, which
        // is what a full disk gives.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit full = unlimited;
        // Only the soft limit is lowered. The hard limit stays, so a process without privileges
        // may raise the soft one again afterwards. The chunk below is 65536 bytes against a limit
        // of 32768.
        full.rlim_cur = 32 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &full), 0);
        upload.handleChunk("star", answer);
        upload.handleChunk(QByteArray(64 * 1024, 'x'), answer);
        upload.handleChunk("end", answer);
        // Limit and handler are put back before any comparison of the results. A failed QCOMPARE
        // returns at once and would otherwise leave the limit on for the tests that follow.
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
        std::signal(SIGXFSZ, previousHandler);
        // The chunk that could not be written is not acknowledged, nor is the end.
        QCOMPARE(answers, QList<QByteArray>{"1"});
        QCOMPARE(folder.readFile(QStringLiteral("录音/luying.mp3")), QByteArray("the last good recording"));
        answers.clear();
        // The same receiver takes the next upload, so the broken one must not leave it waiting for
        // data or holding a stale file.
        upload.handleChunk("star", answer);
        upload.handleChunk("fits", answer);
        upload.handleChunk("end", answer);
        QVERIFY(waitFor([&] { return answers.size() == 3; }));
        QCOMPARE(answers, (QList<QByteArray>{"1", "1", "end"}));
        QCOMPARE(folder.readFile(QStringLiteral("录音/luying.mp3")), QByteArray("fits"));
        qInfo(
            "full disk during an upload: the chunk went unacknowledged, the last recording stayed, the next "
            "upload arrived whole");
    }

    void aFullDiskDuringASaveKeepsTheOldTimetable()
    {
        // The file-size limit makes every write that would grow a file fail, as a full disk
        // does, without needing a small file system.
        TestFolder folder;
        folder.writeTimetable({{QStringLiteral("8:00"), QStringLiteral("上课")},
                               {QStringLiteral("8:45"), QStringLiteral("下课")}});
        const QString db = folder.file(QStringLiteral("sys.mdb"));
        // These bytes serve twice: their count becomes the size limit, and their content is what
        // the file must still hold after the refused save.
        const QByteArray before = folder.readFile(QStringLiteral("sys.mdb"));
        QList<EditedRow> day;
        // One row a minute from 6:00:00; the last, i = 399, falls at 12:39:00. The times stay
        // distinct and within one day, and the long names make the table outgrow the old file.
        for (int i = 0; i < 400; ++i)
            day << EditedRow{QTime(6, 0).addSecs(i * 60).toString(QStringLiteral("H:mm:ss")),
                             QStringLiteral("一段很长的铃声名称%1").arg(i), schoolDays()};

        rlimit unlimited{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit full = unlimited;
        full.rlim_cur = rlim_t(before.size());
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &full), 0);
        // The result is kept and judged only after the limit is lifted, so a failing check cannot
        // leave the limit in force.
        const std::optional<QString> failure = TimetableStore::save(db, day);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
        std::signal(SIGXFSZ, previousHandler);

        QVERIFY(failure.has_value());
        QVERIFY2(failure->contains(QStringLiteral("保存失败")), qPrintable(*failure));
        QCOMPARE(folder.readFile(QStringLiteral("sys.mdb")), before);
        QCOMPARE(tableRows(db, QStringLiteral("select * from lin")), (QStringList{"上课", "下课"}));

        // Space again: the same save goes through in full.
        QCOMPARE(TimetableStore::save(db, day), std::nullopt);
        // The count is 400 and not 402: a save replaces the two earlier rows instead of adding to
        // them.
        QCOMPARE(tableRows(db, QStringLiteral("select * from lin")).size(), 400);
        qInfo("full disk during a save: refused with \"%s\", sys.mdb byte for byte as before",
              qPrintable(*failure));
    }

    void corruptOrMissingStoresAtStartUp_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addRow("corrupt sys.mdb") << QStringLiteral("db");
        QTest::addRow("Set.ini of random bytes") << QStringLiteral("ini");
        QTest::addRow("no bell folder") << QStringLiteral("bells");
    }
    // Each fault is put in place before the system starts. The system must then answer commands,
    // reach the controller and leave the database file untouched.
    void corruptOrMissingStoresAtStartUp()
    {
        QFETCH(QString, fault);
        InstalledSystem sys(kStage);
        QVERIFY(sys.controller.start());
        if (fault == "db") {
            // The file object closes at the end of this block, so all 8192 bytes are on disk
            // before the file is read back below.
            QFile f(sys.folder.file(QStringLiteral("sys.mdb")));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray(8192, '\x42'));
        } else if (fault == "ini") {
            // The junk is followed by a proper section naming the controller's port, because the
            // switch-on checked below needs it. The line break in front ends whatever line the
            // random bytes left open.
            QByteArray junk;
            for (int i = 0; i < 2048; ++i)
                junk.append(char(QRandomGenerator::global()->bounded(256)));
            sys.folder.writeIni(junk + gbk::encode(QStringLiteral("\r\n[sysini]\r\n串口设备=")) +
                                sys.controller.devicePath().toUtf8() + "\r\n");
        } else {
            QDir(sys.folder.file(QStringLiteral("铃声"))).removeRecursively();
        }
        // Taken after the fault and before the start. In the corrupt case it holds the corrupt
        // bytes, so the comparison at the end demands that even a broken database is not replaced.
        const QByteArray db = sys.folder.readFile(QStringLiteral("sys.mdb"));
        QVERIFY(sys.start());
        QVERIFY(sys.send(QStringLiteral("1")).endsWith(":1"));
        // Each name is followed by "*" and the list by one more. Without the bell folder the test
        // expects no bytes at all.
        QCOMPARE(sys.send(QStringLiteral("17"), 1500),
                 fault == "bells" ? QByteArray() : gbk::encode(QStringLiteral("上课*下课*天气预报**")));
        QVERIFY(waitFor([&] { return sys.controller.received.contains('B'); }, 5000));
        QCOMPARE(sys.folder.readFile(QStringLiteral("sys.mdb")), db);
        // Checked last, so a process that answered first and crashed afterwards still fails.
        QVERIFY(sys.process->state() == QProcess::Running);
        qInfo(
            "%s at start-up: the system answers and switches the amplifier, sys.mdb byte for byte as before",
            QTest::currentDataTag());
    }
};

// No window is needed, but the timers, sockets and processes used here need the application object
// and event loop this macro provides.
QTEST_GUILESS_MAIN(TestFaults)
#include "tst_faults.moc"
