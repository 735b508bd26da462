#include "TestSupport.h"
#include "platform/MediaPlayer.h"
#include "platform/SpeechVoice.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <clocale>

class TestSpeech : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }

    void requestsQueueAndPlayInOrder()
    {
        MediaPlayer output(nullOutput());
        EspeakVoice voice(&output);
        QSignalSpy items(&output, &MediaPlayer::currentItemChanged);
        QElapsedTimer t;
        t.start();
        voice.speak(QStringLiteral("放学了"));
        voice.speak(QStringLiteral("请同学们有序离开"));
        QVERIFY(t.elapsed() < 2000); // returns at once: synthesis is far faster than speech
        QVERIFY(voice.isSpeaking());
        QCOMPARE(output.playState(), MediaPlayer::Playing);
        QVERIFY(waitFor([&] { return output.duration() > 0.3; }, 5000));
        QVERIFY(waitFor([&] { return !voice.isSpeaking(); }, 30000));
        QCOMPARE(items.count(), 2); // both requests reached the output, one after the other
    }

    void purgeCancelsWhatIsSpeakingAndQueued()
    {
        MediaPlayer output(nullOutput());
        EspeakVoice voice(&output);
        QSignalSpy items(&output, &MediaPlayer::currentItemChanged);
        voice.speak(QStringLiteral("下面青澄铃声系统开始为你播报天气预报"));
        voice.speak(QStringLiteral("第二句"));
        voice.speak(QString(), SpeechVoice::kPurgeBeforeSpeak);
        QVERIFY(!voice.isSpeaking());
        QCOMPARE(output.playState(), MediaPlayer::Stopped);
        QTest::qWait(500);
        QCOMPARE(items.count(), 1);
        voice.speak(QStringLiteral("再说一遍"));
        QVERIFY(voice.isSpeaking());
    }
};

QTEST_GUILESS_MAIN(TestSpeech)
#include "tst_speech.moc"
