/*
 * Checks the conversion of Chinese text to pinyin, the weather forecast that uses it in its page
 * address, the setting of the clock from a web server's Date header, and the daily jobs that start
 * shutdown, sync and refresh. The network side runs against a local HTTP server and the time side
 * against a fake clock, so no test changes the machine's time. Fetches and syncs end with a
 * signal, so the tests open a spy first, start the work, wait for the signal and then look at the
 * state. The last test joins the parts by stepping the fake clock through several days.
 */
#include "TestSupport.h"
#include "engine/Housekeeping.h"
#include "engine/Pinyin.h"
#include "engine/SecondClock.h"
#include "engine/TimeSync.h"
#include "engine/WeatherReport.h"
#include "platform/Gbk.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <QTimer>
#include <ctime>

namespace {
// A time page whose responses carry `date`, and the time sync asking it on a fake clock.
struct TimeRig
{
    // The order of the members matters, as they are built from top to bottom: the server's address
    // goes into the settings, the sync takes the settings and the clock, and the spies need the
    // sync. They are destroyed in reverse, so the sync goes before what it refers to.
    LocalHttpServer http;
    TestFolder folder;
    std::unique_ptr<Settings> settings =
        settingsWith(folder, {QStringLiteral("校时网址=") + http.url(QStringLiteral("/special/time"))});
    FakeClock clock;
    TimeSync sync{*settings, clock};
    // Connected while the rig is being built, before a sync can start, so no signal is missed.
    QSignalSpy finished{&sync, &TimeSync::finished};
    QSignalSpy offsets{&sync, &TimeSync::offsetMeasured};

    // The date is sent exactly as given, which lets a test choose the text as well as the time.
    // The status can be changed to show whether it matters to the sync.
    explicit TimeRig(const QByteArray& date, const QByteArray& status = "HTTP/1.1 200 OK")
    {
        http.setResponse(QStringLiteral("/special/time"), {status, {{"Date", date}}, ""});
    }
    // True means that the check ended within 10 s, not that it succeeded. Success is the first
    // argument of the finished signal, which the tests read from the spy.
    bool syncOnce()
    {
        sync.sync();
        return finished.wait(10000);
    }
};
} // namespace

