// Bells that reach no loudspeaker: the audio output check, the audio health item and the bell
// records over the real players, schedule, amplifier switch (its controller on a
// pseudo-terminal) and recorder on a fake clock, with a PulseAudio daemon of this test's own
// as the output (a null sink that plays in real time), stopped and started by the test.
#include "SoundServer.h"
#include "TestSupport.h"
#include "model/RecordStore.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <clocale>

namespace {

const QDate kMonday(2026, 12, 14);

// The players on PulseAudio only (with mpv's fallback to the null device), so a sound card of
// the machine running the test is never used; `device` is 音频设备.
MediaPlayer::Options pulseOutput(const QString& device = QStringLiteral("auto"))
{
    MediaPlayer::Options o;
    o.audioDevice = device;
    o.audioOutput = QStringLiteral("pulse");
    return o;
}

struct Rig : CoreRig
{
    QSignalSpy recorded{&recorder, &BellRecorder::recorded};

    Rig(const QList<TimetableRow>& rows, const MediaPlayer::Options& output) : CoreRig({}, output)
    {
        folder.writeTimetable(rows);
        folder.addBell(QStringLiteral("上课"), QStringLiteral("tone1s.mp3"));
        (void)loader.load();
    }
    void through(const QTime& from, const QTime& to)
    {
        for (QTime t = from; t <= to; t = t.addSecs(1)) {
            clock.current = QDateTime(kMonday, t);
            schedule.handleSecond(clock.current);
        }
    }
    std::optional<BellRecord> nextRecord(int count)
    {
        if (!waitFor([&] { return recorded.count() >= count; }, 15000))
            return std::nullopt;
        return recorded.at(count - 1).at(0).value<BellRecord>();
    }
    Health::Item audioItem() const
    {
        for (const Health::Item& item : health.items())
            if (item.key == QLatin1String("audio"))
                return item;
        return {};
    }
    bool audioIs(Health::Level level) const { return audioItem().level == level; }
    std::optional<BellRecord> stored(const QString& key)
    {
        for (const BellRecord& r : RecordStore(programFolder.recordsFile()).between(kMonday, kMonday))
            if (r.key == key)
                return r;
        return std::nullopt;
    }
    qint64 count(BellRecord::Outcome outcome) const
    {
        return recorder.counts().byOutcome[static_cast<std::size_t>(outcome)];
    }
};

const QString kNoOutput = QStringLiteral("no audio output: it played on the null device");

} // namespace

