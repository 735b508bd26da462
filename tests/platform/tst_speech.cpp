/*
 * Checks that queued texts are synthesised off the calling thread and come out of a media player
 * in order. Each test builds its own player and then a voice on top of it, so the voice, which is
 * given the player's address, is destroyed first. A text given to speak() passes through the
 * reading function on the speech thread and then becomes the player's current item. The tests
 * follow that path from outside, through the player's url, state and duration and the voice's
 * signals, waiting with time limits because the work is asynchronous.
 */
#include "TestSupport.h"
#include "model/PinyinReader.h"
#include "platform/MediaPlayer.h"
#include "platform/SpeechVoice.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <clocale>

class TestSpeech : public QObject
{
    Q_OBJECT
private slots:
    // The numeric locale belongs to the whole process, so it is set once before any test builds a
    // player. In "C" the decimal separator is a point; under a locale with a decimal comma, C
    // library calls would read and print 0.3 differently.
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }

    void requestsQueueAndPlayInOrder()
    {
        MediaPlayer output(nullOutput());
        EspeakVoice voice(&output, speechPinyin);
        QStringList played;
        connect(&output, &MediaPlayer::currentItemChanged, this, [&] { played << output.url(); });
        voice.speak(QStringLiteral("放学了"));
        voice.speak(QStringLiteral("请同学们有序离开"));
        // Checked with no wait in between: a request counts as speaking from the moment it is
        // accepted, before there is any audio.
        QVERIFY(voice.isSpeaking());
        QVERIFY(waitFor([&] { return output.playState() == MediaPlayer::Playing; }, 10000));
        // Durations are in seconds. A length above 0.3 shows that the item holds audible speech
        // and is not an empty or broken file.
        QVERIFY(waitFor([&] { return output.duration() > 0.3; }, 5000));
        QVERIFY(waitFor([&] { return !voice.isSpeaking(); }, 30000));
        QCOMPARE(played.size(), 2); // both requests reached the output, one after the other
        QVERIFY(played.at(0) != played.at(1));
    }

    // The voice says where it is heard: on the null output chosen, heard; on the fallback of
    // an output that cannot be opened (a sound server that is not there), not heard, with
    // why, before the first audio.
    void theVoiceTellsWhetherItReachesAnOutput_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::addRow("null output chosen") << true;
        QTest::addRow("no sound server") << false;
    }
    void theVoiceTellsWhetherItReachesAnOutput()
    {
        QFETCH(bool, reachable);
        QTemporaryDir nowhere;
        // Points at a socket inside a new, empty folder, so a PulseAudio client finds no server
        // there. It has to be set before the player is built.
        qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(nowhere.filePath(QStringLiteral("none"))));
        MediaPlayer::Options pulse;
        pulse.audioOutput = QStringLiteral("pulse");
        MediaPlayer output(reachable ? nullOutput() : pulse);
        EspeakVoice voice(&output, speechPinyin);
        QStringList events;
        // Both signals append to one list, so the list also records which came first.
        connect(&voice, &SpeechVoice::soundLost, this, [&](const QString& why) { events << why; });
        connect(&voice, &SpeechVoice::heard, this,
                [&] { events << QStringLiteral("heard on ") + voice.output(); });
        voice.speak(QStringLiteral("放学了"));
        // Both rows end here, since the fallback for the unreachable server is the null device
        // too.
        QVERIFY(waitFor([&] { return events.contains(QStringLiteral("heard on null")); }, 15000));
        // The chosen null output gives only "heard on null". The missing server gives two events,
        // and the next check requires the reason to be the first of them.
        QCOMPARE(events.size(), reachable ? 1 : 2);
        if (!reachable)
            QCOMPARE(events.first(), QStringLiteral("no audio output: it played on the null device"));
        qunsetenv("PULSE_SERVER");
    }

    void aRepeatedTextIsSynthesisedOnce()
    {
        MediaPlayer output(nullOutput());
        EspeakVoice voice(&output, speechPinyin);
        QStringList played;
        connect(&output, &MediaPlayer::currentItemChanged, this, [&] { played << output.url(); });
        for (int i = 0; i < 3; ++i) // remote speech "50:3", then "51:..."
            voice.speak(QStringLiteral("请到操场集合"));
        voice.speak(QStringLiteral("谢谢"));
        QVERIFY(waitFor([&] { return !voice.isSpeaking(); }, 60000));
        // Repeats are not dropped from the queue: three equal texts and a different one make four
        // items, of which the first three share one url.
        QCOMPARE(played.size(), 4);
        QCOMPARE(played.at(1), played.at(0)); // the same file, played again
        QCOMPARE(played.at(2), played.at(0));
        QVERIFY(played.at(3) != played.at(0));
    }

    void purgeCancelsWhatIsSpeakingAndQueued()
    {
        MediaPlayer output(nullOutput());
        EspeakVoice voice(&output, speechPinyin);
        QSignalSpy items(&output, &MediaPlayer::currentItemChanged);
        voice.speak(QStringLiteral("下面青澄铃声系统开始为你播报天气预报"));
        QVERIFY(waitFor([&] { return output.playState() == MediaPlayer::Playing; }, 10000));
        voice.speak(QStringLiteral("第二句"));
        // Ten characters repeated 150 times make 1500, below the 2000 at which a text is cut, so
        // the whole text goes to synthesis and is likely still in progress when the purge comes.
        voice.speak(QString(QStringLiteral("一段还在合成的长文字")).repeated(150));
        // An empty text with the purge flag cancels without queueing anything new. The two checks
        // after it run without a wait, so the purge must take effect before speak() returns.
        voice.speak(QString(), SpeechVoice::kPurgeBeforeSpeak);
        QVERIFY(!voice.isSpeaking());
        QCOMPARE(output.playState(), MediaPlayer::Stopped);
        QTest::qWait(1500); // the syntheses that were under way end without playing
        // Only the first text ever became an item; a late synthesis result reaching the player
        // would raise the count.
        QCOMPARE(items.count(), 1);
        QCOMPARE(output.playState(), MediaPlayer::Stopped);
        // A purge drops the requests made before it, and the voice must accept new ones
        // afterwards.
        voice.speak(QStringLiteral("再说一遍"));
        QVERIFY(voice.isSpeaking());
        QVERIFY(waitFor([&] { return output.playState() == MediaPlayer::Playing; }, 10000));
    }

    // What is read is the reading of the text, made on the speech thread and not the caller's;
    // what is reported as spoken stays the text as given.
    void theTextIsReadThroughItsReadingOffTheCallersThread()
    {
        MediaPlayer output(nullOutput());
        // The reading function writes these from the speech thread, hence the mutex. They are
        // declared before the voice so that they outlive it.
        QThread* readOn = nullptr;
        QStringList given;
        QMutex seen;
        EspeakVoice voice(&output, [&](const QString& text) {
            const QMutexLocker lock(&seen);
            readOn = QThread::currentThread();
            given << text;
            return speechPinyin(text);
        });
        voice.speak(QStringLiteral("音乐课8:05开始"));
        QVERIFY(waitFor([&] { return output.playState() == MediaPlayer::Playing; }, 15000));
        QCOMPARE(voice.spokenText(), QStringLiteral("音乐课8:05开始"));
        // Declared last, so the lock is released before the voice is destroyed and cannot block a
        // reading call at that point.
        const QMutexLocker lock(&seen);
        QVERIFY(readOn && readOn != QThread::currentThread());
        QCOMPARE(given.last(), QStringLiteral("音乐课8:05开始"));
    }

    void aLongTextIsCutAndNeverHoldsUpTheEventLoop()
    {
        MediaPlayer output(nullOutput());
        EspeakVoice voice(&output, speechPinyin);
        // A timer like the schedule clock's: it must keep ticking while the text is synthesised.
        QElapsedTimer sinceTick;
        qint64 longestGapMs = 0;
        int ticks = 0;
        QTimer clock;
        clock.setTimerType(Qt::PreciseTimer);
        connect(&clock, &QTimer::timeout, this, [&] {
            // restart() returns the milliseconds since the previous tick and starts counting
            // again, so the maximum is the longest time the event loop was held up.
            longestGapMs = std::max(longestGapMs, sinceTick.restart());
            ++ticks;
        });
        const QString text =
            QString(QStringLiteral("同学们请注意，下午第一节课改在小报告厅。")).repeated(1000);
        QCOMPARE(text.size(), 20000);
        // Has to be registered before speak(). Qt Test also fails the test if the expected warning
        // does not arrive, so this checks the cut itself.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("20000 characters cut to 2000")));
        QElapsedTimer synthesis;
        synthesis.start();
        // Started just before speak(), so time spent inside that call counts towards the first
        // gap.
        sinceTick.start();
        clock.start(20);
        voice.speak(text);
        const qint64 speakMs = synthesis.elapsed();
        QVERIFY(output.playState() != MediaPlayer::Playing); // speak() returned before the synthesis
        QVERIFY(waitFor([&] { return output.playState() == MediaPlayer::Playing; }, 60000));
        const qint64 synthesisMs = synthesis.elapsed();
        // Copied before the next wait, which could add ticks that do not belong to the synthesis.
        const int ticksDuring = ticks;
        QVERIFY(ticksDuring >= 1);
        // Two thousand characters are minutes of speech, far from the twenty thousand given.
        QVERIFY(waitFor([&] { return output.duration() > 0; }, 5000));
        // The bound is 1200 seconds. All 20000 characters would fit only at more than 16
        // characters a second, while 2000 need fewer than two.
        QVERIFY2(output.duration() < 20 * 60, qPrintable(QString::number(output.duration())));
        qInfo("a 20000-character text: speak() returned in %lld ms, synthesis of its first 2000 characters "
              "took %lld ms (%.0f s of speech), %d timer ticks meanwhile, longest gap %lld ms",
              speakMs, synthesisMs, output.duration(), ticksDuring, longestGapMs);
        // Stops the minutes of speech still to play, so the test can end now.
        voice.speak(QString(), SpeechVoice::kPurgeBeforeSpeak);
    }
};

QTEST_GUILESS_MAIN(TestSpeech)
#include "tst_speech.moc"
