// The operations every front-end calls: one path per operation whoever asks, the named
// differences where a deployed peer relies on one, one log line naming the caller, and the
// refusals that come back in words. Real players on the null output, the amplifier
// controller on a pseudo-terminal, the stores in a temporary program folder.
#include "TestSupport.h"
#include "engine/Operations.h"
#include "model/BellFolder.h"
#include "model/StationsStore.h"
#include "model/TimetableStore.h"
#include "platform/Log.h"
#include "remote/RemoteServer.h"

#include <QFile>
#include <QtTest>
#include <clocale>

namespace {

// The lines logged under qcring.operations while it lives.
class OperationLog
{
public:
    OperationLog()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(&OperationLog::handle);
    }
    ~OperationLog() { qInstallMessageHandler(m_previous); }
    const QStringList& lines() const { return s_lines; }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& text)
    {
        if (context.category && QByteArray(context.category) == "qcring.operations")
            s_lines << text;
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

const Caller kDesktop = Caller::desktop();
const Caller kWeb = Caller::web(QHostAddress(QStringLiteral("10.0.0.5")));
const Caller kRemote = Caller::remote(QHostAddress(QStringLiteral("10.0.0.7")));

struct Rig : CoreRig
{
    Rig()
    {
        folder.addBell(QStringLiteral("上课"), QStringLiteral("tone1s.mp3"));
        QVERIFY(controller.start());
    }
    bool switchedOn()
    {
        return waitFor([&] { return controller.received.contains('B'); }, 5000);
    }
    bool bellPlaying()
    {
        return waitFor(
            [&] {
                return player.kind() == PlaybackKind::Bell && bellPlayer.playState() == MediaPlayer::Playing;
            },
            10000);
    }
};

} // namespace

Q_DECLARE_METATYPE(Caller)

