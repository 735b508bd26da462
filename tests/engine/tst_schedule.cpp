#include "TestSupport.h"
#include "engine/AmplifierSwitch.h"
#include "engine/Player.h"
#include "engine/Radio.h"
#include "engine/ScheduleClock.h"
#include "engine/WeatherReport.h"
#include "model/State.h"
#include "model/StoreLoader.h"
#include "platform/IniFile.h"
#include "platform/MediaPlayer.h"

#include <QSignalSpy>
#include <QTest>
#include <clocale>

namespace {
const QDate kMonday(2026, 12, 14);
const QDate kSunday(2026, 12, 13);

// The schedule clock over the real players and amplifier switch, driven by the test's ticks.
struct Rig : CoreRig
{
    StoreLoader loader{state, schedule.scheduleTimer()};
    QSignalSpy fired{&schedule, &ScheduleClock::scrollToRow};

    explicit Rig(const QList<TimetableRow>& rows = {})
    {
        folder.writeTimetable(rows);
        folder.addBell(QStringLiteral("上课"), QStringLiteral("tone1s.mp3"));
        folder.writeIni("[sysini]\r\nCOM=1\r\n");
        loader.load();
        schedule.scheduleTimer().stop(); // the test drives the ticks
    }
    bool startController() { return controller.start(); }
    void at(const QDate& date, const QTime& time) { clock.current = QDateTime(date, time); }
    // Ticks until a tick has examined the rows at the current second (the counter at 3).
    void tickUntilExamined()
    {
        for (int i = 0; i < 3 && schedule.tickCount() < 2; ++i)
            schedule.tick();
        schedule.tick();
    }
    int rowColour(int viewRow) const { return state.timetableView.row(viewRow - 1).colour; }
};
} // namespace

