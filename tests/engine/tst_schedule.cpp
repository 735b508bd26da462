#include "TestSupport.h"
#include "engine/AmplifierSwitch.h"
#include "engine/CalendarRefresh.h"
#include "engine/Player.h"
#include "engine/Radio.h"
#include "engine/Schedule.h"
#include "engine/SecondClock.h"
#include "engine/WeatherReport.h"
#include "model/CalendarStore.h"
#include "platform/IniFile.h"
#include "platform/MediaPlayer.h"

#include <QDir>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <clocale>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

// A USB serial adapter's driver sleeps in every close of its line (its drain delay: some
// 270 ms at 9600 baud), which a pseudo-terminal cannot be made to do. This close() stands in
// front of the C library's for the whole test program and sleeps that way for the one device
// set here, so a test can show that nobody but the serial thread waits for it.
namespace slowclose {
std::atomic<dev_t> device{0};
std::atomic<int> slept{0};
constexpr unsigned kSleepMs = 1000;
} // namespace slowclose

extern "C" int close(int fd)
{
    static const auto realClose = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "close"));
    struct stat st;
    const dev_t slow = slowclose::device.load();
    if (slow != 0 && fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == slow) {
        usleep(slowclose::kSleepMs * 1000);
        ++slowclose::slept;
    }
    return realClose(fd);
}

namespace {
const QDate kMonday(2026, 12, 14);

QList<TimetableRow> calendarRows()
{
    return {{QStringLiteral("10:00"), QStringLiteral("上课"), QStringLiteral("是否否否否否否")},
            {QStringLiteral("10:00"), QStringLiteral("下课"), QStringLiteral("否否否否否是否")},
            {QStringLiteral("10:00"), QStringLiteral("预备")},
            {QStringLiteral("11:00"), QStringLiteral("预备")}};
}

QVector<CalendarDay> calendarDays()
{
    return {{QDate(2026, 12, 15), Arrangement{}, QStringLiteral("校庆")},
            {QDate(2026, 12, 19), Arrangement{Weekday::Monday}, QStringLiteral("调休上班")}};
}
const QDate kSunday(2026, 12, 13);

// The schedule over the real players and amplifier switch; the test hands it the seconds.
struct Rig : CoreRig
{
    QSignalSpy fired{&schedule, &Schedule::rowFired};
    QSignalSpy switched{&amplifier, &AmplifierSwitch::switched};

    explicit Rig(const QList<TimetableRow>& rows = {})
    {
        folder.writeTimetable(rows);
        folder.addBell(QStringLiteral("上课"), QStringLiteral("tone1s.mp3"));
        (void)loader.load();
    }
    bool startController() { return controller.start(); }
    // Time passes to `time` of `date` (the monotonic clock with it), and the second is handed.
    void at(const QDate& date, const QTime& time)
    {
        clock.current = QDateTime(date, time);
        schedule.handleSecond(clock.current);
    }
    // The clock is set to `time` of `date` (a time sync's step: the monotonic clock stays),
    // and the second is handed.
    void stepTo(const QDate& date, const QTime& time)
    {
        clock.stepTo(QDateTime(date, time));
        schedule.handleSecond(clock.current);
    }
    // When the broadcast ends on the wall clock, were it to run steadily from now; invalid
    // when none is due.
    QDateTime stopTime() const
    {
        const std::optional<qint64> ms = schedule.broadcastStopMs();
        return ms ? clock.current.addMSecs(*ms - clock.monotonicMs()) : QDateTime();
    }
    // Hands every second from `from` to `to` (inclusive) of `date`.
    void through(const QDate& date, const QTime& from, const QTime& to)
    {
        for (QTime t = from; t <= to; t = t.addSecs(1))
            at(date, t);
    }
    bool received(const QByteArray& bytes) const
    {
        return waitFor([&] { return controller.received == bytes && amplifier.pendingCount() == 0; }, 5000);
    }
};
QList<int> firedRows(const Rig& rig)
{
    QList<int> rows;
    for (const QList<QVariant>& signal : rig.fired)
        rows << signal.at(0).toInt();
    return rows;
}
} // namespace

