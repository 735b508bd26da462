// The contact inputs and what they do, over the real operations, players and amplifier
// switch (its controller on a pseudo-terminal): a panel's alarm starts the emergency
// broadcast with the input as its caller, its return ends it only when set so, and the
// supervision of lines and hardware in the health item 消防联动. The readings come from a
// scripted input in the platform's place, and at the end from a real Modbus server.
#include "ModbusModule.h"
#include "TestSupport.h"
#include "engine/ContactLinkage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

namespace {

using State = ContactInput::State;

// Readings as the test gives them, in the place of a platform reader.
class ScriptedInput final : public ContactInput
{
public:
    // Stops the reader in this destructor, while the object is still a whole ScriptedInput; once a
    // base destructor runs, the derived part is already gone.
    ~ScriptedInput() override { stopReader(); }
    void start() override {}
    // Emits the signal a platform reader would, on the calling thread and with the third argument
    // fixed at 0. A test decides the order and spacing of readings by when it calls this.
    void give(State state, const QString& detail = {}) { emit reading(state, detail, 0); }
};

// The core rig plus a linkage whose inputs are scripted. `scripted` is declared before `linkage`
// because the factory lambda writes to it; it is also destroyed after it. The pointers are
// borrowed, so they may be used only while the linkage keeps its inputs.
struct Rig : CoreRig
{
    std::vector<ScriptedInput*> scripted; // owned by the linkage
    // The linkage calls this factory for its inputs. Each raw pointer is noted before ownership
    // moves out, so `scripted.at(0)` belongs to the first setting given to start() and `at(1)` to
    // the second.
    ContactLinkage linkage{operations, emergency, health, [this](const ContactInputSetting&) {
                               auto input = std::make_unique<ScriptedInput>();
                               scripted.push_back(input.get());
                               return std::unique_ptr<ContactInput>(std::move(input));
                           }};

    Rig()
    {
        // QFile::copy does not create folders, so 应急 has to exist first. The alarm sound is the 30
        // s tone, the message the 1 s one.
        QDir(folder.path()).mkpath(QStringLiteral("应急"));
        QFile::copy(fixture(QStringLiteral("tone30s.mp3")), folder.file(QStringLiteral("应急/防空警报.mp3")));
        QFile::copy(fixture(QStringLiteral("tone1s.mp3")), folder.file(QStringLiteral("应急/疏散广播.mp3")));
        (void)loader.load();
    }
    // Starts the linkage with a single input under the key 联动输入1. A setting without `name=` is
    // reported by that key, which actions() and supervision() expect in their texts.
    void start(const QString& text) { linkage.start({{QStringLiteral("联动输入1"), text}}); }
    // Returns by reference, so the fallback is a static object and not a local that would dangle.
    // With no linkage item yet, a polling caller compares against an empty item and tries again.
    const Health::Item& linkageItem() const
    {
        for (const Health::Item& item : health.items())
            if (item.key == QLatin1String("linkage"))
                return item;
        static const Health::Item none;
        return none;
    }
};

} // namespace

class TestContactLinkage : public QObject
{
    Q_OBJECT
private slots:
    void anAlarmBroadcastsUntilAPersonEndsIt();
    void theReturnEndsOnlyItsOwnBroadcastWhenSet();
    void aFireAlarmTakesOverADrill();
    // Qt Test pairs a slot with the one of the same name ending in `_data` and runs it once per
    // row, so the two names must change together.
    void actions_data();
    void actions();
    void supervision_data();
    void supervision();
    void aModbusInputStartsTheBroadcast();
};