class TestAudio : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }

    // No sound server at all, or 音频设备 naming a sink the server does not have yet: the
    // audio item is red before any bell, the bell that plays on the null fallback is on record
    // as failed, and once the output is there the item turns green and the next bell rings
    // on it, its record naming it.
    void anOutputMissingAtStartIsAnAlarmBeforeAnyBellUntilItComes_data()
    {
        QTest::addColumn<bool>("sinkLater");
        QTest::addColumn<QString>("output");
        QTest::addRow("no sound server") << false << QStringLiteral("pulse");
        QTest::addRow("a sink that appears later") << true << QStringLiteral("pulse/later");
    }
    void anOutputMissingAtStartIsAnAlarmBeforeAnyBellUntilItComes()
    {
        QFETCH(bool, sinkLater);
        QFETCH(QString, output);
        SoundServer server;
        if (sinkLater)
            QVERIFY(server.start());
        Rig rig({{QStringLiteral("08:00:10"), QStringLiteral("上课")},
                 {QStringLiteral("08:00:40"), QStringLiteral("上课")}},
                pulseOutput(sinkLater ? output : QStringLiteral("auto")));
        QVERIFY(rig.controller.start());
        rig.clock.current = QDateTime(kMonday, QTime(8, 0, 0));
        rig.health.start();
        rig.audioCheck.start();
        QVERIFY(waitFor([&] { return rig.audioIs(Health::Level::Problem); }));
        QCOMPARE(rig.audioItem().text, QStringLiteral("声卡无法打开，声音没有输出"));
        QCOMPARE(rig.recorded.count(), 0);

        rig.through(QTime(8, 0, 4), QTime(8, 0, 10));
        const std::optional<BellRecord> silent = rig.nextRecord(1);
        QVERIFY(silent);
        QCOMPARE(BellRecord::outcomeText(silent->outcome), QStringLiteral("failed"));
        QCOMPARE(silent->noSound, kNoOutput);
        QCOMPARE(silent->output, QStringLiteral("null"));
        QVERIFY(!silent->latenessMs);
        QCOMPARE(BellRecord::amplifierText(silent->amplifier), QStringLiteral("answered"));
        QVERIFY(rig.audioIs(Health::Level::Problem));

        if (sinkLater)
            QVERIFY(server.addSink(QStringLiteral("later")));
        else
            QVERIFY(server.start());
        QVERIFY(waitFor([&] { return rig.audioIs(Health::Level::Ok); }, 20000));
        QCOMPARE(rig.audioItem().text, output);

        rig.through(QTime(8, 0, 11), QTime(8, 0, 40));
        const std::optional<BellRecord> heard = rig.nextRecord(2);
        QVERIFY(heard);
        QCOMPARE(heard->due.time(), QTime(8, 0, 40));
        QCOMPARE(BellRecord::outcomeText(heard->outcome), QStringLiteral("rang"));
        QCOMPARE(heard->output, output);
        QCOMPARE(heard->noSound, QString());
        QVERIFY(waitFor([&] { return rig.stored(silent->key) && rig.stored(heard->key); }));
        QCOMPARE(rig.stored(silent->key)->output, QStringLiteral("null"));
        QCOMPARE(rig.stored(heard->key)->output, output);
        QCOMPARE(rig.count(BellRecord::Outcome::Failed), 1);
        QCOMPARE(rig.count(BellRecord::Outcome::Rang), 1);
    }

    // The sound server ends while a bell plays: mpv goes on on the null device, and the
    // bell's record, written as rung, becomes failed (in the store, today's list and the
    // counts). The item stays red until the server is back.
    void aBellCutShortByItsOutputFails()
    {
        SoundServer server;
        QVERIFY(server.start());
        Rig rig({{QStringLiteral("08:00:10"), QStringLiteral("长")}}, pulseOutput());
        rig.folder.addBell(QStringLiteral("长"), QStringLiteral("tone30s.mp3"));
        QVERIFY(rig.controller.start());
        rig.clock.current = QDateTime(kMonday, QTime(8, 0, 0));
        rig.health.start();
        rig.audioCheck.start();
        QVERIFY(waitFor([&] { return rig.audioIs(Health::Level::Ok) && rig.audioItem().text == "pulse"; }));

        rig.through(QTime(8, 0, 4), QTime(8, 0, 10));
        const std::optional<BellRecord> rang = rig.nextRecord(1);
        QVERIFY(rang);
        QCOMPARE(BellRecord::outcomeText(rang->outcome), QStringLiteral("rang"));
        QCOMPARE(rang->output, QStringLiteral("pulse"));
        const int revision = rig.recorder.revision();
        QVERIFY(waitFor([&] { return rig.bellPlayer.currentPosition() > 1.0; }));

        server.stop();
        const std::optional<BellRecord> cut = rig.nextRecord(2);
        QVERIFY(cut);
        QCOMPARE(cut->key, rang->key);
        QCOMPARE(BellRecord::outcomeText(cut->outcome), QStringLiteral("failed"));
        QVERIFY2(cut->noSound.startsWith(QStringLiteral("audio output lost after ")),
                 qPrintable(cut->noSound));
        QCOMPARE(cut->soundAt, rang->soundAt); // it was heard until then
        QCOMPARE(rig.recorder.revision(), revision + 1);
        QCOMPARE(rig.recorder.today().size(), 1);
        QCOMPARE(rig.recorder.today().first().outcome, BellRecord::Outcome::Failed);
        QCOMPARE(rig.count(BellRecord::Outcome::Rang), 0);
        QCOMPARE(rig.count(BellRecord::Outcome::Failed), 1);
        QVERIFY(waitFor([&] { return rig.audioIs(Health::Level::Problem); }));
        QVERIFY(waitFor([&] {
            const std::optional<BellRecord> s = rig.stored(rang->key);
            return s && s->outcome == BellRecord::Outcome::Failed && s->noSound == cut->noSound;
        }));

        QVERIFY(server.start());
        QVERIFY(waitFor([&] { return rig.audioIs(Health::Level::Ok); }, 20000));
    }

    // The bell is loaded at the switch-on while the server is down (on the null device) and
    // is due after the server is back: it is loaded again and rings on the output.
    void aBellLoadedWhileTheOutputWasDownRingsOnItOnceItIsBack()
    {
        SoundServer server;
        Rig rig({{QStringLiteral("08:00:10"), QStringLiteral("上课")}}, pulseOutput());
        QVERIFY(rig.controller.start());
        rig.clock.current = QDateTime(kMonday, QTime(8, 0, 0));
        rig.health.start();
        rig.audioCheck.start();
        QVERIFY(waitFor([&] { return rig.audioIs(Health::Level::Problem); }));
        rig.through(QTime(8, 0, 4), QTime(8, 0, 6));
        QVERIFY(waitFor([&] { return rig.bellPlayer.openOutput() == QLatin1String("null"); }));
        QCOMPARE(rig.bellPlayer.playState(), MediaPlayer::Paused);

        QVERIFY(server.start());
        QVERIFY(waitFor([&] { return rig.audioIs(Health::Level::Ok); }, 20000));
        rig.through(QTime(8, 0, 7), QTime(8, 0, 10));
        const std::optional<BellRecord> record = rig.nextRecord(1);
        QVERIFY(record);
        QCOMPARE(BellRecord::outcomeText(record->outcome), QStringLiteral("rang"));
        QCOMPARE(record->output, QStringLiteral("pulse"));
    }

    // On the null output chosen on purpose (a box without speakers, every other test) a bell
    // rings; one whose file ends far before the length its header tells (a third of it was
    // copied) is on record as failed once it ends.
    void aFileThatEndsFarBeforeItsLengthFails_data()
    {
        QTest::addColumn<bool>("truncated");
        QTest::addRow("the whole file") << false;
        QTest::addRow("a third of it") << true;
    }
    void aFileThatEndsFarBeforeItsLengthFails()
    {
        QFETCH(bool, truncated);
        Rig rig({{QStringLiteral("08:00:10"), QStringLiteral("三秒")}}, nullOutput());
        QByteArray sound = [] {
            QFile f(fixture(QStringLiteral("tone3s.mp3")));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        QVERIFY(!sound.isEmpty());
        if (truncated)
            sound.truncate(sound.size() / 3);
        QFile bell(rig.programFolder.bellFile(QStringLiteral("三秒")));
        QVERIFY(bell.open(QIODevice::WriteOnly) && bell.write(sound) == sound.size());
        bell.close();
        QVERIFY(rig.controller.start());
        rig.clock.current = QDateTime(kMonday, QTime(8, 0, 0));
        rig.health.start();
        rig.audioCheck.start();
        QVERIFY(waitFor([&] { return rig.audioIs(Health::Level::Ok) && rig.audioItem().text == "null"; }));

        rig.through(QTime(8, 0, 4), QTime(8, 0, 10));
        const std::optional<BellRecord> rang = rig.nextRecord(1);
        QVERIFY(rang);
        QCOMPARE(BellRecord::outcomeText(rang->outcome), QStringLiteral("rang"));
        QCOMPARE(rang->output, QStringLiteral("null"));
        // The end of the file and the change of its record come in one event.
        QVERIFY(waitFor([&] { return rig.bellPlayer.playState() == MediaPlayer::Stopped; }));
        QCOMPARE(rig.recorded.count(), truncated ? 2 : 1);
        const BellRecord last = rig.recorded.last().at(0).value<BellRecord>();
        QCOMPARE(last.key, rang->key);
        QCOMPARE(BellRecord::outcomeText(last.outcome),
                 truncated ? QStringLiteral("failed") : QStringLiteral("rang"));
        if (truncated)
            QVERIFY2(last.noSound.startsWith(QStringLiteral("file ended after ")) &&
                         last.noSound.endsWith(QStringLiteral(" of 3.0 s")),
                     qPrintable(last.noSound));
        QVERIFY(rig.audioIs(Health::Level::Ok));
    }
};

QTEST_GUILESS_MAIN(TestAudio)
#include "tst_audio.moc"
