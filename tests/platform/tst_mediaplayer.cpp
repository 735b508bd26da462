/*
 * Plays short audio files through MediaPlayer on the options from nullOutput() and checks the
 * state, length, position, title and volume it reports. A test sets a URL and calls play(), then
 * polls with waitFor(), since length, position and the end of a file become known only while the
 * event loop runs. States that a call sets itself, such as Ready, Playing or Paused, are compared
 * at once. The differing lengths of the fixtures tell which file a reported duration belongs to.
 */
#include "TestSupport.h"
#include "platform/MediaPlayer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <clocale>

class TestMediaPlayer : public QObject
{
    Q_OBJECT
private slots:
    // libmpv needs LC_NUMERIC to be C when a player is created, and QCoreApplication has by now
    // taken the locale from the environment. This runs before the first test, and so before the
    // first player.
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }

    void aFilePlaysThroughToStopped()
    {
        MediaPlayer player(nullOutput());
        player.setUrl(fixture(QStringLiteral("tone1s.mp3")));
        QCOMPARE(player.playState(), MediaPlayer::Ready);
        player.play();
        QCOMPARE(player.playState(), MediaPlayer::Playing);
        QVERIFY(waitFor([&] { return player.duration() > 0; }, 5000));
        // MP3 audio is stored in whole frames, so the length is only close to one second; the text
        // below is rounded to 00:01.
        QVERIFY(qAbs(player.duration() - 1.0) < 0.1);
        QCOMPARE(player.durationString(), QStringLiteral("00:01"));
        QVERIFY(waitFor([&] { return player.playState() == MediaPlayer::Stopped; }, 10000));
    }

    void titleFallsBackToTheFileName()
    {
        QTemporaryDir dir;
        // Two dots in the name: only the last suffix is cut, so the title is a.b and not a.
        const QString dotted = dir.filePath(QStringLiteral("a.b.mp3"));
        QVERIFY(QFile::copy(fixture(QStringLiteral("tone1s.mp3")), dotted));
        MediaPlayer player(nullOutput());
        QSignalSpy changed(&player, &MediaPlayer::currentItemChanged);
        player.setUrl(dotted);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(player.title(), QStringLiteral("a.b"));

        player.setUrl(fixture(QStringLiteral("titled.mp3")));
        // The title inside the file replaces the file name only once the file is loaded, hence the
        // wait.
        player.play();
        QVERIFY(waitFor([&] { return player.title() == QStringLiteral("测试标题"); }, 5000));
    }

    void aMissingFileEndsStopped()
    {
        MediaPlayer player(nullOutput());
        player.setUrl(QStringLiteral("/nonexistent/x.mp3"));
        player.play();
        // A file that cannot be opened ends in the same state as one played to its end, so code
        // that waits for Stopped does not hang.
        QVERIFY(waitFor([&] { return player.playState() == MediaPlayer::Stopped; }, 5000));
        QCOMPARE(player.duration(), 0.0);
    }

    void replacingTheUrlDoesNotCountAsTheEnd()
    {
        MediaPlayer player(nullOutput());
        player.setUrl(fixture(QStringLiteral("tone2s.mp3")));
        player.play();
        QVERIFY(waitFor([&] { return player.currentPosition() > 0.2; }, 5000));
        player.setUrl(fixture(QStringLiteral("tone3s.mp3")));
        player.play();
        // 2.5 lies between the two lengths, so this passes only when the duration is that of the
        // second file.
        QVERIFY(waitFor([&] { return player.duration() > 2.5; }, 5000));
        // Leaves time for a late end event of the replaced file, which must not turn the new
        // playback into Stopped.
        QTest::qWait(300);
        QCOMPARE(player.playState(), MediaPlayer::Playing);
    }

    // mpv reports "duration" only when it changes: a bell loaded again right after a stop,
    // or a second file of the same length, must still tell its length, or its broadcast
    // would end after the tail alone.
    void everyLoadReportsItsLength()
    {
        QTemporaryDir dir;
        const QString twin = dir.filePath(QStringLiteral("twin.mp3"));
        QVERIFY(QFile::copy(fixture(QStringLiteral("tone2s.mp3")), twin));
        MediaPlayer player(nullOutput());
        QSignalSpy known(&player, &MediaPlayer::durationKnown);
        for (int load = 1; load <= 3; ++load) {
            // Loads 1 and 3 use the fixture and load 2 its copy under another path, so the length
            // is 2 seconds each time and never changes between loads.
            player.setUrl(load == 2 ? twin : fixture(QStringLiteral("tone2s.mp3")));
            player.play();
            QVERIFY2(waitFor([&] { return known.count() == load; }, 5000), qPrintable(QString::number(load)));
            QVERIFY(qAbs(known.last().at(0).toDouble() - 2.0) < 0.1);
        }
        player.stop();
        // Loads the stopped file again without playing it; this must emit durationKnown a fourth
        // time.
        player.preload();
        QVERIFY(waitFor([&] { return known.count() == 4; }, 5000));
        QVERIFY(qAbs(player.duration() - 2.0) < 0.1);
    }

    void playCountRepeatsTheMedia()
    {
        MediaPlayer player(nullOutput());
        player.setPlayCount(2);
        player.setUrl(fixture(QStringLiteral("tone1s.mp3")));
        QElapsedTimer t;
        t.start();
        player.play();
        QVERIFY(waitFor([&] { return player.playState() == MediaPlayer::Stopped; }, 15000));
        // Two passes take about 2 seconds and one about 1, so 1700 ms tells them apart with room
        // for timing.
        QVERIFY2(t.elapsed() >= 1700, qPrintable(QString::number(t.elapsed())));
    }

    void pauseAndResume()
    {
        MediaPlayer player(nullOutput());
        player.setUrl(fixture(QStringLiteral("tone2s.mp3")));
        player.play();
        QVERIFY(waitFor([&] { return player.currentPosition() > 0.1; }, 5000));
        player.pause();
        QCOMPARE(player.playState(), MediaPlayer::Paused);
        // Lets the position settle after the pause. Had playback gone on, the 400 ms that follow
        // would add about 0.4 seconds, well over the 0.1 allowed.
        QTest::qWait(200);
        const double at = player.currentPosition();
        QTest::qWait(400);
        QVERIFY(player.currentPosition() - at < 0.1);
        player.play();
        QCOMPARE(player.playState(), MediaPlayer::Playing);
        QVERIFY(waitFor([&] { return player.playState() == MediaPlayer::Stopped; }, 10000));
    }

    void closeReleasesTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("luying.mp3"));
        QVERIFY(QFile::copy(fixture(QStringLiteral("tone3s.mp3")), path));
        MediaPlayer player(nullOutput());
        player.setUrl(path);
        player.play();
        QVERIFY(waitFor([&] { return player.duration() > 2.5; }, 5000));
        player.close();
        QCOMPARE(player.playState(), MediaPlayer::Undefined);
        QVERIFY(QFile::remove(path));
        // Puts a shorter file under the same path: a duration below 1.5 shows that it was loaded
        // afresh, as the old one would give about 3.
        QVERIFY(QFile::copy(fixture(QStringLiteral("tone1s.mp3")), path));
        player.setUrl(path);
        player.play();
        QVERIFY(waitFor([&] { return player.duration() > 0; }, 5000));
        QVERIFY(player.duration() < 1.5);
    }

    void volumeIsClamped()
    {
        MediaPlayer player(nullOutput());
        // Values outside 0 to 100 are moved to the nearer end, not refused.
        player.setVolume(130);
        QCOMPARE(player.volume(), 100);
        player.setVolume(-5);
        QCOMPARE(player.volume(), 0);
        player.setMute(true);
        QVERIFY(player.mute());
    }

    void timeStrings_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::addRow("zero") << 0.0 << QStringLiteral("00:00");
        // 65.6 seconds round to 66, which is 1 minute and 6 seconds. The hour row is 3600 + 2 * 60
        // + 5, with no leading zero on the hour.
        QTest::addRow("rounded") << 65.6 << QStringLiteral("01:06");
        QTest::addRow("an hour") << 3725.0 << QStringLiteral("1:02:05");
    }
    void timeStrings()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(MediaPlayer::timeString(seconds), text);
    }
};

QTEST_GUILESS_MAIN(TestMediaPlayer)
#include "tst_mediaplayer.moc"