void TestContactLinkage::anAlarmBroadcastsUntilAPersonEndsIt()
{
    Rig rig;
    QVERIFY(rig.controller.start());
    QSignalSpy recorded(&rig.recorder, &BellRecorder::recorded);
    rig.start(QStringLiteral("kind=modbus;device=io;name=消防主机;sound=防空警报;message=疏散广播"));
    ScriptedInput& input = *rig.scripted.at(0);
    // The contact is normally open by default, so Open is the quiet reading. Waiting for 正常 makes
    // sure it has been taken in before the alarm, and that it started nothing by itself.
    input.give(State::Open);
    QTRY_COMPARE_WITH_TIMEOUT(rig.linkageItem().text, QStringLiteral("正常"), 10000);
    QVERIFY(!rig.emergency.isRunning());

    // The start is polled for because a reading counts only after the debounce; this setting names
    // none, so the default applies.
    input.give(State::Closed);
    QTRY_VERIFY_WITH_TIMEOUT(rig.emergency.isRunning(), 10000);
    const EmergencyState state = *rig.emergency.state();
    QCOMPARE(state.mode, EmergencyState::Mode::Emergency);
    QCOMPARE(state.startedBy, QStringLiteral("input 消防主机"));
    QCOMPARE(state.sound, QStringLiteral("防空警报"));
    QCOMPARE(state.message, QStringLiteral("疏散广播"));
    // 'B' is the byte that switches the amplifier on and 'A' the one that switches it off, as they
    // arrive at the controller's end of the pseudo-terminal.
    QVERIFY(waitFor([&] { return rig.controller.received.contains('B'); }));
    QTRY_COMPARE_WITH_TIMEOUT(rig.operations.nowSounding().kind, NowSounding::Kind::Emergency, 10000);
    QVERIFY(waitFor([&] { return recorded.count() > 0; }));
    // The outer first() is the first emission of the signal, the inner one its first argument. The
    // record must carry the same caller as the state.
    QCOMPARE(recorded.first().first().value<BellRecord>().caller, QStringLiteral("input 消防主机"));

    // The panel resets: the broadcast goes on; a person ends it.
    input.give(State::Open);
    QTest::qWait(300); // past the debounce
    QVERIFY(rig.emergency.isRunning());
    QVERIFY(!rig.controller.received.contains('A'));
    QVERIFY(rig.operations.endEmergency(Caller::desktop()).isDone());
    QVERIFY(waitFor([&] { return rig.controller.received.endsWith('A'); }));

    // The next alarm starts it again.
    input.give(State::Closed);
    // The contact has gone Closed, Open, Closed, so this is a new change to alarm and not the old
    // one still standing.
    QTRY_VERIFY_WITH_TIMEOUT(rig.emergency.isRunning(), 10000);
}

void TestContactLinkage::theReturnEndsOnlyItsOwnBroadcastWhenSet()
{
    Rig rig;
    // `release=contact` lets the contact's return end the broadcast. With `debounce=0` a reading
    // counts without a settling time, so the short wait at the end of the test is enough.
    rig.start(QStringLiteral("kind=modbus;device=io;release=contact;debounce=0"));
    ScriptedInput& input = *rig.scripted.at(0);
    input.give(State::Closed);
    QTRY_VERIFY_WITH_TIMEOUT(rig.emergency.isRunning(), 10000);
    input.give(State::Open);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.emergency.isRunning(), 10000);

    // A broadcast a person started is the person's: the contact's return leaves it.
    input.give(State::Closed);
    QTRY_VERIFY_WITH_TIMEOUT(rig.emergency.isRunning(), 10000);
    // The contact is still closed while its own broadcast is ended and a drill from the desktop
    // takes its place. The Open that follows therefore meets a running broadcast that the input
    // did not start.
    QVERIFY(rig.operations.endEmergency(Caller::desktop()).isDone());
    QVERIFY(rig.operations
                .startEmergency(EmergencyState::Mode::Drill, QStringLiteral("防空警报"), Caller::desktop())
                .isDone());
    input.give(State::Open);
    // Nothing happening cannot be polled for, so the test waits a fixed time and then checks that
    // the drill is still there.
    QTest::qWait(200);
    QVERIFY(rig.emergency.isRunning());
    QCOMPARE(rig.emergency.state()->startedBy, QStringLiteral("desktop"));
}

void TestContactLinkage::aFireAlarmTakesOverADrill()
{
    Rig rig;
    rig.linkage.start(
        {{QStringLiteral("联动输入1"), QStringLiteral("kind=modbus;device=io;name=消防主机")},
         {QStringLiteral("联动输入2"), QStringLiteral("kind=modbus;device=io;action=drill;name=演练")}});
    ScriptedInput& fire = *rig.scripted.at(0);
    ScriptedInput& drill = *rig.scripted.at(1);
    // The fire input first gets its quiet reading, so its later Closed is a change. The drill
    // input goes straight to alarm, which shows that a first reading can already start a
    // broadcast.
    fire.give(State::Open);
    drill.give(State::Closed);
    QTRY_VERIFY_WITH_TIMEOUT(rig.emergency.isRunning(), 10000);
    QCOMPARE(rig.emergency.state()->mode, EmergencyState::Mode::Drill);

    fire.give(State::Closed);
    QTRY_COMPARE_WITH_TIMEOUT(rig.emergency.state()->mode, EmergencyState::Mode::Emergency, 10000);
    QCOMPARE(rig.emergency.state()->startedBy, QStringLiteral("input 消防主机"));
    // A drill's alarm never replaces the emergency broadcast.
    drill.give(State::Open);
    // The drill input has to open before it can alarm again. The 300 ms that follow leave the
    // default 50 ms debounce ample time to pass, so a wrong takeover would show.
    drill.give(State::Closed);
    QTest::qWait(300);
    QCOMPARE(rig.emergency.state()->mode, EmergencyState::Mode::Emergency);
}

