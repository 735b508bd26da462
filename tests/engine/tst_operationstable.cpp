// The table of operations, row by row: every operation, for every caller it serves, in an
// ordinary moment, while an emergency broadcast or a drill runs, with a bad argument and
// with its store failing: the kind of result, exactly one log line naming the caller, and
// what went on the bell record. A caller an operation does not serve is refused by the table.
// Real players on the null output, real stores in a temporary program folder.
#include "TestSupport.h"
#include "engine/CommandLineOperations.h"
#include "engine/OperationTable.h"
#include "engine/Operations.h"
#include "model/BellRecord.h"
#include "model/StationsStore.h"
#include "model/TimetableStore.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>
#include <clocale>

namespace {

// The lines logged under qcring.operations while it lives.
class OperationLog
{
public:
    // The list is shared by all instances, so it is emptied here. A log opened after the set-up
    // steps therefore holds just what is logged from that point on.
    OperationLog()
    {
        s_lines.clear();
        // The handler that was in place is kept so the destructor can put it back. Without that,
        // QtTest would not see the messages of later tests.
        m_previous = qInstallMessageHandler(&OperationLog::handle);
    }
    ~OperationLog() { qInstallMessageHandler(m_previous); }
    const QStringList& lines() const { return s_lines; }

private:
    // Qt calls this for each message while the log lives. Lines of another category are dropped
    // and do not reach the previous handler. The category pointer may be null, hence the check
    // before the comparison.
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& text)
    {
        if (context.category && QByteArray(context.category) == "qcring.operations")
            s_lines << text;
    }
    // Static because qInstallMessageHandler takes a plain function pointer, which leaves the
    // handler no object to write to. Two logs alive at once would mix their lines.
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

// The state a Rig is put into before the operation is asked for. The data function decides which
// of these apply to a row, and expectedKind gives the outcome for each.
enum class Condition
{
    Normal,
    Emergency,
    Drill,
    BadArgument,
    FailingStore,
};

const char* conditionName(Condition c)
{
    switch (c) {
    case Condition::Normal:
        return "normal";
    case Condition::Emergency:
        return "emergency";
    case Condition::Drill:
        return "drill";
    case Condition::BadArgument:
        return "bad argument";
    case Condition::FailingStore:
        return "failing store";
    }
    // Reached just for a value outside the enum. The switch has no default, so a compiler can warn
    // when a new condition lacks a name.
    return "";
}

const WeekFlags kWeekdays{"否", "是", "是", "是", "是", "是", "否"}; // 周日 first

// A program folder with all an operation needs to be done: a bell, a music list, a station,
// a recording, an emergency sound.
struct Rig : CoreRig
{
    // Sets up on disk and in the stores what the asks below refer to by name. An ask that names
    // something else, such as 没有, is a bad argument because nothing here creates it.
    Rig()
    {
        folder.addBell(QStringLiteral("上课"), QStringLiteral("tone1s.mp3"));
        QDir(folder.path()).mkpath(QStringLiteral("应急"));
        QDir(folder.path()).mkpath(QStringLiteral("录音"));
        QFile::copy(fixture(QStringLiteral("tone1s.mp3")), folder.file(QStringLiteral("应急/防空警报.mp3")));
        QFile::copy(fixture(QStringLiteral("tone1s.mp3")), programFolder.recordingFile());
        playlist.setFiles({bell()});
        stations.replace({{QStringLiteral("本机"), bell()}});
        // Audition takes no argument and works on what is now playing, so a name has to be set
        // here. The bad ask for that row clears it again.
        player.setNowPlaying(QStringLiteral("上课"));
        // As a remote client sends 50:2 before its 51:text.
        QVERIFY(operations.setSpeechRepeat(2, Caller::remote(QHostAddress::LocalHost)).isDone());
    }
    QString bell() const { return programFolder.bellFile(QStringLiteral("上课")); }
    // A file in the way of a store: a folder with something in it, which no write replaces.
    static bool block(const QString& path)
    {
        // The file has to go first, since mkpath cannot make a folder where a file of that name
        // stands. The result is false when the folder could not be made, and the caller's QVERIFY
        // then ends the test instead of testing a store that still works.
        QFile::remove(path);
        return QDir().mkpath(path + QStringLiteral("/kept"));
    }
    // The result an operation hands to its callback, once it comes.
    template <class Start> OperationResult awaited(Start start)
    {
        // Turns an operation that answers through a callback into one that returns its result, so
        // it fits the Call type. The event loop runs until the optional is filled or 30 s have
        // passed.
        std::optional<OperationResult> result;
        // Declared after the result, so it is destroyed before it. A callback bound to this
        // object's lifetime cannot write to the optional once the function has left.
        QObject context;
        start(&context, [&result](const OperationResult& r) { result = r; });
        if (!waitFor([&result] { return result.has_value(); }, 30000))
            return OperationResult::failed(QStringLiteral("no result within 30 s"));
        return *result;
    }
    // An upload beside the recording, as the front-ends leave one.
    QString upload()
    {
        // A fresh copy is made on each call, so the fixture itself is never handed to an
        // operation.
        const QString path = programFolder.recordingFile() + QStringLiteral(".upload");
        QFile::copy(fixture(QStringLiteral("tone1s.mp3")), path);
        return path;
    }
};

using Call = std::function<OperationResult(Rig&, const Caller&)>;

// How each row is asked for: as its front doors do, with a bad argument (none for a row
// without one), and with the store it writes made unwritable (none for a row that writes none).
struct Ask
{
    // One entry per row of the operation table. An empty std::function in bad or breakStore tests
    // as false, and the data function then leaves out that condition for the row.
    Operation operation;
    Call call;
    Call bad;
    std::function<bool(Rig&)> breakStore;
};

// The list is built on first use and shared from then on. The lambdas keep no state and get their
// Rig as a parameter, so each test row can run them on a folder of its own.
const QList<Ask>& asks()
{
    using O = Operation;
    using C = const Caller&;
    // Shared by the rows whose store is the database file: the timetable, the calendar, the
    // stations and the music list. Blocking that one path makes each of their saves fail.
    auto sysMdb = [](Rig& r) { return Rig::block(r.programFolder.databaseFile()); };
    static const QList<Ask> all{
        {O::RingBell,
         [](Rig& r, C c) { return r.operations.ringBell(QStringLiteral("上课"), c); },
         [](Rig& r, C c) { return r.operations.ringBell(QStringLiteral("没有"), c); },
         {}},
        {O::PlayChosenFile,
         [](Rig& r, C c) { return r.operations.playChosenFile(r.bell(), c); },
         [](Rig& r, C c) { return r.operations.playChosenFile(r.bell() + QStringLiteral(".none"), c); },
         {}},
        {O::Audition,
         [](Rig& r, C c) { return r.operations.audition(c); },
         [](Rig& r, C c) {
             // With no argument to spoil, the bad case is made by emptying the state the operation
             // reads.
             r.player.setNowPlaying({});
             return r.operations.audition(c);
         },
         {}},
        {O::SetNowPlaying,
         [](Rig& r, C c) { return r.operations.setNowPlaying(QStringLiteral("上课"), c); },
         {},
         {}},
        {O::PlayMusic, [](Rig& r, C c) { return r.operations.playMusic(c); }, {}, {}},
        {O::PlayMusicEntry,
         [](Rig& r, C c) { return r.operations.playMusicEntry(0, r.bell(), c); },
         [](Rig& r, C c) { return r.operations.playMusicEntry(-1, r.bell(), c); },
         {}},
        {O::PlayRadio, [](Rig& r, C c) { return r.operations.playRadio(c); }, {}, {}},
        {O::PlayFlagMusic, [](Rig& r, C c) { return r.operations.playFlagMusic(c); }, {}, {}},
        {O::PlayRecording,
         [](Rig& r, C c) { return r.operations.playRecording(2, c); },
         [](Rig& r, C c) { return r.operations.playRecording(0, c); },
         {}},
        {O::Speak,
         [](Rig& r, C c) { return r.operations.speak(QStringLiteral("放学了"), 2, c); },
         [](Rig& r, C c) {
             // One above the bound: with a bound of 20, as the last test's log line shows, this
             // asks for 21.
             return r.operations.speak(QStringLiteral("放学了"), Operations::kMaxRepeat + 1, c);
         },
         {}},
        {O::SetSpeechRepeat,
         [](Rig& r, C c) { return r.operations.setSpeechRepeat(3, c); },
         [](Rig& r, C c) { return r.operations.setSpeechRepeat(-1, c); },
         {}},
        {O::SpeakRepeated,
         [](Rig& r, C c) { return r.operations.speakRepeated(QStringLiteral("放学了"), c); },
         [](Rig& r, C c) { return r.operations.speakRepeated(QStringLiteral("  "), c); },
         {}},
        {O::AnnounceWeather, [](Rig& r, C c) { return r.operations.announceWeather(c); }, {}, {}},
        {O::FetchWeather, [](Rig& r, C c) { return r.operations.fetchWeather(c); }, {}, {}},
        {O::Stop, [](Rig& r, C c) { return r.operations.stop(c); }, {}, {}},
        {O::Pause, [](Rig& r, C c) { return r.operations.pause(c); }, {}, {}},
        {O::Resume, [](Rig& r, C c) { return r.operations.resume(c); }, {}, {}},
        {O::PreviousTrack, [](Rig& r, C c) { return r.operations.previousTrack(c); }, {}, {}},
        {O::NextTrack, [](Rig& r, C c) { return r.operations.nextTrack(c); }, {}, {}},
        {O::Seek,
         [](Rig& r, C c) { return r.operations.seek(1, c); },
         [](Rig& r, C c) { return r.operations.seek(-1, c); },
         {}},
        {O::SetVolume,
         [](Rig& r, C c) { return r.operations.setVolume(r.player.volume() == 37 ? 38 : 37, c); },
         [](Rig& r, C c) { return r.operations.setVolume(101, c); },
         {}},
        {O::SetMuted, [](Rig& r, C c) { return r.operations.setMuted(true, c); }, {}, {}},
        {O::StartEmergency,
         [](Rig& r, C c) {
             // The sound is named without folder or extension; the Rig put it at 应急/防空警报.mp3.
             return r.operations.startEmergency(EmergencyState::Mode::Drill, QStringLiteral("防空警报"), c);
         },
         [](Rig& r, C c) {
             // The mode is the same as in the good call, so the unknown sound name is the one
             // thing wrong.
             return r.operations.startEmergency(EmergencyState::Mode::Drill, QStringLiteral("没有"), c);
         },
         [](Rig& r) { return Rig::block(r.programFolder.emergencyFile()); }},
        {O::EndEmergency, [](Rig& r, C c) { return r.operations.endEmergency(c); }, {}, {}},
        {O::AmplifierOn, [](Rig& r, C c) { return r.operations.switchAmplifier(true, c); }, {}, {}},
        {O::AmplifierOff, [](Rig& r, C c) { return r.operations.switchAmplifier(false, c); }, {}, {}},
        {O::SetTimetableRunning,
         [](Rig& r, C c) { return r.operations.setTimetableRunning(false, c); },
         {},
         {}},
        {O::OverrideWeekday,
         [](Rig& r, C c) { return r.operations.overrideWeekday(Weekday::Monday, c); },
         [](Rig& r, C c) { return r.operations.overrideWeekday(static_cast<Weekday>(9), c); },
         {}},
        {O::CancelWeekdayOverride, [](Rig& r, C c) { return r.operations.cancelWeekdayOverride(c); }, {}, {}},
        {O::SaveTimetable,
         [](Rig& r, C c) {
             // One bell at 8:00:00 that rings from Monday to Friday, under the name the Rig added.
             return r.operations.saveTimetable({{"8:00:00", "上课", kWeekdays}}, c);
         },
         [](Rig& r, C c) {
             // The same row with an hour that no day has, so the time alone makes it invalid.
             return r.operations.saveTimetable({{"25:00:00", "上课", kWeekdays}}, c);
         },
         sysMdb},
        {O::SaveTimetableOver,
         [](Rig& r, C c) {
             // The revision is computed from the rows as they stand at the moment of the call, so
             // the save is not turned down as based on an outdated timetable. The operation
             // returns a structure, of which the test needs just the result.
             return r.operations
                 .saveTimetableOver(TimetableStore::revisionOf(r.timetable.rows()),
                                    {{"8:00:00", "上课", kWeekdays}}, c)
                 .result;
         },
         [](Rig& r, C c) {
             // The revision is current here as well. A stale one would lead to a different outcome
             // than the invalid time that is meant to be tested.
             return r.operations
                 .saveTimetableOver(TimetableStore::revisionOf(r.timetable.rows()),
                                    {{"25:00:00", "上课", kWeekdays}}, c)
                 .result;
         },
         sysMdb},
        {O::SaveCalendarOver,
         [](Rig& r, C c) {
             // One named day with a default Arrangement, saved over the calendar's current
             // revision.
             return r.operations
                 .saveCalendarOver(CalendarStore::revisionOf(r.calendar.days()),
                                   {{QDate(2027, 1, 1), Arrangement{}, QStringLiteral("元旦")}}, c)
                 .result;
         },
         [](Rig& r, C c) {
             // A default QDate is null and so invalid; the other fields match the good call.
             return r.operations
                 .saveCalendarOver(CalendarStore::revisionOf(r.calendar.days()),
                                   {{QDate(), Arrangement{}, QStringLiteral("元旦")}}, c)
                 .result;
         },
         sysMdb},
        {O::SaveStationsOver,
         [](Rig& r, C c) {
             // The revision passed is that of an empty list, and the bad call below passes the
             // same one, so the two differ in the station's name.
             return r.operations
                 .saveStationsOver(StationsStore::revisionOf({}), {{QStringLiteral("台"), r.bell()}}, c)
                 .result;
         },
         [](Rig& r, C c) {
             // The station has an empty name but a usable address.
             return r.operations.saveStationsOver(StationsStore::revisionOf({}), {{QString(), r.bell()}}, c)
                 .result;
         },
         sysMdb},
        {O::RereadCalendar, [](Rig& r, C c) { return r.operations.rereadCalendar(c); }, {}, {}},
        {O::SaveMusicList, [](Rig& r, C c) { return r.operations.saveMusicList({r.bell()}, c); }, {}, sysMdb},
        {O::StoreRecording,
         [](Rig& r, C c) {
             // The upload is made before the operation starts, because the operation is given the
             // path of a file that must already exist.
             const QString upload = r.upload();
             // The answer comes through a callback, so the call waits in awaited. The lambda
             // captures by reference, which is sound because awaited does not return before it has
             // used it.
             return r.awaited(
                 [&](QObject* context, auto done) { r.operations.storeRecording(upload, c, context, done); });
         },
         {},
         [](Rig& r) { return Rig::block(r.programFolder.recordingFile()); }},
        {O::PowerOff, [](Rig& r, C c) { return r.operations.powerOff(c); }, {}, {}},
        {O::Reboot, [](Rig& r, C c) { return r.operations.reboot(c); }, {}, {}},
        {O::SyncTime, [](Rig& r, C c) { return r.operations.syncTime(c); }, {}, {}},
        {O::OpenHelp, [](Rig& r, C c) { return r.operations.openHelp(c); }, {}, {}},
        {O::OpenDocument,
         [](Rig& r, C c) { return r.operations.openDocument(QStringLiteral("https://a.example/"), c); },
         {},
         {}},
        {O::SetWebPassword,
         [](Rig& r, C c) {
             // The result comes later, through the callback, so this call too is turned into a
             // waiting one.
             return r.awaited([&](QObject* context, auto done) {
                 r.operations.setWebPassword("secret", c, context, done);
             });
         },
         {},
         [](Rig& r) { return Rig::block(r.programFolder.iniFile()); }},
        {O::SetMetricsToken,
         [](Rig& r, C c) {
             // The one ask that does not go through the Rig's Operations object. It works on the
             // program folder directly, yet must give the same kind of result and log line as the
             // others.
             return commandlineoperations::setMetricsTokenDigest(r.programFolder, QStringLiteral("sha256:00"),
                                                                 c);
         },
         {},
         [](Rig& r) { return Rig::block(r.programFolder.iniFile()); }},
        {O::ChangeSettings,
         [](Rig& r, C c) {
             // Two fields are filled in and the rest stay as the structure's defaults leave them.
             Operations::SettingsChange change;
             change.title = QStringLiteral("第一中学");
             change.musicSeconds = 60;
             return r.operations.changeSettings(change, c);
         },
         {},
         {}},
    };
    return all;
}

// A linear search is enough for a list this short. The reference stays valid for the whole run,
// because the list is static and const.
const Ask& askFor(Operation operation)
{
    for (const Ask& a : asks())
        if (a.operation == operation)
            return a;
    // qFatal ends the process, so no return is needed after it. A table row that serves some
    // caller but has no ask is caught here while the test rows are being built.
    qFatal("no ask for an operation");
}

// One caller for each kind of source. The web and remote callers get different addresses, so their
// texts differ and a log line or record can be traced to one of them.
const QList<Caller>& everyCaller()
{
    static const QList<Caller> all{Caller::timetable(),
                                   Caller::desktop(),
                                   Caller::web(QHostAddress(QStringLiteral("10.0.0.5"))),
                                   Caller::remote(QHostAddress(QStringLiteral("10.0.0.7"))),
                                   Caller::commandLine(),
                                   Caller::input(QStringLiteral("消防"))};
    return all;
}

// The emergency of the "emergency" and "drill" conditions is started by a caller of its own,
// so its line and its record are told apart from the operation's.
const Caller kStarter = Caller::web(QHostAddress(QStringLiteral("10.9.9.9")));

// The expected kind for a caller the row serves. Callers that are not served are settled in the
// test itself, before this function is asked.
OperationResult::Kind expectedKind(const OperationRow& row, Condition condition)
{
    using K = OperationResult::Kind;
    switch (condition) {
    case Condition::Normal:
        return row.operation == Operation::EndEmergency ? K::Refused : K::Done; // nothing to end
    case Condition::Emergency:
    case Condition::Drill:
        // Rows marked as held are refused while a broadcast or a drill runs, with no difference
        // between the two modes. EndEmergency has something to end here, unlike in the normal
        // condition.
        return row.heldInEmergency ? K::Refused : K::Done;
    case Condition::BadArgument:
        // Rows without a bad ask never get this far, since no test row is made for them.
        return K::Invalid;
    case Condition::FailingStore:
        // The broadcast runs though emergency.json cannot be written: done, with a note.
        return row.operation == Operation::StartEmergency ? K::Done : K::Failed;
    }
    return K::Done;
}

} // namespace

