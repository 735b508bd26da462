// qcring-remote's web commands against the real web console (a real engine on a fake clock,
// null audio, on a free port): a timetable or calendar pushed from a file is stored, what
// GET answers can be pushed back, and every refusal (wrong password, a table the box refuses,
// an unreadable file, no console, an unverified certificate) exits non-zero with one line
// on stderr and leaves the stores as they were.
#include "TestSupport.h"
#include "engine/Engine.h"
#include "model/TimetableStore.h"
#include "platform/PasswordHash.h"
#include "web/WebServer.h"
#include "web/WebTables.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTest>
#include <clocale>

namespace {

// The password holds a space and non-ASCII characters, so a login succeeds only if the client
// carries the UTF-8 text intact, both from the environment and from standard input. The wrong one
// used below differs from it in a single digit.
const QByteArray kPassword = "钟声 8:00";
const QString kClient = QStringLiteral(QCRING_STAGE_DIR "/qcring-remote");

// The web console over a real engine; over HTTPS with the test's self-signed certificate.
struct Rig
{
    // Members are destroyed in reverse order: the web server goes before the engine whose
    // operations it was given, and the engine before the shell, the clock and the folder. Keep
    // that order when adding one.
    TestFolder folder;
    FakeClock clock;
    RecordingShell shell;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<WebServer> web;

    // The order matters: the folder's files are written before the engine loads them, and the
    // console opens last, once the engine has its tables and its password.
    explicit Rig(bool https = false)
    {
        folder.writeTimetable({{QStringLiteral("8:00"), QStringLiteral("上课")},
                               {QStringLiteral("9:00"), QStringLiteral("下课")}});
        // Of the bells named in kTimetable only 上课 gets a file here. 午休 gets none, and the warning
        // about row 2 that aPushStoresTheTable expects depends on that.
        folder.addBell(QStringLiteral("上课"), QStringLiteral("tone1s.mp3"));
        folder.writeMusic({folder.file(QStringLiteral("铃声/上课.mp3"))}); // its 放音乐 rows can act
        if (https)
            folder.writeIni(QStringLiteral("[sysini]\r\n网页证书=%1\r\n网页私钥=%2\r\n")
                                .arg(QStringLiteral(QCRING_TEST_CERTIFICATE), QStringLiteral(QCRING_TEST_KEY))
                                .toUtf8());
        engine = std::make_unique<Engine>(Engine::Options{folder.path(), QStringLiteral("null"), {}}, clock,
                                          shell);
        engine->load();
        engine->settings.setWebPasswordHash(passwords::hash(kPassword).value());
        // Set.ini must already hold the hash when a test takes its first stores() snapshot. A
        // write that landed later would look like a change made by the push.
        QVERIFY(settingsWritten(engine->settings));
        web = std::make_unique<WebServer>(engine->operations);
        // Port 0 lets the system pick a free port, so several rigs can listen at once; console()
        // asks the server which one it got.
        QVERIFY(web->listenOn(0));
    }

