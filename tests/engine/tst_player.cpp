/*
 * Plays short audio fixtures through real mpv handles and checks what the player reports about
 * them: kind, transport state, name, length and list position. Requests change the reported state
 * at once, while loading, sound and the end of a track arrive later through events, so the tests
 * compare the first kind directly and wait for the second. Bells, music and radio stations share
 * one player, and starting one replaces another. The two-handle tests follow a bell that is loaded
 * ahead while music plays. The list tests also read the database to see that the stored table and
 * the playlist in memory change together or not at all.
 */
#include "TestSupport.h"
#include "engine/Audition.h"
#include "engine/MusicList.h"
#include "engine/Player.h"
#include "engine/Radio.h"
#include "engine/WeatherReport.h"
#include "platform/Database.h"
#include "platform/MediaPlayer.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <clocale>

namespace {
// The audio side of the system with real mpv players and a recording voice.
struct Rig : CoreRig
{
    // The arguments are members of CoreRig, which is complete before these are built. Both work on
    // the same player and playlist that the tests inspect.
    Audition audition{programFolder, player, radio, weather};
    MusicList musicList{programFolder, playlist, player};
    // Copies a fixture into the test's folder under a new name. QFile::copy does not overwrite, so
    // a name used twice in one rig keeps the first sound.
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

// A player with its second handle, on which a bell waits while music plays.
struct AheadRig
{
    // Only the second handle's output can be chosen; the main one uses the null output. The body
    // runs after all members exist, so the bell and the music file are in place before a test
    // starts playing.
    explicit AheadRig(const MediaPlayer::Options& aheadOutput = nullOutput()) : ahead(aheadOutput)
    {
        folder.addBell(QStringLiteral("上课"), QStringLiteral("tone1s.mp3"));
        music = folder.file(QStringLiteral("m.mp3"));
        QFile::copy(fixture(QStringLiteral("tone30s.mp3")), music);
        playlist.setFiles({music});
    }
    TestFolder folder;
    ProgramFolder programFolder{folder.path()};
    Playlist playlist;
    MediaPlayer main{nullOutput()};
    MediaPlayer ahead;
    MediaPlayer recording{nullOutput()};
    RecordingVoice voice;
    // The player receives the address of `ahead`, so that handle is declared earlier and is
    // destroyed later than the player.
    Player player{programFolder, playlist, main, recording, voice, &ahead};
    QString music;
    QString bell() const { return programFolder.bellFile(QStringLiteral("上课")); }
    // The right address and the Playing state can both be reported before any sound is decoded. A
    // position above zero shows that playback has really moved.
    bool musicSounds(const MediaPlayer& handle) const
    {
        return handle.url() == music && handle.playState() == MediaPlayer::Playing &&
               handle.currentPosition() > 0;
    }
};

// Stopped is the state after something has played. A player that has not started anything reports
// Idle instead, so this is false for a fresh one.
bool stopped(const Player& player)
{
    return player.kind() == PlaybackKind::None && player.transport() == Player::Transport::Stopped;
}
} // namespace

class TestPlayer : public QObject
{
    Q_OBJECT
private slots:
    // mpv refuses to create a handle unless numbers use the C locale, and the Qt application
    // object takes over the system's locale at startup. This slot runs before the other tests,
    // hence before the first handle.
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }

    void aBellPlaysThroughBackToIdle()
    {
        Rig rig;
        rig.folder.addBell(QStringLiteral("上课"), QStringLiteral("tone1s.mp3"));
        rig.player.playFile(rig.programFolder.bellFile(QStringLiteral("上课")));
        const Player& p = rig.player;
        // Kind, transport and name are right as soon as playFile() returns, without waiting for
        // mpv. The name shown is the bell's, without folder or extension.
        QCOMPARE(p.kind(), PlaybackKind::Bell);
        QCOMPARE(p.transport(), Player::Transport::Playing);
        QCOMPARE(p.nowPlaying(), QStringLiteral("上课"));
        // The length comes with mpv's duration event; nothing waited for it.
        QCOMPARE(p.lengthSeconds(), 0);
        QVERIFY(waitFor([&] { return p.lengthSeconds() == 1; }, 10000));
        // Nobody stops the bell: the player has to notice the end of the one-second tone and
        // return to idle itself, with the progress cleared and its timer stopped.
        QVERIFY(waitFor([&] { return p.kind() == PlaybackKind::None; }, 10000));
        QCOMPARE(p.progressText(), QStringLiteral("00:00/00:00"));
        QVERIFY(stopped(p));
        QVERIFY(!rig.player.progressTimer().isActive());
        QCOMPARE(rig.voice.purges, 1);
    }