class TestSchedule : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }

    void aRowSwitchesOnFiveSecondsAheadFiresOnceAndEnds()
    {
        Rig rig({{QStringLiteral("8:00:00"), QStringLiteral("上课")}});
        QVERIFY(rig.startController());
        rig.at(kMonday, QTime(7, 59, 54));
        QCOMPARE(rig.amplifier.pendingCount(), 0);
        rig.at(kMonday, QTime(7, 59, 55));
        QVERIFY(rig.received("B"));
        QCOMPARE(rig.switched.count(), 1);
        QCOMPARE(rig.switched.at(0).at(0).toBool(), true);
        QCOMPARE(rig.timetable.weekday(), Weekday::Monday);
        // The bell waits loaded and paused; nothing shows it yet.
        QCOMPARE(rig.bellPlayer.url(), rig.programFolder.bellFile(QStringLiteral("上课")));
        QCOMPARE(rig.bellPlayer.playState(), MediaPlayer::Paused);
        QCOMPARE(rig.player.kind(), PlaybackKind::None);
        QVERIFY(waitFor([&] { return rig.bellPlayer.duration() > 0.5; }));
        rig.player.resume(); // the play button cannot start it early
        QCOMPARE(rig.bellPlayer.playState(), MediaPlayer::Paused);

        rig.through(kMonday, QTime(7, 59, 56), QTime(8, 0, 0));
        QCOMPARE(rig.fired.count(), 1);
        QCOMPARE(rig.fired.at(0).at(0).toInt(), 0);
        QCOMPARE(rig.player.kind(), PlaybackKind::Bell);
        QCOMPARE(rig.bellPlayer.playState(), MediaPlayer::Playing);
        QCOMPARE(rig.player.nowPlaying(), QStringLiteral("上课"));
        // The stop: 4 s after the bell, whose length (1 s) the loaded bell knows.
        QCOMPARE(rig.stopTime(), QDateTime(kMonday, QTime(8, 0, 5)));
        QVERIFY(waitFor([&] { return rig.player.kind() == PlaybackKind::None; })); // played to its end

        rig.through(kMonday, QTime(8, 0, 1), QTime(8, 0, 4));
        QCOMPARE(rig.controller.received, QByteArray("B"));
        rig.at(kMonday, QTime(8, 0, 5));
        QCOMPARE(rig.player.kind(), PlaybackKind::None);
        QVERIFY(rig.received("BA"));
        QCOMPARE(rig.switched.last().at(0).toBool(), false);
        QVERIFY(!rig.stopTime().isValid()); // no second stop a day later
    }

    void aBellByHandSwitchesTheAmplifierAroundIt()
    {
        Rig rig;
        QVERIFY(rig.startController());
        rig.clock.current = QDateTime(kMonday, QTime(9, 30));
        rig.schedule.ringNow(rig.programFolder.bellFile(QStringLiteral("上课")));
        QVERIFY(rig.received("B"));
        QCOMPARE(rig.player.kind(), PlaybackKind::Bell);
        // 4 s after the bell, once its length (1 s) is known.
        QVERIFY(waitFor([&] { return rig.stopTime() == QDateTime(kMonday, QTime(9, 30, 5)); }));
        rig.through(kMonday, QTime(9, 30, 1), QTime(9, 30, 5));
        QVERIFY(rig.received("BA"));
    }

    void twoRowsWithOneTimeBothFire()
    {
        Rig rig({{QStringLiteral("9:00"), QStringLiteral("上课")},
                 {QStringLiteral("9:00"), QStringLiteral("下课")}});
        rig.at(kMonday, QTime(9, 0));
        QCOMPARE(rig.fired.count(), 2);
        QCOMPARE(rig.bellPlayer.url(), rig.programFolder.bellFile(QStringLiteral("下课")));
    }

    void aBellWhoseFileEndsInUpperCaseMp3Rings()
    {
        Rig rig({{QStringLiteral("9:00"), QStringLiteral("大写")}});
        QVERIFY(QFile::copy(fixture(QStringLiteral("tone1s.mp3")),
                            rig.folder.file(QStringLiteral("铃声/大写.MP3"))));
        rig.at(kMonday, QTime(9, 0));
        QCOMPARE(rig.fired.count(), 1);
        QCOMPARE(rig.bellPlayer.url(), rig.folder.file(QStringLiteral("铃声/大写.MP3")));
        QVERIFY(waitFor([&] { return rig.bellPlayer.duration() > 0.5; }, 5000));
    }

    void theWeekdayOverride()
    {
        Rig rig({{QStringLiteral("10:00"), QStringLiteral("上课"), QStringLiteral("是否否否否否否")},
                 {QStringLiteral("10:00"), QStringLiteral("下课"), QStringLiteral("否否否否否是否")}});
        QSignalSpy weekdayChanges(&rig.timetable, &Timetable::weekdayChanged);
        rig.timetable.overrideWeekday(Weekday::Saturday);
        QVERIFY(rig.timetable.isWeekdayOverridden());
        rig.at(kMonday, QTime(10, 0));
        QCOMPARE(rig.timetable.weekday(), Weekday::Saturday);
        QCOMPARE(rig.fired.count(), 1);
        QCOMPARE(rig.fired.at(0).at(0).toInt(), 1);

        rig.timetable.overrideWeekday(Weekday::Saturday); // chosen again: still in force
        QVERIFY(rig.timetable.isWeekdayOverridden());
        QCOMPARE(rig.timetable.weekday(), Weekday::Saturday);
        rig.timetable.cancelWeekdayOverride();
        QVERIFY(!rig.timetable.isWeekdayOverridden());
        rig.at(kMonday, QTime(10, 0, 1));
        QCOMPARE(rig.timetable.weekday(), Weekday::Monday);

        rig.timetable.overrideWeekday(Weekday::Tuesday);
        rig.timetable.overrideWeekday(Weekday::Thursday);
        QCOMPARE(rig.timetable.weekday(), Weekday::Thursday);
        rig.timetable.cancelWeekdayOverride();
        QVERIFY(!rig.timetable.isWeekdayOverridden());
        QCOMPARE(rig.timetable.weekday(), Weekday::Monday);
        QVERIFY(weekdayChanges.count() >= 5);
    }

    // Rows at 10:00 for Monday, for Saturday and for every day, and one at 11:00 every day;
    // the calendar has a holiday on Tuesday 12-15 and a make-up Saturday 12-19 that follows
    // Monday. Which rows ring on each day:
    void theSchoolCalendarDecidesWhichRowsRing_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QList<int>>("rows");
        QTest::newRow("holiday") << QDate(2026, 12, 15) << QList<int>{};
        QTest::newRow("the day after") << QDate(2026, 12, 16) << QList<int>{2, 3};
        QTest::newRow("make-up Saturday") << QDate(2026, 12, 19) << QList<int>{0, 2, 3};
        QTest::newRow("plain Saturday") << QDate(2026, 12, 26) << QList<int>{1, 2, 3};
        QTest::newRow("plain Monday") << kMonday << QList<int>{0, 2, 3};
    }
    void theSchoolCalendarDecidesWhichRowsRing()
    {
        QFETCH(QDate, date);
        QFETCH(QList<int>, rows);
        Rig rig(calendarRows());
        rig.calendar.replace(calendarDays());
        QVERIFY(rig.startController());
        rig.at(date, QTime(9, 59, 55));
        if (rows.isEmpty()) {
            QTest::qWait(300);
            QCOMPARE(rig.controller.received, QByteArray()); // no switch-on on a holiday
        } else {
            // One "B" per row due, repeats merged while one is on the line.
            QVERIFY(waitFor([&] { return rig.controller.received.startsWith('B'); }, 5000));
        }
        rig.at(date, QTime(10, 0));
        rig.at(date, QTime(11, 0));
        QCOMPARE(firedRows(rig), rows);
    }

    void anOverrideBeatsTheCalendarUntilCancelled()
    {
        Rig rig(calendarRows());
        rig.calendar.replace(calendarDays());
        const QDate holiday(2026, 12, 15);
        rig.timetable.overrideWeekday(Weekday::Monday);
        rig.at(holiday, QTime(10, 0));
        QCOMPARE(firedRows(rig), QList<int>({0, 2}));
        QCOMPARE(rig.timetable.calendarDay(), std::nullopt);

        rig.timetable.cancelWeekdayOverride();
        QCOMPARE(rig.timetable.weekday(), std::nullopt); // the holiday again, at once
        QCOMPARE(rig.timetable.calendarDay()->note, QStringLiteral("校庆"));
        rig.at(holiday, QTime(11, 0));
        QCOMPARE(firedRows(rig), QList<int>({0, 2}));
    }

    void aCalendarChangeAppliesFromTheNextRow()
    {
        Rig rig(calendarRows());
        const QDate tuesday(2026, 12, 22);
        rig.at(tuesday, QTime(10, 0));
        QCOMPARE(firedRows(rig), QList<int>({2}));
        rig.calendar.replace({{tuesday, Arrangement{}, QStringLiteral("停电")}});
        rig.at(tuesday, QTime(11, 0));
        QCOMPARE(firedRows(rig), QList<int>({2}));
    }

    void anOldDatabaseWithoutTheCalendarRingsAndGetsItOnTheFirstSave()
    {
        Rig rig(calendarRows());
        CalendarRefresh refresh(rig.programFolder, rig.calendar);
        refresh.refresh();
        QVERIFY(rig.calendar.days().isEmpty());
        rig.at(kMonday, QTime(10, 0));
        QCOMPARE(firedRows(rig), QList<int>({0, 2}));

        // Written by another process (the command line): in force within a minute.
        QCOMPARE(CalendarStore::save(rig.programFolder.databaseFile(), calendarDays()), std::nullopt);
        rig.at(kMonday, QTime(10, 0, 29));
        refresh.handleSecond(QDateTime(kMonday, QTime(10, 0, 29)));
        QVERIFY(rig.calendar.days().isEmpty());
        QSignalSpy read(&refresh, &CalendarRefresh::readEnded);
        refresh.handleSecond(QDateTime(kMonday, QTime(10, 0, 30))); // read on the reading thread
        QVERIFY(read.wait(10000));
        QCOMPARE(rig.calendar.days(), calendarDays());
    }

    void rowsNotMarkedForTodayNeverActOnIt()
    {
        Rig rig({{QStringLiteral("11:00"), QStringLiteral("上课"), QStringLiteral("否是是是是是是")},
                 {QStringLiteral("11:00"), QStringLiteral("上课"), QStringLiteral("")},
                 {QStringLiteral("11:00"), QStringLiteral("上课"), QStringLiteral("x")}});
        QVERIFY(rig.startController());
        rig.through(kMonday, QTime(10, 59, 55), QTime(11, 0));
        QCOMPARE(rig.fired.count(), 0);
        QTest::qWait(200);
        QCOMPARE(rig.controller.received, QByteArray());
    }

    void stopAndStartAreStoredAndHonoured()
    {
        Rig rig({{QStringLiteral("12:00"), QStringLiteral("上课")}});
        const IniFile ini(rig.settings.iniFile());
        QSignalSpy running(&rig.schedule, &Schedule::runningChanged);
        rig.schedule.stopTimetable();
        QVERIFY(settingsWritten(rig.settings)); // on Set.ini's own thread
        QCOMPARE(ini.read("sysini", QStringLiteral("打铃状态"), {}), QStringLiteral("0"));
        QVERIFY(!rig.schedule.isRunning());
        QCOMPARE(rig.settings.timetableRunning(), std::optional(false));
        rig.at(kMonday, QTime(12, 0));
        QCOMPARE(rig.fired.count(), 0);

        rig.schedule.startTimetable();
        QVERIFY(settingsWritten(rig.settings));
        QCOMPARE(ini.read("sysini", QStringLiteral("打铃状态"), {}), QStringLiteral("1"));
        QVERIFY(rig.schedule.isRunning());
        QCOMPARE(rig.settings.timetableRunning(), std::optional(true));
        QCOMPARE(running.count(), 2);
        rig.at(kMonday, QTime(12, 0, 1));
        QCOMPARE(ini.read("sysini", QStringLiteral("串口设备"), {}), rig.amplifierDevice); // other keys kept
    }

    void theStopAndStartCommandsThenRowsTenSecondsApart()
    {
        // Stopped and started again just before a row: every row after it switches on and rings.
        QList<TimetableRow> rows;
        for (int i = 0; i < 4; ++i)
            rows << TimetableRow{QTime(13, 0, 10).addSecs(i * 10).toString(QStringLiteral("H:mm:ss")),
                                 QStringLiteral("上课")};
        Rig rig(rows);
        QVERIFY(rig.startController());
        rig.through(kMonday, QTime(13, 0, 0), QTime(13, 0, 3));
        rig.schedule.stopTimetable();
        rig.at(kMonday, QTime(13, 0, 4));
        rig.schedule.startTimetable();
        for (QTime t(13, 0, 5); t <= QTime(13, 0, 50); t = t.addSecs(1)) {
            rig.at(kMonday, t);
            // Lets the amplifier's commands end and mpv's events run as seconds pass.
            QVERIFY(waitFor([&] { return rig.amplifier.pendingCount() == 0; }));
            QTest::qWait(20);
        }
        QCOMPARE(rig.fired.count(), 4);
        // Each bell's stop comes no later than the next row's switch-on, and before it.
        QVERIFY2(rig.received("BABABABA"), rig.controller.received.constData());
    }

    void aStopInTheSecondOfASwitchOnLeavesTheAmplifierOn()
    {
        // The bell (1 s) ends at 8:00:05; the next row's switch-on is due in that same second.
        Rig rig({{QStringLiteral("8:00:00"), QStringLiteral("上课")},
                 {QStringLiteral("8:00:10"), QStringLiteral("上课")}});
        QVERIFY(rig.startController());
        rig.through(kMonday, QTime(7, 59, 55), QTime(8, 0, 0));
        QVERIFY(rig.received("B"));
        QVERIFY(waitFor([&] { return rig.stopTime() == QDateTime(kMonday, QTime(8, 0, 5)); }));
        rig.through(kMonday, QTime(8, 0, 1), QTime(8, 0, 5));
        QVERIFY(rig.received("BAB"));
        QCOMPARE(rig.switched.last().at(0).toBool(), true);
    }

    void aStopBetweenASwitchOnAndItsRowKeepsTheAmplifierOn()
    {
        // Rows 8 s apart: the next switch-on (8:00:03) comes before the bell's stop (8:00:05).
        Rig rig({{QStringLiteral("8:00:00"), QStringLiteral("上课")},
                 {QStringLiteral("8:00:08"), QStringLiteral("上课")}});
        QVERIFY(rig.startController());
        rig.through(kMonday, QTime(7, 59, 55), QTime(8, 0, 0));
        QVERIFY(waitFor([&] { return rig.stopTime() == QDateTime(kMonday, QTime(8, 0, 5)); }));
        rig.through(kMonday, QTime(8, 0, 1), QTime(8, 0, 8));
        QVERIFY(rig.received("BB"));
        QCOMPARE(rig.fired.count(), 2);
    }

    void aMusicRowBroadcastsForTheMusicLength()
    {
        Rig rig({{QStringLiteral("12:00"), QStringLiteral("放音乐")}});
        QVERIFY(rig.startController());
        const QString track = rig.folder.file(QStringLiteral("m.mp3"));
        QFile::copy(fixture(QStringLiteral("tone30s.mp3")), track);
        rig.playlist.setFiles({track});
        rig.at(kMonday, QTime(12, 0));
        QCOMPARE(rig.player.kind(), PlaybackKind::Music);
        QCOMPARE(rig.stopTime(), QDateTime(kMonday, QTime(12, 15)));
        QTest::qWait(500); // the track's length must not move the music's stop
        QCOMPARE(rig.stopTime(), QDateTime(kMonday, QTime(12, 15)));
        rig.at(kMonday, QTime(12, 14, 59));
        QCOMPARE(rig.player.kind(), PlaybackKind::Music);
        rig.at(kMonday, QTime(12, 15));
        QCOMPARE(rig.player.kind(), PlaybackKind::None);
        QVERIFY(waitFor([&] { return rig.controller.received.endsWith('A'); }, 3000));
    }

    void aBellLoadedAheadNeverInterruptsWhatPlays()
    {
        Rig rig({{QStringLiteral("12:00"), QStringLiteral("上课")}});
        const QString track = rig.folder.file(QStringLiteral("m.mp3"));
        QFile::copy(fixture(QStringLiteral("tone30s.mp3")), track);
        rig.playlist.setFiles({track});
        rig.player.playMusicList();
        rig.at(kMonday, QTime(11, 59, 55));
        QCOMPARE(rig.bellPlayer.url(), track); // the music goes on
        QCOMPARE(rig.player.kind(), PlaybackKind::Music);
        rig.at(kMonday, QTime(12, 0)); // and the bell replaces it at its second
        QCOMPARE(rig.bellPlayer.url(), rig.programFolder.bellFile(QStringLiteral("上课")));
        QCOMPARE(rig.player.kind(), PlaybackKind::Bell);
        QVERIFY(waitFor([&] { return rig.stopTime() == QDateTime(kMonday, QTime(12, 0, 5)); }));
        rig.player.stopAll();
    }

    void aBellReplacedByMusicKeepsItsOwnStop()
    {
        Rig rig({{QStringLiteral("12:00"), QStringLiteral("上课")}});
        const QString track = rig.folder.file(QStringLiteral("m.mp3"));
        QFile::copy(fixture(QStringLiteral("tone30s.mp3")), track);
        rig.playlist.setFiles({track});
        rig.at(kMonday, QTime(12, 0));
        rig.player.playMusicList(); // a remote "next track" right after the bell
        QVERIFY(waitFor([&] { return rig.player.lengthSeconds() == 30; }));
        QVERIFY(rig.stopTime() <= QDateTime(kMonday, QTime(12, 0, 5)));
        rig.player.stopAll();
    }

    void aRadioRowPlaysTheConfiguredStation()
    {
        Rig rig({{QStringLiteral("12:30"), QStringLiteral("播电台")}});
        rig.stations.replace({{QStringLiteral("一台"), QStringLiteral("http://127.0.0.1:1/a")},
                              {QStringLiteral("二台"), QStringLiteral("http://127.0.0.1:1/b")},
                              {QStringLiteral("三台"), QStringLiteral("http://127.0.0.1:1/c")}});
        rig.settings.setTimetableStation(QStringLiteral("二台"));
        rig.settings.setMusicSeconds(60);
        QVERIFY(settingsWritten(rig.settings));
        rig.at(kMonday, QTime(12, 30));
        QCOMPARE(rig.bellPlayer.url(), QStringLiteral("http://127.0.0.1:1/b"));
        QCOMPARE(rig.player.kind(), PlaybackKind::Radio);
        QCOMPARE(rig.stations.next(), 2);
        QCOMPARE(rig.stopTime(), QDateTime(kMonday, QTime(12, 31)));
        rig.player.stopAll();
    }

    void aWeatherRowSpeaksAndStopsAfter30Seconds()
    {
        LocalHttpServer http;
        Rig rig({{QStringLiteral("7:00"), QStringLiteral("天气预报")}});
        rig.settings.setWeatherCity(QStringLiteral("重庆"));
        rig.at(kMonday, QTime(7, 0));
        // No forecast yet: fetched (the page is unreachable) and spoken when the fetch ends.
        QVERIFY(waitFor([&] { return rig.voice.spoken.size() == 1; }));
        QCOMPARE(rig.stopTime(), QDateTime(kMonday, QTime(7, 0, 30)));
        // The action word is no bell: nothing of 铃声/ was loaded and no bell is said to play.
        QVERIFY2(!rig.bellPlayer.url().contains(QStringLiteral("铃声")), qPrintable(rig.bellPlayer.url()));
        QCOMPARE(rig.player.kind(), PlaybackKind::None);
    }

    void aClockStepBackNeverRingsARowTwiceThatDay()
    {
        Rig rig({{QStringLiteral("8:00"), QStringLiteral("上课")},
                 {QStringLiteral("8:00:20"), QStringLiteral("下课")}});
        QVERIFY(rig.startController());
        rig.through(kMonday, QTime(7, 59, 50), QTime(8, 0, 10));
        QCOMPARE(rig.fired.count(), 1);
        QVERIFY(waitFor([&] { return rig.amplifier.pendingCount() == 0; })); // as in 30 real seconds
        // Set back 30 s over the fired row (by a time sync, say), then on past the second row.
        rig.stepTo(kMonday, QTime(7, 59, 40));
        rig.through(kMonday, QTime(7, 59, 41), QTime(8, 0, 25));
        QCOMPARE(rig.fired.count(), 2);
        QCOMPARE(rig.fired.at(1).at(0).toInt(), 1);
        QVERIFY(waitFor([&] { return rig.amplifier.pendingCount() == 0; }));
        QCOMPARE(rig.controller.received.count('B'), 2);
        // The next day the row rings again.
        rig.at(kMonday.addDays(1), QTime(8, 0));
        QCOMPARE(rig.fired.count(), 3);
    }
};