class TestSchedule : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }

    void addSeconds_data()
    {
        QTest::addColumn<QTime>("times");
        QTest::addColumn<QVariant>("adtime");
        QTest::addColumn<QTime>("result");
        QTest::addRow("wraps past midnight") << QTime(23, 59, 50) << QVariant(15) << QTime(0, 0, 5);
        QTest::addRow("900 s") << QTime(10, 0) << QVariant(900) << QTime(10, 15);
        QTest::addRow("five ahead") << QTime(23, 59, 58) << QVariant(5) << QTime(0, 0, 3);
        QTest::addRow("fraction rounds") << QTime(8, 0) << QVariant(5.6) << QTime(8, 0, 6);
        QTest::addRow("half to even") << QTime(8, 0) << QVariant(2.5) << QTime(8, 0, 2);
        QTest::addRow("numeric text") << QTime(8, 0) << QVariant(QStringLiteral("60")) << QTime(8, 1);
        QTest::addRow("text that is no number")
            << QTime(8, 0) << QVariant(QStringLiteral("abc")) << QTime(8, 0);
        QTest::addRow("whole days dropped") << QTime(8, 0) << QVariant(2 * 86400 + 1) << QTime(8, 0, 1);
        QTest::addRow("negative") << QTime(0, 0, 1) << QVariant(-2) << QTime(23, 59, 59);
    }
    void addSeconds()
    {
        QFETCH(QTime, times);
        QFETCH(QVariant, adtime);
        QFETCH(QTime, result);
        QCOMPARE(ScheduleClock::addSeconds(times, adtime), result);
    }

    void weekChar()
    {
        QCOMPARE(ScheduleClock::weekdayCharacter(1), QStringLiteral("日"));
        QCOMPARE(ScheduleClock::weekdayCharacter(7), QStringLiteral("六"));
        QCOMPARE(ScheduleClock::weekdayCharacter(0), QString());
        QCOMPARE(ScheduleClock::weekdayCharacter(8), QString());
    }

    void aRowSwitchesOnFiveSecondsAheadAndFiresOnce()
    {
        Rig rig({{QStringLiteral("8:00:00"), QStringLiteral("上课")}});
        QVERIFY(rig.startController());
        rig.at(kMonday, QTime(7, 59, 54));
        rig.tickUntilExamined();
        QCOMPARE(rig.controller.received, QByteArray());
        rig.at(kMonday, QTime(7, 59, 55));
        rig.tickUntilExamined();
        QCOMPARE(rig.controller.received, QByteArray("B"));
        QCOMPARE(rig.state.amplifierLight, colour::green);
        QCOMPARE(rig.state.weekdayText, QStringLiteral("周一打铃"));

        rig.at(kMonday, QTime(8, 0, 0));
        rig.tickUntilExamined();
        rig.schedule.tick();
        rig.schedule.tick();
        QCOMPARE(rig.fired.count(), 1);
        QCOMPARE(rig.state.playbackKind, QStringLiteral("铃声"));
        QCOMPARE(rig.rowColour(1), colour::red);
        // Stop time: now + the bell's duration (1 s) + 4 s.
        QCOMPARE(rig.schedule.broadcastStop(), QTime(8, 0, 5));

        rig.at(kMonday, QTime(8, 0, 5));
        rig.tickUntilExamined();
        QCOMPARE(rig.state.playbackKind, QString());
        QVERIFY(waitFor([&] { return rig.controller.received == "BA"; }, 3000));
        QCOMPARE(rig.state.amplifierLight, colour::black);
    }

    void twoRowsWithOneTimeBothFire()
    {
        Rig rig({{QStringLiteral("9:00"), QStringLiteral("上课")},
                 {QStringLiteral("9:00"), QStringLiteral("下课")}});
        rig.at(kMonday, QTime(9, 0));
        rig.tickUntilExamined();
        QCOMPARE(rig.fired.count(), 2);
        QCOMPARE(rig.rowColour(2), colour::red);
        QCOMPARE(rig.rowColour(1), colour::gridBackground);
        QCOMPARE(rig.mplayer1.url(), rig.state.bellFile(QStringLiteral("下课")));
    }

    void aBellWhoseFileEndsInUpperCaseMp3Rings()
    {
        Rig rig({{QStringLiteral("9:00"), QStringLiteral("大写")}});
        QVERIFY(QFile::copy(fixture(QStringLiteral("tone1s.mp3")),
                            rig.folder.file(QStringLiteral("铃声/大写.MP3"))));
        rig.at(kMonday, QTime(9, 0));
        rig.tickUntilExamined();
        QCOMPARE(rig.fired.count(), 1);
        QCOMPARE(rig.mplayer1.url(), rig.folder.file(QStringLiteral("铃声/大写.MP3")));
        QVERIFY(waitFor([&] { return rig.mplayer1.duration() > 0.5; }, 5000));
    }

    void aRowAfterMidnightSwitchesOnByThePreviousDay()
    {
        // Applies on Sunday only: switched on late on Sunday, but does not fire on Monday.
        Rig rig({{QStringLiteral("0:00:02"), QStringLiteral("上课"), QStringLiteral("否否否否否否是")}});
        QVERIFY(rig.startController());
        rig.at(kSunday, QTime(23, 59, 57));
        rig.tickUntilExamined();
        QCOMPARE(rig.controller.received, QByteArray("B"));
        rig.at(kMonday, QTime(0, 0, 2));
        rig.tickUntilExamined();
        QCOMPARE(rig.fired.count(), 0);
        rig.at(kSunday.addDays(7), QTime(0, 0, 2)); // the next Sunday
        rig.tickUntilExamined();
        QCOMPARE(rig.fired.count(), 1);
    }

    void theWeekdayOverride()
    {
        Rig rig({{QStringLiteral("10:00"), QStringLiteral("上课"), QStringLiteral("是否否否否否否")},
                 {QStringLiteral("10:00"), QStringLiteral("下课"), QStringLiteral("否否否否否是否")}});
        rig.schedule.chooseWeekday(7); // 星期六
        QVERIFY(rig.state.timetable.weekdayChecks()[6]);
        rig.at(kMonday, QTime(10, 0));
        rig.tickUntilExamined();
        QCOMPARE(rig.state.weekdayText, QStringLiteral("周六打铃"));
        QCOMPARE(rig.fired.count(), 1);
        QCOMPARE(rig.fired.at(0).at(0).toInt(), 2);

        rig.schedule.chooseWeekday(7); // chosen again: cancelled
        QVERIFY(!rig.state.timetable.isWeekdayOverridden());
        QVERIFY(!rig.state.timetable.weekdayChecks()[6]);
        rig.schedule.tick();
        QCOMPARE(rig.state.weekdayText, QStringLiteral("周一打铃"));

        rig.schedule.chooseWeekday(3);
        rig.schedule.chooseWeekday(5);
        QCOMPARE(std::count(rig.state.timetable.weekdayChecks().begin(),
                            rig.state.timetable.weekdayChecks().end(), true),
                 1);
        QVERIFY(rig.state.timetable.weekdayChecks()[4]);
        rig.schedule.cancelWeekOverride();
        QVERIFY(!rig.state.timetable.isWeekdayOverridden());
        QVERIFY(!rig.state.timetable.weekdayChecks()[4]);
    }

    void rowsNotMarkedForTodayNeverActOnIt()
    {
        Rig rig({{QStringLiteral("11:00"), QStringLiteral("上课"), QStringLiteral("否是是是是是是")},
                 {QStringLiteral("11:00"), QStringLiteral("上课"), QStringLiteral("")},
                 {QStringLiteral("11:00"), QStringLiteral("上课"), QStringLiteral("x")}});
        QVERIFY(rig.startController());
        rig.at(kMonday, QTime(10, 59, 55));
        rig.tickUntilExamined();
        rig.at(kMonday, QTime(11, 0));
        rig.tickUntilExamined();
        QCOMPARE(rig.fired.count(), 0);
        QTest::qWait(200);
        QCOMPARE(rig.controller.received, QByteArray());
    }

    void stopAndStartAreStored()
    {
        Rig rig({{QStringLiteral("12:00"), QStringLiteral("上课")}});
        const IniFile ini(rig.state.iniFile());
        rig.schedule.stopTimetable();
        QCOMPARE(ini.read("sysini", QStringLiteral("打铃状态"), {}), QStringLiteral("0"));
        QVERIFY(!rig.schedule.scheduleTimer().isActive());
        QCOMPARE(rig.state.timetableLight, colour::black);
        QCOMPARE(rig.state.timetableRunning, 0);

        rig.schedule.startTimetable();
        QCOMPARE(ini.read("sysini", QStringLiteral("打铃状态"), {}), QStringLiteral("1"));
        QVERIFY(rig.schedule.scheduleTimer().isActive());
        QCOMPARE(rig.schedule.scheduleTimer().interval(), StoreLoader::kRunningInterval);
        QCOMPARE(rig.state.timetableLight, colour::green);
        QCOMPARE(rig.state.timetableRunning, 1);
        QCOMPARE(ini.read("sysini", QStringLiteral("COM"), {}), QStringLiteral("1"));
    }

    void aMusicRowBroadcastsForMutime()
    {
        Rig rig({{QStringLiteral("12:00"), QStringLiteral("放音乐")}});
        QVERIFY(rig.startController());
        rig.state.musicSeconds = QStringLiteral("900");
        const QString track = rig.folder.file(QStringLiteral("m.mp3"));
        QFile::copy(fixture(QStringLiteral("tone30s.mp3")), track);
        rig.state.playlist.setFiles({track});
        rig.at(kMonday, QTime(12, 0));
        rig.tickUntilExamined();
        QCOMPARE(rig.state.playbackKind, QStringLiteral("音乐"));
        QCOMPARE(rig.schedule.broadcastStop(), QTime(12, 15));
        rig.at(kMonday, QTime(12, 14, 59));
        rig.tickUntilExamined();
        QCOMPARE(rig.state.playbackKind, QStringLiteral("音乐"));
        rig.at(kMonday, QTime(12, 15));
        rig.tickUntilExamined();
        QCOMPARE(rig.state.playbackKind, QString());
        QVERIFY(waitFor([&] { return rig.controller.received.endsWith('A'); }, 3000));
        QCOMPARE(rig.state.musicSeconds, QStringLiteral("900"));
    }

    void aRadioRowPlaysTheConfiguredStation()
    {
        Rig rig({{QStringLiteral("12:30"), QStringLiteral("播电台")}});
        rig.state.stations.replace({{QStringLiteral("一台"), QStringLiteral("http://127.0.0.1:1/a")},
                                    {QStringLiteral("二台"), QStringLiteral("http://127.0.0.1:1/b")},
                                    {QStringLiteral("三台"), QStringLiteral("http://127.0.0.1:1/c")}});
        rig.state.timetableStation = QStringLiteral("二台");
        rig.state.musicSeconds = QStringLiteral("60");
        rig.at(kMonday, QTime(12, 30));
        rig.tickUntilExamined();
        QCOMPARE(rig.mplayer1.url(), QStringLiteral("http://127.0.0.1:1/b"));
        QCOMPARE(rig.state.stations.next(), 2);
        QCOMPARE(rig.schedule.broadcastStop(), QTime(12, 31));
        rig.player.stopAll();
    }

    void aWeatherRowSpeaksAndStopsAfter30Seconds()
    {
        Rig rig({{QStringLiteral("7:00"), QStringLiteral("天气预报")}});
        rig.state.forecastText = QStringLiteral("晴");
        rig.at(kMonday, QTime(7, 0));
        rig.tickUntilExamined();
        QCOMPARE(rig.voice.spoken.size(), 1);
        QVERIFY(rig.voice.spoken.at(0).contains(QStringLiteral("晴")));
        QCOMPARE(rig.schedule.broadcastStop(), QTime(7, 0, 30));
    }

    void aClockSetBackFiresTheRowAgain()
    {
        Rig rig({{QStringLiteral("8:00"), QStringLiteral("上课")}});
        rig.at(kMonday, QTime(8, 0));
        rig.tickUntilExamined();
        rig.at(kMonday, QTime(7, 59, 30));
        rig.tickUntilExamined();
        rig.at(kMonday, QTime(8, 0));
        rig.tickUntilExamined();
        QCOMPARE(rig.fired.count(), 2);
    }

    void clickingTheView()
    {
        Rig rig({{QStringLiteral("8:00"), QStringLiteral("上课")},
                 {QStringLiteral("9:00"), QStringLiteral("下课")}});
        rig.schedule.clickRow(0);
        QCOMPARE(rig.state.nowPlaying, QStringLiteral("上课"));
        rig.schedule.clickRow(2);
        QCOMPARE(rig.state.nowPlaying, QStringLiteral("下课"));
        QCOMPARE(rig.rowColour(2), colour::green);
        QCOMPARE(rig.rowColour(1), colour::gridBackground);
    }

    void amplifierAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("colour");
        QTest::addRow("B turns green") << QByteArray("B") << colour::green;
        QTest::addRow("A to B turns black") << QByteArray("A") << colour::black;
        QTest::addRow("no answer keeps it") << QByteArray() << colour::darkBlue;
        QTest::addRow("B with CR keeps it") << QByteArray("B\r") << colour::darkBlue;
    }
    void amplifierAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, colour);
        Rig rig;
        rig.controller.answerOn = answer;
        QVERIFY(rig.startController());
        rig.amplifier.switchOn();
        QCOMPARE(rig.state.amplifierLight, colour);
        // The port is free again: the next command goes out and its answer counts.
        rig.amplifier.switchOff();
        QCOMPARE(rig.controller.received, QByteArray("BA"));
        QCOMPARE(rig.state.amplifierLight, colour::black);
    }

    void aSecondCommandDuringTheFirstIsAbandoned()
    {
        Rig rig;
        QVERIFY(rig.startController());
        QTimer::singleShot(50, [&] { rig.amplifier.switchOff(); });
        rig.amplifier.switchOn();
        QTest::qWait(200);
        QCOMPARE(rig.controller.received, QByteArray("B"));
        QCOMPARE(rig.state.amplifierLight, colour::green);
    }

    void aMissingDeviceDoesNothing()
    {
        Rig rig;
        rig.state.serialDevice = rig.folder.file(QStringLiteral("no-such-tty"));
        rig.amplifier.switchOn();
        QCOMPARE(rig.state.amplifierLight, colour::darkBlue);
        rig.state.serialDevice.clear();
        rig.state.commPort = 15; // /dev/ttyS14: absent or not a controller here
        rig.amplifier.switchOn();
        QCOMPARE(rig.state.amplifierLight, colour::darkBlue);
    }
};

QTEST_GUILESS_MAIN(TestSchedule)
#include "tst_schedule.moc"