    // While music plays the bell waits loaded on the second handle; at its second the music
    // stops and the bell only unpauses there; the handles then trade places.
    void aBellReplacingMusicWaitsLoadedOnTheSecondHandle()
    {
        AheadRig rig;
        rig.player.playMusicList();
        QVERIFY(waitFor([&] { return rig.musicSounds(rig.main); }));
        rig.player.prepareBell(rig.bell());
        QCOMPARE(rig.ahead.url(), rig.bell());
        QCOMPARE(rig.ahead.playState(), MediaPlayer::Paused);
        QCOMPARE(rig.player.kind(), PlaybackKind::Music); // the music goes on meanwhile
        QCOMPARE(rig.player.nowPlaying(), QStringLiteral("m"));
        // Both facts arrive by events after the load. The switch below depends on a bell that is
        // ready and an output known to be real, so the test waits for both before ringing it.
        QVERIFY(waitFor([&] { return rig.ahead.duration() > 0.5 && !rig.ahead.openOutput().isEmpty(); }));
        QVERIFY(rig.musicSounds(rig.main));

        QSignalSpy sounding(&rig.player, &Player::sounding);
        rig.player.playFile(rig.bell());
        // The handles have traded roles: the one that held the waiting bell is now the current
        // one, and the former music handle is stopped.
        QCOMPARE(&rig.player.bellPlayer(), &rig.ahead);
        QCOMPARE(rig.main.playState(), MediaPlayer::Stopped);
        QCOMPARE(rig.player.kind(), PlaybackKind::Bell);
        QCOMPARE(rig.player.nowPlaying(), QStringLiteral("上课"));
        QCOMPARE(rig.player.lengthSeconds(), 1); // known from the load ahead
        // `sounding` is waited for because it reports actual sound, which follows the unpause. It
        // carries the path of the bell.
        QVERIFY(waitFor([&] { return sounding.size() == 1; }));
        QCOMPARE(sounding.at(0).at(0).toString(), rig.bell());
        QVERIFY(waitFor([&] { return rig.player.kind() == PlaybackKind::None; }));

        // The music now plays on the second handle; the next bell waits on the first.
        rig.player.playMusicList();
        // The trade outlasts the bell. Code that assumed a fixed handle for music would look at
        // the wrong one from here on.
        QCOMPARE(&rig.player.bellPlayer(), &rig.ahead);
        QVERIFY(waitFor([&] { return rig.musicSounds(rig.ahead); }));
        rig.player.prepareBell(rig.bell());
        QCOMPARE(rig.main.url(), rig.bell());
        QCOMPARE(rig.main.playState(), MediaPlayer::Paused);
        // The volume goes to both handles, including the paused one; otherwise the waiting bell
        // would ring at the old level.
        rig.player.setVolume(30);
        QCOMPARE(rig.main.volume(), 30);
        QCOMPARE(rig.ahead.volume(), 30);
        rig.player.stopAll(); // the operator's stop drops the bell loaded ahead too
        QCOMPARE(rig.main.playState(), MediaPlayer::Stopped);
        QCOMPARE(rig.ahead.playState(), MediaPlayer::Stopped);
    }

