#include "TestSupport.h"
#include "engine/Engine.h"

#include <QTest>

// The running system's voice is handed the pinyin of a text, never the text for espeak-ng
// to read as it guesses (what the voice makes of the pinyin: tst_pinyinreader).
class TestSpeechReading : public QObject
{
    Q_OBJECT
private slots:
    void theEngineSpeaksThePinyin_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pinyin");
        QTest::addRow("polyphones") << QStringLiteral("校长去银行")
                                    << QStringLiteral("xiao4 zhang3 qu4 yin2 hang2");
        QTest::addRow("a time") << QStringLiteral("12:30上音乐课")
                                << QStringLiteral("shi2 er4 dian3 san1 shi2 fen1 shang4 yin1 yue4 ke4");
        QTest::addRow("the weather's frame")
            << QStringLiteral("天气预报播报完毕!") << QStringLiteral("tian1 qi4 yu4 bao4 bo1 bao4 wan2 bi4.");
    }
    void theEngineSpeaksThePinyin()
    {
        QFETCH(QString, text);
        QFETCH(QString, pinyin);
        TestFolder folder;
        FakeClock clock;
        RecordingShell shell;
        Engine engine(Engine::Options{folder.path(), QStringLiteral("null"), {}}, clock, shell);
        QCOMPARE(engine.voice.reading(text), pinyin);
    }
};

QTEST_GUILESS_MAIN(TestSpeechReading)
#include "tst_speechreading.moc"