class TestPinyinWeatherTime : public QObject
{
    Q_OBJECT
private slots:
    void pinyin_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pinyin");
        QTest::addRow("北京") << QStringLiteral("北京") << QStringLiteral("beijing");
        QTest::addRow("上海") << QStringLiteral("上海") << QStringLiteral("shanghai");
        QTest::addRow("长沙") << QStringLiteral("长沙") << QStringLiteral("changsha");
        QTest::addRow("厦门") << QStringLiteral("厦门") << QStringLiteral("xiamen");
        // Each character has a single reading, whatever word it stands in, so 重 gives zhong here
        // although the city is pronounced Chongqing.
        QTest::addRow("重庆 by GB2312 order") << QStringLiteral("重庆") << QStringLiteral("zhongqing");
        // Digits have to come through unchanged, since the weather address uses one to tell cities
        // with the same pinyin apart.
        QTest::addRow("digit passes") << QStringLiteral("广州2") << QStringLiteral("guangzhou2");
        QTest::addRow("ASCII passes") << QStringLiteral("ABC 北京") << QStringLiteral("ABC beijing");
        // 亳 lies outside the level-1 range the table covers, so it leaves nothing behind and just
        // 州 is converted.
        QTest::addRow("level 2 dropped") << QStringLiteral("亳州") << QStringLiteral("zhou");
        // This character and the next row's are the two ends of the range, 0xD7F9 and 0xB0A1,
        // where an off-by-one in the lookup would show.
        QTest::addRow("last level-1 code") << QStringLiteral("座") << QStringLiteral("zuo");
        QTest::addRow("first level-1 code") << QStringLiteral("啊") << QStringLiteral("a");
        // ü is written as v, which keeps the result in plain ASCII.
        QTest::addRow("ü as v") << QStringLiteral("吕梁") << QStringLiteral("lvliang");
        QTest::addRow("symbols dropped") << QStringLiteral("，北京。") << QStringLiteral("beijing");
        // A string of one NUL character, which is not the same input as the empty string in the
        // next row.
        QTest::addRow("NUL dropped") << QString(QChar(0)) << QString();
        QTest::addRow("empty") << QString() << QString();
    }
    void pinyin()
    {
        QFETCH(QString, text);
        QFETCH(QString, pinyin);
        QCOMPARE(toPinyin(text), pinyin);
    }

    // Compares toPinyin with a plain backward scan of the table, over the whole level-1 range.
    // However the function does its lookup, it has to agree with this slow but simple one.
    void everyLevelOneCharacterGetsTheGreatestSyllableNotAboveItsCode()
    {
        int count = 0;
        const PinyinSyllable* table = pinyinTable(&count);
        // Pins the size of the table, so a lost or doubled entry is noticed even if the lookups
        // still agree with each other.
        QCOMPARE(count, 396);
        int checked = 0;
        // Level 1 of GB2312 has 40 lead bytes, 0xB0 to 0xD7, with 94 trail bytes each, 0xA1 to
        // 0xFE. The last lead byte stops early, at 0xF9.
        for (int lead = 0xB0; lead <= 0xD7; ++lead) {
            for (int trail = 0xA1; trail <= 0xFE; ++trail) {
                if (lead == 0xD7 && trail > 0xF9)
                    break;
                QByteArray bytes;
                bytes.append(char(lead)).append(char(trail));
                // The table holds its codes as signed 16-bit values, so the two bytes are joined
                // and then read as signed. For 啊, 0xB0A1 is 45217, which becomes 45217 - 65536 =
                // -20319. The order of the codes stays the same, as the whole range is negative.
                const int code = static_cast<qint16>(static_cast<quint16>(lead << 8 | trail));
                // The backward scan: the last pair whose code is not above the character's.
                int i = count - 1;
                // Stops at entry 0 at the latest, so the index stays inside the table.
                while (i > 0 && table[i].code > code)
                    --i;
                QCOMPARE(toPinyin(gbk::decode(bytes)), QString::fromLatin1(table[i].text));
                ++checked;
            }
        }
        // 40 × 94 = 3760, less the five codes missing after 0xD7F9. It proves that the loops
        // really went through the whole range.
        QCOMPARE(checked, 3755);
    }

    void weatherPageAddress()
    {
        TestFolder folder;
        const auto settings =
            settingsWith(folder, {QStringLiteral("天气网址=http://w/"), QStringLiteral("天气预报城市=重庆")});
        RecordingVoice voice;
        WeatherReport weather(*settings, voice);
        // The city reaches the address as pinyin, with the same zhongqing that the conversion test
        // expects.
        QCOMPARE(weather.pageUrl(), QStringLiteral("http://w/index.php?c=code&id=11&icon=2&py=zhongqing"));
        // The report object already exists when the city changes. The new address shows that it is
        // worked out from the settings on each call and not kept from construction.
        settings->setWeatherCity(QStringLiteral("广州"));
        settings->setCityHomophone(QStringLiteral("2"));
        QVERIFY(settingsWritten(*settings));
        // The homophone digit is put after the city: 广州 with 2 gives guangzhou2.
        QVERIFY(weather.pageUrl().endsWith(QStringLiteral("py=guangzhou2")));
    }

    void forecastFromPage_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        // The div outside the header must not be taken, nor the second one inside it. The right
        // one sits within a <b>, so the search has to go deeper than direct children, and the <i>
        // in it loses its tags but keeps its text.
        QTest::addRow("first div inside the header")
            << QByteArray(
                   "<html><body><div id='x'><div>no</div></div><span id=\"header_demo1\"><p>skip</p><b><div>"
                   "今天 晴 <i>5~12℃</i></div></b><div>second</div></span></body></html>")
            << QByteArray("text/html; charset=utf-8") << true << QStringLiteral("今天 晴 5~12℃");
        // The bytes are GBK, while the header says gb2312. The text comes out right just when the
        // charset is taken from the content type.
        QTest::addRow("GBK page by header charset")
            << (QByteArray("<div id=header_demo1><div>") + gbk::encode(QStringLiteral("多云")) +
                "</div></div>")
            << QByteArray("text/html; charset=gb2312") << true << QStringLiteral("多云");
        // The content type names no charset here, so the one in the page's meta tag has to decide.
        QTest::addRow("GBK page by meta charset")
            << (QByteArray("<meta charset=gbk><div id=header_demo1><div>") +
                gbk::encode(QStringLiteral("小雨")) + "</div></div>")
            << QByteArray("text/html") << true << QStringLiteral("小雨");
        QTest::addRow("no header element")
            << QByteArray("<div><div>x</div></div>") << QByteArray() << false << QString();
        // The element with the right id is there but has no div in it, which counts as not found.
        // Its own text is not used instead.
        QTest::addRow("header without a div")
            << QByteArray("<p id=header_demo1>x</p>") << QByteArray() << false << QString();
        // The length is given because the data starts with a NUL byte, where a constructor that
        // looks for the end of the string would stop at once.
        QTest::addRow("not html at all")
            << QByteArray("\x00\xff\xfe junk", 9) << QByteArray() << false << QString();
    }
    void forecastFromPage()
    {
        QFETCH(QByteArray, html);
        QFETCH(QByteArray, contentType);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        // Both the text and the flag are compared. An empty text alone would not tell a page
        // without a forecast from one whose forecast is empty.
        bool found = false;
        QCOMPARE(WeatherReport::forecastFromPage(html, contentType, &found), text);
        QCOMPARE(found, ok);
    }

    // One good fetch is followed by two failing ones on the same report. The fetched signal has to
    // come each time, so it marks the end of an attempt and not its success.
    void aFetchKeepsTheForecastAndAFailureKeepsTheLastOne()
    {
        LocalHttpServer http;
        http.setResponse(QStringLiteral("/index.php"), {"HTTP/1.1 200 OK",
                                                        {{"Content-Type", "text/html; charset=utf-8"}},
                                                        "<div id=header_demo1><div>晴转多云</div></div>"});
        TestFolder folder;
        const auto settings =
            settingsWith(folder, {QStringLiteral("天气网址=") + http.url(QStringLiteral("/")),
                                  QStringLiteral("天气预报城市=北京")});
        RecordingVoice voice;
        WeatherReport weather(*settings, voice);
        QSignalSpy fetched(&weather, &WeatherReport::fetched);
        QSignalSpy changed(&weather, &WeatherReport::forecastChanged);
        weather.fetch();
        QVERIFY(fetched.wait(10000));
        QCOMPARE(weather.forecast(), QStringLiteral("晴转多云"));
        QCOMPARE(changed.count(), 1);
        // The request that really went out carries the converted city, not just the address that
        // pageUrl returns.
        QVERIFY(http.requestedPaths.last().endsWith(QStringLiteral("py=beijing")));

        // A proper answer whose page has no header element: the parse finds nothing, and the old
        // forecast has to stay.
        http.setResponse(QStringLiteral("/index.php"), {"HTTP/1.1 200 OK", {}, "<p>nothing</p>"});
        weather.fetch();
        QVERIFY(fetched.wait(10000));
        QCOMPARE(weather.forecast(), QStringLiteral("晴转多云"));
        // The body does hold a header with a div, so the error status alone must keep its x from
        // replacing the forecast.
        http.setResponse(QStringLiteral("/index.php"),
                         {"HTTP/1.1 500 Oops", {}, "<div id=header_demo1><div>x"});
        weather.fetch();
        QVERIFY(fetched.wait(10000));
        QCOMPARE(weather.forecast(), QStringLiteral("晴转多云"));
    }

    // The unasked refresh (at start, at 6:00) fetches nothing for a blank city, as Set.ini
    // ships it; one asked for still does.
    void theRefreshNeedsACity_data()
    {
        QTest::addColumn<QString>("city");
        QTest::addColumn<bool>("fetched");
        // An empty string here means that no city line is written to the settings at all, whereas
        // the next row writes the key with an empty value.
        QTest::addRow("as shipped") << QString() << false;
        QTest::addRow("empty") << QStringLiteral("天气预报城市=") << false;
        QTest::addRow("blanks") << QStringLiteral("天气预报城市=  ") << false;
        QTest::addRow("a city") << QStringLiteral("天气预报城市=北京") << true;
    }
    void theRefreshNeedsACity()
    {
        QFETCH(QString, city);
        QFETCH(bool, fetched);
        LocalHttpServer http;
        TestFolder folder;
        QStringList lines{QStringLiteral("天气网址=") + http.url(QStringLiteral("/"))};
        // Leaving the line out makes the settings fall back to their own default for the city.
        if (!city.isEmpty())
            lines << city;
        const auto settings = settingsWith(folder, lines);
        RecordingVoice voice;
        WeatherReport weather(*settings, voice);
        QSignalSpy done(&weather, &WeatherReport::fetched);
        weather.refresh();
        // wait returns false when its time runs out. Where a signal is expected it gets up to 10
        // s; where none is, half a second of silence is taken as proof, which keeps the test
        // short.
        QCOMPARE(done.wait(fetched ? 10000 : 500), fetched);
        // Checked on the server's side too, so a request that was sent but not reported would also
        // be caught.
        QCOMPARE(http.requestedPaths.isEmpty(), !fetched);
        // An explicit fetch is not held back by the blank city. The wait asks that the attempt
        // ends, not that it finds a forecast.
        weather.fetch();
        QVERIFY(done.wait(10000));
    }

    void theAnnouncement()
    {
        LocalHttpServer http;
        http.setResponse(QStringLiteral("/index.php"),
                         {"HTTP/1.1 200 OK", {}, "<div id=header_demo1><div>晴</div></div>"});
        TestFolder folder;
        // An address on the local machine where no web server is expected, so that the fetch fails
        // quickly and without leaving the machine.
        const auto settings = settingsWith(folder, {QStringLiteral("天气网址=http://127.0.0.1:1/")});
        RecordingVoice voice;
        WeatherReport weather(*settings, voice);
        // Without a forecast it refreshes first; a failed refresh speaks the empty frame.
        QSignalSpy fetched(&weather, &WeatherReport::fetched);
        weather.announce();
        // Nothing may be spoken before the refresh has ended, or the announcement would go out
        // without waiting for the forecast.
        QVERIFY(voice.spoken.isEmpty());
        QVERIFY(fetched.wait(10000));
        // The frame puts two spaces on each side of the forecast, so an empty one leaves four in a
        // row.
        QCOMPARE(voice.spoken,
                 QStringList{QStringLiteral("下面青澄铃声系统开始为你播报天气预报    天气预报播报完毕!")});
        // With a forecast it speaks at once, inside the same frame.
        const auto reachable =
            settingsWith(folder, {QStringLiteral("天气网址=") + http.url(QStringLiteral("/"))});
        // A second report with an address that works. It shares the voice with the first one, so
        // what was spoken has to be cleared before its own announcement is compared.
        WeatherReport fetchedFirst(*reachable, voice);
        QSignalSpy done(&fetchedFirst, &WeatherReport::fetched);
        fetchedFirst.fetch();
        QVERIFY(done.wait(10000));
        voice.spoken.clear();
        fetchedFirst.announce();
        // Compared without waiting, because a forecast already held has to be spoken within the
        // call to announce.
        QCOMPARE(voice.spoken,
                 QStringList{QStringLiteral("下面青澄铃声系统开始为你播报天气预报  晴  天气预报播报完毕!")});
    }

    void dateHeaders_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QDateTime>("time");
        // The Date line is not the first header, so it has to be searched for among the others.
        QTest::addRow("UTC instant") << QByteArray("Server: x\r\nDate: Mon, 31 Dec 2018 20:30:00 GMT\r\n")
                                     << QDateTime(QDate(2018, 12, 31), QTime(20, 30), QTimeZone::utc());
        // Header names are compared without regard to case, as HTTP asks.
        QTest::addRow("capital name") << QByteArray("DATE: Sun, 08 Nov 2015 02:27:10 GMT\r\n")
                                      << QDateTime(QDate(2015, 11, 8), QTime(2, 27, 10), QTimeZone::utc());
        QTest::addRow("no Date") << QByteArray("Server: x\r\n") << QDateTime();
        // Without the GMT at the end the zone is not certain, so the date is turned down and not
        // read as local time.
        QTest::addRow("no GMT") << QByteArray("Date: Sun, 08 Nov 2015 02:27:10\r\n") << QDateTime();
        QTest::addRow("not a date") << QByteArray("Date: Sun, 99 Foo 2015 02:27:10 GMT\r\n") << QDateTime();
    }
    void dateHeaders()
    {
        QFETCH(QByteArray, headers);
        QFETCH(QDateTime, time);
        const QDateTime got = TimeSync::timeFromHeaders(headers);
        // Validity comes first, since an invalid time has no instant to compare. The rows that
        // expect failure end here.
        QCOMPARE(got.isValid(), time.isValid());
        if (time.isValid())
            QCOMPARE(got.toMSecsSinceEpoch(), time.toMSecsSinceEpoch());
    }

    // 20:30 UTC on 31 December is 4:30 on 1 January in Shanghai, eight hours ahead. Both rows have
    // to set the same instant and differ just in the local time shown.
    void syncSetsTheSameInstantInEveryTimeZone_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QTime>("localTime");
        QTest::addRow("UTC box") << QByteArray("UTC") << QTime(20, 30);
        QTest::addRow("Shanghai box") << QByteArray("Asia/Shanghai") << QTime(4, 30);
    }
    void syncSetsTheSameInstantInEveryTimeZone()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QTime, localTime);
        const QByteArray oldZone = qgetenv("TZ");
        // A guard is used because a failing QVERIFY or QCOMPARE returns from the function at once.
        // Code at the end would then be skipped, and the later tests would run in the wrong zone.
        const auto restoreZone = qScopeGuard([&] {
            qputenv("TZ", oldZone);
            tzset();
        });
        qputenv("TZ", zone);
        // The C library keeps the zone it has read, so it must be told to read TZ again.
        tzset();
        // The page answers 404 on purpose: the Date header is enough for a sync, whatever the
        // status says.
        TimeRig rig("Mon, 31 Dec 2018 20:30:00 GMT", "HTTP/1.1 404 Not Found");
        QVERIFY(rig.syncOnce());
        QCOMPARE(rig.finished.last().at(0).toBool(), true);
        QCOMPARE(rig.clock.setCalls.size(), 1);
        QCOMPARE(rig.clock.setCalls.last().toMSecsSinceEpoch(),
                 QDateTime(QDate(2018, 12, 31), QTime(20, 30), QTimeZone::utc()).toMSecsSinceEpoch());
        QCOMPARE(rig.clock.current.toLocalTime().time(), localTime);
        const QByteArray request = rig.http.requests.last();
        // Both headers ask for a fresh answer. One from a cache could carry an old Date and set
        // the clock wrong.
        QVERIFY(request.contains("If-Modified-Since: 0"));
        QVERIFY(request.contains("Cache-Control: no-cache"));
    }

    void aClockWithinHalfASecondIsLeftAlone()
    {
        TimeRig rig("Mon, 14 Dec 2026 03:59:50 GMT");
        // 400 ms ahead of the page, which is inside the tolerance, so the sync succeeds without
        // touching the clock.
        rig.clock.current = QDateTime(QDate(2026, 12, 14), QTime(3, 59, 50, 400), QTimeZone::utc());
        QVERIFY(rig.syncOnce());
        QCOMPARE(rig.finished.last().at(0).toBool(), true);
        QVERIFY(rig.clock.setCalls.isEmpty());
        // The first check left the clock alone, so the 200 ms are added to the 400 ms already
        // there, which takes it past the tolerance.
        rig.clock.current = rig.clock.current.addMSecs(200); // now 0.6 s ahead
        QVERIFY(rig.syncOnce());
        QCOMPARE(rig.clock.setCalls.size(), 1);
    }

    // With an NTP daemon keeping the clock synchronised the check only measures, whatever the
    // offset; without (no daemon, or a kernel that says unsynchronised) it sets the clock as
    // before. Every check reports the clock's offset from the page, measured before any set.
    void underNtpTheCheckOnlyMeasures_data()
    {
        QTest::addColumn<bool>("ntpDaemon");
        QTest::addColumn<bool>("kernelSynchronised");
        QTest::addColumn<qint64>("aheadMs");
        // The four combinations of daemon and kernel state. With three offsets each they give
        // twelve rows, and 400 ms is the one offset within the tolerance.
        const struct
        {
            const char* name;
            bool daemon;
            bool synchronised;
        } states[] = {{"NTP synchronising", true, true},
                      {"NTP daemon, kernel unsynchronised", true, false},
                      {"kernel synchronised, no daemon", false, true},
                      {"no NTP", false, false}};
        for (const auto& state : states)
            for (const qint64 ahead : {qint64(400), qint64(3000), qint64(-3000)})
                QTest::addRow("%s, %lld ms", state.name, static_cast<long long>(ahead))
                    << state.daemon << state.synchronised << ahead;
    }
    void underNtpTheCheckOnlyMeasures()
    {
        QFETCH(bool, ntpDaemon);
        QFETCH(bool, kernelSynchronised);
        QFETCH(qint64, aheadMs);
        const QDateTime server(QDate(2026, 12, 14), QTime(3, 59, 50), QTimeZone::utc());
        TimeRig rig("Mon, 14 Dec 2026 03:59:50 GMT");
        rig.clock.kernelState = {kernelSynchronised, 12, ntpDaemon};
        rig.clock.current = server.addMSecs(aheadMs);
        // Both are needed. A daemon without a synchronised kernel, or the reverse, counts as no
        // NTP, and the clock is then set from the page.
        const bool ntp = ntpDaemon && kernelSynchronised;
        const bool within = std::abs(aheadMs) <= TimeSync::kToleranceMs;
        const QRegularExpression warning(
            QStringLiteral("NTP keeps the clock, yet it is %1 ms off").arg(aheadMs));
        // The warning is expected in just one case: NTP keeps the clock and the offset is still
        // too large. An expected message that does not come fails the test.
        if (ntp && !within)
            QTest::ignoreMessage(QtWarningMsg, warning);
        // Makes the same warning a failure in the other cases, and also when it comes a second
        // time.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("NTP keeps the clock")));

        QVERIFY(rig.syncOnce());
        QCOMPARE(rig.offsets.size(), 1);
        // Positive when the clock is ahead of the page: a clock at 3:59:53 against a page at
        // 3:59:50 gives 3000.
        QCOMPARE(rig.offsets.last().at(0).toLongLong(), aheadMs);
        QCOMPARE(rig.sync.lastOffsetMs(), std::optional<qint64>(aheadMs));
        // The time of the check is read from the clock before it is set, so it still includes the
        // offset.
        QCOMPARE(rig.sync.lastCheckedAt(), server.addMSecs(aheadMs));
        if (ntp || within) {
            QVERIFY(rig.clock.setCalls.isEmpty());
            QCOMPARE(rig.clock.current, server.addMSecs(aheadMs));
        } else {
            QCOMPARE(rig.clock.setCalls.size(), 1);
            QCOMPARE(rig.clock.current.toMSecsSinceEpoch(), server.toMSecsSinceEpoch());
        }
        // The check fails in just one case, an offset too large under NTP, because the clock is
        // then wrong and is left that way. Without NTP an offset of 3000 ms is put right, and that
        // counts as success.
        QCOMPARE(rig.finished.last().at(0).toBool(), within || !ntp);
    }

    void anEmptyTimePageSettingMeansTheDefaultPage()
    {
        const QString page = QString::fromLatin1(TimeSync::kDefaultUrl);
        QCOMPARE(TimeSync::pageUrl(QString()), page);
        // Blanks count as empty, and blanks around a real address are cut off, as the next
        // comparison shows.
        QCOMPARE(TimeSync::pageUrl(QStringLiteral("  ")), page);
        QCOMPARE(TimeSync::pageUrl(QStringLiteral(" http://10.0.0.1/t ")),
                 QStringLiteral("http://10.0.0.1/t"));
    }

    void failedSyncsLeaveTheClock()
    {
        LocalHttpServer http;
        // This page answers properly but carries no Date header. The second address in the loop
        // below gives no answer at all.
        http.setResponse(QStringLiteral("/nodate"), {"HTTP/1.1 200 OK", {}, "x"});
        FakeClock clock;
        const QDateTime before = clock.current;
        for (const QString& url :
             {http.url(QStringLiteral("/nodate")), QStringLiteral("http://127.0.0.1:1/")}) {
            TestFolder folder;
            const auto settings = settingsWith(folder, {QStringLiteral("校时网址=") + url});
            TimeSync sync(*settings, clock);
            QSignalSpy finished(&sync, &TimeSync::finished);
            QSignalSpy offsets(&sync, &TimeSync::offsetMeasured);
            sync.sync();
            QVERIFY(finished.wait(10000));
            QCOMPARE(finished.last().at(0).toBool(), false);
            // A failed check has measured nothing, so it reports no offset and the last offset
            // stays unset instead of showing 0.
            QCOMPARE(offsets.count(), 0);
            QVERIFY(!sync.lastOffsetMs().has_value());
        }
        // Both failing syncs used this one clock, so a single look at the end covers the two.
        QVERIFY(clock.setCalls.isEmpty());
        QCOMPARE(clock.current, before);
    }

    void aHungTimeServerDoesNotHoldUpTheTicks()
    {
        LocalHttpServer http;
        // The server takes the request and does not answer, which is the case where a blocking
        // sync would stop the bells.
        http.hang = true;
        TestFolder folder;
        const auto settings =
            settingsWith(folder, {QStringLiteral("校时网址=") + http.url(QStringLiteral("/special/time"))});
        FakeClock clock;
        TimeSync sync(*settings, clock);
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(100);
        QSignalSpy finished(&sync, &TimeSync::finished);
        sync.sync();
        QTest::qWait(1000);
        // A 100 ms timer gives about ten ticks in a second. Asking for five leaves room for a slow
        // machine, while a blocked event loop would give none.
        QVERIFY(ticks >= 5);
        QCOMPARE(finished.count(), 0);
        // The sync has to give up by itself after its timeout; the extra 5 s are slack for the
        // test.
        QVERIFY(finished.wait(TimeSync::kTimeoutMs + 5000));
        QCOMPARE(finished.last().at(0).toBool(), false);
        QVERIFY(clock.setCalls.isEmpty());
    }

    void housekeepingRunsEachDailyJobOnceADay()
    {
        // The server's clock is 10 s behind ours at noon of the third day.
        const QDate day(2026, 12, 14);
        // The time is built in local time, turned into UTC and written with the C locale, because
        // an HTTP date needs English day and month names whatever the machine's language is.
        const QByteArray serverDate = QLocale::c()
                                          .toString(QDateTime(day.addDays(2), QTime(11, 59, 50)).toUTC(),
                                                    QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))
                                          .toLatin1();
        LocalHttpServer http;
        http.setResponse(QStringLiteral("/special/time"), {"HTTP/1.1 200 OK", {{"Date", serverDate}}, ""});
        TestFolder folder;
        const auto settings = settingsWith(
            folder, {QStringLiteral("校时网址=") + http.url(QStringLiteral("/special/time")),
                     QStringLiteral("天气网址=") + http.url(QStringLiteral("/w/")),
                     QStringLiteral("天气预报城市=重庆"), QStringLiteral("关机命令=test-poweroff"),
                     QStringLiteral("关机时间=23:00"), QStringLiteral("是否关机=0"),
                     QStringLiteral("校时时间=12:00"), QStringLiteral("是否校时=1")});
        FakeClock clock;
        RecordingShell shell;
        RecordingVoice voice;
        TimeSync sync(*settings, clock);
        WeatherReport weather(*settings, voice);
        Housekeeping keeper(*settings, shell, sync, weather);
        SecondClock seconds(clock);
        // The daily jobs are driven by these signals alone, so nothing happens until the clock is
        // moved and polled.
        connect(&seconds, &SecondClock::second, &keeper, &Housekeeping::handleSecond);
        // Moves the fake clock to a local time and polls once. Everything between the last poll
        // and this one passes in a single step, which is how the test imitates a stalled loop.
        auto at = [&](const QDate& date, const QTime& time) {
            clock.current = QDateTime(date, time);
            seconds.poll();
        };

        // The shutdown time passes while the shutdown is switched off, so no command may be run.
        at(day, QTime(23, 0));
        QVERIFY(shell.commands.isEmpty());
        settings->setShutdownOn(true);
        QVERIFY(settingsWritten(*settings));
        at(day, QTime(22, 59, 59)); // stepped back: 23:00:00 comes again and now shuts down
        at(day, QTime(23, 0));
        // The shell just records the command, which is the one from the settings, so nothing is
        // really shut down.
        QCOMPARE(shell.commands, QStringList{QStringLiteral("test-poweroff")});
        at(day, QTime(22, 59, 59));
        at(day, QTime(23, 0));
        QCOMPARE(shell.commands.size(), 1); // once a day
        at(day.addDays(1), QTime(22, 59, 50));
        at(day.addDays(1), QTime(23, 0, 10)); // passed while the loop was stalled: caught up
        QCOMPARE(shell.commands.size(), 2);

        // Sync at 12:00:00; the server's time sets the clock back to 11:59:50, and 12:00:00
        // coming again does not sync a second time that day.
        QSignalSpy synced(&sync, &TimeSync::finished);
        at(day.addDays(2), QTime(12, 0));
        QVERIFY(synced.wait(10000));
        // The clock went from 12:00:00 back to 11:59:50, so the sync's own time lies ahead once
        // more.
        QCOMPARE(clock.current.toLocalTime().time(), QTime(11, 59, 50));
        // Twelve steps of one second lead from 11:59:50 to 12:00:02, past the sync time again.
        for (int i = 0; i < 12; ++i) {
            clock.current = clock.current.addSecs(1);
            seconds.poll();
        }
        // Gives a second sync, if one had been started by mistake, time to end and be counted.
        QTest::qWait(300);
        QCOMPARE(synced.count(), 1);

        // The weather refresh at 6:00:00 only.
        QSignalSpy fetched(&weather, &WeatherReport::fetched);
        // One second before the refresh is due nothing may be fetched; the short wait lets a
        // request that came too early show itself.
        at(day.addDays(3), QTime(5, 59, 59));
        QTest::qWait(300);
        QCOMPARE(fetched.count(), 0);
        at(day.addDays(3), QTime(6, 0));
        QVERIFY(fetched.wait(10000));
    }
};

// These tests need an event loop for the network and the timers but no windows, so a core
// application is enough.
QTEST_GUILESS_MAIN(TestPinyinWeatherTime)
#include "tst_pinyin_weather_time.moc"