    // A second handle that got no output of its own (a device that plays one stream at a
    // time falls back to "null" there) would ring a silent bell: the bell loads at its second
    // on the handle that plays, and the second handle is not used again.
    void aSecondHandleWithoutItsOwnOutputIsNotUsed()
    {
        TestFolder cwd; // the "pcm" output (another output than the first handle's) writes its file here
        const QString before = QDir::currentPath();
        QDir::setCurrent(cwd.path());
        // mpv really opens this output, so the handle looks healthy; only the name of the opened
        // output shows that it is not the expected one.
        MediaPlayer::Options pcm;
        pcm.audioOutput = QStringLiteral("pcm");
        {
            // The inner block destroys the rig, and with it the handle writing the file, before
            // the working directory is changed back and the folder is removed.
            AheadRig rig(pcm);
            rig.player.playMusicList();
            QVERIFY(waitFor([&] { return rig.musicSounds(rig.main); }));
            rig.player.prepareBell(rig.bell());
            // The refusal rests on the name of the opened output, so the test waits until that
            // name is known before the bell is due.
            QVERIFY(waitFor([&] { return !rig.ahead.openOutput().isEmpty(); }));
            QCOMPARE(rig.ahead.openOutput(), QStringLiteral("pcm"));
            rig.player.playFile(rig.bell());
            QCOMPARE(&rig.player.bellPlayer(), &rig.main);
            QCOMPARE(rig.main.url(), rig.bell());
            QCOMPARE(rig.ahead.playState(), MediaPlayer::Stopped);
            // Being loaded on the main handle is not enough: the bell was not prepared there, so
            // its start is confirmed by a moving position.
            QVERIFY(waitFor([&] {
                return rig.main.playState() == MediaPlayer::Playing && rig.main.currentPosition() > 0;
            }));
            rig.player.stopAll();
            rig.player.playMusicList();
            // The failed attempt is remembered. Preparing another bell leaves the second handle
            // stopped and the music playing, so this bell too will load only at its second.
            rig.player.prepareBell(rig.bell());
            QCOMPARE(rig.ahead.playState(), MediaPlayer::Stopped);
            QCOMPARE(rig.player.kind(), PlaybackKind::Music);
            rig.player.stopAll();
        }
        QDir::setCurrent(before);
    }

    // A bell whose file is absent still shows as a playing bell, because the state is set from the
    // request. The progress timer has no length to count towards and must stay off.
    void aMissingBellStartsNoTick()
    {
        Rig rig;
        rig.player.playFile(rig.programFolder.bellFile(QStringLiteral("没有")));
        QCOMPARE(rig.player.kind(), PlaybackKind::Bell);
        QCOMPARE(rig.player.transport(), Player::Transport::Playing);
        QVERIFY(!rig.player.progressTimer().isActive());
        QCOMPARE(rig.bellPlayer.duration(), 0.0);
    }

    void pausingABellKeepsIt()
    {
        Rig rig;
        rig.folder.addBell(QStringLiteral("长"), QStringLiteral("tone2s.mp3"));
        rig.player.playFile(rig.programFolder.bellFile(QStringLiteral("长")));
        rig.player.pause();
        QCOMPARE(rig.player.transport(), Player::Transport::Paused);
        // The wait is longer than the two-second tone, so a pause that let the sound run on, or a
        // timer that counted on regardless, would have ended the bell by now.
        QTest::qWait(2500);
        QCOMPARE(rig.player.kind(), PlaybackKind::Bell);
        rig.player.resume();
        QCOMPARE(rig.player.transport(), Player::Transport::Playing);
        QVERIFY(waitFor([&] { return rig.player.kind() == PlaybackKind::None; }, 10000));
    }

    void theMusicListCyclesFromLastToFirst()
    {
        Rig rig;
        Playlist& s = rig.playlist;
        s.setFiles(rig.threeTracks("tone1s.mp3"));
        // Starting at the last of three entries makes the first change of track the wrap from
        // index 2 to index 0.
        s.setCurrent(2);
        QSignalSpy selected(&rig.player, &Player::selectOnly);
        rig.player.playMusicList();
        QCOMPARE(rig.player.kind(), PlaybackKind::Music);
        QVERIFY(waitFor([&] { return s.current() == 0; }, 10000));
        QCOMPARE(rig.bellPlayer.url(), s.files().at(0));
        // The list view follows the player through this signal, so its last value has to be the
        // new index.
        QCOMPARE(selected.last().at(0).toInt(), 0);
        QCOMPARE(rig.player.kind(), PlaybackKind::Music);
        rig.player.stopAll();
    }