// The second clock on a fake clock: each second handed once, in order.
class TestSecondClock : public QObject
{
    Q_OBJECT

    struct Clocked
    {
        FakeClock clock;
        SecondClock seconds{clock};
        QList<QDateTime> handed;
        QList<bool> caughtUp;
        Clocked()
        {
            QObject::connect(&seconds, &SecondClock::second, [this](const QDateTime& s, bool late) {
                handed << s;
                caughtUp << late;
            });
        }
        void advance(qint64 ms)
        {
            clock.current = clock.current.addMSecs(ms);
            seconds.poll();
        }
    };

private slots:
    void eachSecondOnceAlsoAfterAStall()
    {
        Clocked c;
        c.clock.current = QDateTime(kMonday, QTime(8, 0, 0, 400));
        c.seconds.poll();
        QCOMPARE(c.handed, QList<QDateTime>{QDateTime(kMonday, QTime(8, 0))});
        c.advance(300); // same second
        QCOMPARE(c.handed.size(), 1);
        c.advance(3000); // a loop stalled for 3 s: 8:00:01 .. 8:00:03 in order, the last live
        QCOMPARE(c.handed.size(), 4);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(c.handed.at(i), QDateTime(kMonday, QTime(8, 0, i)));
        QCOMPARE(c.caughtUp, QList<bool>({false, true, true, false}));
    }

