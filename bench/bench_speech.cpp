// What reading Chinese right costs a spoken text: writing out a 5,000-character text, its
// pinyin by word, the word table's first load, and the time from speak() to the first audio
// frame, with the text read through the pinyin and, beside it, handed to the voice raw.
#include "BenchSupport.h"
#include "TestSupport.h"
#include "model/PinyinReader.h"
#include "model/SpokenText.h"
#include "platform/MediaPlayer.h"
#include "platform/SpeechVoice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <clocale>

namespace {

// Announcements with every kind of thing the reader writes out, to 5,000 characters.
QString schoolText(int chars)
{
    const QStringList lines = {
        QStringLiteral("请高一(3)班的同学于2027年1月5日下午2:30到301室参加音乐课。"),
        QStringLiteral("今天 多云转小雨 3~8℃ 北风3-4级，相对湿度60%，请注意保暖。"),
        QStringLiteral("紧急疏散演练现在开始，请同学们按疏散路线有序撤离，不要惊慌。"),
        QStringLiteral("图书馆还书处在A栋一楼，开放时间为8:00到17:00，电话0571-88886666。"),
        QStringLiteral("校长讲话：同学们要健康长大，比赛全程5km，限时2h，重庆市第一中学。")};
    QString text;
    for (int i = 0; text.size() < chars; ++i)
        text += lines.at(i % lines.size());
    return text.left(chars);
}

double msSince(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// speak() to the voice's first heard frame, `runs` times.
QList<double> firstFrame(const EspeakVoice::Reading& reading, const QString& text, int runs)
{
    MediaPlayer output(nullOutput());
    EspeakVoice voice(&output, reading);
    QList<double> ms;
    for (int i = 0; i < runs; ++i) {
        bool heard = false;
        const auto c = QObject::connect(&voice, &SpeechVoice::heard, [&] { heard = true; });
        QElapsedTimer t;
        t.start();
        // The text differs each run, so that the voice synthesises it again.
        voice.speak(QString::number(i) + text);
        if (!waitFor([&] { return heard; }, 120000))
            std::printf("no first frame within 120 s\n");
        ms << msSince(t);
        QObject::disconnect(c);
        voice.speak(QString(), SpeechVoice::kPurgeBeforeSpeak);
    }
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");

    QElapsedTimer load;
    load.start();
    const PinyinDictionary& table = PinyinDictionary::builtIn();
    std::printf("word table: %lld words, %.1f MiB mapped with its index, first load %.1f ms\n",
                qlonglong(table.size()), double(table.bytes()) / 1048576.0, msSince(load));

    const QString text = schoolText(5000);
    QList<double> written, read, both;
    QString pinyin;
    for (int i = 0; i < 30; ++i) {
        QElapsedTimer t;
        t.start();
        const QString spoken = spokenText(text);
        written << msSince(t);
        t.restart();
        pinyin = pinyinReading(spoken);
        read << msSince(t);
        t.restart();
        (void)speechPinyin(text);
        both << msSince(t);
    }
    std::printf("a %lld-character text becomes %lld characters of pinyin\n", qlonglong(text.size()),
                qlonglong(pinyin.size()));
    printStats("spokenText, 5000 characters", written);
    printStats("pinyinReading, 5000 characters", read);
    printStats("speechPinyin (both), 5000 characters", both);

    const auto raw = [](const QString& t) { return t; };
    const QString bell = QStringLiteral("上课时间到了，请同学们回到教室。");
    printStats("first frame, a bell line, raw", firstFrame(raw, bell, 5));
    printStats("first frame, a bell line, through pinyin", firstFrame(speechPinyin, bell, 5));
    // The voice cuts a text at EspeakVoice::kMaxChars before it is read.
    printStats("first frame, 5000 chars (cut to 2000), raw", firstFrame(raw, text, 3));
    printStats("first frame, 5000 chars (cut to 2000), pinyin", firstFrame(speechPinyin, text, 3));
    std::printf("resident memory at the end: %.1f MiB\n", rssMiB(QCoreApplication::applicationPid()));
    return 0;
}
