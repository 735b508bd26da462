// The emergency broadcast and the drill over the real players, the amplifier switch (its
// controller on a pseudo-terminal), the schedule and the remote port, on a fake clock.
#include "TestSupport.h"
#include "engine/BellRecorder.h"
#include "engine/Emergency.h"
#include "platform/Gbk.h"
#include "remote/RemoteServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

namespace {

const QDate kMonday(2026, 12, 14);

// The core rig with a remote port on the same operations, so that a test can send one request
// through the desktop or the remote protocol and expect the same outcome. The two spies are
// attached before the constructor's body runs and so see every row the test feeds through.
struct Rig : CoreRig
{
    QSignalSpy fired{&schedule, &Schedule::rowFired};
    QSignalSpy skipped{&schedule, &Schedule::rowSkipped};
    RemoteServer remote{operations};

    Rig()
    {
        // One row falls inside the broadcast of the takeover test and the other after its end, so
        // a single run shows both the skipped bell and the one that rings again.
        folder.writeTimetable({{QStringLiteral("08:00:30"), QStringLiteral("上课")},
                               {QStringLiteral("08:01:00"), QStringLiteral("上课")}});
        folder.addBell(QStringLiteral("上课"), QStringLiteral("tone1s.mp3"));
        QDir(folder.path()).mkpath(QStringLiteral("应急"));
        // The alarm is a copy of the 1 s bell, so the bell has to be added first. Its shortness
        // lets a test hear several loops within seconds.
        QFile::copy(folder.file(QStringLiteral("铃声/上课.mp3")),
                    folder.file(QStringLiteral("应急/防空警报.mp3")));
        (void)loader.load();
    }
    // The clock is set before the schedule gets the second, so that code asking the clock and code
    // given the time see the same moment.
    void at(const QTime& time)
    {
        clock.current = QDateTime(kMonday, time);
        schedule.handleSecond(clock.current);
    }
    // Feeds each second, both ends included: 08:00:21 to 08:00:40 makes 20 calls. `to` must lie
    // before 23:59:59, since QTime::addSecs wraps at midnight and the loop would then not end.
    void through(const QTime& from, const QTime& to)
    {
        for (QTime t = from; t <= to; t = t.addSecs(1))
            at(t);
    }
    // Starts the emergency from `frontEnd`; its result (the remote reply's text when refused).
    OperationResult start(const QString& frontEnd, EmergencyState::Mode mode, const QString& sound)
    {
        // The remote form is `60:` and the sound, with `演练:` between them for a drill, encoded as
        // GBK. The answer is read as soon as handleMessage() returns, so the reply has to come
        // within that call.
        if (frontEnd == QLatin1String("remote")) {
            QByteArray answer;
            const QString prefix =
                mode == EmergencyState::Mode::Drill ? QStringLiteral("60:演练:") : QStringLiteral("60:");
            remote.handleMessage(
                gbkOf(prefix + sound),
                [&](const QByteArray& r) {
                    answer = r;
                    return true;
                },
                QHostAddress::LocalHost);
            // Only `60:1` counts as done. Any other answer becomes a refusal holding the reply's
            // raw bytes as Latin-1, not the operation's own wording, so tests going through the
            // remote port look only at isDone() when they expect a refusal.
            return answer == "60:1" ? OperationResult::done()
                                    : OperationResult::refused(QString::fromLatin1(answer));
        }
        return operations.startEmergency(mode, sound, Caller::desktop());
    }
    // The counterpart of start(): `61` over the remote port, with `61:1` as its success, or the
    // operation itself for the desktop.
    OperationResult end(const QString& frontEnd)
    {
        if (frontEnd == QLatin1String("remote")) {
            QByteArray answer;
            remote.handleMessage(
                "61",
                [&](const QByteArray& r) {
                    answer = r;
                    return true;
                },
                QHostAddress::LocalHost);
            return answer == "61:1" ? OperationResult::done()
                                    : OperationResult::refused(QString::fromLatin1(answer));
        }
        return operations.endEmergency(Caller::desktop());
    }
    static QByteArray gbkOf(const QString& text);
    // The health item of the emergency broadcast, as last checked.
    Health::Item emergencyHealth() const
    {
        // Returns a copy, so a result kept by a test does not follow later changes; call it again
        // after each step that should alter the item.
        for (const Health::Item& item : health.items())
            if (item.key == QLatin1String("emergency"))
                return item;
        return {};
    }
};

QByteArray Rig::gbkOf(const QString& text)
{
    return gbk::encode(text);
}

} // namespace