void TestContactLinkage::actions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<State>("alarm");  // the reading that means an alarm
    // For the broadcasting rows this word is also compared with EmergencyState::modeWord(), so it
    // must be spelled exactly as that function returns it.
    QTest::addColumn<QString>("does"); // emergency, drill, stop-timetable
    QTest::addRow("normally open, emergency") << "kind=modbus;device=io" << State::Closed << "emergency";
    // With `contact=nc` the meaning is turned round: Closed is the quiet reading and Open the
    // alarm.
    QTest::addRow("normally closed, emergency")
        << "kind=modbus;device=io;contact=nc" << State::Open << "emergency";
    QTest::addRow("drill") << "kind=serial;device=/dev/ttyUSB1;line=dcd;action=drill" << State::Closed
                           << "drill";
    QTest::addRow("stop the timetable")
        << "kind=modbus;device=io;action=stop-timetable" << State::Closed << "stop-timetable";
}

void TestContactLinkage::actions()
{
    QFETCH(QString, text);
    QFETCH(State, alarm);
    QFETCH(QString, does);
    Rig rig;
    // The timetable must be running beforehand, or the stop-timetable row would pass without the
    // input having done anything.
    rig.schedule.setRunning(true);
    rig.start(text);
    ScriptedInput& input = *rig.scripted.at(0);
    // The quiet reading is the opposite of the row's alarm: Open for a normally open contact,
    // Closed for `contact=nc`. It must neither start a broadcast nor stop the timetable.
    input.give(alarm == State::Closed ? State::Open : State::Closed);
    QTest::qWait(100);
    QVERIFY(!rig.emergency.isRunning());
    QVERIFY(rig.schedule.isRunning());

    input.give(alarm);
    if (does == QLatin1String("stop-timetable")) {
        QTRY_VERIFY_WITH_TIMEOUT(!rig.schedule.isRunning(), 10000);
        QVERIFY(!rig.emergency.isRunning());
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(rig.emergency.isRunning(), 10000);
    QCOMPARE(EmergencyState::modeWord(rig.emergency.state()->mode), does);
    QCOMPARE(rig.emergency.state()->startedBy, QStringLiteral("input 联动输入1"));
}

void TestContactLinkage::supervision_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<State>>("readings"); // given at once
    QTest::addColumn<QString>("detail");        // of a fault
    QTest::addColumn<bool>("problem");
    QTest::addColumn<QString>("says");
    QTest::addColumn<bool>("broadcast");
    // With `action=supervise` on a normally closed contact, an open reading is a broken line to
    // report and not an alarm: the health item turns to a problem and no broadcast starts.
    const QString supervised = QStringLiteral("kind=modbus;device=io;contact=nc;action=supervise");
    QTest::addRow("supervised line closed")
        << supervised << QList{State::Closed} << "" << false << "正常" << false;
    QTest::addRow("wire cut on a supervised line")
        << supervised << QList{State::Closed, State::Open} << "" << true << "线路断开" << false;
    QTest::addRow("adapter unplugged")
        << "kind=serial;device=/dev/ttyUSB1;line=cts" << QList{State::Open, State::Fault}
        << "cannot open: No such device" << true << "故障：cannot open: No such device" << false;
    // The setting gives neither port nor input number, so the expected text also pins the
    // defaults, port 502 and input 0. The name shown is the key, as no `name=` is set.
    QTest::addRow("module unreachable")
        << "kind=modbus;device=io" << QList{State::Fault} << "cannot connect: Connection refused" << true
        << "联动输入1（modbus io:502 输入 0）故障" << false;
    QTest::addRow("gpio chip missing")
        << "kind=gpio;device=/dev/gpiochip3;line=4" << QList{State::Fault}
        << "cannot open the chip: No such file or directory" << true
        << "联动输入1（gpio /dev/gpiochip3 line 4）故障：cannot open the chip" << false;
    QTest::addRow("module back") << "kind=modbus;device=io" << QList{State::Fault, State::Open} << "x"
                                 << false << "正常" << false;
    // The three readings come back to back, so Closed lasts far less than the 100 ms debounce. It
    // is counted as one bounce and starts no broadcast.
    QTest::addRow("bounce under the debounce")
        << "kind=modbus;device=io;debounce=100" << QList{State::Open, State::Closed, State::Open} << ""
        << false << "抖动 1 次已忽略" << false;
    // A modbus setting without a device cannot be used. The list of readings is empty, so the loop
    // in supervision() never touches `scripted`.
    QTest::addRow("setting unreadable")
        << "kind=modbus" << QList<State>{} << "" << true << "设置不对" << false;
    // A missing sound must not silence an alarm: the broadcast runs with
    // Emergency::kFallbackSound, and the health item still reports the problem.
    QTest::addRow("sound missing: the fallback plays")
        << "kind=modbus;device=io;sound=没有" << QList{State::Closed} << "" << true << "“没有”不存在" << true;
}