    // Both the scheme and the port come from the running server, so a rig whose certificate was
    // taken up gives https and a plain one http.
    QString console() const
    {
        return QStringLiteral("%1://127.0.0.1:%2")
            .arg(web->isSecure() ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(web->serverPort());
    }
    // The raw bytes of both files on disk, joined so that one comparison covers them. timetable()
    // and calendar() show what the engine holds in memory, so a test of "nothing changed" needs
    // all three.
    QByteArray stores() const
    {
        return folder.readFile(QStringLiteral("sys.mdb")) + folder.readFile(QStringLiteral("Set.ini"));
    }
    // Gives the engine's rows in the same JSON form as kTimetable, so the two can be compared
    // directly.
    QJsonArray timetable() const { return webtables::encode(engine->timetable); }
    QJsonArray calendar() const { return webtables::encode(engine->calendar); }
};

// An exit code of -1 means that the client did not start, did not finish in time or crashed. No
// test expects -1, so each of these fails the test that ran it.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs qcring-remote while this process's event loop answers it (the console's handlers run
// on this thread). `password`: QCRING_WEB_PASSWORD, unset when null; `input`: its stdin.
Run runClient(const QStringList& args, const QByteArray& password, const QByteArray& input = {})
{
    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The variable is taken out first, since one set in the shell that runs the tests would
    // otherwise reach the client and supply a password where a case means to give none.
    environment.remove(QStringLiteral("QCRING_WEB_PASSWORD"));
    // Null and empty differ here: QByteArray() leaves the variable unset, while an empty but
    // non-null array would set it to an empty text.
    if (!password.isNull())
        environment.insert(QStringLiteral("QCRING_WEB_PASSWORD"), QString::fromUtf8(password));
    client.setProcessEnvironment(environment);
    client.start(kClient, args);
    if (!client.waitForStarted(10000))
        return {};
    client.write(input);
    // The channel closes once the pending input is written. With no input the client meets the end
    // of its standard input at once, so one that looks there for a password cannot hang.
    client.closeWriteChannel();
    // This has to spin the event loop. A blocking waitForFinished would hold up the thread that
    // the console answers on, and the client would wait for a reply that could not come.
    waitFor([&] { return client.state() == QProcess::NotRunning; }, 60000);
    Run run;
    // After 60 s the client is killed and the untouched Run is returned, with exit code -1 and no
    // output.
    if (client.state() != QProcess::NotRunning) {
        client.kill();
        client.waitForFinished(5000);
        return run;
    }
    // QProcess's exit code means something only after a normal exit, so a crash is turned into -1.
    run.exitCode = client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1;
    run.out = client.readAllStandardOutput();
    run.err = client.readAllStandardError();
    return run;
}

// Returns the file's full path, or a null string when it cannot be opened or is written only in
// part. The file is closed on return, so the bytes are in place before a client is started on it.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return file.fileName();
}

QByteArray json(const QJsonArray& table)
{
    return QJsonDocument(table).toJson(QJsonDocument::Indented);
}

// Copies the flags in the order given without checking how many there are; every caller passes
// seven.
QJsonObject row(const QString& time, const QString& action, const QList<bool>& days)
{
    QJsonArray flags;
    for (bool on : days)
        flags.append(on);
    return QJsonObject{
        {QStringLiteral("time"), time}, {QStringLiteral("action"), action}, {QStringLiteral("days"), flags}};
}

// A new timetable, as GET answers it: the second row's bell has no file on the box.
const QJsonArray kTimetable{
    row(QStringLiteral("07:50:00"), QStringLiteral("上课"), {false, true, true, true, true, true, false}),
    row(QStringLiteral("12:05:30"), QStringLiteral("午休"), {false, true, false, true, false, true, false}),
    row(QStringLiteral("16:30:00"), QStringLiteral("放音乐"),
        {true, false, false, false, false, false, true})};

// Pushed as a file and then compared whole with what the engine holds, so its keys, its date
// format and the order of its entries have to be those that webtables::encode gives.
const QJsonArray kCalendar{QJsonObject{{QStringLiteral("date"), QStringLiteral("2026-10-01")},
                                       {QStringLiteral("arrangement"), QStringLiteral("放假")},
                                       {QStringLiteral("note"), QStringLiteral("国庆节")}},
                           QJsonObject{{QStringLiteral("date"), QStringLiteral("2026-10-10")},
                                       {QStringLiteral("arrangement"), QStringLiteral("按周五")},
                                       {QStringLiteral("note"), QStringLiteral("国庆调休")}}};

} // namespace