class EmergencyTest : public QObject
{
    Q_OBJECT

private slots:
    void itTakesOverUntilItsEndAndTheTimetableRingsAgain_data()
    {
        QTest::addColumn<QString>("frontEnd");
        QTest::addColumn<bool>("drill");
        QTest::newRow("desktop, emergency") << "desktop" << false;
        QTest::newRow("desktop, drill") << "desktop" << true;
        QTest::newRow("remote, emergency") << "remote" << false;
        QTest::newRow("remote, drill") << "remote" << true;
    }
    // Runs one broadcast from request to end and checks each part it touches: amplifier, player,
    // state, bell record, schedule and the refused operations. Each row must behave alike,
    // whichever front end or mode it uses.
    void itTakesOverUntilItsEndAndTheTimetableRingsAgain()
    {
        QFETCH(QString, frontEnd);
        QFETCH(bool, drill);
        const EmergencyState::Mode mode =
            drill ? EmergencyState::Mode::Drill : EmergencyState::Mode::Emergency;
        Rig rig;
        QVERIFY(rig.controller.start());
        // Puts the clock ten seconds before the first row, so that nothing is due when the
        // broadcast starts.
        rig.at(QTime(8, 0, 20));
        // The spies are attached before the request, as a QSignalSpy does not see signals emitted
        // before it exists.
        QSignalSpy sounding(&rig.player, &Player::sounding);
        QSignalSpy recorded(&rig.recorder, &BellRecorder::recorded);

        QElapsedTimer asked;
        asked.start();
        QCOMPARE(rig.start(frontEnd, mode, QStringLiteral("防空警报")), OperationResult::done());
        QVERIFY(waitFor([&] { return rig.controller.received.contains('B'); }));
        const qint64 switchOnMs = asked.elapsed();
        QVERIFY(waitFor([&] { return sounding.count() > 0; }));
        const qint64 soundMs = asked.elapsed();
        qInfo("switch-on at the controller %lld ms, sound %lld ms after the request", switchOnMs, soundMs);
        // Both times count from the same request and must each stay under one second, the
        // switch-on at the controller as well as the first sound.
        QVERIFY2(switchOnMs < 1000, qPrintable(QString::number(switchOnMs)));
        QVERIFY2(soundMs < 1000, qPrintable(QString::number(soundMs)));
        QCOMPARE(rig.operations.emergency().state()->mode, mode);
        // What sounds is the emergency (or the drill), though it plays on the recording player.
        const NowSounding now = rig.operations.nowSounding();
        QCOMPARE(now.kind, drill ? NowSounding::Kind::Drill : NowSounding::Kind::Emergency);
        QCOMPARE(now.title, QStringLiteral("防空警报"));
        // The remote caller is named with the address given to handleMessage(), here the local
        // host.
        QCOMPARE(rig.operations.emergency().state()->startedBy,
                 frontEnd == "remote" ? QStringLiteral("remote 127.0.0.1") : QStringLiteral("desktop"));
        // On record with the "B" it sent and the controller's answer to it.
        QVERIFY(waitFor([&] { return recorded.count() > 0; }));
        // Waits for the record first, because it is complete only with the controller's answer. It
        // is titled by mode and sound, unlike a bell from the timetable.
        const BellRecord record = recorded.first().first().value<BellRecord>();
        QCOMPARE(record.what, EmergencyState::modeTitle(mode) + QStringLiteral("：防空警报"));
        QCOMPARE(record.amplifier, BellRecord::Amplifier::Answered);
        QVERIFY(record.switchOnSentAt.isValid());

        // A row due meanwhile does not ring (and does not touch the amplifier); the ordinary
        // stop, playback and the amplifier's switch-off are refused.
        const QByteArray before = rig.controller.received;
        // The 20 seconds cover the 08:00:30 row only, so exactly one skip and no ring are
        // expected.
        rig.through(QTime(8, 0, 21), QTime(8, 0, 40));
        QCOMPARE(rig.fired.count(), 0);
        QCOMPARE(rig.skipped.count(), 1);
        QCOMPARE(rig.skipped.first().at(2).toString(), QStringLiteral("emergency broadcast"));
        // The refusal names the running mode twice, as what is in progress and as what has to be
        // ended first, so the text differs between emergency and drill.
        const QString held = EmergencyState::modeTitle(mode) + QStringLiteral("进行中：请先结束") +
                             EmergencyState::modeTitle(mode) + QStringLiteral("。");
        QCOMPARE(rig.operations.stop(Caller::desktop()), OperationResult::refused(held));
        QCOMPARE(rig.operations.playMusic(Caller::desktop()), OperationResult::refused(held));
        QCOMPARE(rig.operations.speak(QStringLiteral("x"), 1, Caller::web(QHostAddress::LocalHost)),
                 OperationResult::refused(held));
        QCOMPARE(rig.operations.ringBell(QStringLiteral("上课"), Caller::desktop()),
                 OperationResult::refused(held));
        QCOMPARE(rig.operations.switchAmplifier(false, Caller::desktop()), OperationResult::refused(held));
        // A second start is refused even with the same mode and sound, and by the same front end
        // that started the first.
        QCOMPARE(rig.start(frontEnd, mode, QStringLiteral("防空警报")).isDone(), false);
        // Gives a byte sent by mistake time to arrive; only then does an unchanged `received` show
        // that none of the refused requests or the skipped row reached the amplifier.
        QTest::qWait(300);
        QCOMPARE(rig.controller.received, before);
        QVERIFY(rig.operations.emergency().isRunning());

        // The end: the amplifier off, the next row rings.
        QCOMPARE(rig.end(frontEnd), OperationResult::done());
        QVERIFY(waitFor([&] { return rig.controller.received.endsWith('A'); }));
        QVERIFY(!rig.operations.emergency().isRunning());
        // The 08:01:00 row falls on the last of these six seconds. A count of exactly one also
        // shows that the row skipped at 08:00:30 is not made up for after the end.
        rig.through(QTime(8, 0, 55), QTime(8, 1, 0));
        QCOMPARE(rig.fired.count(), 1);
        QCOMPARE(rig.end(frontEnd).isDone(), false); // nothing left to end
    }