// Registers the types with the meta-type system, so that test columns can carry them and QFETCH
// can read them back.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(Condition)
Q_DECLARE_METATYPE(Caller)

class TestOperationsTable : public QObject
{
    Q_OBJECT
private slots:
    // On Unix the Qt application object takes its locale from the environment. This runs after
    // that object exists, so C code in this process reads and writes numbers with a decimal point
    // on any machine.
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }

    // Builds the test rows from the operation table itself, so a new operation or a changed caller
    // list is covered without an edit here. For example, an operation that serves two of the six
    // callers, with a bad ask but no breakStore, gives 2 × 4 + 4 = 12 test rows.
    void everyRowForEveryCaller_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<Caller>("caller");
        QTest::addColumn<Condition>("condition");
        // Fails as soon as an operation is added to the table without an ask, or an ask is left
        // behind after its row has gone.
        QCOMPARE(asks().size(), qsizetype(operationtable::rows().size()));
        for (const OperationRow& row : operationtable::rows())
            for (const Caller& caller : everyCaller()) {
                // One test row is enough for a caller that is not served, as the refusal is
                // expected whatever the condition.
                if (!row.callers.contains(caller.source)) {
                    QTest::addRow("%s / %s / not served", row.name, qPrintable(caller.text()))
                        << row.operation << caller << Condition::Normal;
                    continue;
                }
                const Ask& ask = askFor(row.operation);
                for (Condition c : {Condition::Normal, Condition::Emergency, Condition::Drill,
                                    Condition::BadArgument, Condition::FailingStore}) {
                    // An empty function means the condition makes no sense for this operation, for
                    // instance a failing store where nothing is stored.
                    if ((c == Condition::BadArgument && !ask.bad) ||
                        (c == Condition::FailingStore && !ask.breakStore))
                        continue;
                    QTest::addRow("%s / %s / %s", row.name, qPrintable(caller.text()), conditionName(c))
                        << row.operation << caller << c;
                }
            }
    }
    // The order matters: the condition is set up first, then the spy and the log are opened, then
    // the operation is called once. That way neither the set-up's lines nor its signals are taken
    // for the operation's own.
    void everyRowForEveryCaller()
    {
        QFETCH(Operation, operation);
        QFETCH(Caller, caller);
        QFETCH(Condition, condition);
        const OperationRow& row = operationtable::row(operation);
        const Ask& ask = askFor(operation);
        const bool served = row.callers.contains(caller.source);
        // Each test row gets a new folder, new stores and new players, so nothing one operation
        // changes can reach the next.
        Rig rig;
        // Started before the log is opened, so its line is not counted. Its record may still come
        // in later, which is why it is started under kStarter and not under the caller being
        // tested.
        if (condition == Condition::Emergency || condition == Condition::Drill)
            QVERIFY(rig.operations
                        .startEmergency(condition == Condition::Drill ? EmergencyState::Mode::Drill
                                                                      : EmergencyState::Mode::Emergency,
                                        QStringLiteral("防空警报"), kStarter)
                        .isDone());
        // Done after the Rig is complete, since building it needs the stores to be writable.
        if (condition == Condition::FailingStore)
            QVERIFY(ask.breakStore(rig));
        // A broadcast on record, which an operation that ends one ends.
        if (row.records == Records::End)
            rig.recorder.started(QStringLiteral("probe"), QStringLiteral("probe"), BellRecorder::Heard::File,
                                 rig.bell());
        QSignalSpy recorded(&rig.recorder, &BellRecorder::recorded);

        OperationLog log;
        const OperationResult result =
            (condition == Condition::BadArgument ? ask.bad : ask.call)(rig, caller);
        // Copied right after the call, so that lines logged by the recorder's clean-up below do
        // not count.
        const QStringList lines = log.lines();

        // Being served is looked at first: a caller outside the row's list gets Refused without
        // regard to the condition.
        const OperationResult::Kind kind =
            served ? expectedKind(row, condition) : OperationResult::Kind::Refused;
        QCOMPARE(result.kind(), kind);
        // The exact text tells this refusal from the one an emergency causes, which has the same
        // kind.
        if (!served)
            QCOMPARE(result.message(), QStringLiteral("此操作不能从这里发起。"));
        if (!result.isDone())
            QVERIFY(!result.message().isEmpty());
        if (condition == Condition::FailingStore && result.isDone())
            QVERIFY(!result.message().isEmpty()); // says what was not stored

        // Exactly one line, naming the caller, with why it was not done; none for a dragged
        // progress bar's steps.
        if (!row.logged) {
            QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
        } else {
            // The size is compared first because first() must not be called on an empty list.
            QCOMPARE(lines.size(), 1);
            // For the desktop caller the line starts with "desktop asked: ".
            QVERIFY2(lines.first().startsWith(caller.text() + QStringLiteral(" asked: ")),
                     qPrintable(lines.first()));
            if (!result.isDone())
                QVERIFY2(
                    lines.first().endsWith(
                        QStringLiteral(" — %1: %2").arg(QLatin1String(result.kindWord()), result.message())),
                    qPrintable(lines.first()));
        }

        // The record: a broadcast started by hand is on record under its caller; one ended is
        // stopped; nothing else is recorded.
        rig.recorder.stopped();
        // Counts the records that carry the tested caller's text. The probe and kStarter have
        // other texts, so their records add nothing.
        int mine = 0;
        bool probeStopped = false;
        // Each entry of the spy is one emitted signal, and its first argument holds the record.
        for (const QList<QVariant>& r : recorded) {
            const BellRecord record = r.first().value<BellRecord>();
            mine += record.caller == caller.text() ? 1 : 0;
            // Once true it stays true, so the order in which the records come in does not matter.
            probeStopped |= record.caller == QStringLiteral("probe") && record.stoppedAt.isValid();
        }
        // The whole && expression is the condition of the ?:, so 1 is expected just for a finished
        // operation whose row is marked Sound, and 0 in all other cases.
        QCOMPARE(mine, result.isDone() && row.records == Records::Sound ? 1 : 0);
        if (row.records == Records::End && result.isDone())
            QVERIFY(probeStopped);
    }

    // The front doors that are no row of their own go through the rows above.
    void theWeekdayMenuItemTogglesThroughItsRows()
    {
        // The same menu item is chosen twice. The first choice sets the override and the second
        // ends it, because that weekday is already the one in force.
        Rig rig;
        OperationLog log;
        QVERIFY(rig.operations.chooseWeekdayFromMenu(Weekday::Monday, Caller::desktop()).isDone());
        QVERIFY(rig.timetable.isWeekdayOverridden());
        QVERIFY(rig.operations.chooseWeekdayFromMenu(Weekday::Monday, Caller::desktop()).isDone());
        QVERIFY(!rig.timetable.isWeekdayOverridden());
        // Each choice logs the line of the operation it led to, and the menu adds no line of its
        // own. A third line here would mean the request was logged twice.
        QCOMPARE(log.lines(), (QStringList{QStringLiteral("desktop asked: ring as on 周一"),
                                           QStringLiteral("desktop asked: weekday override ended")}));
    }

    // A remote peer's counts above the bounds count as the bound (its deployed clients rely on
    // it); the web console's are invalid.
    void repeatsAboveTheBoundAreCutForTheRemotePortOnly()
    {
        // The same count of 400 is sent by both kinds of caller, so the caller alone makes the
        // difference.
        Rig rig;
        QCOMPARE(rig.operations.playRecording(400, Caller::remote(QHostAddress::LocalHost)),
                 OperationResult::done());
        QCOMPARE(rig.operations.playRecording(400, Caller::web(QHostAddress::LocalHost)).kind(),
                 OperationResult::Kind::Invalid);
        // Opened after the two recording calls, so their lines are not in the list compared below.
        OperationLog log;
        QVERIFY(rig.operations.setSpeechRepeat(400, Caller::remote(QHostAddress::LocalHost)).isDone());
        // Both the stored value and the log line show the bound of 20, not the 400 that was sent,
        // so the count is cut before it is kept and before it is logged.
        QCOMPARE(rig.operations.speechRepeat(), Operations::kMaxRepeat);
        QCOMPARE(log.lines(), QStringList{QStringLiteral("remote 127.0.0.1 asked: speech repeat 20")});
    }
};

// Creates the application object before the slots run. The moc include that follows is needed
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestOperationsTable)
#include "tst_operationstable.moc"
