#include "TestSupport.h"
#include "engine/Audition.h"
#include "engine/MusicList.h"
#include "engine/Player.h"
#include "engine/Radio.h"
#include "engine/WeatherReport.h"
#include "model/State.h"
#include "platform/Database.h"
#include "platform/Delay.h"
#include "platform/MediaPlayer.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <clocale>

namespace {
// The audio side of the system with real mpv players and a recording voice.
struct Rig : CoreRig
{
    Audition audition{state, player, radio, weather};
    MusicList musicList{state, player};
    QString track(const QString& name, const QString& fixtureName)
    {
        const QString path = folder.file(name);
        QFile::copy(fixture(fixtureName), path);
        return path;
    }
    QStringList threeTracks(const QString& fixtureName)
    {
        return {track("m0.mp3", fixtureName), track("m1.mp3", fixtureName), track("m2.mp3", fixtureName)};
    }
};

bool afterStopArrangement(const State& s)
{
    return s.pauseButton == ButtonState{false, false} && s.playButton == ButtonState{true, false} &&
           !s.previousButton.enabled && !s.nextButton.enabled;
}
} // namespace

class TestPlayer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }

    void aBellPlaysThroughBackToIdle()
    {
        Rig rig;
        rig.folder.addBell(QStringLiteral("上课"), QStringLiteral("tone1s.mp3"));
        rig.player.playFile(rig.state.bellFile(QStringLiteral("上课")));
        const State& s = rig.state;
        QCOMPARE(s.playbackKind, QStringLiteral("铃声"));
        QVERIFY(s.pauseButton.visible && s.pauseButton.enabled && !s.playButton.visible &&
                !s.nextButton.enabled);
        QCOMPARE(s.progressMax, 1);
        QVERIFY(rig.player.progressTimer().isActive());
        QCOMPARE(s.nowPlaying, QStringLiteral("上课"));
        QVERIFY(waitFor([&] { return s.playbackKind.isEmpty(); }, 10000));
        QCOMPARE(s.progressText, QStringLiteral("00:00/00:00"));
        QVERIFY(afterStopArrangement(s));
        QVERIFY(!rig.player.progressTimer().isActive());
        QCOMPARE(rig.voice.purges, 1);
    }

    void aMissingBellStartsNoTick()
    {
        Rig rig;
        rig.player.playFile(rig.state.bellFile(QStringLiteral("没有")));
        QCOMPARE(rig.state.playbackKind, QStringLiteral("铃声"));
        QVERIFY(rig.state.pauseButton.enabled);
        QVERIFY(!rig.player.progressTimer().isActive());
        QCOMPARE(rig.mplayer1.duration(), 0.0);
    }

    void pausingABellKeepsIt()
    {
        Rig rig;
        rig.folder.addBell(QStringLiteral("长"), QStringLiteral("tone2s.mp3"));
        rig.player.playFile(rig.state.bellFile(QStringLiteral("长")));
        rig.player.pause();
        QVERIFY(rig.state.playButton.visible && !rig.state.pauseButton.visible);
        QTest::qWait(2500);
        QCOMPARE(rig.state.playbackKind, QStringLiteral("铃声"));
        rig.player.resume();
        QVERIFY(waitFor([&] { return rig.state.playbackKind.isEmpty(); }, 10000));
    }

    void theMusicListCyclesFromLastToFirst()
    {
        Rig rig;
        State& s = rig.state;
        s.playlist.setFiles(rig.threeTracks("tone1s.mp3"));
        s.playlist.setCurrent(2);
        QSignalSpy selected(&rig.player, &Player::selectOnly);
        rig.player.playMusicList();
        QCOMPARE(s.playbackKind, QStringLiteral("音乐"));
        QVERIFY(s.previousButton.enabled && s.nextButton.enabled);
        QVERIFY(waitFor([&] { return s.playlist.current() == 0; }, 10000));
        QCOMPARE(rig.mplayer1.url(), s.playlist.files().at(0));
        QCOMPARE(selected.last().at(0).toInt(), 0);
        QCOMPARE(s.playbackKind, QStringLiteral("音乐"));
        rig.player.stopAll();
    }

    void previousAtTheFirstPlaysTheLast()
    {
        Rig rig;
        State& s = rig.state;
        s.playlist.setFiles(rig.threeTracks("tone3s.mp3"));
        s.playlist.setCurrent(0);
        rig.player.previousTrack();
        QCOMPARE(s.playlist.current(), 2);
        QCOMPARE(rig.mplayer1.url(), s.playlist.files().at(2));
        rig.player.nextTrack();
        QCOMPARE(s.playlist.current(), 0);
        rig.player.stopAll();
        QVERIFY(afterStopArrangement(s));
    }

    void missingFilesAreSkipped()
    {
        Rig rig;
        State& s = rig.state;
        s.playlist.setFiles(
            {rig.folder.file("gone0.mp3"), rig.folder.file("gone1.mp3"), rig.track("m2.mp3", "tone3s.mp3")});
        s.playlist.setCurrent(0);
        rig.player.playMusicList();
        QVERIFY(waitFor(
            [&] { return s.playlist.current() == 2 && rig.mplayer1.playState() == MediaPlayer::Playing; },
            10000));
        rig.player.stopAll();
    }

    void aListOfMissingFilesCyclesWithoutPilingUpWaits()
    {
        Rig rig;
        State& s = rig.state;
        s.playlist.setFiles(
            {rig.folder.file("gone0.mp3"), rig.folder.file("gone1.mp3"), rig.folder.file("gone2.mp3")});
        int deepest = 0;
        QTimer sample;
        connect(&sample, &QTimer::timeout, this, [&] { deepest = std::max(deepest, delayDepth()); });
        sample.start(10);
        // Each playmu waits 300 ms while the 200 ms tick keeps firing.
        rig.player.playMusicList();
        QTest::qWait(2500);
        rig.player.stopAll();
        const int stoppedAt = s.playlist.current();
        QTest::qWait(800);
        QCOMPARE(s.playbackKind, QString());
        QCOMPARE(s.playlist.current(), stoppedAt);                    // nothing kept advancing after the stop
        QVERIFY2(deepest <= 2, qPrintable(QString::number(deepest))); // the first playmu and one tick
    }

    void aShrunkListResetsTheIndex()
    {
        Rig rig;
        State& s = rig.state;
        s.playlist.setFiles({rig.track("m0.mp3", "tone3s.mp3")});
        s.playlist.setCurrent(5);
        rig.player.playMusicList();
        QCOMPARE(s.playlist.current(), 0);
        QCOMPARE(rig.mplayer1.url(), s.playlist.files().at(0));
        rig.player.stopAll();
    }

    void anEmptyListDoesNothing()
    {
        Rig rig;
        const State& s = rig.state;
        rig.player.playMusicList();
        rig.player.nextTrack();
        rig.player.previousTrack();
        QCOMPARE(s.playbackKind, QString());
        QCOMPARE(s.previousButton, (ButtonState{true, false}));
        QCOMPARE(s.playButton, (ButtonState{true, false}));
        QVERIFY(!rig.player.progressTimer().isActive());
    }

    void stopSilencesEverything()
    {
        Rig rig;
        rig.luyinplayer.setUrl(rig.track("luying.mp3", "tone3s.mp3"));
        rig.luyinplayer.play();
        rig.voice.speak(QStringLiteral("集合"));
        rig.folder.addBell(QStringLiteral("长"), QStringLiteral("tone3s.mp3"));
        rig.player.playFile(rig.state.bellFile(QStringLiteral("长")));
        rig.player.stopAll();
        QCOMPARE(rig.mplayer1.playState(), MediaPlayer::Stopped);
        QCOMPARE(rig.luyinplayer.playState(), MediaPlayer::Stopped);
        QVERIFY(rig.voice.spoken.isEmpty());
        QCOMPARE(rig.voice.purges, 1);
        QCOMPARE(rig.state.playbackKind, QString());
    }

    void volumeAndMute()
    {
        Rig rig;
        rig.player.setVolume(40);
        QCOMPARE(rig.state.volume, 40);
        QCOMPARE(rig.mplayer1.volume(), 40);
        rig.player.mute();
        QVERIFY(rig.mplayer1.mute() && !rig.state.muteButtonVisible);
        rig.player.unmute();
        QVERIFY(!rig.mplayer1.mute() && rig.state.muteButtonVisible);
    }

    void auditionOfMusicPlaysTheList()
    {
        Rig rig;
        rig.state.playlist.setFiles({rig.track("m0.mp3", "tone3s.mp3")});
        rig.state.nowPlaying = QStringLiteral("放音乐");
        rig.audition.play();
        QCOMPARE(rig.state.playbackKind, QStringLiteral("音乐"));
        QVERIFY(rig.state.nextButton.enabled);
        QCOMPARE(rig.mplayer1.url(), rig.state.playlist.files().at(0));
        rig.player.stopAll();
    }

    void radioStepsThroughTheStations()
    {
        Rig rig;
        LocalHttpServer http;
        QFile mp3(fixture(QStringLiteral("tone30s.mp3")));
        QVERIFY(mp3.open(QIODevice::ReadOnly));
        const QByteArray body = mp3.readAll();
        for (const char* path : {"/s0", "/s1", "/s2"})
            http.setResponse(QString::fromLatin1(path),
                             {"HTTP/1.1 200 OK", {{"Content-Type", "audio/mpeg"}}, body});
        State& s = rig.state;
        s.stations.replace({{QStringLiteral("一台"), http.url("/s0")},
                            {QStringLiteral("二台"), http.url("/s1")},
                            {QStringLiteral("三台"), http.url("/s2")}});
        QStringList played;
        for (int press = 0; press < 4; ++press) {
            rig.radio.start();
            played << rig.mplayer1.url();
            QCOMPARE(s.playbackKind, QStringLiteral("电台"));
            QVERIFY(afterStopArrangement(s));
            QVERIFY(!rig.player.progressTimer().isActive());
        }
        QCOMPARE(played, (QStringList{http.url("/s0"), http.url("/s1"), http.url("/s2"), http.url("/s0")}));
        QCOMPARE(s.stations.next(), 1);
        QVERIFY(waitFor([&] { return rig.mplayer1.currentPosition() > 0.3; }, 10000));
        QVERIFY(http.requestedPaths.contains(QStringLiteral("/s0")));
        rig.player.stopAll();
    }

    void stationNameLookup_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        QTest::addRow("second") << QStringLiteral("二台") << 1;
        QTest::addRow("unknown gives 0") << QStringLiteral("0") << 0;
        QTest::addRow("case-sensitive") << QStringLiteral("FM") << 0;
    }
    void stationNameLookup()
    {
        QFETCH(QString, name);
        QFETCH(int, index);
        Stations stations;
        QCOMPARE(stations.indexOf(name), 0);
        stations.replace(
            {{QStringLiteral("一台"), {}}, {QStringLiteral("二台"), {}}, {QStringLiteral("fm"), {}}});
        QCOMPARE(stations.indexOf(name), index);
    }

    void anEmptyStationTableDoesNothing()
    {
        Rig rig;
        rig.folder.addBell(QStringLiteral("长"), QStringLiteral("tone3s.mp3"));
        rig.player.playFile(rig.state.bellFile(QStringLiteral("长")));
        rig.radio.start();
        QCOMPARE(rig.state.playbackKind, QStringLiteral("铃声"));
        QCOMPARE(rig.state.stations.next(), 0);
        rig.player.stopAll();
    }

    void theMusicListRewriteReplacesTableAndList()
    {
        Rig rig;
        rig.folder.writeMusic({QStringLiteral("/old.mp3")});
        rig.state.playlist.setFiles({QStringLiteral("/old.mp3")});
        rig.state.playlist.setCurrent(3);
        QVERIFY(rig.musicList.replace({QStringLiteral("/a.mp3"), QStringLiteral("/音乐/b.mp3")}));
        QCOMPARE(rig.state.playlist.files(),
                 (QStringList{QStringLiteral("/a.mp3"), QStringLiteral("/音乐/b.mp3")}));
        QCOMPARE(rig.state.playlist.current(), 0);
        Connection db;
        db.open(rig.state.connectionText());
        Recordset rs = db.query(QStringLiteral("select * from list"));
        QCOMPARE(rs.recordCount(), 2);
        rs.moveNext();
        QCOMPARE(rs.field(QStringLiteral("音乐")).toString(), QStringLiteral("/音乐/b.mp3"));

        QVERIFY(rig.musicList.replace({}));
        QVERIFY(rig.state.playlist.files().isEmpty());
        QCOMPARE(db.query(QStringLiteral("select * from list")).recordCount(), 0);
    }

    void aFailedRewriteKeepsTheOldList()
    {
        Rig rig;
        rig.folder.writeMusic({QStringLiteral("/old.mp3")});
        rig.state.playlist.setFiles({QStringLiteral("/old.mp3")});
        const QByteArray before = rig.folder.readFile(QStringLiteral("sys.mdb"));
        Connection holder; // another writer holds the database
        holder.open(rig.state.connectionText());
        holder.beginTransaction();
        holder.execute(QStringLiteral("INSERT INTO list VALUES('/holder.mp3')"));
        QVERIFY(!rig.musicList.replace({QStringLiteral("/new.mp3")}));
        holder.rollback();
        holder.close();
        QCOMPARE(rig.state.playlist.files(), QStringList{QStringLiteral("/old.mp3")});
        QCOMPARE(rig.folder.readFile(QStringLiteral("sys.mdb")), before);
    }

    void aRewriteRecreatesALostListTable()
    {
        Rig rig;
        Connection db;
        db.open(rig.state.connectionText());
        db.execute(QStringLiteral("DROP TABLE list"));
        QVERIFY(rig.musicList.replace({QStringLiteral("/new.mp3")}));
        QCOMPARE(rig.state.playlist.files(), QStringList{QStringLiteral("/new.mp3")});
        QCOMPARE(db.query(QStringLiteral("select * from list")).recordCount(), 1);
    }

    void doubleClickOnAMissingFileMovesOn()
    {
        Rig rig;
        State& s = rig.state;
        s.playlist.setFiles({rig.folder.file("gone.mp3"), rig.track("m1.mp3", "tone3s.mp3")});
        rig.musicList.playEntry(0, s.playlist.files().at(0));
        QCOMPARE(s.playbackKind, QStringLiteral("音乐"));
        QVERIFY(waitFor(
            [&] { return s.playlist.current() == 1 && rig.mplayer1.playState() == MediaPlayer::Playing; },
            10000));
        rig.player.stopAll();
    }
};

QTEST_GUILESS_MAIN(TestPlayer)
#include "tst_player.moc"