    void aRestartTakesItUpAgain()
    {
        TestFolder* kept = nullptr;
        // This broadcast is never ended by its own rig, so emergency.json stays behind as it would
        // after a crash. `kept` points into the rig and is valid as long as `first` is.
        Rig first;
        kept = &first.folder;
        QCOMPARE(
            first.start(QStringLiteral("desktop"), EmergencyState::Mode::Drill, QStringLiteral("防空警报")),
            OperationResult::done());
        // Another run over the same program folder, as after a crash.
        Emergency again({first.programFolder,
                         first.clock,
                         first.player,
                         first.amplifier,
                         first.schedule,
                         first.housekeeping,
                         first.voice,
                         first.health,
                         {}});
        // resume() reads the state from the folder and returns true when it took a broadcast up.
        // Mode, sound and starter must be the stored ones, and the schedule must be held again.
        QVERIFY(again.resume());
        QCOMPARE(again.state()->mode, EmergencyState::Mode::Drill);
        QCOMPARE(again.state()->sound, QStringLiteral("防空警报"));
        QCOMPARE(again.state()->startedBy, QStringLiteral("desktop"));
        QVERIFY(first.schedule.isHeld());
        again.end();
        // After end() a further run must find nothing: resume() returns false and the file is
        // gone. Were it left behind, each later start would take up a broadcast that is over.
        Emergency third({first.programFolder,
                         first.clock,
                         first.player,
                         first.amplifier,
                         first.schedule,
                         first.housekeeping,
                         first.voice,
                         first.health,
                         {}});
        QVERIFY(!third.resume());
        QVERIFY(!QFile::exists(kept->file(QStringLiteral("emergency.json"))));
    }

    void aSoundThatIsNoPlainNameOrMissingIsRefused_data()
    {
        QTest::addColumn<QString>("sound");
        QTest::newRow("missing") << "地震";
        // This path leads to a bell the rig really creates, so the refusal comes from the name not
        // being a plain one and not from a missing file.
        QTest::newRow("a path") << "../铃声/上课";
        QTest::newRow("empty") << "";
        // 录音 is refused here because this rig has recorded nothing.
        QTest::newRow("no recording yet") << "录音";
    }
    void aSoundThatIsNoPlainNameOrMissingIsRefused()
    {
        QFETCH(QString, sound);
        Rig rig;
        QCOMPARE(
            rig.operations.startEmergency(EmergencyState::Mode::Emergency, sound, Caller::desktop()).kind(),
            OperationResult::Kind::Invalid);
        QVERIFY(!rig.operations.emergency().isRunning());
        // A refused start must leave no state file, or the next run would resume a broadcast that
        // never began.
        QVERIFY(!QFile::exists(rig.folder.file(QStringLiteral("emergency.json"))));
    }