    void largeStepsHandOnlyTheNewSecond_data()
    {
        QTest::addColumn<qint64>("stepSeconds");
        QTest::addColumn<int>("handed");
        QTest::addRow("catch-up limit")
            << qint64(SecondClock::kMaxCatchUpSeconds) << SecondClock::kMaxCatchUpSeconds;
        QTest::addRow("two hours forward") << qint64(7200) << 1;
        QTest::addRow("back 30 s") << qint64(-30) << 1;
    }
    void largeStepsHandOnlyTheNewSecond()
    {
        QFETCH(qint64, stepSeconds);
        QFETCH(int, handed);
        Clocked c;
        c.clock.current = QDateTime(kMonday, QTime(8, 0));
        c.seconds.poll();
        c.handed.clear();
        c.advance(stepSeconds * 1000);
        QCOMPARE(c.handed.size(), handed);
        QCOMPARE(c.handed.last(), QDateTime(kMonday, QTime(8, 0)).addSecs(stepSeconds));
    }

    // The beat after a live second: one per poll that handed a new second, after every second
    // of that poll went to the listeners; none for a poll within the second already handed.
    void liveSecondHandledFollowsEachNewSecond_data()
    {
        QTest::addColumn<qint64>("stepMs");
        QTest::addColumn<int>("beats");
        QTest::addRow("same second") << qint64(300) << 0;
        QTest::addRow("next second") << qint64(700) << 1;
        QTest::addRow("stall of 3 s, caught up") << qint64(3000) << 1;
        QTest::addRow("two hours forward") << qint64(7200 * 1000) << 1;
        QTest::addRow("back 30 s") << qint64(-30 * 1000) << 1;
    }
    void liveSecondHandledFollowsEachNewSecond()
    {
        QFETCH(qint64, stepMs);
        QFETCH(int, beats);
        Clocked c;
        QList<QDateTime> beat;
        qsizetype handedAtBeat = -1;
        QObject::connect(&c.seconds, &SecondClock::liveSecondHandled, [&](const QDateTime& s) {
            beat << s;
            handedAtBeat = c.handed.size();
        });
        c.clock.current = QDateTime(kMonday, QTime(8, 0, 0, 400));
        c.seconds.poll();
        QCOMPARE(beat, QList<QDateTime>{QDateTime(kMonday, QTime(8, 0))});
        beat.clear();
        c.advance(stepMs);
        QCOMPARE(beat.size(), beats);
        if (beats > 0) {
            QCOMPARE(beat.last(), c.handed.last());
            QCOMPARE(handedAtBeat, c.handed.size());
        }
    }

    void wakesJustAfterEachRealSecond()
    {
        SystemClock clock;
        SecondClock seconds(clock);
        QList<int> wakeMs;
        connect(&seconds, &SecondClock::second, this,
                [&](const QDateTime&) { wakeMs << QDateTime::currentDateTime().time().msec(); });
        seconds.start();
        QVERIFY(waitFor([&] { return wakeMs.size() >= 4; }, 10000));
        // The first is the start itself; the others come right after their second began
        // (a busy machine may be late, never early).
        for (int i = 1; i < wakeMs.size(); ++i)
            QVERIFY2(wakeMs.at(i) < 500, qPrintable(QString::number(wakeMs.at(i))));
    }
};