// Each test builds its own Rig, with its own folder, engine and port, so nothing one test stores
// reaches another. Qt Test runs a slot once for each row that the function of the same name ending
// in _data adds.
class TestTablePush : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // On Unix QCoreApplication takes the locale from the environment, so this is set after it
        // has been constructed. The C library then reads and prints numbers in this process with a
        // decimal point, whatever the machine's language.
        std::setlocale(LC_NUMERIC, "C");
        // A missing client stops the run here with its path, instead of failing every test with
        // exit code -1.
        QVERIFY2(QFile::exists(kClient), qPrintable(kClient));
    }

    // A push stores the file's table; the password comes from the environment or from the
    // first line of standard input.
    void aPushStoresTheTable_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("input");
        QTest::addRow("timetable, password in the environment")
            << QStringLiteral("put-timetable") << kPassword << QByteArray();
        // The null password leaves the variable unset, so only standard input can supply it. The
        // client has to drop the carriage return as well as the newline, and to leave the second
        // line out of the password.
        QTest::addRow("timetable, password on standard input")
            << QStringLiteral("put-timetable") << QByteArray() << kPassword + "\r\nignored\n";
        QTest::addRow("calendar, password in the environment")
            << QStringLiteral("put-calendar") << kPassword << QByteArray();
        QTest::addRow("calendar, password on standard input")
            << QStringLiteral("put-calendar") << QByteArray() << kPassword + "\n";
    }
    void aPushStoresTheTable()
    {
        QFETCH(QString, command);
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, input);
        Rig rig;
        const bool timetable = command == QStringLiteral("put-timetable");
        const QJsonArray table = timetable ? kTimetable : kCalendar;
        QTemporaryDir dir;
        // As a Windows editor saves it: with a byte-order mark.
        const QString file = writeFile(dir, QStringLiteral("table.json"), "\xEF\xBB\xBF" + json(table));

        const Run run = runClient({QStringLiteral("--web"), rig.console(), command, file}, password, input);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        // The whole table is compared, so the push must have replaced the 8:00 and 9:00 rows that
        // the rig started with, not added to them.
        QCOMPARE(timetable ? rig.timetable() : rig.calendar(), table);
        QVERIFY(run.out.isEmpty());
        // The row whose bell the box lacks is stored and named, one line.
        if (timetable)
            QCOMPARE(QString::fromUtf8(run.err).trimmed(),
                     QStringLiteral("qcring-remote: warning: row 2: 该行不会响：铃声“午休”不存在"));
        else
            QVERIFY(run.err.isEmpty());
    }

    // What get-timetable prints is a file that put-timetable takes: one box's table copied to
    // another.
    void aReadTableCanBePushedToAnotherBox()
    {
        Rig from;
        Rig to;
        QString refusal;
        const std::optional<QList<EditedRow>> rows = webtables::timetableRows(kTimetable, &refusal);
        QVERIFY2(rows, qPrintable(refusal));
        // The source box is filled through its operations, without the client, so the read below
        // does not depend on a push having worked. An empty result means that the rows were not
        // refused.
        QCOMPARE(from.engine->operations.saveTimetable(*rows, Caller::commandLine()), std::nullopt);
        const Run read =
            runClient({QStringLiteral("--web"), from.console(), QStringLiteral("get-timetable")}, kPassword);
        QVERIFY2(read.exitCode == 0, read.err.constData());
        QVERIFY(read.err.isEmpty());
        QTemporaryDir dir;
        const QString file = writeFile(dir, QStringLiteral("copied.json"), read.out);
        const Run pushed = runClient(
            {QStringLiteral("--web"), to.console(), QStringLiteral("put-timetable"), file}, kPassword);
        // Standard error may hold text here: the second box has no 午休 bell either, and a push that
        // warns about a row still exits with 0.
        QVERIFY2(pushed.exitCode == 0, pushed.err.constData());
        QCOMPARE(to.timetable(), kTimetable);

        const Run calendar =
            runClient({QStringLiteral("--web"), to.console(), QStringLiteral("get-calendar")}, kPassword);
        QCOMPARE(calendar.exitCode, 0);
        QCOMPARE(QJsonDocument::fromJson(calendar.out).array(), to.calendar());
    }

    // Every refusal exits non-zero with one line on stderr and changes nothing.
    void aRefusedPushChangesNothing_data()
    {
        QTest::addColumn<QStringList>("args"); // {FILE} stands for the file, {WEB} for the console
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("https");
        // The cases fall into four codes: 1 for a file that cannot be used or a console that
        // cannot be reached, 2 for a wrong command line, 3 for a missing or refused password, 4
        // for a table that the box turns down.
        QTest::addColumn<int>("exitCode");
        // A fragment looked for within the line on standard error. Where the rest varies, as with
        // a port number, the fragment stops short of it.
        QTest::addColumn<QString>("says");
        const QStringList putTimetable{QStringLiteral("--web"), QStringLiteral("{WEB}"),
                                       QStringLiteral("put-timetable"), QStringLiteral("{FILE}")};
        const QStringList putCalendar{QStringLiteral("--web"), QStringLiteral("{WEB}"),
                                      QStringLiteral("put-calendar"), QStringLiteral("{FILE}")};
        const QByteArray timetable = json(kTimetable);
        QTest::addRow("wrong password") << putTimetable << timetable << QByteArray("钟声 9:00") << false << 3
                                        << QStringLiteral("refused the login: 401 密码错误。");
        // The test gives the client no standard input either, so neither source has a password.
        QTest::addRow("no password at all")
            << putTimetable << timetable << QByteArray() << false << 3 << QStringLiteral("no password");
        // Only the hour is out of range; the bell exists and all seven days are given, so the
        // refusal can only be about the time.
        QTest::addRow("a row the box refuses")
            << putTimetable
            << json({row(QStringLiteral("25:00"), QStringLiteral("上课"), QList<bool>(7, true))}) << kPassword
            << false << 4 << QStringLiteral("refused the timetable: 400 ");
        QTest::addRow("a row without its days")
            << putTimetable << QByteArray(R"([{"time":"08:00:00","action":"上课"}])") << kPassword << false
            << 4 << QStringLiteral("refused the timetable: 400 第 1 行不完整");
        QTest::addRow("a calendar entry the box refuses")
            << putCalendar << QByteArray(R"([{"date":"2026-10-01","arrangement":"休息"}])") << kPassword
            << false << 4 << QStringLiteral("refused the calendar: 400 第 1 项的安排无效");
        QTest::addRow("a file that is no JSON") << putTimetable << QByteArray("08:00 上课\n") << kPassword
                                                << false << 1 << QStringLiteral("not JSON");
        // An object is valid JSON, so it passes the parser and is turned down for its shape,
        // unlike the plain text in the row above.
        QTest::addRow("a JSON object, not a table")
            << putCalendar << QByteArray(R"({"date":"2026-10-01"})") << kPassword << false << 1
            << QStringLiteral("not a JSON array");
        QTest::addRow("a file that is not there")
            << QStringList{QStringLiteral("--web"), QStringLiteral("{WEB}"), QStringLiteral("put-timetable"),
                           QStringLiteral("/no/such/table.json")}
            << QByteArray() << kPassword << false << 1 << QStringLiteral("cannot read /no/such/table.json");
        QTest::addRow("no console on that port")
            << QStringList{QStringLiteral("--web"), QStringLiteral("{CLOSED}"),
                           QStringLiteral("put-timetable"), QStringLiteral("{FILE}")}
            << timetable << kPassword << false << 1 << QStringLiteral("cannot reach http://127.0.0.1:");
        // Password and table are both good and --insecure is left out, so the certificate is the
        // one reason to fail. insecureAcceptsASelfSignedCertificate is the counterpart that gets
        // through.
        QTest::addRow("a self-signed certificate, verified")
            << putTimetable << timetable << kPassword << true << 1 << QStringLiteral("cannot reach https://");
        QTest::addRow("no --web") << QStringList{QStringLiteral("put-calendar"), QStringLiteral("{FILE}")}
                                  << json(kCalendar) << kPassword << false << 2
                                  << QStringLiteral("put-calendar needs --web");
        QTest::addRow("no address for --web")
            << QStringList{QStringLiteral("--web"), QStringLiteral("10.1.2.3:19780"),
                           QStringLiteral("put-timetable"), QStringLiteral("{FILE}")}
            << timetable << kPassword << false << 2 << QStringLiteral("--web needs the console's address");
    }
    void aRefusedPushChangesNothing()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, password);
        QFETCH(bool, https);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        Rig rig(https);
        // Had the certificate not been taken up, console() would give an http address and the
        // certificate case would not exercise HTTPS at all.
        QVERIFY(rig.web->isSecure() == https);
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("table.json"), file);
        QTcpServer closed; // a port that was free a moment ago: nothing listens there
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 closedPort = closed.serverPort();
        closed.close();
        // QFETCH made a local copy, so the placeholders can be replaced in place. Ports and the
        // temporary path exist only now, which is why the data rows hold marks such as {WEB};
        // arguments without one stay as they are.
        for (QString& arg : args)
            arg.replace(QStringLiteral("{WEB}"), rig.console())
                .replace(QStringLiteral("{FILE}"), path)
                .replace(QStringLiteral("{CLOSED}"), QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
        // Taken after the rig is complete and before the client starts, so any difference found
        // below arose during the client's run.
        const QByteArray before = rig.stores();
        const QJsonArray timetableBefore = rig.timetable();
        const QJsonArray calendarBefore = rig.calendar();

        const Run run = runClient(args, password);
        QCOMPARE(run.exitCode, exitCode);
        const QString err = QString::fromUtf8(run.err).trimmed();
        QVERIFY2(err.startsWith(QStringLiteral("qcring-remote: ")) && err.contains(says), qPrintable(err));
        // trimmed() has already removed the final newline, so one that is still there means a
        // second line.
        QVERIFY2(!err.contains(QLatin1Char('\n')), qPrintable(err));
        QVERIFY(run.out.isEmpty());
        QCOMPARE(rig.timetable(), timetableBefore);
        QCOMPARE(rig.calendar(), calendarBefore);
        QVERIFY(rig.stores() == before);
    }

    // --insecure takes a box's self-signed certificate; the push goes through over HTTPS.
    void insecureAcceptsASelfSignedCertificate()
    {
        // This is the same certificate that the refused case meets; --insecure is what lets the
        // push through.
        Rig rig(true);
        QVERIFY(rig.web->isSecure());
        QTemporaryDir dir;
        const QString file = writeFile(dir, QStringLiteral("calendar.json"), json(kCalendar));
        const Run run = runClient({QStringLiteral("--web"), rig.console(), QStringLiteral("--insecure"),
                                   QStringLiteral("put-calendar"), file},
                                  kPassword);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(rig.calendar(), kCalendar);
    }
};

// The guiless main creates a QCoreApplication, which gives the event loop that the console and
// QProcess need without a display.
QTEST_GUILESS_MAIN(TestTablePush)
#include "tst_tablepush.moc"