    // A message chosen with the sound plays between its loops (sound, message, sound, ...),
    // is kept for a restart and stops with the end; a message that is no sound is refused.
    void theMessagePlaysBetweenTheLoops()
    {
        Rig rig;
        QVERIFY(QFile::copy(rig.folder.file(QStringLiteral("铃声/上课.mp3")),
                            rig.folder.file(QStringLiteral("应急/疏散广播.mp3"))));
        // The sound exists and only the message does not. The whole request is refused, rather
        // than started without its message.
        QCOMPARE(rig.operations
                     .startEmergency(EmergencyState::Mode::Emergency, QStringLiteral("防空警报"),
                                     Caller::desktop(), QStringLiteral("地震"))
                     .kind(),
                 OperationResult::Kind::Invalid);
        QVERIFY(!rig.operations.emergency().isRunning());

        QSignalSpy sounding(&rig.player, &Player::sounding);
        // The helper puts its `sound` argument into the message as it stands, so this sends
        // `60:演练:防空警报:疏散广播`. The state checked next shows that the port splits it into sound and
        // message.
        QCOMPARE(rig.start(QStringLiteral("remote"), EmergencyState::Mode::Drill,
                           QStringLiteral("防空警报:疏散广播")),
                 OperationResult::done());
        QCOMPARE(rig.operations.emergency().state()->sound, QStringLiteral("防空警报"));
        QCOMPARE(rig.operations.emergency().state()->message, QStringLiteral("疏散广播"));
        QCOMPARE(emergencyfile::load(rig.folder.file(QStringLiteral("emergency.json")))->message,
                 QStringLiteral("疏散广播"));
        // Three signals are the least that show the return from message to sound. The longer
        // time-out allows for the files being played in turn.
        QVERIFY(waitFor([&] { return sounding.count() >= 3; }, 20000));
        QStringList heard;
        for (const QList<QVariant>& s : sounding)
            heard << QFileInfo(s.at(0).toString()).completeBaseName();
        // Only the first three are compared, as another turn may already have begun by the time
        // the list is built.
        QCOMPARE(heard.mid(0, 3), (QStringList{QStringLiteral("防空警报"), QStringLiteral("疏散广播"),
                                               QStringLiteral("防空警报")}));

        QCOMPARE(rig.end(QStringLiteral("remote")), OperationResult::done());
        const qsizetype atEnd = sounding.count();
        // Longer than two of the 1 s files, so a next turn still queued after the end would be
        // heard within it.
        QTest::qWait(2500);
        QCOMPARE(sounding.count(), atEnd);
    }

    // A 1 s sound, alone or with a 1 s message between its turns, is still sounding after five
    // seconds, and only the end stops it.
    void itSoundsUntilEnded_data()
    {
        QTest::addColumn<bool>("drill");
        QTest::addColumn<QString>("message");
        QTest::newRow("emergency, no message") << false << QString();
        QTest::newRow("drill, no message") << true << QString();
        QTest::newRow("emergency with a message") << false << QStringLiteral("疏散广播");
        QTest::newRow("drill with a message") << true << QStringLiteral("疏散广播");
    }
    void itSoundsUntilEnded()
    {
        QFETCH(bool, drill);
        QFETCH(QString, message);
        Rig rig;
        QVERIFY(QFile::copy(rig.folder.file(QStringLiteral("铃声/上课.mp3")),
                            rig.folder.file(QStringLiteral("应急/疏散广播.mp3"))));
        // An empty message means none was chosen, so the same call serves the rows with and
        // without one.
        QCOMPARE(rig.operations.startEmergency(drill ? EmergencyState::Mode::Drill
                                                     : EmergencyState::Mode::Emergency,
                                               QStringLiteral("防空警报"), Caller::desktop(), message),
                 OperationResult::done());
        // A position above zero shows that audio is really advancing, so the 5.5 s that follow do
        // not count the time taken to load.
        QVERIFY(waitFor([&] { return rig.recordingPlayer.currentPosition() > 0; }));
        QTest::qWait(5500);
        QCOMPARE(rig.recordingPlayer.playState(), MediaPlayer::Playing);
        const double position = rig.recordingPlayer.currentPosition();
        // Playing alone could also be reported by a player that is stuck, so the position has to
        // move. It is compared with != because it falls back to the start with each loop.
        QVERIFY(waitFor([&] { return rig.recordingPlayer.currentPosition() != position; }));

        QCOMPARE(rig.operations.endEmergency(Caller::desktop()), OperationResult::done());
        // Stopped is expected straight after the end, without a wait. The second look 1.5 s later
        // is past the length of one turn, so a loop restarting by itself would show.
        QCOMPARE(rig.recordingPlayer.playState(), MediaPlayer::Stopped);
        QTest::qWait(1500);
        QCOMPARE(rig.recordingPlayer.playState(), MediaPlayer::Stopped);
    }