class TestOperations : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }

    // A bell by name: the desktop and the web console ring it as a row does (the amplifier on,
    // the broadcast's stop armed); the remote port's named option only plays it.
    void aBellByNameFollowsItsCallersOption_data()
    {
        QTest::addColumn<Caller>("caller");
        QTest::addColumn<bool>("leaveAmplifier");
        QTest::addRow("desktop") << kDesktop << false;
        QTest::addRow("web") << kWeb << false;
        QTest::addRow("remote, amplifier left to the peer") << kRemote << true;
    }
    void aBellByNameFollowsItsCallersOption()
    {
        QFETCH(Caller, caller);
        QFETCH(bool, leaveAmplifier);
        Rig rig;
        OperationLog log;
        const auto amplifier =
            leaveAmplifier ? Operations::BellAmplifier::Leave : Operations::BellAmplifier::SwitchOn;
        QCOMPARE(rig.operations.ringBell(QStringLiteral("上课"), caller, amplifier), OperationResult::done());
        QVERIFY(rig.bellPlaying());
        if (leaveAmplifier) {
            QTest::qWait(300);
            QVERIFY(rig.controller.received.isEmpty());
            QVERIFY(!rig.schedule.broadcastStopMs());
        } else {
            QVERIFY(rig.switchedOn());
            QVERIFY(rig.schedule.broadcastStopMs());
        }
        QCOMPARE(log.lines(), QStringList{caller.text() + QStringLiteral(" asked: bell 上课")});
    }

    // What every caller is refused, in the words the person who asked reads; nothing plays,
    // and each ask is one line that says why.
    void refusalsAreTheSameForEveryCaller_data()
    {
        QTest::addColumn<Caller>("caller");
        QTest::addRow("desktop") << kDesktop;
        QTest::addRow("web") << kWeb;
        QTest::addRow("remote") << kRemote;
    }
    void refusalsAreTheSameForEveryCaller()
    {
        QFETCH(Caller, caller);
        Rig rig;
        OperationLog log;
        Operations& o = rig.operations;
        const auto web = caller.source == Caller::Source::Web;
        QCOMPARE(o.ringBell(QStringLiteral("../../tmp/x"), caller),
                 OperationResult::invalid(QStringLiteral("铃声名称无效。")));
        QCOMPARE(o.ringBell(QStringLiteral("下课"), caller),
                 OperationResult::invalid(QStringLiteral("没有铃声“下课”。")));
        QVERIFY(o.playMusic(caller).message().contains(QStringLiteral("音乐列表是空的")));
        QVERIFY(o.playRadio(caller).message().contains(QStringLiteral("还没有电台")));
        // The desktop plays no recording and reads no text: the table refuses it.
        const OperationResult::Kind recording = caller.source == Caller::Source::Desktop
                                                    ? OperationResult::Kind::Refused
                                                    : OperationResult::Kind::Invalid;
        if (caller.source != Caller::Source::Desktop)
            QCOMPARE(o.playRecording(1, caller), OperationResult::refused(QStringLiteral("还没有录音。")));
        QCOMPARE(o.playRecording(0, caller).kind(), recording);
        QCOMPARE(o.speak(QStringLiteral("  "), 1, caller).kind(),
                 web ? OperationResult::Kind::Invalid : OperationResult::Kind::Refused);
        QCOMPARE(rig.player.kind(), PlaybackKind::None);
        QVERIFY(rig.voice.spoken.isEmpty());
        const QStringList lines = log.lines();
        QCOMPARE(lines.size(), caller.source == Caller::Source::Desktop ? 6 : 7);
        for (const QString& line : lines)
            QVERIFY2(line.startsWith(caller.text() + QStringLiteral(" asked: ")) &&
                         line.contains(QStringLiteral(" — ")),
                     qPrintable(line));
        QCOMPARE(lines.first(),
                 caller.text() + QStringLiteral(" asked: bell ../../tmp/x — invalid: 铃声名称无效。"));
    }

    // Amplifier off: the remote port's named option also silences everything (its clients
    // send it as "all off"); the desktop and the web console switch the amplifier only.
    void amplifierOffStopsPlaybackOnlyWithItsOption_data()
    {
        QTest::addColumn<Caller>("caller");
        QTest::addColumn<bool>("stopPlayback");
        QTest::addRow("desktop") << kDesktop << false;
        QTest::addRow("web") << kWeb << false;
        QTest::addRow("remote") << kRemote << true;
    }
    void amplifierOffStopsPlaybackOnlyWithItsOption()
    {
        QFETCH(Caller, caller);
        QFETCH(bool, stopPlayback);
        Rig rig;
        QVERIFY(rig.operations.ringBell(QStringLiteral("上课"), caller, Operations::BellAmplifier::Leave)
                    .isDone());
        QVERIFY(rig.bellPlaying());
        QVERIFY(rig.operations
                    .switchAmplifier(false, caller,
                                     stopPlayback ? Operations::AmplifierOff::StopPlayback
                                                  : Operations::AmplifierOff::KeepPlaying)
                    .isDone());
        QVERIFY(waitFor([&] { return rig.controller.received.contains('A'); }, 5000));
        QCOMPARE(rig.player.kind() == PlaybackKind::None, stopPlayback);
    }

    // The remote port reaches the same operations: its bell by name and its "2" as above.
    void theRemotePortCallsTheSameOperations()
    {
        Rig rig;
        rig.settings.setTimetableRunning(true);
        QVERIFY(settingsWritten(rig.settings));
        RemoteServer remote(rig.operations);
        OperationLog log;
        auto send = [&](const QByteArray& message) {
            remote.handleMessage(
                message, [](const QByteArray&) { return true; }, QHostAddress(QStringLiteral("10.0.0.7")));
        };
        send(QByteArrayLiteral("\xc9\xcf\xbf\xce")); // 上课 in GBK
        QVERIFY(rig.bellPlaying());
        send("2");
        QVERIFY(waitFor([&] { return rig.controller.received.contains('A'); }, 5000));
        QCOMPARE(rig.player.kind(), PlaybackKind::None);
        QVERIFY(!rig.controller.received.contains('B'));
        QCOMPARE(log.lines(), (QStringList{QStringLiteral("remote 10.0.0.7 asked: bell 上课"),
                                           QStringLiteral("remote 10.0.0.7 asked: amplifier off")}));
    }

    // Repeats are bounded for every caller: a remote peer asking for thousands of readings
    // gets twenty (its deployed clients rely on the cut), the web console's request is invalid.
    void speechRepeatsAreBounded()
    {
        Rig rig;
        QCOMPARE(rig.operations.setSpeechRepeat(30000, kRemote), OperationResult::done());
        QCOMPARE(rig.operations.speechRepeat(), Operations::kMaxRepeat);
        QCOMPARE(rig.operations.speakRepeated(QStringLiteral("请到操场集合"), kRemote),
                 OperationResult::done());
        QCOMPARE(rig.voice.spoken.size(), Operations::kMaxRepeat);
        rig.voice.spoken.clear();
        QCOMPARE(rig.operations.setSpeechRepeat(0, kRemote), OperationResult::done());
        QCOMPARE(rig.operations.speakRepeated(QStringLiteral("请到操场集合"), kRemote),
                 OperationResult::done());
        QVERIFY(rig.voice.spoken.isEmpty());
        QCOMPARE(rig.operations.speak(QStringLiteral("请到操场集合"), 30000, kWeb).kind(),
                 OperationResult::Kind::Invalid);
        QCOMPARE(rig.operations.setSpeechRepeat(-1, kRemote).kind(), OperationResult::Kind::Invalid);
        QCOMPARE(rig.operations.speechRepeat(), 0);
        QVERIFY(rig.voice.spoken.isEmpty());
    }

    // A save is checked and written once, whoever asks, and the models follow it; a store that
    // cannot be written is refused with its reason and leaves the models as they were.
    void savesReachTheStoreAndTheModels()
    {
        Rig rig;
        const WeekFlags weekdays{"否", "是", "是", "是", "是", "是", "否"}; // 周日 first
        const QList<EditedRow> rows{{"8:00:00", "上课", weekdays}};
        QCOMPARE(rig.operations.saveTimetable(rows, kDesktop), OperationResult::done());
        QCOMPARE(rig.timetable.size(), 1);
        QCOMPARE(rig.timetable.at(0).action, QStringLiteral("上课"));
        // Whoever saves, the table replaced is kept where the desktop's 导入备份 looks.
        const QDir backups(rig.programFolder.timetableBackupFolder());
        QCOMPARE(backups.entryList({QStringLiteral("*.ls")}, QDir::Files),
                 QStringList{QStringLiteral("保存前 2026-12-14 08-00-00.ls")});

        const QList<EditedRow> invalid{{"25:00:00", "上课", weekdays}};
        QCOMPARE(rig.operations.saveTimetable(invalid, kDesktop).kind(), OperationResult::Kind::Invalid);
        QCOMPARE(rig.timetable.size(), 1);
        QCOMPARE(backups.entryList(QDir::Files | QDir::Hidden).size(), 1);

        // A save over a revision (the web console's) keeps the table it replaced as well; one
        // refused as a conflict keeps nothing.
        rig.clock.current = rig.clock.current.addSecs(1);
        const QString revision = TimetableStore::revisionOf(rig.timetable.rows());
        QCOMPARE(rig.operations.saveTimetableOver(QStringLiteral("stale"), rows, kWeb).outcome.kind,
                 TableSave::Kind::Conflict);
        QCOMPARE(backups.entryList(QDir::Files | QDir::Hidden).size(), 1);
        QCOMPARE(rig.operations.saveTimetableOver(revision, rows, kWeb).outcome.kind, TableSave::Kind::Saved);
        QCOMPARE(backups.entryList({QStringLiteral("*.ls")}, QDir::Files),
                 (QStringList{QStringLiteral("保存前 2026-12-14 08-00-00.ls"),
                              QStringLiteral("保存前 2026-12-14 08-00-01.ls")}));

        QVERIFY(QFile::remove(rig.folder.file(QStringLiteral("sys.mdb"))));
        QVERIFY(QDir().mkdir(rig.folder.file(QStringLiteral("sys.mdb")))); // cannot be opened as a file
        QCOMPARE(rig.operations
                     .saveStationsOver(StationsStore::revisionOf({}),
                                       {{QStringLiteral("台"), QStringLiteral("http://a/b")}}, kWeb)
                     .outcome.kind,
                 TableSave::Kind::Failed);
        QCOMPARE(rig.stations.size(), 0);
    }

    // An uploaded recording replaces the last one in one step; a failed step keeps it.
    void aRecordingIsStoredInOneStepOrNotAtAll()
    {
        Rig rig;
        const QString recording = rig.programFolder.recordingFile();
        const QString upload = recording + QStringLiteral(".upload");
        auto write = [](const QString& path, const QByteArray& bytes) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        // The outcome, which comes back on this thread after the store's own thread is done.
        auto store = [&rig](const QString& file, const Caller& caller) {
            std::optional<OperationResult> outcome;
            QObject context;
            rig.operations.storeRecording(file, caller, &context,
                                          [&outcome](const OperationResult& result) { outcome = result; });
            waitFor([&outcome] { return outcome.has_value(); });
            return outcome;
        };
        QVERIFY(write(upload, "first"));
        const std::optional<OperationResult> stored = store(upload, kRemote);
        QVERIFY(stored && stored->isDone());
        QCOMPARE(rig.folder.readFile(QStringLiteral("录音/luying.mp3")), QByteArray("first"));
        QVERIFY(!QFile::exists(upload));

        const std::optional<OperationResult> missing =
            store(rig.folder.file(QStringLiteral("录音/none.part")), kWeb);
        QVERIFY(missing && missing->kind() == OperationResult::Kind::Failed);
        QCOMPARE(rig.folder.readFile(QStringLiteral("录音/luying.mp3")), QByteArray("first"));
    }

    // The web password is hashed off this thread and stored; the answer comes back here.
    void theWebPasswordIsStoredOffThisThread()
    {
        Rig rig;
        std::optional<bool> stored;
        QObject context;
        rig.operations.setWebPassword("secret", kDesktop, &context,
                                      [&](const OperationResult& result) { stored = result.isDone(); });
        QVERIFY(!stored); // not inside the call
        QVERIFY(waitFor([&] { return stored.has_value(); }, 30000));
        QVERIFY(*stored);
        QVERIFY(!rig.settings.webPasswordHash().isEmpty());
    }
};

QTEST_MAIN(TestOperations)
#include "tst_operations.moc"
