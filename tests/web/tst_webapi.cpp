/*
 * Drives the web console's HTTP API and live WebSocket over real loopback connections, against a
 * real engine working on a temporary program folder. Most tests build their own rig, which fills
 * the folder, loads the engine and opens the server on a free port, then log in, and the session
 * cookie that this stores goes out with later requests. Each call is written out as raw HTTP text
 * on a connection of its own, and the response is parsed back into status, headers and body. Tests
 * then compare the answer with what the engine holds and with the bytes of the files on disk, so a
 * refusal that still changed something is caught. Time is a fake clock that tests move by hand, so
 * a change of date or hour reaches the schedule when a test hands it the new second.
 */
#include "TestSupport.h"
#include "engine/Engine.h"
#include "model/CalendarStore.h"
#include "model/StationsStore.h"
#include "model/Timetable.h"
#include "model/TimetableStore.h"
#include "model/Vocabulary.h"
#include "platform/Gbk.h"
#include "platform/MediaPlayer.h"
#include "platform/PasswordHash.h"
#include "web/WebServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>
#include <clocale>
#include <csignal>
#include <sys/resource.h>

namespace {

// Holds non-ASCII characters, a space and a colon, so a login succeeds when the UTF-8 bytes come
// through JSON unchanged and match those that were hashed. It has no quote or backslash, which
// lets the HTTPS test paste it into a JSON body as it stands.
const QByteArray kPassword = "钟声 8:00";

// One parsed response. The defaults stand for "nothing arrived", so a request that times out fails
// the caller's status comparison instead of needing a check of its own.
struct Reply
{
    // Stays 0 until the whole head has arrived.
    int status = 0;
    QHash<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
    bool closed = false; // the server closed the connection after it

    // A body that is not JSON gives a null document, whose object() and array() are empty. A
    // missing field therefore reads as an empty string, 0 or false, and a test expecting one of
    // these should also check the status.
    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
};

// The web console over a real engine (fake clock, null audio) on a free port.
struct Rig
{
    // The order of these members matters. The engine works on the folder, clock and shell, and the
    // server on the engine's operations, so the reverse order of destruction takes down the server
    // first, then the engine, then what they use.
    TestFolder folder;
    // Starts at Monday 2026-12-14 08:00:00, the time of the first timetable row. Tests move it by
    // writing `current`; the schedule acts on it when handleSecond() is called.
    FakeClock clock;
    RecordingShell shell;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<WebServer> web;
    // The name=value pair as a Cookie header carries it. Empty means no session, and request()
    // then sends no Cookie header at all.
    QByteArray cookie;

    // With `withPassword` false no hash is stored, which is the state where the console refuses
    // the page as well as the API.
    explicit Rig(bool withPassword = true)
    {
        // Four rows from 8:00 to 11:00. With the clock at 8:00 the next one to ring is 9:00, which
        // the status tests count on.
        folder.writeTimetable({{QStringLiteral("8:00"), QStringLiteral("上课")},
                               {QStringLiteral("9:00"), QStringLiteral("下课")},
                               {QStringLiteral("10:00"), QStringLiteral("上课")},
                               {QStringLiteral("11:00"), QStringLiteral("上课")}});
        // Only this action gets a sound file. The 9:00 row's action has none, so its bell is
        // missing from the folder.
        folder.addBell(QStringLiteral("上课"), QStringLiteral("tone1s.mp3"));
        engine = std::make_unique<Engine>(Engine::Options{folder.path(), QStringLiteral("null"), {}}, clock,
                                          shell);
        // Loads the table and settings before the server exists, so the first request already sees
        // them.
        engine->load();
        if (withPassword) {
            engine->settings.setWebPasswordHash(passwords::hash(kPassword).value());
            // The hash must be in Set.ini before a test takes stores() as its baseline, since a
            // write landing later would look like a change made by the request. restart() relies
            // on it too: it sets no password and lets the new engine find the hash on disk.
            QVERIFY(settingsWritten(engine->settings));
        }
        web = std::make_unique<WebServer>(engine->operations);
        // Port 0 lets the system choose a free port, so test programs can run side by side.
        // serverPort() then tells which one it is.
        QVERIFY(web->listenOn(0));
    }

    // Sends `raw` on a new connection and reads one response.
    Reply raw(const QByteArray& bytes)
    {
        QTcpSocket socket;
        // Returns before the connection stands. Qt keeps the bytes written below until it does,
        // and the waits that follow run the event loop that sends them.
        socket.connectToHost(QHostAddress::LocalHost, web->serverPort());
        QByteArray in;
        bool closed = false;
        // A response may come in several pieces, so the bytes are gathered here and the parser
        // below looks at the whole each time.
        QObject::connect(&socket, &QTcpSocket::readyRead, [&] { in += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
        socket.write(bytes);
        Reply reply;
        // The head is parsed afresh at each poll until the body is complete; this does no harm,
        // because every pass overwrites the same fields. If 20 seconds pass first, the partly
        // filled reply is returned, with status 0 if the head never ended.
        waitFor(
            [&] {
                const qsizetype end = in.indexOf("\r\n\r\n");
                if (end < 0)
                    return false;
                // Splitting at the line feed leaves a carriage return at the end of each line,
                // which trimmed() takes off below.
                const QList<QByteArray> lines = in.left(end).split('\n');
                // From "HTTP/1.1 200 OK" the second word, "200", becomes the status. value(1)
                // gives an empty array for a line without a second word, so the status is then 0
                // rather than an index error.
                reply.status = lines.first().split(' ').value(1).toInt();
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    // Only the first colon separates name from value, so a value with colons of
                    // its own, such as a URL, stays whole.
                    const qsizetype colon = lines.at(i).indexOf(':');
                    // A header sent twice keeps its last value, because insert() replaces the
                    // earlier one.
                    reply.headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                                         lines.at(i).mid(colon + 1).trimmed());
                }
                reply.body = in.mid(end + 4);
                // Without a Content-Length the expected size is 0, so the reply counts as complete
                // as soon as its head is.
                return reply.body.size() >= reply.headers.value("content-length").toInt();
            },
            20000);
        // `closed` means closed within 200 ms of the full response. A connection that the server
        // keeps open costs this whole wait, so each ordinary request takes at least 200 ms.
        waitFor([&] { return closed; }, 200);
        reply.closed = closed;
        return reply;
    }

    // A PUT without headers of its own names the revision it edits, as the page does.
    Reply request(const QByteArray& method, const QByteArray& path, const QByteArray& body = {},
                  QList<QByteArray> extraHeaders = {})
    {
        // Costs a GET on another connection first; that inner call is no PUT, so it goes no
        // deeper. Without a session the GET has no ETag and the header is sent empty, which does
        // not matter as the PUT is refused with 401. Passing a header of any kind turns this off,
        // which is how tests send a stale revision or none.
        if (method == "PUT" && extraHeaders.isEmpty())
            extraHeaders << "If-Match: " + request("GET", path).headers.value("etag");
        // Host carries the port because the server is on a non-standard one, and the cross-origin
        // test's accepted Origin names the same host and port. Content-Length is sent even for an
        // empty body.
        QByteArray bytes = method + ' ' + path +
                           " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(web->serverPort()) +
                           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
        if (!cookie.isEmpty())
            bytes += "Cookie: " + cookie + "\r\n";
        for (const QByteArray& header : extraHeaders)
            bytes += header + "\r\n";
        return raw(bytes + "\r\n" + body);
    }

    // Posts the password and, on 200 only, keeps the new cookie. After a refusal the earlier
    // cookie stays, so a test can fail a login and go on using the session it already had.
    Reply login(const QByteArray& password)
    {
        const Reply reply =
            request("POST", "/api/login",
                    QJsonDocument(QJsonObject{{QStringLiteral("password"), QString::fromUtf8(password)}})
                        .toJson(QJsonDocument::Compact));
        const QByteArray setCookie = reply.headers.value("set-cookie");
        // Cuts the attributes off: from "qcring_session=abc; HttpOnly; SameSite=Strict" the part
        // before the first semicolon is kept, which is what a browser would send back.
        if (reply.status == 200)
            cookie = setCookie.left(setCookie.indexOf(';'));
        return reply;
    }

    // qcring ended and started again over the same program folder (the clock goes on).
    void restart()
    {
        // The server goes before the engine whose operations it uses. The cookie is dropped as
        // well, so a test has to log in again after a restart.
        web.reset();
        engine.reset();
        cookie.clear();
        // Built on the same folder, clock and shell, so whatever the new engine knows of the time
        // before comes from the files. Nothing set in memory alone survives.
        engine = std::make_unique<Engine>(Engine::Options{folder.path(), QStringLiteral("null"), {}}, clock,
                                          shell);
        engine->load();
        web = std::make_unique<WebServer>(engine->operations);
        // A new free port is chosen, so a port number read before the restart is no longer valid.
        QVERIFY(web->listenOn(0));
    }