    // A resumed broadcast whose sound was deleted sounds all the same: 防空警报 (the program
    // folder's, else the starter set's), else the message alone, else its title spoken turn
    // after turn; each is a health problem until the end.
    void aSoundThatIsGoneGivesWayAndIsAProblem_data()
    {
        QTest::addColumn<QString>("keep");    // the sounds left in 应急/
        QTest::addColumn<bool>("starter");    // the starter set has 防空警报
        QTest::addColumn<QString>("message"); // chosen with the sound
        QTest::addColumn<QString>("heard");   // the file that plays, or empty for speech
        // 应急/防空警报.mp3 stays in place here, and the starter folder is empty.
        QTest::newRow("the folder's 防空警报") << "防空警报" << false << ""
                                               << "应急/防空警报.mp3";
        QTest::newRow("the starter set's 防空警报") << "" << true << ""
                                                    << "starter/防空警报.mp3";
        // 疏散广播 is both the file left and the message chosen: with the sound and its fallbacks
        // gone, it is what loops.
        QTest::newRow("the message alone") << "疏散广播" << false << "疏散广播"
                                           << "应急/疏散广播.mp3";
        QTest::newRow("nothing: speech") << "" << false << ""
                                         << "";
    }
    void aSoundThatIsGoneGivesWayAndIsAProblem()
    {
        QFETCH(QString, keep);
        QFETCH(bool, starter);
        QFETCH(QString, message);
        QFETCH(QString, heard);
        Rig rig;
        QDir folder(rig.folder.path());
        QVERIFY(folder.mkpath(QStringLiteral("starter")));
        const QString bell = rig.folder.file(QStringLiteral("铃声/上课.mp3"));
        if (starter)
            QVERIFY(QFile::copy(bell, rig.folder.file(QStringLiteral("starter/防空警报.mp3"))));
        // The rig's constructor has already put 防空警报 in place, so it is removed unless the row
        // wants it; another sound to keep is then copied in under its own name.
        if (keep != QLatin1String("防空警报"))
            QVERIFY(QFile::remove(rig.folder.file(QStringLiteral("应急/防空警报.mp3"))));
        if (!keep.isEmpty() && keep != QLatin1String("防空警报"))
            QVERIFY(
                QFile::copy(bell, rig.folder.file(QStringLiteral("应急/") + keep + QStringLiteral(".mp3"))));
        // The state is written by hand because startEmergency() refuses a missing sound. A
        // broadcast gets into this position only when its file disappears after it was started.
        EmergencyState gone{EmergencyState::Mode::Emergency, QStringLiteral("地震"),
                            QStringLiteral("desktop"), rig.clock.now(), message};
        QCOMPARE(emergencyfile::save(rig.folder.file(QStringLiteral("emergency.json")), gone), std::nullopt);

        // The last member is the folder of the starter set. It is passed in each row, so whether
        // 防空警报.mp3 lies in it decides if that fallback is found.
        Emergency resumed({rig.programFolder, rig.clock, rig.player, rig.amplifier, rig.schedule,
                           rig.housekeeping, rig.voice, rig.health,
                           rig.folder.file(QStringLiteral("starter"))});
        QVERIFY(resumed.resume());
        QVERIFY(rig.schedule.isHeld());
        const Health::Item problem = rig.emergencyHealth();
        QCOMPARE(problem.level, Health::Level::Problem);
        // The problem names the sound that was asked for, 地震, and not the one that plays in its
        // place.
        QVERIFY2(problem.text.contains(QStringLiteral("地震")), qPrintable(problem.text));
        if (heard.isEmpty()) {
            // The first turn has already been spoken when resume() returns. Clearing the list lets
            // the wait below recognise the next turn, since any entry is then a new one.
            QCOMPARE(rig.voice.spoken, QStringList{QStringLiteral("紧急广播，地震")});
            rig.voice.spoken.clear(); // that turn is over: the next one follows
            QVERIFY(waitFor([&] { return !rig.voice.spoken.isEmpty(); }));
        } else {
            QCOMPARE(rig.recordingPlayer.url(), rig.folder.file(heard));
            QVERIFY(waitFor([&] { return rig.recordingPlayer.currentPosition() > 0; }));
        }

        resumed.end();
        QCOMPARE(rig.emergencyHealth().level, Health::Level::Ok);
        rig.voice.spoken.clear();
        // Two check intervals pass after the end; one more spoken turn would mean that the
        // repeating check had not been stopped.
        QTest::qWait(2 * Emergency::kSpeechTurnCheckMs);
        QVERIFY(rig.voice.spoken.isEmpty());
    }

