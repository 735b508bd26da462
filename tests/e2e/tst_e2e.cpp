// Drives the real qcring executable in a temporary program folder: offscreen, with an
// amplifier controller on a pseudo-terminal and qcring-remote as the network client. The
// editor's save runs the same system inside the test process, where its window can be used.
#include "ProcessCount.h"
#include "TestSupport.h"
#include "app/App.h"
#include "model/CalendarStore.h"
#include "platform/Database.h"
#include "platform/Gbk.h"
#include "remote/RemoteClient.h"
#include "ui/EditorWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The build passes this directory in. The tests take qcring-remote straight from it, while qcring
// is run from the program folder that InstalledSystem makes for each test.
const QString kStage = QStringLiteral(QCRING_STAGE_DIR);
using Installed = InstalledSystem;

// The text drops the milliseconds: 8:00:12.700 becomes "8:00:12", so a row written from it falls
// due up to a second before `t`. The hour has no leading zero.
QString timeText(const QDateTime& t)
{
    return t.time().toString(QStringLiteral("H:mm:ss"));
}

// Presses the first button with this caption, through a real mouse event, so the editor's own
// handler runs. If no button carries the caption, the test is marked failed with the caption as
// the message.
void click(EditorWindow& editor, const QString& caption)
{
    for (QPushButton* b : editor.findChildren<QPushButton*>())
        if (b->text() == caption)
            return QTest::mouseClick(b, Qt::LeftButton);
    QFAIL(qPrintable(caption));
}
} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    // The second start must be harmless: it ends with exit code 0, the first copy still answers,
    // and neither the database nor the settings change. Both files are read before the first
    // start, so the comparison also covers what the first copy does on its own.
    void aSecondCopyEndsAndTheFirstKeepsServing()
    {
        Installed sys(kStage);
        sys.folder.writeTimetable({{QStringLiteral("8:00"), QStringLiteral("上课")}});
        const QByteArray db = sys.folder.readFile(QStringLiteral("sys.mdb"));
        const QByteArray ini = sys.folder.readFile(QStringLiteral("Set.ini"));
        // The first copy inherits this variable when it is started and then logs the qcring.app
        // messages, which the check for "asked for the main window" reads. The former value is put
        // back at once, so the second copy and later tests do not get the rule.
        const QByteArray rules = qgetenv("QT_LOGGING_RULES");
        qputenv("QT_LOGGING_RULES", "qcring.app.info=true");
        QVERIFY(sys.start());
        qputenv("QT_LOGGING_RULES", rules);
        QCOMPARE(countProcessesNamed(QStringLiteral("qcring")), 1);
        auto second = sys.launch();
        QVERIFY(second->waitForFinished(15000));
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(countProcessesNamed(QStringLiteral("qcring")), 1);
        // The second start brought the running copy's window to the front.
        QVERIFY(waitFor(
            [&] {
                return sys.folder.readFile(QStringLiteral("qcring.log"))
                    .contains("asked for the main window");
            },
            5000));
        // The first figure of this reply is the bell state that command 12 sets to 0 and command 9
        // sets back to 1, as remoteCommandsAndAnUploadThroughTheClient shows.
        QCOMPARE(sys.send(QStringLiteral("1")), QByteArray("1:1"));
        QCOMPARE(sys.folder.readFile(QStringLiteral("sys.mdb")), db);
        QCOMPARE(sys.folder.readFile(QStringLiteral("Set.ini")), ini);
    }

    void aFolderNamedOnTheCommandLineIsFilledAndUsed()
    {
        // The installed copy (a folder with the executable and the starter set) runs on a
        // program folder of its own; its own folder is not written to.
        Installed sys(kStage);
        // A copy left over from elsewhere could also answer the request below and be taken for the
        // one started here.
        QVERIFY2(countProcessesNamed(QStringLiteral("qcring")) == 0, "another qcring holds the ports");
        QTemporaryDir data;
        // The "bells" folder does not exist yet: the temporary directory is empty, and qcring has
        // to create the folder as well as fill it.
        const QString folder = data.filePath(QStringLiteral("bells"));
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform needs no display. A runtime directory of its own keeps the
        // child's sockets and similar files apart from those of the user's session.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), data.path());
        process.setProcessEnvironment(env);
        process.start(sys.folder.file(QStringLiteral("qcring")), {QStringLiteral("--folder"), folder});
        // A result starting with "<no" means there is no answer yet, so the request is repeated
        // until qcring serves. The files below are looked for after that, when the start-up has
        // had time to create them.
        QVERIFY(waitFor([&] { return !sys.send(QStringLiteral("1"), 500).startsWith("<no"); }, 20000));
        QVERIFY(QFile::exists(folder + QStringLiteral("/sys.mdb")));
        QVERIFY(QFile::exists(folder + QStringLiteral("/qcring.log")));
        QVERIFY(QFileInfo(folder + QStringLiteral("/录音")).isDir());
        QVERIFY(!QFile::exists(sys.folder.file(QStringLiteral("qcring.log"))));
        // This process is not sys.process, so the test ends it itself, while the temporary folder
        // it works in still exists.
        process.kill();
        process.waitForFinished(5000);
    }

    // Both copies are launched back to back, so their start-ups overlap and either may win. The
    // checks therefore count the survivors and do not expect a particular one.
    void twoCopiesStartedAtOnceLeaveExactlyOne()
    {
        Installed sys(kStage);
        QVERIFY2(countProcessesNamed(QStringLiteral("qcring")) == 0, "another qcring holds the ports");
        std::unique_ptr<QProcess> copies[2] = {sys.launch(), sys.launch()};
        // Any result that does not start with "<no" will do here, even an empty one: the point is
        // that one of the copies has begun to listen.
        QVERIFY(waitFor([&] { return !sys.send(QStringLiteral("0"), 0).startsWith("<no"); }, 20000));
        // The wait ends at the first moment a single process is left. The count a second later
        // shows that the remaining copy did not give up too.
        QVERIFY(waitFor([&] { return countProcessesNamed(QStringLiteral("qcring")) == 1; }, 15000));
        QTest::qWait(1000);
        QCOMPARE(countProcessesNamed(QStringLiteral("qcring")), 1);
        // The count by name says how many qcring processes there are; this one shows that the
        // survivor is one of the two started here and that the other has ended.
        const int running =
            int(copies[0]->state() == QProcess::Running) + int(copies[1]->state() == QProcess::Running);
        QCOMPARE(running, 1);
        for (auto& copy : copies)
            if (copy->state() == QProcess::NotRunning)
                QCOMPARE(copy->exitCode(), 0);
        QCOMPARE(sys.send(QStringLiteral("1")), QByteArray("1:1"));
        for (auto& copy : copies) {
            copy->kill();
            copy->waitForFinished(5000);
        }
    }

    // Checks the timing around one row: the amplifier goes on about 5 s before it and off about 5
    // s after it, made up of the 1 s bell and the 4 s tail.
    void aTimetableRowRingsWithTheAmplifierAroundIt()
    {
        Installed sys(kStage);
        QVERIFY(sys.controller.start());
        // Far enough ahead for the start-up, and on a whole second.
        const QDateTime due = QDateTime::currentDateTime().addSecs(12);
        // Cutting the milliseconds moves the row back by less than a second: 10:15:12.640 becomes
        // 10:15:12. At least 11 s are then left, enough for the start-up and the switch-on 5 s
        // before the row.
        const QTime at(due.time().hour(), due.time().minute(), due.time().second());
        sys.folder.writeTimetable({{at.toString(QStringLiteral("H:mm:ss")), QStringLiteral("上课")}});
        const QByteArray db = sys.folder.readFile(QStringLiteral("sys.mdb"));
        const QByteArray ini = sys.folder.readFile(QStringLiteral("Set.ini"));
        QVERIFY(sys.start());
        QVERIFY(waitFor([&] { return sys.controller.received.contains('B'); }, 20000));
        // The date comes from `due`, not from today, so a run started at 23:59:55 compares with
        // 0:00:07 of the next day.
        const qint64 dueMs = QDateTime(due.date(), at).toMSecsSinceEpoch();
        // receivedAtMs runs parallel to received: the same index gives a byte and the time it
        // arrived.
        const qint64 onAt = sys.controller.receivedAtMs.at(sys.controller.received.indexOf('B'));
        // For a row at 10:15:12 the "B" has to arrive from 10:15:07.000 up to, but not including,
        // 10:15:08.200.
        QVERIFY2(onAt >= dueMs - 5000 && onAt < dueMs - 3800, qPrintable(QString::number(onAt - dueMs)));
        // The bell lasts 1 s; 4 s after it the player stops and the amplifier goes off.
        QVERIFY(waitFor([&] { return sys.controller.received.contains('A'); }, 20000));
        const qint64 offAt = sys.controller.receivedAtMs.at(sys.controller.received.indexOf('A'));
        // For the same row the "A" has to arrive from 10:15:17.000 up to, but not including,
        // 10:15:19.500.
        QVERIFY2(offAt >= dueMs + 5000 && offAt < dueMs + 7500, qPrintable(QString::number(offAt - dueMs)));
        // The "A" that qcring sends at its start is not in here, because sys.start() has already
        // taken it. What remains is one switch-on and one switch-off, in that order.
        QCOMPARE(sys.controller.received, QByteArray("BA"));
        QCOMPARE(sys.folder.readFile(QStringLiteral("sys.mdb")), db);
        QCOMPARE(sys.folder.readFile(QStringLiteral("Set.ini")), ini);
    }

    void theCalendarRingsAMakeUpDayAndSilencesAHolidayWrittenWhileRunning()
    {
        // Today follows another weekday by the calendar: a row for that weekday only rings.
        // Then the command line makes today a holiday while the system runs: a row for every
        // day, due after the next calendar refresh (second 30 of a minute), stays silent.
        Installed sys(kStage);
        QVERIFY(sys.controller.start());
        const QByteArray rules = qgetenv("QT_LOGGING_RULES");
        qputenv("QT_LOGGING_RULES", "qcring.schedule.info=true");
        const QDateTime now = QDateTime::currentDateTime();
        const QDate today = now.date();
        // Takes the weekday after today's, wrapping at the end of the week: index 6, Saturday,
        // gives (6 + 1) % 7 = 0, Sunday.
        const Weekday other =
            static_cast<Weekday>((weekdays::index(weekdays::of(today)) + 1) % weekdays::kCount);
        QString otherOnly; // Monday .. Sunday
        // Weekday counts from Sunday as 0, but the row's flags start at Monday, so i runs from 1
        // to 7 and 7 % 7 gives Sunday last. For a Wednesday the text is 否否是否否否否.
        for (int i = 1; i <= weekdays::kCount; ++i)
            otherOnly += static_cast<Weekday>(i % weekdays::kCount) == other ? QStringLiteral("是")
                                                                             : QStringLiteral("否");
        // Started at 10:00:05, the first row is due at 10:00:17, the search begins at 10:00:25 and
        // finds the refresh at 10:00:30, and the second row is due at 10:00:38. The first 8 s
        // leave room for the first broadcast to end and the import to run. The second 8 s put the
        // refresh before the second row's switch-on at 10:00:33, so not even a "B" may appear.
        const QDateTime makeUpDue = now.addSecs(12);
        QDateTime refresh = makeUpDue.addSecs(8);
        while (refresh.time().second() != 30)
            refresh = refresh.addSecs(1);
        const QDateTime holidayDue = refresh.addSecs(8);
        sys.folder.writeTimetable({{timeText(makeUpDue), QStringLiteral("上课"), otherOnly},
                                   {timeText(holidayDue), QStringLiteral("上课")}});
        const QString today8 = CalendarDay::dateText(today);
        // Written before the start, so qcring finds the make-up day when it first reads the
        // calendar. A result of nullopt means the save succeeded.
        QCOMPARE(CalendarStore::save(ProgramFolder(sys.folder.path()).databaseFile(),
                                     {{today, Arrangement{other}, QStringLiteral("调休上班")}}),
                 std::nullopt);
        QVERIFY(sys.start());
        qputenv("QT_LOGGING_RULES", rules);

        // The row carries 否 for today's real weekday, so a complete "BA" shows that the
        // arrangement decided, not the date.
        QVERIFY(waitFor([&] { return sys.controller.received == "BA"; }, 30000));
        const QString log = QString::fromUtf8(sys.folder.readFile(QStringLiteral("qcring.log")));
        QVERIFY2(
            log.contains(
                QStringLiteral("day arrangement %1 按周%2 调休上班").arg(today8, weekdays::character(other))),
            qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("fire row 0")));

        QProcess cli;
        // Without --folder the command works on the folder its executable lies in, here the
        // running system's own, and prints that folder on its first line.
        cli.start(sys.folder.file(QStringLiteral("qcring")), {QStringLiteral("--list-calendar")});
        QVERIFY(cli.waitForFinished(20000));
        QCOMPARE(cli.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(cli.readAllStandardOutput()),
                 QStringLiteral("程序目录：%1\n%2 周%3 按周%4 调休上班\n")
                     .arg(sys.folder.path(), today8, weekdays::character(weekdays::of(today)),
                          weekdays::character(other)));
        const QString ics = sys.folder.file(QStringLiteral("停电.ics"));
        QFile file(ics);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // In iCalendar the end date of an all-day event is exclusive, so a one-day holiday ends on
        // the next day: 20240501 to 20240502 covers 1 May alone.
        file.write(QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\n"
                                  "DTSTART;VALUE=DATE:%1\r\nDTEND;VALUE=DATE:%2\r\nSUMMARY:停电放假\r\n"
                                  "END:VEVENT\r\nEND:VCALENDAR\r\n")
                       .arg(today.toString(QStringLiteral("yyyyMMdd")),
                            today.addDays(1).toString(QStringLiteral("yyyyMMdd")))
                       .toUtf8());
        // Closing writes out what is still buffered, before the import reads the file.
        file.close();
        cli.start(sys.folder.file(QStringLiteral("qcring")), {QStringLiteral("--import-calendar"), ics});
        QVERIFY(cli.waitForFinished(20000));
        QCOMPARE(cli.exitCode(), 0);
        // The day already has an entry, and the import replaces it. The output names both the new
        // arrangement and the one it displaces.
        const QString imported = QString::fromUtf8(cli.readAllStandardOutput());
        QVERIFY2(imported.contains(
                     QStringLiteral("\n  %1 周%2 放假 停电放假（替换现有：按周%3 调休上班）\n")
                         .arg(today8, weekdays::character(weekdays::of(today)), weekdays::character(other))),
                 qPrintable(imported));
        QCOMPARE(countProcessesNamed(QStringLiteral("qcring")), 1); // the command line has ended

        // Silence proves something only once the row's second has passed, so the test waits until
        // 3 s after it. If that moment is already over, the wait is 0.
        const qint64 afterDue = QDateTime::currentDateTime().msecsTo(holidayDue.addSecs(3));
        QTest::qWait(static_cast<int>(std::max<qint64>(afterDue, 0)));
        QCOMPARE(sys.controller.received, QByteArray("BA"));
        const QString later = QString::fromUtf8(sys.folder.readFile(QStringLiteral("qcring.log")));
        // This shows why the row stayed silent: the running system had taken in the holiday that
        // another process wrote.
        QVERIFY2(later.contains(QStringLiteral("day arrangement %1 放假 停电放假").arg(today8)),
                 qPrintable(later));
        QVERIFY(!later.contains(QStringLiteral("fire row 1")));
    }

    void theWebPasswordIsSetFromTheCommandLineBesideTheRunningSystem()
    {
        Installed sys(kStage);
        QVERIFY(sys.start());
        // Sends a bare HTTP login and returns the first 12 characters of the answer, exactly the
        // length of "HTTP/1.1 403". The request is written while the connection is still being
        // made; Qt holds it and sends it once connected. Reading goes on until the blank line that
        // ends the headers.
        auto login = [](const QByteArray& password) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, 19780);
            const QByteArray body = "{\"password\":\"" + password + "\"}";
            socket.write("POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\n\r\n" + body);
            QByteArray in;
            waitFor([&] {
                socket.waitForReadyRead(100);
                in += socket.readAll();
                return in.contains("\r\n\r\n");
            });
            return in.left(12);
        };
        QCOMPARE(login("pw"), QByteArray("HTTP/1.1 403")); // no password yet

        // The password goes in through standard input, and closing that channel tells the command
        // that no more follows. The result is the command's exit code.
        auto setPassword = [&](const QByteArray& input) {
            QProcess cli;
            cli.start(sys.folder.file(QStringLiteral("qcring")), {QStringLiteral("--set-web-password")});
            cli.write(input);
            cli.closeWriteChannel();
            cli.waitForFinished(20000);
            return cli.exitCode();
        };
        // An empty line is refused with exit code 1 and sets nothing: the next login still gets
        // 403, not the 401 of a wrong password.
        QCOMPARE(setPassword("\n"), 1);
        QCOMPARE(login("pw"), QByteArray("HTTP/1.1 403"));
        QCOMPARE(setPassword("pw\n"), 0);
        QCOMPARE(countProcessesNamed(QStringLiteral("qcring")), 1);
        // The running system accepts the new password without a restart, although a separate
        // process stored it.
        QCOMPARE(login("pw"), QByteArray("HTTP/1.1 200"));
        QCOMPARE(login("pw\n"), QByteArray("HTTP/1.1 401")); // the line end is not part of it
        // The password must not stand in the settings file as plain text after an equals sign.
        QVERIFY(!sys.folder.readFile(QStringLiteral("Set.ini")).contains("=pw"));
    }

    void aTimetableDayInAMinute()
    {
        // A bell, a music row, a radio row and a weather row 15 s apart, remote commands in
        // between; the amplifier goes on and off around each broadcast.
        Installed sys(kStage);
        LocalHttpServer http;
        QFile mp3(fixture(QStringLiteral("tone30s.mp3")));
        QVERIFY(mp3.open(QIODevice::ReadOnly));
        // The radio station is this local address, which serves a 30 s tone, so the row needs no
        // outside station.
        http.setResponse(QStringLiteral("/stream"),
                         {"HTTP/1.1 200 OK", {{"Content-Type", "audio/mpeg"}}, mp3.readAll()});
        http.setResponse(QStringLiteral("/index.php"), {"HTTP/1.1 200 OK",
                                                        {{"Content-Type", "text/html; charset=utf-8"}},
                                                        "<div id=header_demo1><div>晴 5~12℃</div></div>"});
        const QString track = sys.folder.file(QStringLiteral("music.mp3"));
        QFile::copy(fixture(QStringLiteral("tone30s.mp3")), track);
        sys.folder.writeMusic({track});
        sys.folder.writeStations({{QStringLiteral("校园台"), http.url(QStringLiteral("/stream"))}});
        // The settings are written before the start. They point the serial line at the
        // pseudo-terminal and the weather at the local server, which is asked for /index.php with
        // the city 北京 as py=beijing. Time sync is off.
        sys.folder.writeIni(
            gbk::encode(QStringLiteral("[sysini]\r\n串口设备=%1\r\n天气网址=%2\r\n天气预报城市=北京\r\n"
                                       "是否校时=0\r\n音乐时长=5\r\n电台=校园台\r\n")
                            .arg(sys.controller.devicePath(), http.url(QStringLiteral("/")))));
        const QDateTime first = QDateTime::currentDateTime().addSecs(12);
        QList<TimetableRow> rows;
        const QStringList actions{QStringLiteral("上课"), QStringLiteral("放音乐"), QStringLiteral("播电台"),
                                  QStringLiteral("天气预报")};
        // With `first` at 10:00:12 the rows fall at 10:00:12, 10:00:27, 10:00:42 and 10:00:57.
        for (int i = 0; i < actions.size(); ++i)
            rows << TimetableRow{timeText(first.addSecs(i * 15)), actions.at(i)};
        sys.folder.writeTimetable(rows);
        const QByteArray db = sys.folder.readFile(QStringLiteral("sys.mdb"));
        QVERIFY(sys.controller.start());
        QVERIFY(sys.start());
        QVERIFY(waitFor([&] { return http.requestedPaths.join(' ').contains(QStringLiteral("py=beijing")); },
                        10000));

        // Remote commands during the day: volume, pause and resume, an override and its end,
        // the timetable off and on again, the bell list.
        QVERIFY(waitFor([&] { return sys.controller.received.size() >= 2; }, 30000)); // the bell's B and A
        // None of these commands sends a reply. The order matters at the end: 12 turns the
        // timetable off and 9 turns it on again, without which the rows still to come would stay
        // silent.
        for (const char* m : {"18", "41", "42", "36", "30", "12", "9"})
            QCOMPARE(sys.send(QString::fromLatin1(m)), QByteArray());
        QCOMPARE(sys.send(QStringLiteral("17"), 1500), gbk::encode(QStringLiteral("上课*下课*天气预报**")));
        QVERIFY(waitFor([&] { return http.requestedPaths.contains(QStringLiteral("/stream")); }, 40000));
        QVERIFY(waitFor([&] { return sys.controller.received.size() >= 8; }, 60000));
        // Strict alternation means that no two broadcasts overlap. The next switch-on comes 5 s
        // before its row, so with rows 15 s apart a broadcast has about 10 s from its own row to
        // send its "A"; the 30 s tones of the music and radio rows are cut short for that.
        QCOMPARE(sys.controller.received, QByteArray("BABABABA"));
        QVERIFY(sys.folder.readFile(QStringLiteral("Set.ini"))
                    .contains(gbk::encode(QStringLiteral("打铃状态=1"))));
        // Switching the timetable off and on is kept in Set.ini; the database stays byte for byte
        // the same.
        QCOMPARE(sys.folder.readFile(QStringLiteral("sys.mdb")), db);
        QVERIFY(sys.process->state() == QProcess::Running);
    }

    void remoteCommandsAndAnUploadThroughTheClient()
    {
        Installed sys(kStage);
        QVERIFY(sys.controller.start());
        QVERIFY(sys.start());
        QCOMPARE(sys.send(QStringLiteral("17"), 2500), gbk::encode(QStringLiteral("上课*下课*天气预报**")));
        QCOMPARE(sys.send(QStringLiteral("12")), QByteArray());
        // The command gives no reply to wait for, so the file is polled until the new state is in
        // it.
        QVERIFY(waitFor(
            [&] {
                return sys.folder.readFile(QStringLiteral("Set.ini"))
                    .contains(gbk::encode(QStringLiteral("打铃状态=0")));
            },
            5000));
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
        // The upload is stored under a fixed name, whatever the sent file was called: tone2s.mp3
        // arrives as luying.mp3 with the same bytes.
        QCOMPARE(sys.folder.readFile(QStringLiteral("录音/luying.mp3")), recording);
        QCOMPARE(sys.send(QStringLiteral("40+1")), QByteArray());

        client.start(kStage + QStringLiteral("/qcring-remote"),
                     {QStringLiteral("send"), QStringLiteral("1")});
        QVERIFY(client.waitForFinished(10000));
        QCOMPARE(client.readAllStandardOutput().trimmed(), QByteArray("1:1"));
        QVERIFY(sys.process->state() == QProcess::Running);
    }

    void anEditorSaveInTheMiddleOfTheDay()
    {
        // The editor is a window of the running system, so this day runs the whole system in
        // this process (real clock, players, serial line and listeners) with qcring-remote as
        // the client. Between two bells the operator changes the second row's bell, adds a
        // third row and saves: the schedule rings the saved day from its next tick.
        Installed sys(kStage); // only its program folder and controller: nothing launched
        QVERIFY2(countProcessesNamed(QStringLiteral("qcring")) == 0, "another qcring holds the ports");
        QVERIFY(sys.controller.start());
        const QDateTime first = QDateTime::currentDateTime().addSecs(8);
        sys.folder.writeTimetable({{timeText(first), QStringLiteral("上课")},
                                   {timeText(first.addSecs(20)), QStringLiteral("上课")}});
        const QByteArray ini = sys.folder.readFile(QStringLiteral("Set.ini"));
        // The clock and the shell are declared before the App that is given them, so they are
        // destroyed after it.
        SystemClock clock;
        RecordingShell shell;
        App app({sys.folder.path(), QStringLiteral("null"), {}}, clock, shell);
        app.start();
        // sys.start() is not used here, so the test takes the start-up's "A" itself. Left in, it
        // would turn the "BA" expected below into "ABA".
        QVERIFY(sys.takeStartUpSwitchOff());
        QStringList played;
        // Notes the bell's file name, without folder and ending, whenever the player enters state
        // 3. The list can then be compared with the bell names of the timetable.
        connect(&app.engine.bellPlayer, &MediaPlayer::playStateChanged, this, [&](int state) {
            if (state == 3)
                played << QFileInfo(app.engine.bellPlayer.url()).completeBaseName();
        });

        // The editing starts after the first broadcast has ended, 5 to 7.5 s after its row. That
        // leaves roughly 7 to 9 s until the deadline checked before the save.
        QVERIFY(waitFor([&] { return sys.controller.received == "BA"; }, 30000));
        EditorWindow editor(app.engine.operations);
        QStringList messages;
        // Both kinds of message go into one list instead of a dialog that would wait for a click.
        // A warning beside the success message would therefore show up in the comparison after the
        // save.
        editor.showMessage = [&](const QString& m) { messages << m; };
        editor.showWarning = [&](const QString& m) { messages << m; };
        editor.show();
        editor.selectRow(2);
        const int bell = editor.bellCombo()->findText(QStringLiteral("下课"));
        editor.bellCombo()->setCurrentIndex(bell);
        // Setting the index from code does not emit activated, which QComboBox keeps for a choice
        // by the user, so the test emits it to act as the operator.
        emit editor.bellCombo()->activated(bell);
        click(editor, QStringLiteral("新增一行")); // above row 2; the schedule sorts by time
        editor.timeEdit()->setText(timeText(first.addSecs(36)));
        editor.bellCombo()->setCurrentIndex(bell);
        emit editor.bellCombo()->activated(bell);
        for (int k = 0; k < 7; ++k)
            editor.weekdayCheck(k)->setChecked(true);
        // The second row is due 20 s after the first and switches the amplifier on at 15 s. Saving
        // before 14 s leaves a second to spare, so the changed bell is in place before that
        // broadcast begins.
        QVERIFY(QDateTime::currentDateTime() < first.addSecs(20 - 6)); // before the second switch-on
        click(editor, QStringLiteral("保存"));
        QCOMPARE(messages, QStringList{QStringLiteral("数据保存成功")});

        QProcess client;
        client.start(
            kStage + QStringLiteral("/qcring-remote"),
            {QStringLiteral("--wait"), QStringLiteral("2500"), QStringLiteral("send"), QStringLiteral("17")});
        // The server is in this process: wait with the event loop running.
        QVERIFY(waitFor([&] { return client.state() == QProcess::NotRunning; }, 10000));
        // The client prints UTF-8, whereas the reply that sys.send returns for the same command is
        // GBK.
        QCOMPARE(QString::fromUtf8(client.readAllStandardOutput().trimmed()),
                 QStringLiteral("上课*下课*天气预报**"));

        // Six bytes are three broadcasts: the one before the save, the changed row and the added
        // row at 36 s.
        QVERIFY(waitFor([&] { return sys.controller.received.size() >= 6; }, 60000));
        QTest::qWait(2000); // nothing more after the last row
        QCOMPARE(sys.controller.received, QByteArray("BABABA"));
        // The second entry would still be 上课 if the running schedule had kept the rows it read at
        // the start.
        QCOMPARE(played, (QStringList{"上课", "下课", "下课"}));
        Connection db;
        db.open(app.engine.folder.databaseFile());
        // Reads the table back directly, past the editor and the schedule. An entry joins the bell
        // and the Sunday flag, so 下课是 is a row with that bell that also rings on Sundays.
        Recordset rs = db.query(QStringLiteral("select * from lin"));
        QStringList stored;
        for (; !rs.eof(); rs.moveNext())
            stored << rs.field(QStringLiteral("铃声")).toString() +
                          rs.field(QStringLiteral("周日")).toString();
        QCOMPARE(stored, (QStringList{"上课是", "下课是", "下课是"}));
        QCOMPARE(sys.folder.readFile(QStringLiteral("Set.ini")), ini);
    }
};

// The editor is a widget and needs a QApplication, which this macro creates; the guiless variant
// would not do.
QTEST_MAIN(TestEndToEnd)
#include "tst_e2e.moc"