    void previousAtTheFirstPlaysTheLast()
    {
        Rig rig;
        Playlist& s = rig.playlist;
        s.setFiles(rig.threeTracks("tone3s.mp3"));
        s.setCurrent(0);
        // Nothing is playing yet, so the call both moves and starts: from index 0 it goes to 2,
        // the last entry. nextTrack() then wraps the other way, from 2 to 0. The three-second
        // tones do not end between these immediate checks.
        rig.player.previousTrack();
        QCOMPARE(s.current(), 2);
        QCOMPARE(rig.bellPlayer.url(), s.files().at(2));
        rig.player.nextTrack();
        QCOMPARE(s.current(), 0);
        rig.player.stopAll();
        QVERIFY(stopped(rig.player));
    }

    void missingFilesAreSkipped()
    {
        Rig rig;
        Playlist& s = rig.playlist;
        s.setFiles(
            {rig.folder.file("gone0.mp3"), rig.folder.file("gone1.mp3"), rig.track("m2.mp3", "tone3s.mp3")});
        s.setCurrent(0);
        rig.player.playMusicList();
        // Both conditions are needed, since the index reaches an entry before its sound starts.
        // The two missing files must be passed without any call from outside.
        QVERIFY(waitFor(
            [&] { return s.current() == 2 && rig.bellPlayer.playState() == MediaPlayer::Playing; }, 10000));
        rig.player.stopAll();
    }

    void aListOfMissingFilesCyclesUntilStopped()
    {
        Rig rig;
        Playlist& s = rig.playlist;
        s.setFiles(
            {rig.folder.file("gone0.mp3"), rig.folder.file("gone1.mp3"), rig.folder.file("gone2.mp3")});
        QSignalSpy selected(&rig.player, &Player::selectOnly);
        rig.player.playMusicList();
        // Three entries and four selections mean that the list has gone round at least once. One
        // step per tick also keeps a list without a playable file from looping without end inside
        // a single call.
        QVERIFY(waitFor([&] { return selected.count() >= 4; }, 10000)); // one entry per tick, wrapping
        rig.player.stopAll();
        const int stoppedAt = s.current();
        QTest::qWait(800);
        QCOMPARE(rig.player.kind(), PlaybackKind::None);
        QCOMPARE(s.current(), stoppedAt); // nothing kept advancing after the stop
    }

    void aShrunkListResetsTheIndex()
    {
        Rig rig;
        Playlist& s = rig.playlist;
        s.setFiles({rig.track("m0.mp3", "tone3s.mp3")});
        // The playlist accepts an index beyond its end, as happens when a list shrinks.
        // playMusicList() has to bring 5 back to 0 before it uses it to pick a file.
        s.setCurrent(5);
        rig.player.playMusicList();
        QCOMPARE(s.current(), 0);
        QCOMPARE(rig.bellPlayer.url(), s.files().at(0));
        rig.player.stopAll();
    }

    // With no entries the calls must leave the player Idle, as if they had not been made, and the
    // wrap-around must not produce an index into an empty list.
    void anEmptyListDoesNothing()
    {
        Rig rig;
        rig.player.playMusicList();
        rig.player.nextTrack();
        rig.player.previousTrack();
        QCOMPARE(rig.player.kind(), PlaybackKind::None);
        QCOMPARE(rig.player.transport(), Player::Transport::Idle);
        QVERIFY(!rig.player.progressTimer().isActive());
    }

    // Three sources are active at once: a recording on its own handle, a spoken phrase and a bell.
    // One stopAll() has to end them all, including the two that the bell's handle knows nothing
    // about.
    void stopSilencesEverything()
    {
        Rig rig;
        rig.recordingPlayer.setUrl(rig.track("luying.mp3", "tone3s.mp3"));
        rig.recordingPlayer.play();
        rig.voice.speak(QStringLiteral("集合"));
        rig.folder.addBell(QStringLiteral("长"), QStringLiteral("tone3s.mp3"));
        rig.player.playFile(rig.programFolder.bellFile(QStringLiteral("长")));
        rig.player.stopAll();
        QCOMPARE(rig.bellPlayer.playState(), MediaPlayer::Stopped);
        QCOMPARE(rig.recordingPlayer.playState(), MediaPlayer::Stopped);
        QVERIFY(rig.voice.spoken.isEmpty());
        QCOMPARE(rig.voice.purges, 1);
        QVERIFY(stopped(rig.player));
    }