// The amplifier switch on a pseudo-terminal controller.
class TestAmplifier : public QObject
{
    Q_OBJECT
private slots:
    void answers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("switchedOn");  // -1: unanswered
        QTest::addColumn<QString>("warning"); // what the log says of it
        QTest::addRow("B is on") << QByteArray("B") << 1 << QString();
        QTest::addRow("A to B is off") << QByteArray("A") << 0 << QString();
        QTest::addRow("no answer") << QByteArray() << -1
                                   << QStringLiteral(
                                          "amplifier B unanswered: nothing came back within 100 ms");
        QTest::addRow("B with CR is no answer")
            << QByteArray("B\r") << -1
            << QStringLiteral("amplifier B unanswered: it sent \"B\\r\" instead of B or A");
    }
    void answers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, switchedOn);
        QFETCH(QString, warning);
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        CoreRig rig;
        rig.controller.answerOn = answer;
        QVERIFY(rig.controller.start());
        QSignalSpy switched(&rig.amplifier, &AmplifierSwitch::switched);
        QSignalSpy unanswered(&rig.amplifier, &AmplifierSwitch::unanswered);
        rig.amplifier.switchOn();
        QCOMPARE(rig.amplifier.pendingCount(), 1); // nothing waited: the answer comes later
        QVERIFY(waitFor([&] { return rig.amplifier.pendingCount() == 0; }));
        if (switchedOn < 0) {
            QCOMPARE(switched.count(), 0);
            QCOMPARE(unanswered.count(), 1);
        } else {
            QCOMPARE(switched.count(), 1);
            QCOMPARE(switched.at(0).at(0).toBool(), switchedOn == 1);
        }
        // The port is free again: the next command goes out and its answer counts.
        rig.amplifier.switchOff();
        QVERIFY(waitFor([&] { return rig.amplifier.pendingCount() == 0; }));
        QCOMPARE(rig.controller.received, QByteArray("BA"));
        QCOMPARE(switched.last().at(0).toBool(), false);
    }

    void aSwitchOnQueuedBehindASwitchOffIsSent()
    {
        CoreRig rig;
        QVERIFY(rig.controller.start());
        QSignalSpy switched(&rig.amplifier, &AmplifierSwitch::switched);
        rig.amplifier.switchOff();
        QTimer::singleShot(50, [&] { rig.amplifier.switchOn(); }); // while "A" waits for its answer
        QVERIFY(waitFor([&] { return switched.count() == 2; }));
        QCOMPARE(rig.controller.received, QByteArray("AB"));
        QCOMPARE(switched.last().at(0).toBool(), true);
    }

    void onlyTheLastRequestWaitsBehindTheLine()
    {
        CoreRig rig;
        QVERIFY(rig.controller.start());
        rig.amplifier.switchOn(); // on the line
        // A flood of on/off requests while "B" waits for its answer: a queue of them would take
        // 110 ms each and hold up the next bell's switch-on for minutes.
        for (int i = 0; i < 1000; ++i) {
            rig.amplifier.switchOff();
            rig.amplifier.switchOn();
        }
        rig.amplifier.switchOff();
        QCOMPARE(rig.amplifier.pendingCount(), 2);
        QVERIFY(waitFor([&] { return rig.amplifier.pendingCount() == 0; }));
        QCOMPARE(rig.controller.received, QByteArray("BA"));
        QVERIFY(!rig.amplifier.isOn());
    }

    void aSlowCloseHoldsUpOnlyTheSerialThread()
    {
        CoreRig rig;
        QVERIFY(rig.controller.start());
        struct stat st;
        QCOMPARE(stat(QFile::encodeName(rig.amplifierDevice).constData(), &st), 0);
        slowclose::device = st.st_rdev;
        // The UI thread's longest wait between two ticks while both commands close slowly.
        QElapsedTimer sinceTick;
        qint64 longestGapMs = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout,
                         [&] { longestGapMs = std::max(longestGapMs, sinceTick.restart()); });
        sinceTick.start();
        tick.start(20);
        QSignalSpy switched(&rig.amplifier, &AmplifierSwitch::switched);
        rig.amplifier.switchOn();
        rig.amplifier.switchOff(); // waits behind the first close: the port is held until then
        const bool ended = waitFor([&] { return rig.amplifier.pendingCount() == 0; }, 15000);
        slowclose::device = 0;
        QVERIFY(ended);
        QCOMPARE(slowclose::slept.exchange(0), 2);
        QCOMPARE(rig.controller.received, QByteArray("BA"));
        QCOMPARE(switched.count(), 2);
        QVERIFY(!rig.amplifier.isOn());
        QVERIFY2(longestGapMs < slowclose::kSleepMs / 2, qPrintable(QString::number(longestGapMs)));
    }

    void aMissingDeviceEndsTheCommand()
    {
        CoreRig rig;
        rig.settings.setSerialDevice(rig.folder.file(QStringLiteral("no-such-tty")));
        QVERIFY(settingsWritten(rig.settings));
        QSignalSpy unanswered(&rig.amplifier, &AmplifierSwitch::unanswered);
        rig.amplifier.switchOn();
        rig.amplifier.switchOff();
        QCOMPARE(unanswered.count(), 2);
        QCOMPARE(rig.amplifier.pendingCount(), 0);
    }
};

namespace {

// The warnings of the schedule, for the rows it names as missed or late.
QStringList g_scheduleLog;
QtMessageHandler g_previousHandler = nullptr;
void keepScheduleLog(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (context.category && QByteArray(context.category) == "qcring.schedule")
        g_scheduleLog << text;
    g_previousHandler(type, context, text);
}

// The schedule on the second clock over a fake clock, as the running system has them, with
// the controller on a pseudo-terminal; it can be killed and started again on the same
// program folder, which keeps the schedule's mark.
struct Clocked : Rig
{
    std::unique_ptr<Schedule> running;
    std::unique_ptr<SecondClock> seconds;
    QList<QDateTime> firedAt; // the wall-clock second of each firing

    explicit Clocked(const QList<TimetableRow>& rows) : Rig(rows)
    {
        g_scheduleLog.clear();
        QVERIFY(startController());
    }
    // The system starts at `t` (after being down, if it ran): a new schedule and second clock.
    void startAt(const QDateTime& t)
    {
        kill();
        clock.current = t;
        running =
            std::make_unique<Schedule>(Schedule::Parts{programFolder, timetable, calendar, stations, settings,
                                                       player, radio, amplifier, weather, clock});
        QObject::connect(running.get(), &Schedule::rowFired, [this] { firedAt << clock.current; });
        running->start(clock.current);
        seconds = std::make_unique<SecondClock>(clock);
        QObject::connect(seconds.get(), &SecondClock::second, running.get(), &Schedule::handleSecond);
        seconds->start();
    }
    // Killed (a power cut, SIGKILL): no clean stop; the mark file holds what was written when
    // something last happened.
    void kill()
    {
        seconds.reset();
        running.reset();
    }
    // The mark the file holds (after a kill, the last one written).
    std::optional<QDateTime> storedMark() const
    {
        return ScheduleMark(programFolder.file(QStringLiteral("schedule.mark"))).load();
    }
    // Time runs steadily to `t`, a second at a time.
    void runTo(const QDateTime& t)
    {
        while (clock.current < t) {
            clock.current = std::min(clock.current.addSecs(1), t);
            seconds->poll();
        }
    }
    // The event loop was blocked until `t`: the second clock wakes once.
    void stallTo(const QDateTime& t)
    {
        clock.current = t;
        seconds->poll();
    }
    // The clock is set to `t` (a time sync, an administrator).
    void stepTo(const QDateTime& t)
    {
        clock.stepTo(t);
        seconds->poll();
    }
    // The controller's bytes once the amplifier's line is quiet.
    QByteArray bytes() const
    {
        waitFor([&] { return amplifier.pendingCount() == 0; }, 5000);
        return controller.received;
    }
    bool logged(const QString& text) const
    {
        return std::any_of(g_scheduleLog.cbegin(), g_scheduleLog.cend(),
                           [&](const QString& line) { return line.contains(text); });
    }
    // When the broadcast ends on the wall clock, were it to run steadily from now.
    QDateTime stopTime() const
    {
        const std::optional<qint64> ms = running->broadcastStopMs();
        return ms ? clock.current.addMSecs(*ms - clock.monotonicMs()) : QDateTime();
    }
};

QDateTime monday(int h, int m, int s)
{
    return QDateTime(kMonday, QTime(h, m, s));
}

} // namespace