    // The bytes of the database and of the settings file, joined. Taken before and after a
    // request, equal results show that neither was rewritten. Recordings and the log are not
    // covered and need checks of their own.
    QByteArray stores() const
    {
        return folder.readFile(QStringLiteral("sys.mdb")) + folder.readFile(QStringLiteral("Set.ini"));
    }
};

// Every route of the API, with a body that would be accepted.
QList<std::tuple<QByteArray, QByteArray, QByteArray>> routes()
{
    // The bodies are acceptable so that a refusal can come from the missing session alone. The
    // last entry is no route at all: without a session it must answer 401 like the others, while
    // with one it is a 404. Login is left out because it needs no session; the live socket and the
    // upload have their own tests.
    return {{"POST", "/api/logout", ""},
            {"GET", "/api/status", ""},
            {"GET", "/api/vocabulary", ""},
            {"GET", "/api/bells", ""},
            {"POST", "/api/bell", R"({"name":"上课"})"},
            {"POST", "/api/timetable/running", R"({"running":false})"},
            {"POST", "/api/override", R"({"weekday":3})"},
            {"POST", "/api/amplifier", R"({"on":true})"},
            {"POST", "/api/volume", R"({"volume":10})"},
            {"POST", "/api/stop", ""},
            {"POST", "/api/music", ""},
            {"POST", "/api/radio", ""},
            {"POST", "/api/speak", R"({"text":"放学了","count":2})"},
            {"POST", "/api/recording/play", R"({"count":1})"},
            {"GET", "/api/timetable", ""},
            {"PUT", "/api/timetable", "[]"},
            {"GET", "/api/calendar", ""},
            {"PUT", "/api/calendar", "[]"},
            {"GET", "/api/stations", ""},
            {"PUT", "/api/stations", "[{\"name\":\"校园台\",\"url\":\"http://127.0.0.1/x\"}]"},
            {"GET", "/api/log?lines=5", ""},
            {"GET", "/api/records", ""},
            {"GET", "/api/records.csv?from=2026-12-01&to=2026-12-14", ""},
            {"GET", "/api/emergency/sounds", ""},
            {"POST", "/api/emergency", R"({"mode":"drill","sound":"防空警报"})"},
            {"POST", "/api/emergency/end", ""},
            {"GET", "/api/nothing", ""}};
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for the
// test of the same name. Tests build a rig of their own, apart from the table of bad requests,
// whose rows share the one kept here.
class TestWebApi : public QObject
{
    Q_OBJECT
    std::unique_ptr<Rig> m_loggedIn;

private slots:
    // Runs once before the tests. On Unix the Qt application object takes its locale from the
    // environment, and the mpv library, whose lines appear in the log test below, refuses to start
    // unless the numeric locale is C.
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }

    // The server does listen without a password, but answers everything asked here with 403, so a
    // person opening the console learns what is missing.
    void withoutAPasswordEverythingIsRefusedWithHowToSetOne()
    {
        Rig rig(false);
        const Reply api = rig.request("GET", "/api/status");
        QCOMPARE(api.status, 403);
        // The API's error names the command-line option that sets the password.
        QVERIFY(api.json()
                    .object()
                    .value(QStringLiteral("error"))
                    .toString()
                    .contains(QStringLiteral("--set-web-password")));
        // An empty password must not match an unset one. The answer is 403 and not the 401 of a
        // wrong password, as no password could succeed here.
        const Reply login = rig.login("");
        QCOMPARE(login.status, 403);
        const Reply page = rig.request("GET", "/");
        QCOMPARE(page.status, 403);
        // The page is refused in HTML for a person to read, where the API's refusal is JSON.
        QVERIFY(page.headers.value("content-type").startsWith("text/html"));
        QVERIFY(QString::fromUtf8(page.body).contains(QStringLiteral("网页控制台密码")));
    }

    // The page and its script and style have to load before login, because the password is typed
    // into the page itself.
    void thePageIsServedWithoutASession()
    {
        Rig rig;
        const Reply page = rig.request("GET", "/");
        QCOMPARE(page.status, 200);
        QVERIFY(page.headers.value("content-type").startsWith("text/html"));
        // This header limits the page to loading from the console's own origin, so a script or
        // style added from elsewhere would not run in the browser.
        QVERIFY(page.headers.value("content-security-policy").contains("default-src 'self'"));
        QVERIFY(QString::fromUtf8(page.body).contains(QStringLiteral("网页控制台密码")));
        QCOMPARE(rig.request("GET", "/app.js").headers.value("content-type"),
                 QByteArray("text/javascript; charset=utf-8"));
        QCOMPARE(rig.request("GET", "/style.css").status, 200);
        // A path climbing out of the served files is just an unknown name.
        QCOMPARE(rig.request("GET", "/../etc/passwd").status, 404);
    }

    // The page's script is ES modules: every module app.js imports, and those they import,
    // is served as JavaScript, none missing from the compiled-in files.
    void everyModuleThePageImportsIsServed()
    {
        Rig rig;
        // Matches a whole line such as `import { a } from "./log.js";` and captures "log.js". The
        // multiline option lets ^ and $ match at each line. An import spread over lines, or a file
        // name with a digit, capital or dash, is not followed, so the page's modules must keep to
        // this form for the test to see them.
        const QRegularExpression imports(QStringLiteral(R"re(^import .* from "\./([a-z]+\.js)";$)re"),
                                         QRegularExpression::MultilineOption);
        QStringList seen{QStringLiteral("app.js")};
        // The list grows while it is walked, which is why this goes by index and asks for size()
        // on each turn. New names are put at the end, so modules are fetched in the order they are
        // found.
        for (qsizetype i = 0; i < seen.size(); ++i) {
            const Reply module = rig.request("GET", "/" + seen.at(i).toLatin1());
            QVERIFY2(module.status == 200, qPrintable(seen.at(i)));
            QCOMPARE(module.headers.value("content-type"), QByteArray("text/javascript; charset=utf-8"));
            // A name already listed is not added again, so the walk ends even when two modules
            // import each other.
            for (const QRegularExpressionMatch& match : imports.globalMatch(QString::fromUtf8(module.body)))
                if (!seen.contains(match.captured(1)))
                    seen << match.captured(1);
        }
        // Guards the pattern itself: if it stopped matching, the walk would end after app.js and
        // the checks above would pass without having looked at the other modules.
        QVERIFY2(seen.size() >= 8, qPrintable(seen.join(' ')));
    }

    // Sends each route with an acceptable body but no cookie. Each must answer 401 with an error
    // in JSON, and the stores and the running schedule must be untouched at the end.
    void everyEndpointWithoutASessionIs401AndChangesNothing()
    {
        Rig rig;
        const QByteArray before = rig.stores();
        for (const auto& [method, path, body] : routes()) {
            const Reply reply = rig.request(method, path, body);
            QVERIFY2(reply.status == 401,
                     (method + ' ' + path + " -> " + QByteArray::number(reply.status)).constData());
            QVERIFY(reply.json().object().contains(QStringLiteral("error")));
        }
        // The token has the right name and length but was never issued, so it shows that the value
        // is looked up and not just its form.
        rig.cookie = "qcring_session=" + QByteArray(64, 'a'); // a made-up token
        QCOMPARE(rig.request("GET", "/api/status").status, 401);
        QCOMPARE(rig.stores(), before);
        // One of the routes above asks for the timetable to be switched off, so the schedule would
        // have stopped had that request been carried out.
        QVERIFY(rig.engine->schedule.isRunning());
    }

    // Follows one session from login to logout. Each request is checked twice where possible: by
    // its status and by what the engine then holds.
    void aSessionRunsTheSystem()
    {
        Rig rig;
        QCOMPARE(rig.login("wrong").status, 401);
        const Reply login = rig.login(kPassword);
        QCOMPARE(login.status, 200);
        const QByteArray setCookie = login.headers.value("set-cookie");
        QVERIFY(setCookie.contains("HttpOnly") && setCookie.contains("SameSite=Strict"));
        // The token is 64 characters long; with the 15 of "qcring_session=" the stored cookie has
        // 79.
        QCOMPARE(rig.cookie.size(), qsizetype(QByteArray("qcring_session=").size() + 64));

        // Stands in for the tick that comes each second, so the schedule has taken in the clock's
        // time before the status is asked for. It is exactly 8:00 here, so the 8:00 row is no
        // longer among the next ones and 9:00 leads the list.
        rig.engine->schedule.handleSecond(rig.clock.current);
        QJsonObject status = rig.request("GET", "/api/status").json().object();
        QCOMPARE(status.value(QStringLiteral("time")).toString(), QStringLiteral("2026-12-14 08:00:00"));
        QCOMPARE(status.value(QStringLiteral("timetableRunning")).toBool(), true);
        // Weekdays count from Sunday as 0, so Monday is 1.
        QCOMPARE(status.value(QStringLiteral("weekday")).toInt(), 1);
        QVERIFY(status.value(QStringLiteral("override")).isNull());
        QCOMPARE(status.value(QStringLiteral("next")).toArray().size(), WebApi::kNextRows);
        QCOMPARE(status.value(QStringLiteral("next"))
                     .toArray()
                     .at(0)
                     .toObject()
                     .value(QStringLiteral("time"))
                     .toString(),
                 QStringLiteral("09:00:00"));

        QCOMPARE(rig.request("POST", "/api/timetable/running", R"({"running":false})").status, 200);
        QVERIFY(!rig.engine->schedule.isRunning());
        // The setting is optional, so this tells a stored "off" from a setting that was never
        // written.
        QCOMPARE(rig.engine->settings.timetableRunning(), std::optional(false));
        // 6 is Saturday. The status must give back the number itself, since a null override read
        // with toInt() would be 0, which is Sunday.
        QCOMPARE(rig.request("POST", "/api/override", R"({"weekday":6})").status, 200);
        QCOMPARE(rig.request("GET", "/api/status").json().object().value(QStringLiteral("override")).toInt(),
                 6);
        // Null ends the override, and the timetable goes back to the clock's own weekday.
        QCOMPARE(rig.request("POST", "/api/override", R"({"weekday":null})").status, 200);
        QVERIFY(!rig.engine->timetable.isWeekdayOverridden());
        QCOMPARE(rig.request("POST", "/api/volume", R"({"volume":30})").status, 200);
        QCOMPARE(rig.engine->player.volume(), 30);
        QCOMPARE(rig.request("POST", "/api/bell", R"({"name":"上课"})").status, 200);
        QCOMPARE(rig.engine->player.kind(), PlaybackKind::Bell);
        // A name with a path in it is refused as a bad name with 400 before any question of
        // whether the bell exists; a plain name without a file is the 404 below.
        QCOMPARE(rig.request("POST", "/api/bell", R"({"name":"../上课"})").status, 400);
        QCOMPARE(rig.request("POST", "/api/bell", R"({"name":"没有"})").status, 404);

        // The days run from Sunday to Saturday, so this row rings from Monday (index 1) to Friday
        // (index 5) and not at either end.
        const QByteArray timetable =
            R"([{"time":"7:30:00","action":"上课","days":[false,true,true,true,true,true,false]}])";
        QCOMPARE(rig.request("PUT", "/api/timetable", timetable).status, 200);
        // A PUT replaces the whole table: the rig's four rows are gone and this one is left.
        QCOMPARE(rig.engine->timetable.size(), 1);
        QCOMPARE(rig.engine->timetable.at(0).time, QTime(7, 30));
        QVERIFY(rig.engine->timetable.at(0).appliesOn(Weekday::Friday));
        QVERIFY(!rig.engine->timetable.at(0).appliesOn(Weekday::Sunday));
        const QJsonArray stored = rig.request("GET", "/api/timetable").json().array();
        QCOMPARE(stored.at(0).toObject().value(QStringLiteral("days")).toArray().at(1).toBool(), true);

        QCOMPARE(rig.request("PUT", "/api/calendar",
                             R"([{"date":"2026-12-14","arrangement":"放假","note":"校庆"}])")
                     .status,
                 200);
        // The calendar is saved, but the day's entry is looked for in the status only after the
        // schedule has been given another second.
        rig.engine->schedule.handleSecond(rig.clock.current);
        const QJsonObject calendar =
            rig.request("GET", "/api/status").json().object().value(QStringLiteral("calendar")).toObject();
        QCOMPARE(calendar.value(QStringLiteral("note")).toString(), QStringLiteral("校庆"));

        // A station may also be a local sound file, given by its path. The path is pasted into the
        // JSON as it is, so it must contain no quote or backslash.
        const QByteArray localFile = fixture(QStringLiteral("tone1s.mp3")).toUtf8();
        QCOMPARE(rig.request("PUT", "/api/stations",
                             "[{\"name\":\"校园台\",\"url\":\"https://radio.example/"
                             "live\"},{\"name\":\"本地\",\"url\":\"" +
                                 localFile + "\"}]")
                     .status,
                 200);
        QCOMPARE(rig.engine->stations.names(),
                 QStringList({QStringLiteral("校园台"), QStringLiteral("本地")}));
        QCOMPARE(rig.request("GET", "/api/stations")
                     .json()
                     .array()
                     .at(1)
                     .toObject()
                     .value(QStringLiteral("url"))
                     .toString(),
                 QString::fromUtf8(localFile));

        QCOMPARE(rig.request("POST", "/api/logout").status, 200);
        // The cookie is still sent, as only login() and restart() change it, so the 401 shows that
        // the session ended on the server and not merely in the browser.
        QCOMPARE(rig.request("GET", "/api/status").status, 401);
    }

    // The page's words are the desktop's, read once at its start: a record's stored words and
    // the phrases for callers and reasons as patterns the page runs, the days, the calendar's
    // arrangements and the action words; the status says how today rings in the desktop's words.
    void theVocabularyIsTheDesktopsWords()
    {
        Rig rig;
        QCOMPARE(rig.login(kPassword).status, 200);
        const Reply reply = rig.request("GET", "/api/vocabulary");
        QCOMPARE(reply.status, 200);
        const QJsonObject words = reply.json().object();
        const QJsonObject outcomes = words.value(QStringLiteral("outcomes")).toObject();
        // Counts on the outcomes being numbered from 0 without gaps and on Missed being the last.
        // An outcome added after Missed needs this bound moved, or it is not compared.
        QCOMPARE(outcomes.size(), int(BellRecord::Outcome::Missed) + 1);
        for (int i = 0; i <= int(BellRecord::Outcome::Missed); ++i) {
            const auto outcome = BellRecord::Outcome(i);
            QCOMPARE(outcomes.value(BellRecord::outcomeText(outcome)).toString(),
                     vocabulary::outcome(outcome));
        }
        QCOMPARE(
            words.value(QStringLiteral("amplifierAnswers")).toObject().value(QStringLiteral("no controller")),
            QStringLiteral("无控制器"));

        // The first phrase that matches, as the page applies it (captures are plain here).
        const auto shown = [&](const char* list, const QString& stored) {
            // The first match wins, so in the served lists a general pattern has to come after the
            // special ones it would also match.
            for (const QJsonValue& phrase : words.value(QLatin1String(list)).toArray()) {
                const QRegularExpression pattern(phrase[QStringLiteral("pattern")].toString());
                // Returned as text rather than checked here, so that the caller's comparison fails
                // and shows the broken pattern.
                if (!pattern.isValid())
                    return QStringLiteral("invalid pattern ") + pattern.pattern();
                // For the stored "timetable row 3" the capture is "3", which takes the place of %1
                // in the phrase to show.
                const QRegularExpressionMatch match = pattern.match(stored);
                if (match.hasMatch())
                    return phrase[QStringLiteral("shown")].toString().replace(QStringLiteral("%1"),
                                                                              match.captured(1));
            }
            // Words without a phrase are shown as they were stored, so a caller or reason unknown
            // to the list is still readable.
            return stored;
        };
        QCOMPARE(shown("callers", QStringLiteral("web 127.0.0.1")), QStringLiteral("网页 127.0.0.1"));
        QCOMPARE(shown("callers", QStringLiteral("desktop")), QStringLiteral("本机"));
        QCOMPARE(shown("callers", QStringLiteral("timetable row 3")), QStringLiteral("作息表第 3 行"));
        QCOMPARE(shown("reasons", QStringLiteral("emergency broadcast")),
                 QStringLiteral("紧急广播或演练进行中"));
        QCOMPARE(shown("reasons", QStringLiteral("something new")), QStringLiteral("something new"));
        QCOMPARE(words.value(QStringLiteral("reasons")).toArray().size(), vocabulary::reasons().size());

        QCOMPARE(words.value(QStringLiteral("weekdays")).toVariant().toStringList(), vocabulary::weekdays());
        // Index 1 of the arrangements is "as on Monday", the same number that Monday has among the
        // weekdays.
        QCOMPARE(words.value(QStringLiteral("arrangements")).toVariant().toStringList().value(1),
                 QStringLiteral("按周一"));
        QCOMPARE(words.value(QStringLiteral("actions")).toVariant().toStringList(), rowActions::words());

        // 2026-12-14 is an ordinary Monday: not the make-up day's 今天按周一打铃.
        rig.engine->schedule.handleSecond(rig.clock.current);
        QCOMPARE(rig.request("GET", "/api/status").json().object().value(QStringLiteral("day")).toString(),
                 QStringLiteral("周一打铃"));
        // Makes the same Monday ring by Friday's rows, with a note; the status must then name both
        // the day followed and the note.
        QCOMPARE(rig.request("PUT", "/api/calendar",
                             R"([{"date":"2026-12-14","arrangement":"按周五","note":"调休"}])")
                     .status,
                 200);
        rig.engine->schedule.handleSecond(rig.clock.current);
        QCOMPARE(rig.request("GET", "/api/status").json().object().value(QStringLiteral("day")).toString(),
                 QStringLiteral("今天按周五打铃：调休"));
    }

    // Every save here is refused with 400. request() fetches the current revision for each one, so
    // the refusal is due to the body and not to a stale table.
    void aRefusedSaveChangesNothingAndSaysWhy()
    {
        Rig rig;
        QCOMPARE(rig.login(kPassword).status, 200);
        const QByteArray before = rig.stores();
        // In order: an hour past 23, two days where seven are needed, numbers in place of
        // booleans, and a single object where a list of rows belongs.
        const QList<QByteArray> bodies{
            R"([{"time":"25:00","action":"上课","days":[true,true,true,true,true,true,true]}])",
            R"([{"time":"8:00","action":"上课","days":[true,true]}])",
            R"([{"time":"8:00","action":"上课","days":[1,1,1,1,1,1,1]}])",
            R"({"time":"8:00"})",
        };
        for (const QByteArray& body : bodies) {
            const Reply reply = rig.request("PUT", "/api/timetable", body);
            QCOMPARE(reply.status, 400);
            QVERIFY(!reply.json().object().value(QStringLiteral("error")).toString().isEmpty());
        }
        // The date must be written with two-digit month and day; "2026-1-5" is not guessed at.
        QCOMPARE(rig.request("PUT", "/api/calendar", R"([{"date":"2026-1-5","arrangement":"放假"}])").status,
                 400);
        // Two entries for one date contradict each other, so the whole list is refused instead of
        // letting the later one win.
        QCOMPARE(
            rig.request(
                   "PUT", "/api/calendar",
                   R"([{"date":"2026-01-05","arrangement":"放假"},{"date":"2026-01-05","arrangement":"按周一"}])")
                .status,
            400);
        // A scheme that is not accepted, an empty name, a script address and a missing url. Each
        // would be the whole list, so one bad entry is enough to refuse the save.
        for (const QByteArray& stations : {QByteArray("[{\"name\":\"x\",\"url\":\"ftp://a/b\"}]"),
                                           QByteArray("[{\"name\":\"\",\"url\":\"http://a/b\"}]"),
                                           QByteArray("[{\"name\":\"x\",\"url\":\"javascript://alert(1)\"}]"),
                                           QByteArray(R"([{"name":"x"}])")})
            QCOMPARE(rig.request("PUT", "/api/stations", stations).status, 400);
        // Compared once at the end, so it covers the timetable, calendar and station saves
        // together.
        QCOMPARE(rig.stores(), before);
    }

    // Each row is one request and the status it must get, sent with a valid session so that the
    // answer comes from the request's own content.
    void badRequestsGetTheirCode_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("bad JSON") << QByteArray("POST") << QByteArray("/api/volume") << QByteArray("{volume:")
                                  << 400;
        QTest::newRow("array for object")
            << QByteArray("POST") << QByteArray("/api/volume") << QByteArray("[1]") << 400;
        // Text holding a number is not converted.
        QTest::newRow("volume as text")
            << QByteArray("POST") << QByteArray("/api/volume") << QByteArray(R"({"volume":"10"})") << 400;
        // The volume ends at 100, so this is the first value above the range.
        QTest::newRow("volume 101") << QByteArray("POST") << QByteArray("/api/volume")
                                    << QByteArray(R"({"volume":101})") << 400;
        // A fraction is refused, not rounded to 1 or 2.
        QTest::newRow("volume 1.5") << QByteArray("POST") << QByteArray("/api/volume")
                                    << QByteArray(R"({"volume":1.5})") << 400;
        // 0 to 6 are the days from Sunday to Saturday, which makes 7 the first value outside.
        QTest::newRow("weekday 7") << QByteArray("POST") << QByteArray("/api/override")
                                   << QByteArray(R"({"weekday":7})") << 400;
        QTest::newRow("running as 1") << QByteArray("POST") << QByteArray("/api/timetable/running")
                                      << QByteArray(R"({"running":1})") << 400;
        QTest::newRow("speak 0 times") << QByteArray("POST") << QByteArray("/api/speak")
                                       << QByteArray(R"({"text":"x","count":0})") << 400;
        // The text is a single space, which counts as nothing to say.
        QTest::newRow("speak nothing") << QByteArray("POST") << QByteArray("/api/speak")
                                       << QByteArray(R"({"text":" ","count":1})") << 400;
        // A row's action names a bell file, so one with steps up the folder tree would reach
        // outside the bell folder. A plain name without a file is treated differently: it is saved
        // with a warning.
        QTest::newRow("a row that leaves the bell folder")
            << QByteArray("PUT") << QByteArray("/api/timetable")
            << QByteArray(
                   R"([{"time":"8:00","action":"../../../../tmp/x/evil","days":[true,true,true,true,true,true,true]}])")
            << 400;
        QTest::newRow("a station that is an option") << QByteArray("PUT") << QByteArray("/api/stations")
                                                     << QByteArray(R"([{"name":"x","url":"-x"}])") << 400;
        // A local path alone is not the reason, since the session test saves a sound file's path
        // as a station; this path is refused even so.
        QTest::newRow("a station that is a system file")
            << QByteArray("PUT") << QByteArray("/api/stations")
            << QByteArray(R"([{"name":"x","url":"/etc/shadow"}])") << 400;
        // With a session an unknown path is a 404, whereas without one it is a 401.
        QTest::newRow("unknown path")
            << QByteArray("GET") << QByteArray("/api/nothing") << QByteArray() << 404;
        // The path exists, but not for this method, so the answer is 405 and not 404.
        QTest::newRow("wrong method")
            << QByteArray("DELETE") << QByteArray("/api/status") << QByteArray() << 405;
    }
    void badRequestsGetTheirCode()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        if (!m_loggedIn) { // one login for the table: each takes a password check
            m_loggedIn = std::make_unique<Rig>();
            QCOMPARE(m_loggedIn->login(kPassword).status, 200);
        }
        Rig* rig = m_loggedIn.get();
        // The rig is shared by all rows, so each must leave it as it found it. A request wrongly
        // accepted fails here in its own row instead of puzzling a later one.
        const QByteArray before = rig->stores();
        const int volume = rig->engine->player.volume();
        QCOMPARE(rig->request(method, path, body).status, status);
        QCOMPARE(rig->stores(), before);
        QCOMPARE(rig->engine->player.volume(), volume);
    }

    // A browser sends the cookie along even when another site's page makes the request, so a valid
    // session is not enough: the Origin header, when present, has to be the console's own.
    void aCrossOriginRequestIs403()
    {
        Rig rig;
        QCOMPARE(rig.login(kPassword).status, 200);
        // The origin includes the port, because the same host on another port is another origin to
        // a browser.
        const QByteArray own = "Origin: http://127.0.0.1:" + QByteArray::number(rig.web->serverPort());
        QCOMPARE(rig.request("POST", "/api/timetable/running", R"({"running":false})",
                             {"Origin: http://evil.example"})
                     .status,
                 403);
        QVERIFY(rig.engine->schedule.isRunning());
        QCOMPARE(rig.request("POST", "/api/timetable/running", R"({"running":false})", {own}).status, 200);
        QVERIFY(!rig.engine->schedule.isRunning());
        // Login itself is guarded too. The password is wrong, so a 401 here would mean that it was
        // checked before the origin; 403 shows that the origin comes first.
        rig.cookie.clear();
        QCOMPARE(
            rig.request("POST", "/api/login", R"({"password":"x"})", {"Origin: http://evil.example"}).status,
            403);
    }

    // Goes through a whole drill: refused without a session, refused from another origin, started,
    // proof against the ordinary stop, then ended by its own request. A second round adds a spoken
    // message.
    void anEmergencyNeedsASessionAndTheConsolesOriginAndOnlyItsEndEndsIt()
    {
        Rig rig;
        // Emergency sounds have a folder of their own, which the rig does not fill, so the rig's
        // one bell is copied there under the sound's name.
        QDir(rig.folder.path()).mkpath(QStringLiteral("应急"));
        QFile::copy(rig.folder.file(QStringLiteral("铃声/上课.mp3")),
                    rig.folder.file(QStringLiteral("应急/防空警报.mp3")));
        const QByteArray start = R"({"mode":"drill","sound":"防空警报"})";
        QCOMPARE(rig.request("POST", "/api/emergency", start).status, 401);
        QCOMPARE(rig.login(kPassword).status, 200);
        QCOMPARE(rig.request("POST", "/api/emergency", start, {"Origin: http://evil.example"}).status, 403);
        QVERIFY(!rig.engine->emergency.isRunning());
        // Sounds are listed by file name without the extension, and the same name is used to start
        // one.
        QCOMPARE(rig.request("GET", "/api/emergency/sounds").json().array(),
                 QJsonArray{QStringLiteral("防空警报")});

        QCOMPARE(rig.request("POST", "/api/emergency", start).status, 200);
        QVERIFY(rig.engine->emergency.isRunning());
        const QJsonObject emergency =
            rig.request("GET", "/api/status").json().object().value(QStringLiteral("emergency")).toObject();
        QCOMPARE(emergency.value(QStringLiteral("mode")).toString(), QStringLiteral("drill"));
        QCOMPARE(emergency.value(QStringLiteral("startedBy")).toString(), QStringLiteral("web 127.0.0.1"));
        // What plays is shown as the drill and its sound, not as the recording whose player it uses.
        QJsonObject playing;
        // The request that starts the drill is answered before the sound is heard, so the status
        // is asked again until something plays.
        QVERIFY(waitFor([&] {
            playing = rig.request("GET", "/api/status")
                          .json()
                          .object()
                          .value(QStringLiteral("nowPlaying"))
                          .toObject();
            return playing.value(QStringLiteral("kind")) != QStringLiteral("none");
        }));
        QCOMPARE(playing.value(QStringLiteral("kind")).toString(), QStringLiteral("drill"));
        QCOMPARE(playing.value(QStringLiteral("title")).toString(), QStringLiteral("防空警报"));
        // The everyday stop must not silence a drill. It answers 409 with words saying what to do
        // instead.
        const Reply stop = rig.request("POST", "/api/stop");
        QCOMPARE(stop.status, 409);
        QCOMPARE(stop.json().object().value(QStringLiteral("error")).toString(),
                 QStringLiteral("演练进行中：请先结束演练。"));
        // Switching the amplifier off would silence it just as well, so that is refused too.
        QCOMPARE(rig.request("POST", "/api/amplifier", R"({"on":false})").status, 409);
        QVERIFY(rig.engine->emergency.isRunning());

        QCOMPARE(rig.request("POST", "/api/emergency/end").status, 200);
        QVERIFY(!rig.engine->emergency.isRunning());
        QVERIFY(
            rig.request("GET", "/api/status").json().object().value(QStringLiteral("emergency")).isNull());
        // Nothing is running any more, so a second end is a conflict and not a quiet success.
        QCOMPARE(rig.request("POST", "/api/emergency/end").status, 409);

        // With a message between the loops: a message that is no sound is refused, a sound
        // is shown with it.
        QCOMPARE(rig.request("POST", "/api/emergency",
                             R"({"mode":"emergency","sound":"防空警报","message":"地震"})")
                     .status,
                 409);
        // A message of the wrong type is a malformed request, 400; a well-formed name that matches
        // no sound is the 409 above.
        QCOMPARE(
            rig.request("POST", "/api/emergency", R"({"mode":"emergency","sound":"防空警报","message":7})")
                .status,
            400);
        // The message is itself one of the emergency sounds. Using the siren's own name again is
        // allowed and needs no second file.
        QCOMPARE(rig.request("POST", "/api/emergency",
                             R"({"mode":"emergency","sound":"防空警报","message":"防空警报"})")
                     .status,
                 200);
        QCOMPARE(rig.request("GET", "/api/status")
                     .json()
                     .object()
                     .value(QStringLiteral("emergency"))
                     .toObject()
                     .value(QStringLiteral("soundText"))
                     .toString(),
                 QStringLiteral("防空警报＋防空警报"));
        QCOMPARE(rig.request("POST", "/api/emergency/end").status, 200);
    }

    // Wrong passwords are counted for the address they come from, and all connections here come
    // from the same one. The fake clock lets the minute pass at once.
    void fiveWrongPasswordsLockTheAddressOutForAMinute()
    {
        Rig rig;
        QCOMPARE(rig.login(kPassword).status, 200);
        const QByteArray session = rig.cookie;
        // Each of these still gets the plain 401; the lock shows from the next attempt on.
        for (int i = 0; i < WebSessions::kAttempts; ++i)
            QCOMPARE(rig.login("wrong").status, 401);
        QCOMPARE(rig.login(kPassword).status, 429); // the right one too
        rig.cookie = session;
        QCOMPARE(rig.request("GET", "/api/status").status, 200); // an open session keeps working
        // One second short of the minute, so still locked.
        rig.clock.current = rig.clock.current.addSecs(59);
        QCOMPARE(rig.login(kPassword).status, 429);
        // 61 seconds after the lock began. The refused attempt at 59 seconds did not start the
        // minute again, or this login would fail.
        rig.clock.current = rig.clock.current.addSecs(2);
        QCOMPARE(rig.login(kPassword).status, 200);
        // A success clears the count: four more wrong ones do not lock.
        for (int i = 0; i < WebSessions::kAttempts - 1; ++i)
            QCOMPARE(rig.login("wrong").status, 401);
        // Had the earlier failures still counted, the wrong ones above would have locked the
        // address before this login.
        QCOMPARE(rig.login(kPassword).status, 200);
    }

    // Each request starts the twelve hours anew. The session is still good 22 hours, 59 minutes
    // and 59 seconds after login, because no single gap reached twelve hours; a gap of exactly
    // twelve ends it.
    void aSessionLapsesAfterTwelveHoursIdle()
    {
        Rig rig;
        QCOMPARE(rig.login(kPassword).status, 200);
        rig.clock.current = rig.clock.current.addSecs(11 * 3600);
        QCOMPARE(rig.request("GET", "/api/status").status, 200);
        rig.clock.current = rig.clock.current.addSecs(12 * 3600 - 1);
        QCOMPARE(rig.request("GET", "/api/status").status, 200);
        rig.clock.current = rig.clock.current.addSecs(12 * 3600);
        QCOMPARE(rig.request("GET", "/api/status").status, 401);
    }

    // Checks the handshake, the first status, a push after a change, the gathering of many
    // changes, and the answer to a ping. The frames are taken apart by hand, so what is tested is
    // the bytes on the wire.
    void theLiveSocketPushesEachChange()
    {
        Rig rig;
        QCOMPARE(rig.login(kPassword).status, 200);
        // Ends after the key's line, without the blank line that closes a head, so that each use
        // below can add its own cookie and origin first.
        const QByteArray upgrade =
            "GET /api/live HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(rig.web->serverPort()) +
            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
        QCOMPARE(rig.raw(upgrade + "\r\n").status, 401);
        // A browser lets a page open a WebSocket to another site, so the server has to look at the
        // origin itself, even when the cookie is good.
        QCOMPARE(
            rig.raw(upgrade + "Cookie: " + rig.cookie + "\r\nOrigin: http://evil.example\r\n\r\n").status,
            403);

        // raw() drops its connection on return, so the live socket is opened here and kept for the
        // rest of the test.
        QTcpSocket socket;
        QByteArray in;
        QObject::connect(&socket, &QTcpSocket::readyRead, [&] { in += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, rig.web->serverPort());
        socket.write(upgrade + "Cookie: " + rig.cookie + "\r\n\r\n");
        QVERIFY(waitFor([&] { return in.contains("\r\n\r\n"); }));
        QVERIFY(in.startsWith("HTTP/1.1 101"));
        QVERIFY(in.contains("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=")); // the example of RFC 6455
        // Frames: text, unmasked, each a whole status.
        auto frames = [&] {
            QList<QJsonObject> objects;
            // Decodes again from the start on each call; `in` is never shortened, so counts taken
            // at different times can be subtracted. The head and its four closing characters are
            // skipped first.
            QByteArray data = in.mid(in.indexOf("\r\n\r\n") + 4);
            while (data.size() >= 2) {
                // The low seven bits of the second byte hold the length, or 126 when the next two
                // bytes hold it, high byte first: 7e 01 2c means 0x012c, 300 bytes after a header
                // of 4. The longer form for 65536 bytes and more is not read, so a status has to
                // stay below that size.
                qsizetype length = quint8(data.at(1)) & 0x7f, header = 2;
                if (length == 126) {
                    length = (quint8(data.at(2)) << 8) | quint8(data.at(3));
                    header = 4;
                }
                // The last frame may have arrived in part; it is left for a later call, when more
                // bytes are there.
                if (data.size() < header + length)
                    break;
                objects << QJsonDocument::fromJson(data.mid(header, length)).object();
                data.remove(0, header + length);
            }
            return objects;
        };
        // The first status comes by itself, before anything has changed, so a page just opened has
        // something to show.
        QVERIFY(waitFor([&] { return !frames().isEmpty(); }));
        QCOMPARE(frames().first().value(QStringLiteral("volume")).toInt(), 100);

        rig.engine->player.setVolume(40); // a change made anywhere, here by the engine itself
        QVERIFY(waitFor([&] { return frames().last().value(QStringLiteral("volume")).toInt() == 40; }, 2000));

        // A flood of changes is gathered: at most one push per kPushGapMs, plus each second's,
        // also when the second's push falls while a gathered push is pending.
        const qsizetype framesBefore = frames().size();
        QElapsedTimer flood;
        flood.start();
        constexpr int kFloodMs = 3000, kSecondMs = 250; // seconds come fast, to show more of them
        int seconds = 0;
        for (int i = 0; flood.elapsed() < kFloodMs; ++i) {
            // Alternates between two values, so each call is a real change and not one the player
            // could pass over.
            rig.engine->player.setVolume(i % 2 ? 50 : 60);
            // The n-th tick is sent once n times 250 ms have passed, which makes about a dozen in
            // the three seconds.
            if (flood.elapsed() > (seconds + 1) * kSecondMs) {
                ++seconds;
                emit rig.engine->seconds.second(rig.clock.current, false);
            }
            // Runs the event loop so that pushes are sent and received during the flood. At 2 ms
            // or more a turn there can be up to about 1500 changes, far more than the pushes
            // allowed below.
            QTest::qWait(2);
        }
        const qsizetype pushed = frames().size() - framesBefore;
        // One push per gap, one for each tick sent, and 3 spare for those at the edges of the
        // measured time.
        QVERIFY2(pushed <= kFloodMs / WebServer::kPushGapMs + seconds + 3,
                 qPrintable(QString::number(pushed)));

        // A ping from the client is answered with a pong carrying its payload.
        const QByteArray mask = "\x01\x02\x03\x04";
        // 0x89 is a complete ping frame; 0x82 says that it is masked and has 2 bytes of content.
        // Client frames have to be masked, so the mask follows and each letter is combined with
        // its byte of the mask: 'h' with 1, 'i' with 2.
        QByteArray ping("\x89\x82", 2);
        ping += mask;
        ping += char('h' ^ 1);
        ping += char('i' ^ 2);
        const qsizetype before = in.size();
        socket.write(ping);
        // The answer is 0x8a for pong, length 2 and the plain letters, since a server's frames are
        // not masked. Only bytes received after the ping was sent are searched, and the raw bytes
        // are used because frames() reads each frame as a status.
        QVERIFY(waitFor([&] { return in.mid(before).contains(QByteArray("\x8a\x02hi", 4)); }));
    }

    // An upload replaces the recording as a whole or not at all. The old file's known content is
    // checked after each refused or broken upload.
    void aRecordingIsUploadedWholeThenPlayed()
    {
        Rig rig;
        QDir().mkpath(rig.folder.file(QStringLiteral("录音")));
        const QString recording = rig.engine->folder.recordingFile();
        QFile old(recording);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("the last recording");
        old.close();
        // The announced length is given separately from the body, so a test can announce megabytes
        // and send nothing.
        auto upload = [&](const QByteArray& body, qint64 announced) {
            return rig.raw("POST /api/recording HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + rig.cookie +
                           "\r\nContent-Length: " + QByteArray::number(announced) + "\r\n\r\n" + body);
        };
        // Without a session: refused before the body, nothing written.
        const Reply stranger = upload({}, 10 * 1024 * 1024);
        // No byte of the body was sent. A server that waited for it before checking the session
        // would leave raw() without a status until its timeout.
        QCOMPARE(stranger.status, 401);
        // The announced body could still follow on this connection and be taken for a new request,
        // so the server closes it.
        QVERIFY(stranger.closed);
        QCOMPARE(rig.folder.readFile(QStringLiteral("录音/luying.mp3")), QByteArray("the last recording"));

        QCOMPARE(rig.login(kPassword).status, 200);
        QCOMPARE(upload({}, qint64(201) * 1024 * 1024).status, 413); // above 录音上限MB (200)
        // A connection that ends half-way leaves the last recording and no stray file.
        {
            // Half of the announced 100000 bytes are sent. The socket is destroyed at the end of
            // this block, which breaks the connection in the middle of the body.
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, rig.web->serverPort());
            socket.write("POST /api/recording HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + rig.cookie +
                         "\r\nContent-Length: 100000\r\n\r\n" + QByteArray(50000, 'x'));
            QVERIFY(waitFor([&] { return socket.bytesToWrite() == 0; }));
            // bytesToWrite() reaching 0 says the bytes have left Qt's buffer, not that the server
            // has read them; this pause gives it time to take them in.
            QTest::qWait(200);
        }
        // The folder is looked at only once the server has let go of the broken connection,
        // because until then a part file could rightly be there.
        QVERIFY(waitFor([&] { return rig.web->connectionCount() == 0; }));
        QCOMPARE(rig.folder.readFile(QStringLiteral("录音/luying.mp3")), QByteArray("the last recording"));
        // The listing must hold the one finished file, which shows that the received half was
        // cleared away.
        QCOMPARE(QDir(rig.folder.file(QStringLiteral("录音"))).entryList(QDir::Files),
                 QStringList{"luying.mp3"});

        QFile tone(fixture(QStringLiteral("tone2s.mp3")));
        QVERIFY(tone.open(QIODevice::ReadOnly));
        const QByteArray sound = tone.readAll();
        QCOMPARE(upload(sound, sound.size()).status, 200);
        QCOMPARE(rig.folder.readFile(QStringLiteral("录音/luying.mp3")), sound);

        // The count must be at least 1, as with speaking.
        QCOMPARE(rig.request("POST", "/api/recording/play", R"({"count":0})").status, 400);
        QCOMPARE(rig.request("POST", "/api/recording/play", R"({"count":2})").status, 200);
        QCOMPARE(rig.engine->player.nowPlaying(), QStringLiteral("录音播放"));
        QVERIFY(waitFor([&] { return rig.engine->recordingPlayer.playState() == MediaPlayer::Playing; }));
        // The status names the recording with its own length, not the last bell's.
        auto nowPlaying = [&] {
            return rig.request("GET", "/api/status")
                .json()
                .object()
                .value(QStringLiteral("nowPlaying"))
                .toObject();
        };
        // Playback starts after the answer, so the status is polled until kind, title and length
        // are right together. The uploaded tone lasts 2 seconds and the rig's bell is a different
        // file, so the length tells the two apart.
        QVERIFY(waitFor([&] {
            const QJsonObject playing = nowPlaying();
            return playing.value(QStringLiteral("kind")) == QStringLiteral("recording") &&
                   playing.value(QStringLiteral("title")) == QStringLiteral("录音") &&
                   playing.value(QStringLiteral("duration")).toInt() == 2;
        }));
        QCOMPARE(rig.request("POST", "/api/stop").status, 200);
        QVERIFY(
            waitFor([&] { return nowPlaying().value(QStringLiteral("kind")) == QStringLiteral("none"); }));
        QCOMPARE(nowPlaying().value(QStringLiteral("title")).toString(), QString());
    }

    // A disk that takes nothing more (the file-size limit fails every write past a few bytes,
    // as a full disk does): the timetable switch is in force and answered with a warning, the
    // upload refused with 500 and the last recording kept, Set.ini byte for byte; both are
    // raised in health until the space returns, when Set.ini is written by itself.
    void aFullDiskIsAnsweredAndRaisedUntilTheSpaceReturns()
    {
        Rig rig;
        QCOMPARE(rig.login(kPassword).status, 200);
        QFile old(rig.engine->folder.recordingFile());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("the last recording");
        old.close();
        // The settings as they were before the disk fills; the failed write must leave exactly
        // these bytes.
        const QByteArray ini = rig.folder.readFile(QStringLiteral("Set.ini"));
        // Finds the health entry about failed writes. An empty item is returned if there is none,
        // so the later checks fail instead of reading past the list.
        auto writes = [&rig] {
            for (const Health::Item& item : rig.engine->health.items())
                if (item.key == QLatin1String("writes"))
                    return item;
            return Health::Item{};
        };
        auto upload = [&rig](const QByteArray& body) {
            return rig.raw("POST /api/recording HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + rig.cookie +
                           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        };

        // The limit holds for the whole process, and so for the test's own files as well. It is
        // kept here to be put back afterwards.
        rlimit unlimited{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
        // Writing past the limit raises SIGXFSZ, which by default ends the process. With the
        // signal ignored the write simply fails with an error, as it would on a full disk.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit full = unlimited;
        // Lowers the soft limit only. The hard one stays, so the process is allowed to raise the
        // limit again.
        full.rlim_cur = 16;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &full), 0);
        // The replies are collected and not checked while the limit is on: a failing check returns
        // from the test at once and would leave the limit in place for the tests after it.
        const Reply off = rig.request("POST", "/api/timetable/running", R"({"running":false})");
        const Reply refused = upload(QByteArray(64 * 1024, 'x'));
        // The limit goes first and the signal handler after it. The other way round, a write in
        // between could end the process.
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
        std::signal(SIGXFSZ, previousHandler);

        QCOMPARE(off.status, 200);
        // The request succeeds because the switch is already in force; the warning tells that it
        // has not been saved, so a restart at this point would bring back the old setting.
        const QString warning = off.json().object().value(QStringLiteral("warning")).toString();
        QVERIFY2(warning.contains(QStringLiteral("无法写入")), qPrintable(warning));
        QVERIFY(!rig.engine->schedule.isRunning());
        QCOMPARE(refused.status, 500);
        const QString error = refused.json().object().value(QStringLiteral("error")).toString();
        QVERIFY2(error.contains(QStringLiteral("无法写入录音")), qPrintable(error));
        QCOMPARE(rig.folder.readFile(QStringLiteral("录音/luying.mp3")), QByteArray("the last recording"));
        // The upload failed after its first bytes were received, yet no part file may be left
        // beside the recording.
        QCOMPARE(QDir(rig.folder.file(QStringLiteral("录音"))).entryList(QDir::Files),
                 QStringList{"luying.mp3"});
        QCOMPARE(rig.folder.readFile(QStringLiteral("Set.ini")), ini);
        QCOMPARE(writes().level, Health::Level::Problem);
        // One health entry covers both failures, so its text has to name both files.
        QVERIFY2(writes().text.contains(QStringLiteral("Set.ini")) &&
                     writes().text.contains(QStringLiteral("luying.mp3")),
                 qPrintable(writes().text));
        QVERIFY(rig.request("GET", "/api/status").body.contains("writes"));

        // Space again: Set.ini is written by itself; the next upload is stored; the alarm ends.
        QVERIFY(waitFor(
            [&] {
                // Set.ini is stored in GBK, so the text looked for has to be encoded the same way
                // before the bytes are compared. No request is sent meanwhile: the waiting write
                // must succeed on its own retry.
                return rig.folder.readFile(QStringLiteral("Set.ini"))
                    .contains(gbk::encode(QStringLiteral("打铃状态=0")));
            },
            3 * IniWriter::kRetryMs));
        QCOMPARE(upload("fits").status, 200);
        QCOMPARE(rig.folder.readFile(QStringLiteral("录音/luying.mp3")), QByteArray("fits"));
        // Both files have been written by now, the settings by the retry and the recording by the
        // new upload, so the entry can go back to Ok.
        QVERIFY(waitFor([&] { return writes().level == Health::Level::Ok; }));
    }

    // Each editor's table has a revision (ETag, and in the status); a save must name the one
    // it edited, so a browser holding an old table cannot undo a save made elsewhere.
    void aStaleSaveIsRefusedAndRevisionsFollowEveryChange_data()
    {
        // Each row gives a table's path, its key among the status's revisions, and two different
        // valid contents, so that each of the two saves gives the table a new revision.
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::newRow("timetable")
            << QByteArray("/api/timetable") << QStringLiteral("timetable")
            << QByteArray(
                   R"([{"time":"7:30:00","action":"上课","days":[false,true,true,true,true,true,false]}])")
            << QByteArray(
                   R"([{"time":"7:40:00","action":"上课","days":[false,true,true,true,true,true,false]}])");
        QTest::newRow("calendar") << QByteArray("/api/calendar") << QStringLiteral("calendar")
                                  << QByteArray(
                                         R"([{"date":"2026-12-14","arrangement":"放假","note":"校庆"}])")
                                  << QByteArray(R"([{"date":"2026-12-15","arrangement":"放假","note":""}])");
        QTest::newRow("stations") << QByteArray("/api/stations") << QStringLiteral("stations")
                                  << QByteArray("[{\"name\":\"校园台\",\"url\":\"https://radio.example/a\"}]")
                                  << QByteArray(
                                         "[{\"name\":\"校园台\",\"url\":\"https://radio.example/b\"}]");
    }
    void aStaleSaveIsRefusedAndRevisionsFollowEveryChange()
    {
        QFETCH(QByteArray, path);
        QFETCH(QString, table);
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        Rig rig;
        QCOMPARE(rig.login(kPassword).status, 200);
        // The revision as the status tells it, without the quotes that an ETag header has. That is
        // why the comparisons below add them.
        auto statusRevision = [&] {
            return rig.request("GET", "/api/status")
                .json()
                .object()
                .value(QStringLiteral("revisions"))
                .toObject()
                .value(table)
                .toString()
                .toLatin1();
        };
        const QByteArray loaded = rig.request("GET", path).headers.value("etag");
        QCOMPARE(loaded, '"' + statusRevision() + '"');

        // Naming If-Match here keeps request() from fetching a newer revision by itself.
        const Reply save = rig.request("PUT", path, first, {"If-Match: " + loaded});
        QCOMPARE(save.status, 200);
        // The save's answer carries the new revision, so a page can go on editing without loading
        // the table again.
        const QByteArray current =
            save.json().object().value(QStringLiteral("revision")).toString().toLatin1();
        QVERIFY(!current.isEmpty() && '"' + current + '"' != loaded);
        QCOMPARE(rig.request("GET", path).headers.value("etag"), '"' + current + '"');
        QCOMPARE(statusRevision(), current);

        // The second browser still holds the first revision: refused, told the current one.
        const QByteArray before = rig.stores();
        const Reply stale = rig.request("PUT", path, second, {"If-Match: " + loaded});
        QCOMPARE(stale.status, 409);
        QCOMPARE(stale.json().object().value(QStringLiteral("revision")).toString().toLatin1(), current);
        QVERIFY(!stale.json().object().value(QStringLiteral("error")).toString().isEmpty());
        // In HTTP a star matches whatever is current. Here it is refused, since it does not say
        // which table the editor had seen.
        QCOMPARE(rig.request("PUT", path, second, {"If-Match: *"}).status, 409);
        // The made-up header has no meaning to the server; it is there to stop request() from
        // adding If-Match. A missing precondition is 428, not the 409 of a stale one.
        QCOMPARE(rig.request("PUT", path, second, {"X-Nothing: 1"}).status, 428); // no If-Match at all
        QCOMPARE(rig.stores(), before);
        // "Save anyway": the revision the refusal named.
        QCOMPARE(rig.request("PUT", path, second, {"If-Match: \"" + current + '"'}).status, 200);
        QVERIFY(statusRevision() != current);
    }

    void aChangeFromTheDesktopMakesTheWebTableStale()
    {
        Rig rig;
        QCOMPARE(rig.login(kPassword).status, 200);
        const QByteArray loaded = rig.request("GET", "/api/timetable").headers.value("etag");
        const ProgramFolder& folder = rig.engine->folder;
        // Written straight to the database, past the web server, as the desktop's editor does; the
        // load below then makes the change known to the running engine.
        QCOMPARE(TimetableStore::save(folder.databaseFile(), {{"6:00:00", "上课", schoolDays()}}),
                 std::nullopt);
        rig.engine->load(); // as the editor window does after its save
        QVERIFY(rig.request("GET", "/api/timetable").headers.value("etag") != loaded);
        // The stale body is an empty table, so had it been accepted the single row checked below
        // would be gone.
        QCOMPARE(rig.request("PUT", "/api/timetable", "[]", {"If-Match: " + loaded}).status, 409);
        QCOMPARE(rig.engine->timetable.size(), 1);
    }

    // A table changed in the store without the running system being told (another program
    // writing sys.mdb): a save over the revision loaded before is refused, the other change
    // stays, and the console then loads the stored table under the revision the refusal named.
    void aTableChangedInTheStoreByAnotherProgramIsNeverOverwrittenUnseen_data()
    {
        // Each row gives a table's path and the content that a browser would try to save over the
        // foreign change.
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("edited");
        QTest::newRow("timetable")
            << QByteArray("/api/timetable")
            << QByteArray(
                   R"([{"time":"7:30:00","action":"上课","days":[false,true,true,true,true,true,false]}])");
        QTest::newRow("calendar") << QByteArray("/api/calendar")
                                  << QByteArray(R"([{"date":"2026-12-25","arrangement":"放假","note":""}])");
        QTest::newRow("stations") << QByteArray("/api/stations")
                                  << QByteArray(
                                         "[{\"name\":\"校园台\",\"url\":\"https://radio.example/a\"}]");
    }
    void aTableChangedInTheStoreByAnotherProgramIsNeverOverwrittenUnseen()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, edited);
        Rig rig;
        QCOMPARE(rig.login(kPassword).status, 200);
        const QByteArray loaded = rig.request("GET", path).headers.value("etag");

        // Saves through the store class without loading the engine afterwards, unlike the desktop
        // test above. The running system knows nothing of it, so the server must compare with the
        // database itself when the save arrives.
        const QString database = rig.engine->folder.databaseFile();
        if (path == "/api/timetable")
            QCOMPARE(TimetableStore::save(database, {{"6:00:00", "预备", schoolDays()}}), std::nullopt);
        else if (path == "/api/calendar")
            QCOMPARE(
                CalendarStore::save(database, {{QDate(2026, 12, 18), Arrangement{}, QStringLiteral("停电")}}),
                std::nullopt);
        else
            QCOMPARE(StationsStore::save(database,
                                         {{QStringLiteral("新台"), QStringLiteral("http://new.example/")}}),
                     std::nullopt);
        // Taken after the foreign save, so equality below means that the refused request wrote
        // nothing over it.
        const QByteArray written = rig.folder.readFile(QStringLiteral("sys.mdb"));

        const Reply stale = rig.request("PUT", path, edited, {"If-Match: " + loaded});
        QCOMPARE(stale.status, 409);
        QCOMPARE(rig.folder.readFile(QStringLiteral("sys.mdb")), written);
        // The refusal gives the bare revision; the quotes make it comparable with the ETag header
        // and usable in If-Match.
        const QByteArray named =
            '"' + stale.json().object().value(QStringLiteral("revision")).toString().toLatin1() + '"';
        QVERIFY(named != loaded);
        const Reply reloaded = rig.request("GET", path);
        QCOMPARE(reloaded.headers.value("etag"), named);
        const QString shown = QString::fromUtf8(reloaded.body);
        // Each of the three words belongs to one table's foreign change, so whichever table is
        // under test, finding its word shows that the stored content was loaded.
        QVERIFY2(shown.contains(QStringLiteral("预备")) || shown.contains(QStringLiteral("停电")) ||
                     shown.contains(QStringLiteral("新台")),
                 qPrintable(shown));
        // Saved anyway, over what was seen.
        QCOMPARE(rig.request("PUT", path, edited, {"If-Match: " + named}).status, 200);
        QVERIFY(rig.folder.readFile(QStringLiteral("sys.mdb")) != written);
    }

    // qcring --import-calendar beside the running system between a browser's load and its save:
    // the save is refused and the imported holidays stay.
    void aCalendarImportedByTheCommandLineIsNeverOverwrittenUnseen()
    {
        Rig rig;
        QCOMPARE(rig.login(kPassword).status, 200);
        const QByteArray loaded = rig.request("GET", "/api/calendar").headers.value("etag");

        // The import runs as a separate process, which the rig's fake clock cannot reach, so the
        // dates are counted from the real day.
        const QDate first = QDate::currentDate().addDays(40);
        const QString ics = rig.folder.file(QStringLiteral("运动会.ics"));
        // An end date in iCalendar is the first day no longer included: an event from day 40 to
        // day 42 covers days 40 and 41, the two entries expected below.
        QFile file(ics);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nDTSTART;VALUE=DATE:" +
                   first.toString(QStringLiteral("yyyyMMdd")).toLatin1() + "\r\nDTEND;VALUE=DATE:" +
                   first.addDays(2).toString(QStringLiteral("yyyyMMdd")).toLatin1() +
                   "\r\nSUMMARY:运动会放假\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        file.close();
        QProcess import;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Removed so that a folder set in the environment of whoever runs the tests cannot compete
        // with the one given by --folder.
        environment.remove(QStringLiteral("QCRING_FOLDER"));
        import.setProcessEnvironment(environment);
        import.start(
            QStringLiteral(QCRING_STAGE_DIR "/qcring"),
            {QStringLiteral("--import-calendar"), ics, QStringLiteral("--folder"), rig.folder.path()});
        QVERIFY(import.waitForFinished(60000));
        QCOMPARE(import.exitCode(), 0);
        const QVector<CalendarDay> imported{{first, Arrangement{}, QStringLiteral("运动会放假")},
                                            {first.addDays(1), Arrangement{}, QStringLiteral("运动会放假")}};
        QString error;
        // Shows that the import really reached the database before the save is tried; without
        // this, a refusal for another reason could pass unnoticed.
        QCOMPARE(CalendarStore::read(rig.engine->folder.databaseFile(), &error), std::optional(imported));

        const QByteArray edited = R"([{"date":"2026-12-25","arrangement":"放假","note":"圣诞"}])";
        const Reply stale = rig.request("PUT", "/api/calendar", edited, {"If-Match: " + loaded});
        QCOMPARE(stale.status, 409);
        QCOMPARE(CalendarStore::read(rig.engine->folder.databaseFile(), &error), std::optional(imported));
        // The imported holidays are in force and shown, under the revision the refusal named.
        QCOMPARE(rig.engine->calendar.days(), imported);
        const Reply reloaded = rig.request("GET", "/api/calendar");
        QCOMPARE(reloaded.headers.value("etag"),
                 '"' + stale.json().object().value(QStringLiteral("revision")).toString().toLatin1() + '"');
        QCOMPARE(reloaded.json().array().size(), 2);
    }

    // A row whose action has nothing to act on is named as a missing bell is: in the save's
    // warnings and in each row's "warning" on every load, until the music list has a file.
    void aRowWhoseActionCannotActIsSavedWithAWarning()
    {
        Rig rig;
        QCOMPARE(rig.login(kPassword).status, 200);
        // The first row plays music while the music list is empty; the second has its bell. Both
        // are saved, and one warning is expected.
        const Reply save =
            rig.request("PUT", "/api/timetable",
                        R"([{"time":"9:35","action":"放音乐","days":[false,true,true,true,true,true,false]},)"
                        R"({"time":"12:00","action":"上课","days":[false,true,true,true,true,true,false]}])");
        QCOMPARE(save.status, 200);
        const QString why = QStringLiteral("该行不会响：音乐列表是空的");
        const QJsonArray warnings = save.json().object().value(QStringLiteral("warnings")).toArray();
        QCOMPARE(warnings.size(), 1);
        // Rows are counted from 0 in the warnings, which lets the page use the number as an index.
        QCOMPARE(warnings.at(0).toObject().value(QStringLiteral("row")).toInt(), 0);
        QCOMPARE(warnings.at(0).toObject().value(QStringLiteral("text")).toString(), why);
        QJsonArray rows = rig.request("GET", "/api/timetable").json().array();
        QCOMPARE(rows.at(0).toObject().value(QStringLiteral("warning")).toString(), why);
        // A row in order has no "warning" key at all, rather than an empty one.
        QVERIFY(!rows.at(1).toObject().contains(QStringLiteral("warning")));

        // The list is filled without touching the timetable. The warning disappears on the next
        // load, so it is worked out each time and not stored with the row.
        rig.engine->playlist.setFiles({rig.folder.file(QStringLiteral("铃声/上课.mp3"))});
        rows = rig.request("GET", "/api/timetable").json().array();
        QVERIFY(!rows.at(0).toObject().contains(QStringLiteral("warning")));
    }

    // A row that will never ring is saved but named, on the save's answer and on every load.
    void aRowWithoutItsBellIsSavedWithAWarning()
    {
        Rig rig;
        rig.engine->settings.setWeatherCity(QStringLiteral("重庆")); // the forecast can act
        QCOMPARE(rig.login(kPassword).status, 200);
        // Three rows: one with its bell and the time in full-width characters, one whose bell does
        // not exist, and a weather forecast, which needs a city rather than a bell. Only the
        // middle one should be named.
        const Reply save = rig.request(
            "PUT", "/api/timetable",
            R"([{"time":"８：４０","action":"上课","days":[false,true,true,true,true,true,false]},)"
            R"({"time":"9:40","action":"下客","days":[false,true,true,true,true,true,false]},)"
            R"({"time":"10:40","action":"天气预报","days":[false,true,true,true,true,true,false]}])");
        QCOMPARE(save.status, 200);
        const QJsonArray warnings = save.json().object().value(QStringLiteral("warnings")).toArray();
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings.at(0).toObject().value(QStringLiteral("row")).toInt(), 1);
        QCOMPARE(warnings.at(0).toObject().value(QStringLiteral("text")).toString(),
                 QStringLiteral("该行不会响：铃声“下客”不存在"));
        QCOMPARE(rig.engine->timetable.at(0).time, QTime(8, 40)); // full-width digits and colon read
        const QJsonArray rows = rig.request("GET", "/api/timetable").json().array();
        QCOMPARE(rows.size(), 3);
        QVERIFY(!rows.at(0).toObject().contains(QStringLiteral("warning")));
        QCOMPARE(rows.at(1).toObject().value(QStringLiteral("warning")).toString(),
                 QStringLiteral("该行不会响：铃声“下客”不存在"));
        QVERIFY(!rows.at(2).toObject().contains(QStringLiteral("warning")));
        const Reply empty =
            rig.request("PUT", "/api/timetable",
                        R"([{"time":"9:40","action":"","days":[true,true,true,true,true,true,true]}])");
        // A missing bell can still be added later, but a row without any action is refused. The
        // message counts rows from 1, for people, where the warnings' "row" counts from 0.
        QCOMPARE(empty.status, 400);
        QVERIFY(empty.json()
                    .object()
                    .value(QStringLiteral("error"))
                    .toString()
                    .contains(QStringLiteral("第 1 行")));
    }

    // A row of sys.mdb whose time the load could not read is in the console's table where it
    // stands, its time cell as stored and the reason beside it; a save that keeps it is refused
    // naming it, one that mends it is taken.
    void aRowWhoseTimeCouldNotBeReadIsShownWhereItStands()
    {
        Rig rig;
        // The time is NULL in the database. The stored days begin with Monday, so the single yes
        // in first place comes out at index 1 of the JSON, whose days begin with Sunday.
        rig.folder.addRawTimetableRow(QVariant(), QStringLiteral("坏行"), QStringLiteral("是否否否否否否"));
        rig.engine->load();
        QCOMPARE(rig.login(kPassword).status, 200);
        const Reply loaded = rig.request("GET", "/api/timetable");
        const QJsonArray rows = loaded.json().array();
        // The rig's four rows and the unreadable one, which is listed and not dropped.
        QCOMPARE(rows.size(), 5);
        const QJsonObject unread = rows.at(0).toObject();
        // A NULL cell is shown as an empty time; the reason stands in "unread" beside it.
        QCOMPARE(unread.value(QStringLiteral("time")).toString(), QString());
        QCOMPARE(unread.value(QStringLiteral("action")).toString(), QStringLiteral("坏行"));
        QCOMPARE(unread.value(QStringLiteral("days")).toArray().at(1).toBool(), true); // 周一
        QCOMPARE(unread.value(QStringLiteral("days")).toArray().at(2).toBool(), false);
        QVERIFY2(
            unread.value(QStringLiteral("unread")).toString().contains(QStringLiteral("时间 NULL 无法读取")),
            qPrintable(unread.value(QStringLiteral("unread")).toString()));
        QCOMPARE(rows.at(1).toObject().value(QStringLiteral("time")).toString(), QStringLiteral("08:00:00"));
        QVERIFY(!rows.at(1).toObject().contains(QStringLiteral("unread")));

        // Saved back as it is: refused, naming the row.
        QJsonArray same;
        // Takes off the two notes that the server adds for display, leaving time, action and days
        // as an editor would send them.
        for (const QJsonValue& row : rows) {
            QJsonObject plain = row.toObject();
            plain.remove(QStringLiteral("warning"));
            plain.remove(QStringLiteral("unread"));
            same.append(plain);
        }
        const QByteArray before = rig.stores();
        const Reply refused = rig.request("PUT", "/api/timetable", QJsonDocument(same).toJson());
        // The empty time of the first row is refused like any unreadable time, so the damaged row
        // cannot be written back unnoticed.
        QCOMPARE(refused.status, 400);
        QVERIFY2(refused.json()
                     .object()
                     .value(QStringLiteral("error"))
                     .toString()
                     .startsWith(QStringLiteral("第 1 行的时间")),
                 refused.body.constData());
        QCOMPARE(rig.stores(), before);

        // JSON objects are copied out of an array, so the mended row has to be put back with
        // replace() to count.
        QJsonObject mended = same.at(0).toObject();
        mended.insert(QStringLiteral("time"), QStringLiteral("07:00:00"));
        same.replace(0, mended);
        QCOMPARE(rig.request("PUT", "/api/timetable", QJsonDocument(same).toJson()).status, 200);
        QCOMPARE(rig.engine->timetable.size(), 5);
        QVERIFY(rig.engine->timetable.unreadRows().isEmpty());
        QCOMPARE(rig.engine->timetable.at(0).action, QStringLiteral("坏行"));
    }

    // Today's records come from the store after a restart: /api/records answers the same
    // records, in the same order and state, as before it.
    void todaysRecordsAreTheSameAfterARestart()
    {
        // Makes four records of different kinds, compares the list before and after a restart, and
        // so checks that the stored form loses nothing that the console shows.
        Rig rig;
        QCOMPARE(rig.login(kPassword).status, 200);
        // A ring is recorded some time after it starts, so each step waits for the signal before
        // the clock moves on; otherwise the order of the records would be left to chance.
        QSignalSpy recorded(&rig.engine->recorder, &BellRecorder::recorded);
        rig.engine->schedule.handleSecond(rig.clock.current); // the 8:00 row
        QVERIFY(waitFor([&] { return recorded.count() == 1; }, 20000));
        // The bell is rung by hand at 8:05, between two rows, so this record comes from the web
        // and not from the timetable.
        rig.clock.current = rig.clock.current.addSecs(300);
        QCOMPARE(rig.request("POST", "/api/bell", R"({"name":"上课"})").status, 200);
        QVERIFY(waitFor([&] { return recorded.count() == 2; }, 20000));
        // Passed over: 9:00 missed, 10:00 caught up late.
        rig.clock.stepTo(QDateTime(rig.clock.current.date(), QTime(10, 0, 30)));
        rig.engine->schedule.handleSecond(rig.clock.current);
        QVERIFY(waitFor([&] { return recorded.count() == 4; }, 20000));
        // Its broadcast over, so no stop is still to come.
        rig.clock.current = rig.clock.current.addSecs(60);
        rig.engine->schedule.handleSecond(rig.clock.current);
        // The last record must have its stop time before the list is taken, since a field filled
        // in later would make the two lists differ.
        QVERIFY(!rig.engine->schedule.broadcastStopMs());
        const QJsonArray before = rig.request("GET", "/api/records").json().array();
        QCOMPARE(before.size(), 4);
        QVERIFY(!before.at(3).toObject().value(QStringLiteral("stopped")).isNull());
        QStringList outcomes;
        for (const QJsonValue& r : before)
            outcomes << r.toObject().value(QStringLiteral("outcome")).toString();
        QCOMPARE(outcomes, (QStringList{"rang", "rang", "missed", "late"}));

        rig.restart();
        // The restart has replaced the recorder, so a spy on the old one would hear nothing.
        // restart() does not read the day's records, so the test asks for it and waits for the
        // signal.
        QSignalSpy read(&rig.engine->recorder, &BellRecorder::todayRead);
        rig.engine->recorder.readToday();
        QVERIFY(read.wait(20000));
        QCOMPARE(read.first().first().toBool(), true);
        QCOMPARE(rig.login(kPassword).status, 200);
        const QJsonArray after = rig.request("GET", "/api/records").json().array();
        // Compares whole arrays, so the order, the times and every field of each record must be
        // the same.
        QCOMPARE(after, before);
        QCOMPARE(
            rig.request("GET", "/api/status").json().object().value(QStringLiteral("recordsToday")).toInt(),
            4);
    }

    // An action that would do nothing says so instead of answering ok; the amplifier's answer
    // comes from its controller.
    void everyActionSaysWhetherItDidSomething()
    {
        // Nothing is set up beyond the timetable and one bell, so music, radio and the amplifier
        // each have a reason to fail.
        Rig rig; // no music list, no stations, no amplifier controller
        QCOMPARE(rig.login(kPassword).status, 200);
        for (const QByteArray& path : {QByteArray("/api/music"), QByteArray("/api/radio")}) {
            const Reply nothing = rig.request("POST", path);
            QCOMPARE(nothing.status, 409);
            QVERIFY(!nothing.json().object().value(QStringLiteral("error")).toString().isEmpty());
        }
        QCOMPARE(rig.engine->player.kind(), PlaybackKind::None);
        // The request was fine and the device behind the server was not, hence 502 and not a 4xx.
        // For the bell below the same lack is only a warning, because the bell itself can still
        // ring.
        const Reply noController = rig.request("POST", "/api/amplifier", R"({"on":true})");
        QCOMPARE(noController.status, 502);
        QVERIFY(noController.json()
                    .object()
                    .value(QStringLiteral("error"))
                    .toString()
                    .contains(QStringLiteral("功放")));
        const Reply bell = rig.request("POST", "/api/bell", R"({"name":"上课"})");
        QCOMPARE(bell.status, 200);
        QVERIFY(bell.json()
                    .object()
                    .value(QStringLiteral("warning"))
                    .toString()
                    .contains(QStringLiteral("功放")));
        QCOMPARE(rig.engine->player.kind(), PlaybackKind::Bell); // it rang all the same

        // A fake amplifier controller with a device path inside the test folder; from here on
        // commands get an answer.
        FakeController controller(rig.folder.file(QStringLiteral("ttyAMP")));
        QVERIFY(controller.start());
        rig.engine->settings.setSerialDevice(controller.devicePath());
        QVERIFY(settingsWritten(rig.engine->settings));
        const Reply on = rig.request("POST", "/api/amplifier", R"({"on":true})");
        QCOMPARE(on.status, 200);
        // The state in the answer and the engine's own must agree, as the controller confirmed the
        // switch.
        QCOMPARE(on.json().object().value(QStringLiteral("on")).toBool(), true);
        QVERIFY(rig.engine->amplifier.isOn());
        const Reply answered = rig.request("POST", "/api/bell", R"({"name":"上课"})");
        QCOMPARE(answered.status, 200);
        QVERIFY(!answered.json().object().contains(QStringLiteral("warning")));
        // With an empty answer the controller stays silent to "off", so the request must fail with
        // 502 although "on" worked a moment ago.
        controller.answerOff = QByteArray(); // a controller that no longer answers
        QCOMPARE(rig.request("POST", "/api/amplifier", R"({"on":false})").status, 502);
    }

    // The log panel gets qcring's own lines, parsed; the media library's chatter stays out.
    void theLogShowsQcringsOwnLines()
    {
        Rig rig;
        QCOMPARE(rig.login(kPassword).status, 200);
        QFile log(rig.folder.file(QStringLiteral("qcring.log")));
        QVERIFY(log.open(QIODevice::WriteOnly));
        // Of these five lines two are to be shown: the first and the last. The mpv line shares the
        // last one's category and is dropped for its content, the third has no qcring category,
        // and the fourth cannot be parsed.
        log.write("2026-12-14 07:59:55.001 info qcring.schedule: amplifier on ahead of row 0\n"
                  "2026-12-14 07:59:55.002 warning qcring.audio: mpv: ao/alsa Unable to open device\n"
                  "2026-12-14 07:59:56.003 warning default: QSocketNotifier: Invalid socket\n"
                  "not a log line\n"
                  "2026-12-14 08:00:00.004 warning qcring.audio: bell file missing: /x/下客.mp3\n");
        log.close();
        const QJsonArray lines = rig.request("GET", "/api/log?lines=10").json().array();
        QCOMPARE(lines.size(), 2);
        // The time is cut to whole seconds and the category is left out of the text.
        QCOMPARE(lines.at(0).toObject(),
                 (QJsonObject{{QStringLiteral("time"), QStringLiteral("2026-12-14 07:59:55")},
                              {QStringLiteral("level"), QStringLiteral("info")},
                              {QStringLiteral("text"), QStringLiteral("amplifier on ahead of row 0")}}));
        QCOMPARE(lines.at(1).toObject().value(QStringLiteral("level")).toString(), QStringLiteral("warning"));
        QCOMPARE(rig.request("GET", "/api/log?lines=1").json().array().size(), 1);

        // A long log is read back from its end: the last lines, whole and in order, across
        // the blocks it is read in.
        QVERIFY(log.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The number of three-byte characters at the end of a line goes from 0 to 6 and round
        // again, so the line lengths vary and the edges of the blocks fall at different places,
        // within a line or even within a character.
        for (int i = 0; i < 3000; ++i)
            log.write(QStringLiteral("2026-12-14 08:00:00.000 info qcring.schedule: line %1 铃声%2\n")
                          .arg(i)
                          .arg(QString(i % 7, QChar(0x94C3)))
                          .toUtf8());
        log.close();
        const QJsonArray last = rig.request("GET", "/api/log?lines=1000").json().array();
        QCOMPARE(last.size(), 1000);
        // Lines are numbered 0 to 2999, so the last thousand begin at 2000. The first one shown
        // must end in 2000 % 7 = 5 of the characters, which fails if a character was cut in two.
        for (int i = 0; i < 1000; ++i)
            QCOMPARE(
                last.at(i).toObject().value(QStringLiteral("text")).toString(),
                QStringLiteral("line %1 铃声%2").arg(2000 + i).arg(QString((2000 + i) % 7, QChar(0x94C3))));
    }

    // A half-sent request must not hold up anyone else, and must not keep its connection for ever
    // either.
    void aStalledClientIsClosedAndOthersAreServedMeanwhile()
    {
        Rig rig;
        QCOMPARE(rig.login(kPassword).status, 200);
        QTcpSocket stalled;
        bool closed = false;
        QObject::connect(&stalled, &QTcpSocket::disconnected, [&] { closed = true; });
        stalled.connectToHost(QHostAddress::LocalHost, rig.web->serverPort());
        stalled.write("GET /api/sta"); // and nothing more, as a client that hung half-way
        QElapsedTimer waited;
        waited.start();
        // Answered while the stalled connection is still waiting, so the server does not handle
        // clients one after another.
        QCOMPARE(rig.request("GET", "/api/status").status, 200);
        // A request's head is whole within kHeadMs of its first byte, or the connection ends.
        QVERIFY(waitFor([&] { return closed; }, HttpServer::kHeadMs + 10000));
        // The lower bound shows that the connection was ended by the time limit and not dropped at
        // once. A second of slack allows for coarse timers.
        QVERIFY(waited.elapsed() >= HttpServer::kHeadMs - 1000);
        QCOMPARE(rig.request("GET", "/api/status").status, 200);
    }

    // A connection that sends nothing after its last answer is closed after kIdleMs.
    void anIdleConnectionIsClosed()
    {
        Rig rig;
        QTcpSocket idle;
        bool closed = false;
        QObject::connect(&idle, &QTcpSocket::disconnected, [&] { closed = true; });
        idle.connectToHost(QHostAddress::LocalHost, rig.web->serverPort());
        // The system completes a connection to a listening port by itself, so this blocking wait
        // needs nothing from the server. The time is measured from here, and no byte is ever sent.
        QVERIFY(idle.waitForConnected(5000));
        QElapsedTimer waited;
        waited.start();
        QVERIFY(waitFor([&] { return closed; }, HttpServer::kIdleMs + 10000));
        QVERIFY(waited.elapsed() >= HttpServer::kIdleMs - 1000);
    }

    void withACertificateTheConsoleSpeaksHttpsOnly()
    {
        // Built by hand and not with the rig, because the certificate has to be in Set.ini before
        // the engine reads it, and raw() speaks plain HTTP.
        TestFolder folder;
        folder.writeTimetable({});
        folder.writeIni(QStringLiteral("[sysini]\r\n网页证书=%1\r\n网页私钥=%2\r\n")
                            .arg(QStringLiteral(QCRING_TEST_CERTIFICATE), QStringLiteral(QCRING_TEST_KEY))
                            .toUtf8());
        FakeClock clock;
        RecordingShell shell;
        Engine engine({folder.path(), QStringLiteral("null"), {}}, clock, shell);
        engine.load();
        engine.settings.setWebPasswordHash(passwords::hash(kPassword).value());
        QVERIFY(settingsWritten(engine.settings));
        WebServer web(engine.operations);
        QVERIFY(web.listenOn(0));
        // Both paths could be read, so the one port speaks TLS.
        QVERIFY(web.isSecure());

        QSslSocket socket;
        socket.setPeerVerifyMode(QSslSocket::VerifyNone); // self-signed
        QByteArray in;
        QObject::connect(&socket, &QSslSocket::readyRead, [&] { in += socket.readAll(); });
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), web.serverPort());
        const QByteArray body = "{\"password\":\"" + kPassword + "\"}";
        socket.write("POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // Leaves time for the TLS handshake and the password check, either of which can be slow on
        // a small machine.
        QVERIFY(waitFor([&] { return in.contains("\r\n\r\n"); }, 20000));
        QVERIFY(in.startsWith("HTTP/1.1 200"));
        QVERIFY(in.contains("; Secure")); // the cookie travels over HTTPS only

        // A certificate that cannot be read keeps the console off rather than falling back.
        folder.writeIni("[sysini]\r\n网页证书=/no/such.pem\r\n网页私钥=/no/such.pem\r\n");
        // A second engine over the same folder, now with paths that do not exist. Its server must
        // refuse to listen, since starting without TLS would send the password in the clear.
        Engine unreadable({folder.path(), QStringLiteral("null"), {}}, clock, shell);
        WebServer off(unreadable.operations);
        QVERIFY(!off.listenOn(0));
    }

    void oversizedAndMalformedRequestsAreRefusedAndClosed()
    {
        Rig rig;
        QCOMPARE(rig.login(kPassword).status, 200);
        // Announced, never sent: refused at once, before any body.
        const Reply big = rig.raw("PUT /api/timetable HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + rig.cookie +
                                  "\r\nContent-Length: 2000000\r\n\r\n");
        // The length alone decides, and the missing body is never waited for. A valid session is
        // sent, so the refusal is about the size.
        QCOMPARE(big.status, 413);
        QVERIFY(big.closed);
        const Reply chunked =
            rig.raw("POST /api/stop HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n");
        // A chunked body does not say its length beforehand, so it is refused for that. No cookie
        // is sent and the answer is still not 401, so this check comes before the session's.
        QCOMPARE(chunked.status, 411);
        QCOMPARE(rig.raw("NONSENSE\r\n\r\n").status, 400);
        // A head of more than 20000 bytes passes the limit for headers, which has its own status
        // apart from the 413 for bodies.
        QCOMPARE(rig.raw("GET /x HTTP/1.1\r\nX: " + QByteArray(20000, 'a') + "\r\n\r\n").status, 431);
        // A negative length is malformed, not taken as zero.
        QCOMPARE(rig.raw("GET /x HTTP/1.1\r\nContent-Length: -5\r\n\r\n").status, 400);
        QCOMPARE(rig.request("GET", "/api/status").status, 200); // the server goes on
    }

    // What a lax reader would take, refused at once by Beast's parser and the head's checks.
    void requestsAreReadStrictly_data()
    {
        // Each row gives the bytes to send, the status, and whether the server then closes. No row
        // has a cookie, so 401 means that the request was read without complaint and went on to
        // the session check.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("closed");
        const QByteArray host = "Host: 127.0.0.1\r\n";
        // The two lengths disagree on whether "{}" is the body or the start of another request, so
        // neither is believed and the connection is closed.
        QTest::addRow("two Content-Length headers")
            << "POST /api/stop HTTP/1.1\r\n" + host + "Content-Length: 2\r\nContent-Length: 0\r\n\r\n{}"
            << 400 << true;
        // A folded line continues the header before it (RFC 7230's obs-fold), never starts one.
        QTest::addRow("a folded line is no header of its own")
            << "GET /api/status HTTP/1.1\r\n" + host + "X: a\r\n Host: evil.example\r\n\r\n"
            << 401 << false;
        QTest::addRow("HTTP/1.2") << "GET /api/status HTTP/1.2\r\n" + host + "\r\n" << 400 << true;
        // Lines must end in carriage return and line feed; a reader that took the bare line feed
        // would answer 401 here.
        QTest::addRow("bare line feeds")
            << QByteArray("GET /api/status HTTP/1.1\nHost: 127.0.0.1\n\n") << 400 << true;
        // HTTP/1.0 keeps no connection open unless asked to, so closing after the answer is right
        // here, while the same request as HTTP/1.1 stays open.
        QTest::addRow("HTTP/1.0 is answered, then closed") << "GET /api/status HTTP/1.0\r\n" + host + "\r\n"
                                                           << 401 << true;
        QTest::addRow("HTTP/1.1 stays open") << "GET /api/status HTTP/1.1\r\n" + host + "\r\n"
                                             << 401 << false;
    }
    void requestsAreReadStrictly()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        QFETCH(bool, closed);
        // A fresh rig for each row, without a login. `closed` is judged by raw(), which gives the
        // server 200 ms after its answer.
        Rig rig;
        const Reply reply = rig.raw(bytes);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.closed, closed);
    }
};

// Makes a main() with a core application and no GUI, so the tests run without a display. The moc
// output is included after it because the test class is declared in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestWebApi)
#include "tst_webapi.moc"