    // An emergency.json that is no state may stand for a broadcast that ran: nothing is
    // started, and it is said, in the log and in health.
    void anUnreadableStateIsAProblem_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{\"mode\": \"emerg");
        // Well-formed JSON, but a state without a sound gives nothing to play, so it counts as
        // unreadable too.
        QTest::newRow("no sound") << QByteArray(R"({"mode":"emergency"})");
        // JSON allows leading spaces, and the object after them has a mode and a sound. What makes
        // this row unreadable is its size alone.
        QTest::newRow("100 KB") << QByteArray(100 * 1024, ' ') + R"({"mode":"emergency","sound":"防空警报"})";
    }
    void anUnreadableStateIsAProblem()
    {
        QFETCH(QByteArray, content);
        Rig rig;
        QFile file(rig.folder.file(QStringLiteral("emergency.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closed before resume() so that the content is flushed to disk and not still in this
        // object's buffer.
        file.close();
        // Must be set before resume(), which logs the warning. Qt Test fails the test if the
        // expected message never comes, so this also checks that it is logged.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^emergency.json cannot be read")));
        QVERIFY(!rig.emergency.resume());
        // With no state to go by, the schedule stays free and the timetable keeps ringing; a
        // broken file must not silence the bells.
        QVERIFY(!rig.schedule.isHeld());
        const Health::Item problem = rig.emergencyHealth();
        QCOMPARE(problem.level, Health::Level::Problem);
        QVERIFY2(problem.text.startsWith(QStringLiteral("emergency.json 无法读取")),
                 qPrintable(problem.text));

        // A broadcast started and ended by a person replaces the file, and the problem goes.
        QCOMPARE(rig.operations.startEmergency(EmergencyState::Mode::Drill, QStringLiteral("防空警报"),
                                               Caller::desktop()),
                 OperationResult::done());
        QCOMPARE(rig.operations.endEmergency(Caller::desktop()), OperationResult::done());
        QCOMPARE(rig.emergencyHealth().level, Health::Level::Ok);
    }

    // The shutdown that falls due during a broadcast is put off, not dropped: it runs when the
    // broadcast ends.
    void theDailyShutdownWaitsForTheEnd()
    {
        Rig rig;
        rig.settings.setShutdownTime(QStringLiteral("08:00:30"));
        rig.settings.setShutdownOn(true);
        // The test goes on only once the settings are written, so the shutdown time is in place
        // before its second comes.
        QVERIFY(settingsWritten(rig.settings));
        QCOMPARE(rig.operations.startEmergency(EmergencyState::Mode::Emergency, QStringLiteral("防空警报"),
                                               Caller::desktop()),
                 OperationResult::done());
        // The shutdown second is handed to the housekeeping once, during the broadcast, and no
        // further second follows.
        rig.housekeeping.handleSecond(QDateTime(kMonday, QTime(8, 0, 30)));
        QVERIFY(rig.shell.commands.isEmpty());
        QCOMPARE(rig.operations.endEmergency(Caller::desktop()), OperationResult::done());
        // The lists must be equal, so the command has run exactly once, and it was the end itself
        // that released it.
        QCOMPARE(rig.shell.commands, QStringList{rig.settings.shutdownCommand()});
    }
};

// The guiless main creates a QCoreApplication, so the test needs no display. The moc output is
// included because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(EmergencyTest)
#include "tst_emergency.moc"