// The schedule through clock steps, stalls, midnight and restarts: every bell that rings is
// heard for its length, every switch-on gets its switch-off, nothing rings twice and nothing
// is lost without a word.
class TestScheduleThroughTime : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { g_previousHandler = qInstallMessageHandler(keepScheduleLog); }
    void cleanupTestCase() { qInstallMessageHandler(g_previousHandler); }

    void aCaughtUpBellSoundsItsWholeLength_data()
    {
        QTest::addColumn<QDateTime>("before"); // steady until here
        QTest::addColumn<QDateTime>("after");  // then, at once, here
        QTest::addColumn<bool>("step");        // a clock step, else a stall
        QTest::addRow("30 s step forward over the row") << monday(7, 59, 45) << monday(8, 0, 15) << true;
        QTest::addRow("8 s stall across the row") << monday(7, 59, 56) << monday(8, 0, 4) << false;
        QTest::addRow("stall over the switch-on and the row")
            << monday(7, 59, 53) << monday(8, 0, 3) << false;
    }
    void aCaughtUpBellSoundsItsWholeLength()
    {
        QFETCH(QDateTime, before);
        QFETCH(QDateTime, after);
        QFETCH(bool, step);
        Clocked rig({{QStringLiteral("8:00"), QStringLiteral("上课")}});
        rig.startAt(monday(7, 59, 30));
        QCOMPARE(rig.bytes(), QByteArray("A")); // the amplifier's state at start is unknown
        rig.controller.received.clear();
        rig.runTo(before);
        step ? rig.stepTo(after) : rig.stallTo(after);
        QCOMPARE(rig.firedAt, QList<QDateTime>{after});
        QVERIFY(rig.logged(QStringLiteral("late by")));
        QCOMPARE(rig.bytes(), QByteArray("B"));
        QCOMPARE(rig.player.kind(), PlaybackKind::Bell);
        // The 1 s bell and the 4 s tail from the moment it started.
        QVERIFY(waitFor([&] { return rig.stopTime() == after.addSecs(5); }));
        rig.runTo(after.addSecs(4));
        QCOMPARE(rig.bytes(), QByteArray("B"));
        rig.runTo(after.addSecs(5));
        QCOMPARE(rig.bytes(), QByteArray("BA"));
    }

    // A bell that was not loaded ahead may take seconds to be heard (a cold disk, a busy
    // sound server): its whole length and the tail count from the first frame heard.
    void aBellHeardLateKeepsItsWholeTail()
    {
        Clocked rig({{QStringLiteral("8:00"), QStringLiteral("上课")}});
        rig.startAt(monday(7, 59, 30));
        rig.runTo(monday(8, 0, 0));
        QCOMPARE(rig.firedAt, QList<QDateTime>{monday(8, 0, 0)});
        // Before mpv can report its own onset: the bell is heard 2.7 s after its firing.
        emit rig.player.sounding(rig.programFolder.bellFile(QStringLiteral("上课")), 2700,
                                 QStringLiteral("null"));
        QVERIFY(waitFor([&] { return rig.stopTime() == monday(8, 0, 7); }));
        rig.runTo(monday(8, 0, 6));
        QCOMPARE(rig.bytes(), QByteArray("AB"));
        rig.runTo(monday(8, 0, 7));
        QCOMPARE(rig.bytes(), QByteArray("ABA"));
    }

    void everySwitchOnGetsItsSwitchOff_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addRow("a jump of two minutes after the switch-on") << QStringLiteral("jump");
        QTest::addRow("the timetable stopped after the switch-on") << QStringLiteral("stop");
        QTest::addRow("today made a holiday after the switch-on") << QStringLiteral("holiday");
        QTest::addRow("killed after the switch-on, restarted 70 s later") << QStringLiteral("restart");
    }
    void everySwitchOnGetsItsSwitchOff()
    {
        QFETCH(QString, what);
        Clocked rig({{QStringLiteral("8:00"), QStringLiteral("上课")}});
        rig.startAt(monday(7, 59, 30));
        rig.runTo(monday(7, 59, 55));
        QCOMPARE(rig.bytes(), QByteArray("AB"));
        if (what == QStringLiteral("jump")) {
            rig.stepTo(monday(8, 2, 0));
            QVERIFY(rig.logged(QStringLiteral("missed row 0")));
        } else if (what == QStringLiteral("stop")) {
            rig.running->stopTimetable();
        } else if (what == QStringLiteral("holiday")) {
            rig.calendar.replace({{kMonday, Arrangement{}, QStringLiteral("停电")}});
            rig.runTo(monday(8, 0, 0));
        } else {
            rig.kill();
            rig.startAt(monday(8, 1, 5));
            rig.runTo(monday(8, 1, 6));
            QVERIFY(rig.logged(QStringLiteral("missed row 0")));
        }
        // At once, not when a fallback would end it.
        QCOMPARE(rig.bytes(), QByteArray("ABA"));
        QVERIFY(rig.firedAt.isEmpty());
    }

    void aStepBackRingsNothingTwiceOnEitherSideOfMidnight()
    {
        Clocked rig({{QStringLiteral("23:59:45"), QStringLiteral("上课")},
                     {QStringLiteral("0:00:05"), QStringLiteral("上课")}});
        rig.startAt(monday(23, 59, 30));
        const QDateTime tuesday(kMonday.addDays(1), QTime(0, 0, 20));
        rig.runTo(tuesday);
        QCOMPARE(rig.firedAt.size(), 2);
        rig.stepTo(monday(23, 59, 40)); // 40 s back over both
        rig.runTo(tuesday.addSecs(10));
        QCOMPARE(rig.firedAt.size(), 2);
        QVERIFY(rig.bytes().endsWith('A'));
        // Nor after a restart in the repeated time: the mark was kept in the program folder.
        rig.stepTo(monday(23, 59, 40));
        rig.startAt(rig.clock.current);
        rig.runTo(tuesday.addSecs(10));
        QCOMPARE(rig.firedAt.size(), 2);
    }

    void aStepBackDoesNotStretchTheBroadcast()
    {
        Clocked rig({{QStringLiteral("8:00"), QStringLiteral("上课")}});
        rig.startAt(monday(7, 59, 50));
        rig.runTo(monday(8, 0, 1));
        QVERIFY(waitFor([&] { return rig.stopTime() == monday(8, 0, 5); }));
        rig.stepTo(monday(7, 59, 31)); // 30 s back just after the bell
        rig.runTo(monday(7, 59, 34));
        QCOMPARE(rig.bytes(), QByteArray("AB"));
        rig.runTo(monday(7, 59, 35)); // 4 s after the 1 s bell, on the monotonic clock
        QCOMPARE(rig.bytes(), QByteArray("ABA"));
        rig.runTo(monday(8, 0, 10));
        QCOMPARE(rig.firedAt.size(), 1);
    }

    // Rows in the first seconds of a day switch on by that day's arrangement.
    void theRowsOwnDateDecidesItsSwitchOn_data()
    {
        QTest::addColumn<QString>("days"); // 周一 .. 周日
        QTest::addColumn<bool>("holidayTuesday");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("fired");
        QTest::addRow("a Tuesday row at 00:00:02")
            << QStringLiteral("否是否否否否否") << false << QByteArray("ABA") << 1;
        QTest::addRow("a Monday row at 00:00:02")
            << QStringLiteral("是否否否否否否") << false << QByteArray("A") << 0;
        QTest::addRow("a daily row, Tuesday a holiday")
            << QStringLiteral("是是是是是是是") << true << QByteArray("A") << 0;
    }
    void theRowsOwnDateDecidesItsSwitchOn()
    {
        QFETCH(QString, days);
        QFETCH(bool, holidayTuesday);
        QFETCH(QByteArray, bytes);
        QFETCH(int, fired);
        Clocked rig({{QStringLiteral("0:00:02"), QStringLiteral("上课"), days}});
        if (holidayTuesday)
            rig.calendar.replace({{kMonday.addDays(1), Arrangement{}, QStringLiteral("校庆")}});
        rig.startAt(monday(23, 59, 40));
        rig.runTo(monday(23, 59, 57));
        QCOMPARE(rig.bytes(), bytes.left(bytes.size() == 3 ? 2 : 1)); // the switch-on, when its row rings
        rig.runTo(QDateTime(kMonday.addDays(1), QTime(0, 0, 10)));
        QCOMPARE(rig.firedAt.size(), fired);
        QCOMPARE(rig.bytes(), bytes);
    }

    void rowsPassedOverAreNamedAndTheLatestRingsLate()
    {
        Clocked rig({{QStringLiteral("8:00"), QStringLiteral("上课")},
                     {QStringLiteral("8:30"), QStringLiteral("下课")},
                     {QStringLiteral("9:00"), QStringLiteral("预备")}});
        rig.startAt(monday(7, 58, 0));
        rig.runTo(monday(7, 59, 0));
        rig.stepTo(monday(9, 0, 30)); // a resume from suspend, say
        QVERIFY(rig.logged(QStringLiteral("missed row 0")));
        QVERIFY(rig.logged(QStringLiteral("missed row 1")));
        QCOMPARE(rig.firedAt, QList<QDateTime>{monday(9, 0, 30)}); // 30 s late: caught up
        QCOMPARE(rig.bytes(), QByteArray("AB"));
    }

    void aRestartCatchesUpOrNamesWhatItMissed_data()
    {
        QTest::addColumn<QDateTime>("restart");
        QTest::addColumn<int>("fired");
        QTest::addColumn<QByteArray>("bytes"); // both starts
        // A row caught up at once needs no "A" at start, which would hold its "B" back.
        QTest::addRow("within a minute: rung late") << monday(8, 0, 50) << 1 << QByteArray("AB");
        QTest::addRow("over a minute: named as missed") << monday(8, 1, 10) << 0 << QByteArray("AA");
    }
    void aRestartCatchesUpOrNamesWhatItMissed()
    {
        QFETCH(QDateTime, restart);
        QFETCH(int, fired);
        QFETCH(QByteArray, bytes);
        Clocked rig({{QStringLiteral("8:00"), QStringLiteral("上课")}});
        rig.startAt(monday(7, 58, 0));
        rig.runTo(monday(7, 59, 50)); // killed 10 s before the row
        rig.startAt(restart);
        rig.runTo(restart.addSecs(1));
        QCOMPARE(rig.firedAt.size(), fired);
        QCOMPARE(rig.logged(QStringLiteral("missed row 0")), fired == 0);
        QCOMPARE(rig.bytes(), bytes);
    }

    // The mark is written when a row fires, not on the quiet seconds after it: killed soon
    // after a row, the restart examines those seconds again and finds the row fired already.
    void aRestartRightAfterARowDoesNotRingItAgain_data()
    {
        QTest::addColumn<QDateTime>("killed");
        QTest::addRow("a second after it") << monday(8, 0, 1);
        QTest::addRow("half a minute after it") << monday(8, 0, 30);
        QTest::addRow("59 s after it") << monday(8, 0, 59);
    }
    void aRestartRightAfterARowDoesNotRingItAgain()
    {
        QFETCH(QDateTime, killed);
        Clocked rig({{QStringLiteral("8:00"), QStringLiteral("上课")}});
        rig.startAt(monday(7, 59, 50));
        rig.runTo(killed);
        rig.kill();
        QCOMPARE(rig.storedMark(), std::optional<QDateTime>(monday(8, 0, 0)));
        rig.startAt(killed.addSecs(2));
        rig.runTo(killed.addSecs(30));
        QCOMPARE(rig.firedAt, QList<QDateTime>{monday(8, 0, 0)});
        QVERIFY(!rig.logged(QStringLiteral("missed row")));
        QVERIFY(!rig.logged(QStringLiteral("late by")));
    }

    // An idle hour after a row writes nothing (a kill leaves the mark of the row) or, at a clean
    // stop, its last second. Either way the restart finds in it no row to catch up or name: only
    // the row of the time it was down rings late or is named as missed.
    void aRestartAfterAnIdleHourCatchesUpOnlyWhatItWasDownFor_data()
    {
        QTest::addColumn<bool>("cleanStop");
        QTest::addColumn<QDateTime>("restart");
        QTest::addColumn<QList<QDateTime>>("fired");
        QTest::addColumn<bool>("missed"); // the row of 9:00:30
        const QDateTime first = monday(8, 0, 0);
        for (const bool clean : {false, true}) {
            const char* how = clean ? "stopped" : "killed";
            QTest::addRow("%s, started before the next row", how)
                << clean << monday(9, 0, 10) << QList<QDateTime>{first, monday(9, 0, 30)} << false;
            QTest::addRow("%s, started 10 s after the next row", how)
                << clean << monday(9, 0, 40) << QList<QDateTime>{first, monday(9, 0, 40)} << false;
            QTest::addRow("%s, started 2 min after the next row", how)
                << clean << monday(9, 2, 30) << QList<QDateTime>{first} << true;
        }
    }
    void aRestartAfterAnIdleHourCatchesUpOnlyWhatItWasDownFor()
    {
        QFETCH(bool, cleanStop);
        QFETCH(QDateTime, restart);
        QFETCH(QList<QDateTime>, fired);
        QFETCH(bool, missed);
        Clocked rig({{QStringLiteral("8:00"), QStringLiteral("上课")},
                     {QStringLiteral("8:30"), QStringLiteral("上课"), QStringLiteral("否是是是是是是")},
                     {QStringLiteral("9:00:30"), QStringLiteral("上课")}});
        rig.startAt(monday(7, 59, 50));
        rig.runTo(monday(9, 0, 0));
        if (cleanStop)
            rig.running->stop();
        rig.kill();
        QCOMPARE(rig.storedMark(), std::optional<QDateTime>(cleanStop ? monday(9, 0, 0) : monday(8, 0, 0)));
        rig.startAt(restart);
        rig.runTo(std::max(restart, monday(9, 0, 30)).addSecs(20));
        QCOMPARE(rig.firedAt, fired);
        QCOMPARE(rig.logged(QStringLiteral("missed row 2")), missed);
        QVERIFY(!rig.logged(QStringLiteral("missed row 0")));
        QVERIFY(!rig.logged(QStringLiteral("row 1"))); // not Monday's: neither rung nor named
    }

    // A save that replaces the rows while the schedule runs: a row added rings, a row whose day
    // was taken away does not, and neither does one removed.
    void theRowsOfASaveRingFromTheNextSecond()
    {
        Clocked rig({{QStringLiteral("8:00:30"), QStringLiteral("上课")},
                     {QStringLiteral("8:00:50"), QStringLiteral("上课")}});
        rig.startAt(monday(8, 0, 0));
        rig.runTo(monday(8, 0, 5));
        rig.folder.writeTimetable(
            {{QStringLiteral("8:00:20"), QStringLiteral("上课")},
             {QStringLiteral("8:00:30"), QStringLiteral("上课"), QStringLiteral("否是是是是是是")},
             {QStringLiteral("8:00:40"), QStringLiteral("上课")}});
        QVERIFY(rig.loader.load().databaseRead);
        rig.runTo(monday(8, 1, 0));
        QCOMPARE(rig.firedAt, QList<QDateTime>({monday(8, 0, 20), monday(8, 0, 40)}));
        QCOMPARE(rig.running->nextDue(monday(8, 1, 0)),
                 std::optional<QDateTime>(monday(8, 0, 20).addDays(1)));
    }

    void aBellWithinTheLeadIsLoadedAheadAfterARestart()
    {
        Clocked rig({{QStringLiteral("8:00"), QStringLiteral("上课")}});
        rig.startAt(monday(7, 59, 57));
        QCOMPARE(rig.bytes(), QByteArray("B")); // no "A": the row is due within the lead
        QCOMPARE(rig.bellPlayer.url(), rig.programFolder.bellFile(QStringLiteral("上课")));
        QCOMPARE(rig.bellPlayer.playState(), MediaPlayer::Paused);
        rig.runTo(monday(8, 0, 0));
        QCOMPARE(rig.firedAt, QList<QDateTime>{monday(8, 0, 0)});
    }

    void aMarkFileThatCannotBeReadIsNone()
    {
        Clocked rig({{QStringLiteral("8:00"), QStringLiteral("上课")}});
        QFile mark(rig.programFolder.file(QStringLiteral("schedule.mark")));
        QVERIFY(mark.open(QIODevice::WriteOnly));
        mark.write("\xff\xfe garbage");
        mark.close();
        rig.startAt(monday(7, 59, 50));
        rig.runTo(monday(8, 0, 0));
        QCOMPARE(rig.firedAt.size(), 1);
        // A mark left by a clock that was days ahead does not silence the school once the
        // clock is right again.
        rig.stepTo(QDateTime(kMonday.addDays(3), QTime(9, 0)));
        rig.startAt(QDateTime(kMonday.addDays(1), QTime(7, 59, 50)));
        QVERIFY(rig.logged(QStringLiteral("more than a day ahead")));
        rig.runTo(QDateTime(kMonday.addDays(1), QTime(8, 0, 1)));
        QCOMPARE(rig.firedAt.size(), 2);
    }

    // A box whose clock is `ahead` at start (a hardware clock kept in local time and read as
    // UTC is 8 h ahead in China), corrected 25 s later by the time check. The row of the wrong
    // clock's 25 s rang then, early, and never rings again. Set back by more than
    // kClockFaultSeconds, the rows between the real time and the wrong one, which the start
    // named as missed, ring at their real second, and the row of the real 25 s, passed over
    // while the clock was wrong, is caught up (13 s late). Set back less, the seconds up to the
    // mark stay examined, as after any small step back.
    void aClockThatWasAheadAtStartIsSetBack_data()
    {
        QTest::addColumn<int>("ahead");
        QTest::addColumn<bool>("fault");
        QTest::addRow("2 minutes: a small step back") << 120 << false;
        QTest::addRow("1 hour") << 3600 << true;
        QTest::addRow("8 hours") << 8 * 3600 << true;
    }
    void aClockThatWasAheadAtStartIsSetBack()
    {
        QFETCH(int, ahead);
        QFETCH(bool, fault);
        const QDateTime real = monday(7, 50, 0);           // when the box starts
        const QDateTime passed = real.addSecs(12);         // in the real 25 s on the wrong clock
        const QDateTime between = real.addSecs(ahead / 3); // between the real time and the wrong one
        const QDateTime early = real.addSecs(ahead + 10);  // in the wrong clock's 25 s
        const QDateTime after = real.addSecs(ahead + 60);  // after them
        const QDateTime corrected = real.addSecs(25);
        QList<TimetableRow> rows;
        for (const QDateTime& t : {passed, between, early, after})
            rows << TimetableRow{t.time().toString(QStringLiteral("H:mm:ss")), QStringLiteral("上课")};
        Clocked rig(rows);
        rig.startAt(real.addSecs(-60)); // it ran until it was shut down, 10 s before `real`
        rig.runTo(real.addSecs(-10));
        rig.kill();
        rig.clock.current = real;
        rig.clock.stepTo(real.addSecs(ahead));
        rig.startAt(rig.clock.current);
        rig.runTo(real.addSecs(ahead + 25));
        QCOMPARE(rig.firedAt, QList<QDateTime>{early});
        QVERIFY(rig.logged(QStringLiteral("missed row 1")));
        rig.stepTo(corrected);
        QCOMPARE(rig.logged(QStringLiteral("clock fault: set back by")), fault);
        rig.runTo(real.addSecs(ahead + 90));
        const QList<QDateTime> expected =
            fault ? QList<QDateTime>{early, corrected, between, after} : QList<QDateTime>{early, after};
        QCOMPARE(rig.firedAt, expected);
        QVERIFY(rig.bytes().endsWith('A'));
    }

    // A mark 2 h ahead of the clock at start: left by a run whose clock was 2 h ahead (its
    // rows beside it; a clean stop wrote its last second, a kill left the mark of its last
    // row), or by an older version or a hand (the mark alone). The rows from now ring by the
    // clock as it is; the row the earlier run rang, early, does not ring again.
    void aMarkAheadAtStartIsAClockFault_data()
    {
        QTest::addColumn<bool>("earlierRun");
        QTest::addColumn<bool>("cleanStop");
        QTest::addColumn<int>("ahead");
        QTest::addRow("a run whose clock was 2 h ahead, stopped") << true << true << 7200;
        QTest::addRow("a run whose clock was 2 h ahead, killed") << true << false << 7185;
        QTest::addRow("an older version's mark, or a hand's") << false << false << 7200;
    }
    void aMarkAheadAtStartIsAClockFault()
    {
        QFETCH(bool, earlierRun);
        QFETCH(bool, cleanStop);
        QFETCH(int, ahead);
        const QDateTime real = monday(8, 0, 20);
        const QDateTime mark = real.addSecs(7200);
        Clocked rig({{QStringLiteral("8:00:40"), QStringLiteral("上课")},
                     {QStringLiteral("9:00"), QStringLiteral("上课")},
                     {QStringLiteral("10:00:05"), QStringLiteral("上课")}});
        if (earlierRun) {
            rig.startAt(mark.addSecs(-40));
            rig.runTo(mark);
            if (cleanStop)
                rig.running->stop();
            rig.kill();
            QCOMPARE(rig.firedAt, QList<QDateTime>{monday(10, 0, 5)});
            rig.clock.stepTo(real); // set right while qcring was down
        } else {
            QSaveFile file(rig.programFolder.file(QStringLiteral("schedule.mark")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::number(mark.toMSecsSinceEpoch()) + ' ' +
                       mark.toString(Qt::ISODate).toLatin1() + '\n');
            QVERIFY(file.commit());
            rig.clock.current = real;
        }
        rig.startAt(real);
        QVERIFY(rig.logged(QStringLiteral("%1 s ahead of the clock: a clock fault").arg(ahead)));
        QCOMPARE(rig.running->clockFault().has_value(), true);
        QCOMPARE(rig.running->clockFault()->seconds, ahead);
        rig.runTo(monday(10, 0, 30));
        QList<QDateTime> expected{monday(8, 0, 40), monday(9, 0, 0)};
        if (earlierRun)
            expected.prepend(monday(10, 0, 5));
        else
            expected.append(monday(10, 0, 5));
        QCOMPARE(rig.firedAt, expected);
    }

    // The mark file keeps the rows beside the mark; the reader of the version before, which
    // takes the first word of the first 64 bytes, still finds the mark in it. An older
    // version's file, or rows that cannot be read, leave the mark and no rows.
    void theMarkFileKeepsItsRowsBesideTheMark()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("schedule.mark"));
        const QDateTime second = monday(8, 0, 0);
        RowLedger rows;
        rows.listFrom(monday(7, 0, 0));
        rows.add(monday(7, 30, 0), QStringLiteral("上课"), RowLedger::Entry::Fired);
        rows.add(monday(7, 45, 0), QStringLiteral("下 课"), RowLedger::Entry::Named);
        rows.add(monday(7, 45, 0), QStringLiteral("预备"), RowLedger::Entry::Fired);
        rows.add(monday(7, 45, 0), QStringLiteral("预备"), RowLedger::Entry::Named); // stays fired
        {
            ScheduleMark mark(file);
            mark.save(second, rows);
        }
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray text = written.readAll();
        QCOMPARE(text.left(64).simplified().split(' ').value(0).toLongLong(), second.toMSecsSinceEpoch());
        QCOMPARE(ScheduleMark(file).load(), std::optional<QDateTime>(second));
        const std::optional<RowLedger> read = ScheduleMark(file).loadRows();
        QVERIFY(read);
        QCOMPARE(read->size(), 3);
        QCOMPARE(read->from(), monday(7, 0, 0));
        QVERIFY(read->fired(monday(7, 30, 0), QStringLiteral("上课")));
        QVERIFY(!read->fired(monday(7, 45, 0), QStringLiteral("下 课")));
        QVERIFY(read->known(monday(7, 45, 0), QStringLiteral("下 课")));
        QVERIFY(read->fired(monday(7, 45, 0), QStringLiteral("预备")));
        QVERIFY(!read->known(monday(7, 45, 0), QStringLiteral("上课")));

        const QList<QByteArray> lines = text.split('\n');
        const QByteArray lastLineLost = text.left(text.lastIndexOf('\n', text.size() - 2) + 1);
        const QByteArray wordUnknown = QByteArray(text).replace("named ", "rang ");
        for (const QByteArray& kept : {lines.first() + '\n', lastLineLost, wordUnknown}) {
            QSaveFile other(file);
            QVERIFY(other.open(QIODevice::WriteOnly));
            other.write(kept);
            QVERIFY(other.commit());
            QCOMPARE(ScheduleMark(file).load(), std::optional<QDateTime>(second));
            QVERIFY(!ScheduleMark(file).loadRows());
        }
    }

    // The mark is written on a thread of its own, the latest second only: however fast the
    // seconds come, the file holds the last one once its owner is gone, never an older one.
    void theMarkEndsAtTheLatestSecond()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("schedule.mark"));
        const QDateTime first = monday(8, 0, 0);
        {
            ScheduleMark mark(file);
            for (int s = 0; s < 2000; ++s)
                mark.save(first.addSecs(s));
        }
        QCOMPARE(ScheduleMark(file).load(), std::optional<QDateTime>(first.addSecs(1999)));
        const QStringList left = QDir(dir.path()).entryList(QDir::Files);
        QCOMPARE(left, QStringList{QStringLiteral("schedule.mark")});
    }
};

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    int status = 0;
    TestSchedule schedule;
    status |= QTest::qExec(&schedule, argc, argv);
    TestScheduleThroughTime throughTime;
    status |= QTest::qExec(&throughTime, argc, argv);
    TestSecondClock seconds;
    status |= QTest::qExec(&seconds, argc, argv);
    TestAmplifier amplifier;
    status |= QTest::qExec(&amplifier, argc, argv);
    return status;
}

#include "tst_schedule.moc"