    void volumeAndMute()
    {
        Rig rig;
        rig.player.setVolume(40);
        QCOMPARE(rig.player.volume(), 40);
        QCOMPARE(rig.bellPlayer.volume(), 40);
        // Values above the range are clamped, not refused: 140 gives 100.
        rig.player.setVolume(140);
        QCOMPARE(rig.player.volume(), 100);
        QSignalSpy muted(&rig.player, &Player::mutedChanged);
        rig.player.mute();
        // The handle and the player's own flag are compared together, since the display reads one
        // and the sound depends on the other. Two changes give two signals.
        QVERIFY(rig.bellPlayer.mute() && rig.player.isMuted());
        rig.player.unmute();
        QVERIFY(!rig.bellPlayer.mute() && !rig.player.isMuted());
        QCOMPARE(muted.count(), 2);
    }

    void auditionOfMusicPlaysTheList()
    {
        Rig rig;
        rig.playlist.setFiles({rig.track("m0.mp3", "tone3s.mp3")});
        // play() takes no argument, so the test first puts the name of the music entry on the
        // player; playing then starts the list, not a bell file of that name.
        rig.player.setNowPlaying(QStringLiteral("放音乐"));
        rig.audition.play();
        QCOMPARE(rig.player.kind(), PlaybackKind::Music);
        QCOMPARE(rig.bellPlayer.url(), rig.playlist.files().at(0));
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
        Stations& s = rig.stations;
        s.replace({{QStringLiteral("一台"), http.url("/s0")},
                   {QStringLiteral("二台"), http.url("/s1")},
                   {QStringLiteral("三台"), http.url("/s2")}});
        QStringList played;
        // Each start() plays the station at the stored position and moves the position on. Four
        // presses over three stations give indexes 0, 1, 2, 0 and leave the next at 1.
        for (int press = 0; press < 4; ++press) {
            rig.radio.start();
            // The address is read straight after the press, before the connection is made, so
            // quick presses must not skip a station. A stream has no end to count towards, hence
            // no progress timer.
            played << rig.bellPlayer.url();
            QCOMPARE(rig.player.kind(), PlaybackKind::Radio);
            QVERIFY(!rig.player.progressTimer().isActive());
        }
        QCOMPARE(played, (QStringList{http.url("/s0"), http.url("/s1"), http.url("/s2"), http.url("/s0")}));
        QCOMPARE(s.next(), 1);
        // Only the last station is left running. The wait proves that sound really arrives over
        // HTTP and not merely that an address was set.
        QVERIFY(waitFor([&] { return rig.bellPlayer.currentPosition() > 0.3; }, 10000));
        QVERIFY(http.requestedPaths.contains(QStringLiteral("/s0")));
        rig.player.stopAll();
    }