void TestContactLinkage::supervision()
{
    QFETCH(QString, text);
    QFETCH(QList<State>, readings);
    QFETCH(QString, detail);
    QFETCH(bool, problem);
    QFETCH(QString, says);
    QFETCH(bool, broadcast);
    Rig rig;
    rig.start(text);
    for (const State reading : readings)
        rig.scripted.at(0)->give(reading, reading == State::Fault ? detail : QString());
    QTest::qWait(300);                                                      // past every debounce here
    QTRY_VERIFY_WITH_TIMEOUT(rig.linkageItem().text.contains(says), 10000); // bounces are noted within 1 s
    const Health::Item& item = rig.linkageItem();
    QCOMPARE(item.title, QStringLiteral("消防联动"));
    QVERIFY2(item.text.contains(says), qPrintable(item.text));
    QCOMPARE(item.level, problem ? Health::Level::Problem : Health::Level::Ok);
    QCOMPARE(rig.emergency.isRunning(), broadcast);
    // The one row that broadcasts names a sound that does not exist, so the fallback is what must
    // be playing.
    if (broadcast)
        QCOMPARE(rig.emergency.state()->sound, Emergency::kFallbackSound);
}

void TestContactLinkage::aModbusInputStartsTheBroadcast()
{
    // Held by pointer so that the server can be destroyed and created again while the linkage
    // keeps running.
    auto module = std::make_unique<ModbusModule>();
    QVERIFY(module->listening());
    const int port = module->port();
    Rig rig;
    QVERIFY(rig.controller.start());
    // A second linkage on the rig's operations and health, built without a factory so that it uses
    // its real readers. The rig's own linkage is never started here.
    ContactLinkage linkage(rig.operations, rig.emergency, rig.health);
    linkage.start({{QStringLiteral("联动输入2"),
                    QStringLiteral("kind=modbus;device=127.0.0.1:%1;input=5;interval=20;timeout=500;"
                                   "name=消防主机;message=疏散广播")
                        .arg(port)}});
    // 正常 means the module has been read with its input off. Setting the input before that would
    // include the connection in the time measured below.
    QTRY_COMPARE_WITH_TIMEOUT(rig.linkageItem().text, QStringLiteral("正常"), 10000);

    QElapsedTimer closed;
    closed.start();
    module->setInput(5, true);
    QVERIFY(waitFor([&] { return rig.controller.received.contains('B'); }));
    // The times are only logged, not checked against a limit; the waits around them are what can
    // fail.
    const qint64 switchOnMs = closed.elapsed();
    QVERIFY(rig.emergency.isRunning());
    QCOMPARE(rig.emergency.state()->startedBy, QStringLiteral("input 消防主机"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.operations.nowSounding().kind, NowSounding::Kind::Emergency, 10000);
    qInfo("from the input set to \"B\" at the controller %lld ms, to the emergency player playing %lld ms (a "
          "20 ms poll, "
          "a 50 ms debounce)",
          switchOnMs, closed.elapsed());

    // The setting has no `release=contact`, so the input going off leaves the broadcast running,
    // as with the scripted input.
    module->setInput(5, false);
    QTest::qWait(300);
    QVERIFY(rig.emergency.isRunning());
    module.reset(); // the module gone: a problem, and the broadcast goes on
    QTRY_COMPARE_WITH_TIMEOUT(rig.linkageItem().level, Health::Level::Problem, 10000);
    QVERIFY2(rig.linkageItem().text.contains(QStringLiteral("消防主机")), qPrintable(rig.linkageItem().text));
    QVERIFY(rig.emergency.isRunning());

    // The new server takes the old port because the linkage's setting still points there. The
    // linkage must find it again by itself; nothing restarts it.
    module = std::make_unique<ModbusModule>(port);
    QVERIFY(module->listening());
    QTRY_COMPARE_WITH_TIMEOUT(rig.linkageItem().level, Health::Level::Ok, 10000);
    QVERIFY(rig.operations.endEmergency(Caller::desktop()).isDone());
    QVERIFY(waitFor([&] { return rig.controller.received.endsWith('A'); }));
}

QTEST_MAIN(TestContactLinkage)
#include "tst_contactlinkage.moc"