    void stationNameLookup_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        QTest::addRow("second") << QStringLiteral("二台") << 1;
        QTest::addRow("unknown gives 0") << QStringLiteral("0") << 0;
        // The table below holds `fm` at index 2. A lookup that ignored case would return 2; the
        // exact match fails and gives 0.
        QTest::addRow("case-sensitive") << QStringLiteral("FM") << 0;
    }
    void stationNameLookup()
    {
        QFETCH(QString, name);
        QFETCH(int, index);
        Stations stations;
        // An empty table gives 0 as well. Since 0 is also the index of the first station, the
        // result alone does not say whether the name was found.
        QCOMPARE(stations.indexOf(name), 0);
        stations.replace(
            {{QStringLiteral("一台"), {}}, {QStringLiteral("二台"), {}}, {QStringLiteral("fm"), {}}});
        QCOMPARE(stations.indexOf(name), index);
    }

    void anEmptyStationTableDoesNothing()
    {
        Rig rig;
        rig.folder.addBell(QStringLiteral("长"), QStringLiteral("tone3s.mp3"));
        rig.player.playFile(rig.programFolder.bellFile(QStringLiteral("长")));
        // With no stations, start() must return before it touches the player, so the bell that is
        // ringing keeps its place.
        rig.radio.start();
        QCOMPARE(rig.player.kind(), PlaybackKind::Bell);
        QCOMPARE(rig.stations.next(), 0);
        rig.player.stopAll();
    }

    void theMusicListRewriteReplacesTableAndList()
    {
        Rig rig;
        rig.folder.writeMusic({QStringLiteral("/old.mp3")});
        rig.playlist.setFiles({QStringLiteral("/old.mp3")});
        // The old index would lie outside the new list of two, so a rewrite has to reset it to 0.
        rig.playlist.setCurrent(3);
        QVERIFY(rig.musicList.replace({QStringLiteral("/a.mp3"), QStringLiteral("/音乐/b.mp3")}));
        QCOMPARE(rig.playlist.files(),
                 (QStringList{QStringLiteral("/a.mp3"), QStringLiteral("/音乐/b.mp3")}));
        QCOMPARE(rig.playlist.current(), 0);
        // A separate connection sees only what was committed, so this checks the stored table and
        // not some state held by the music list. The second row also shows that the order and the
        // Chinese path survive.
        Connection db;
        db.open(rig.programFolder.databaseFile());
        Recordset rs = db.query(QStringLiteral("select * from list"));
        QCOMPARE(rs.recordCount(), 2);
        rs.moveNext();
        QCOMPARE(rs.field(QStringLiteral("音乐")).toString(), QStringLiteral("/音乐/b.mp3"));

        // An empty list is a valid rewrite that clears both table and playlist, not a request to
        // be ignored.
        QVERIFY(rig.musicList.replace({}));
        QVERIFY(rig.playlist.files().isEmpty());
        QCOMPARE(db.query(QStringLiteral("select * from list")).recordCount(), 0);
    }

    void aFailedRewriteKeepsTheOldList()
    {
        Rig rig;
        rig.folder.writeMusic({QStringLiteral("/old.mp3")});
        rig.playlist.setFiles({QStringLiteral("/old.mp3")});
        // The file is kept byte by byte, so any trace of a half-done rewrite would show, not only
        // a changed row count.
        const QByteArray before = rig.folder.readFile(QStringLiteral("sys.mdb"));
        Connection holder; // another writer holds the database
        holder.open(rig.programFolder.databaseFile());
        holder.beginTransaction();
        // The insert makes the open transaction a writing one, which keeps the music list's own
        // write out. Its row is rolled back before the comparison, so the holder itself leaves no
        // change.
        holder.execute(QStringLiteral("INSERT INTO list VALUES('/holder.mp3')"));
        QVERIFY(!rig.musicList.replace({QStringLiteral("/new.mp3")}));
        holder.rollback();
        holder.close();
        // The playlist may change only after the table has been written; had it changed first, the
        // list in memory would now differ from the one stored.
        QCOMPARE(rig.playlist.files(), QStringList{QStringLiteral("/old.mp3")});
        QCOMPARE(rig.folder.readFile(QStringLiteral("sys.mdb")), before);
    }

    void aRewriteRecreatesALostListTable()
    {
        Rig rig;
        Connection db;
        db.open(rig.programFolder.databaseFile());
        // Without the table a plain delete and insert would fail, so the rewrite has to create it
        // and then store the row.
        db.execute(QStringLiteral("DROP TABLE list"));
        QVERIFY(rig.musicList.replace({QStringLiteral("/new.mp3")}));
        QCOMPARE(rig.playlist.files(), QStringList{QStringLiteral("/new.mp3")});
        QCOMPARE(db.query(QStringLiteral("select * from list")).recordCount(), 1);
    }

    void doubleClickOnAMissingFileMovesOn()
    {
        Rig rig;
        Playlist& s = rig.playlist;
        s.setFiles({rig.folder.file("gone.mp3"), rig.track("m1.mp3", "tone3s.mp3")});
        // The clicked entry is missing, so the player takes the same path as in a running list: it
        // shows music at once, then moves from index 0 to 1 and plays there.
        rig.musicList.playEntry(0, s.files().at(0));
        QCOMPARE(rig.player.kind(), PlaybackKind::Music);
        QVERIFY(waitFor(
            [&] { return s.current() == 1 && rig.bellPlayer.playState() == MediaPlayer::Playing; }, 10000));
        rig.player.stopAll();
    }
};

QTEST_GUILESS_MAIN(TestPlayer)
#include "tst_player.moc"
