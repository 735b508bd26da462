// The bell records, the health items and the metrics over the real schedule, players,
// amplifier switch (its controller on a pseudo-terminal) and records file, on a fake clock.
#include "SmallFileSystem.h"
#include "TestSupport.h"
#include "engine/BellRecorder.h"
#include "engine/Health.h"
#include "model/RecordStore.h"
#include "model/RecordWriter.h"
#include "model/SchoolCalendar.h"
#include "platform/PasswordHash.h"
#include "web/HttpServer.h"
#include "web/Metrics.h"
#include "web/RefusalLog.h"
#include "web/TokenLockout.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {

// 14 December 2026 is a Monday. The rigs fire their rows on this date, and both store reads that
// wait for a record ask for exactly this one day.
const QDate kMonday(2026, 12, 14);

// A test moves this rig's time by hand: at() sets the fake clock and runs one second of the
// schedule, through() does so for a stretch of seconds. Sound, controller and file writing still
// take real time, so their results are waited for, not read at once.
struct Rig : CoreRig
{
    // A member, so it listens before any test can fire a row; its count runs from the start of the
    // rig.
    QSignalSpy recorded{&recorder, &BellRecorder::recorded};

    explicit Rig(const QList<TimetableRow>& rows, const QStringList& iniLines = {}) : CoreRig(iniLines)
    {
        // Timetable and bell must be on disk before the loader reads them. Only 上课 gets a sound
        // file, so a row with any other bell has its file missing.
        folder.writeTimetable(rows);
        folder.addBell(QStringLiteral("上课"), QStringLiteral("tone1s.mp3"));
        (void)loader.load();
    }
    void at(const QTime& time)
    {
        // The clock is set first, so that whatever reads it while the schedule handles the second
        // sees the same time.
        clock.current = QDateTime(kMonday, time);
        schedule.handleSecond(clock.current);
    }
    // Both ends are included: 08:00:04 to 08:00:10 makes seven calls. QTime wraps at midnight, so
    // the range has to end before 23:59:59.
    void through(const QTime& from, const QTime& to)
    {
        for (QTime t = from; t <= to; t = t.addSecs(1))
            at(t);
    }
    // The next record made, within a generous limit.
    std::optional<BellRecord> nextRecord(int count)
    {
        // The count is the total since the rig was built, not a number of further records, and
        // starts at 1: nextRecord(1) gives the first record even if it came before the call.
        if (!waitFor([&] { return recorded.count() >= count; }, 15000))
            return std::nullopt;
        return recorded.at(count - 1).at(0).value<BellRecord>();
    }
    // Null when no item has the key. Callers use the result directly, so they must pass a key that
    // health lists.
    const Health::Item* healthItem(const QString& key) const
    {
        for (const Health::Item& item : health.items())
            if (item.key == key)
                return &item;
        return nullptr;
    }
};

// Takes any Health, because the broken-store test builds its own beside the rig's. With no
// "records" item the answer is Ok, so only a Problem proves that the item is there.
Health::Level recordsLevel(const Health& health)
{
    for (const Health::Item& item : health.items())
        if (item.key == QLatin1String("records"))
            return item.level;
    return Health::Level::Ok;
}

} // namespace

class RecordsTest : public QObject
{
    Q_OBJECT
public:
    // Whether mounts are possible is settled in main, before the application exists; a test can
    // only be told the answer.
    explicit RecordsTest(bool ownMounts) : m_ownMounts(ownMounts) {}

private:
    const bool m_ownMounts;

private slots:
    void aFiredRowIsRecordedWithTheAmplifierAndTheSound_data()
    {
        QTest::addColumn<QString>("controller"); // answers, silent, absent
        QTest::addColumn<QString>("bell");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("amplifier");
        QTest::addColumn<QString>("noSound");
        QTest::addColumn<QString>("problem"); // the health item that is a problem before or after

        QTest::newRow("rang") << "answers"
                              << "上课"
                              << "rang"
                              << "answered"
                              << ""
                              << "";
        QTest::newRow("controller silent") << "silent"
                                           << "上课"
                                           << "rang"
                                           << "unanswered"
                                           << ""
                                           << "amplifier";
        QTest::newRow("no controller") << "absent"
                                       << "上课"
                                       << "rang"
                                       << "no controller"
                                       << ""
                                       << "amplifier";
        QTest::newRow("bell file missing") << "answers"
                                           << "下课"
                                           << "failed"
                                           << "answered"
                                           << "file missing: 下课.mp3"
                                           << "bells";
    }
    // A row whose action has nothing to act on today is named before it is due, like a
    // missing bell file, and when it comes due its record says why at once (not that nothing
    // was heard) and the amplifier goes off after the tail; once it has what it needs the
    // item is fine.
    void anActionWithNothingToActOnIsAProblemBeforeItsRow_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("recorded");
        QTest::newRow("music, empty list") << "放音乐"
                                           << "音乐列表是空的"
                                           << "music list empty";
        QTest::newRow("radio, no station") << "播电台"
                                           << "没有电台"
                                           << "no station";
        QTest::newRow("weather, no city") << "天气预报"
                                          << "没有设置天气预报城市"
                                          << "no weather city";
    }
    void anActionWithNothingToActOnIsAProblemBeforeItsRow()
    {
        QFETCH(QString, action);
        QFETCH(QString, why);
        QFETCH(QString, recorded);
        Rig rig({{QStringLiteral("09:35"), action}});
        rig.clock.current = QDateTime(kMonday, QTime(7, 0));
        rig.health.check();
        const Health::Item* bells = rig.healthItem(QStringLiteral("bells"));
        QCOMPARE(bells->level, Health::Level::Problem);
        QCOMPARE(bells->text, QStringLiteral("09:35 %1：%2").arg(action, why));

        rig.through(QTime(9, 34, 55), QTime(9, 35, 0));
        const std::optional<BellRecord> record = rig.nextRecord(1);
        QVERIFY(record);
        QCOMPARE(record->what, action);
        QCOMPARE(record->outcome, BellRecord::Outcome::Failed);
        QCOMPARE(record->noSound, recorded);
        QVERIFY(rig.schedule.broadcastStopMs());
        QVERIFY(*rig.schedule.broadcastStopMs() <=
                rig.clock.monotonicMs() + Schedule::kBellTailSeconds * 1000);
        rig.clock.current = QDateTime(kMonday, QTime(7, 0));

        rig.playlist.setFiles({rig.folder.file(QStringLiteral("铃声/上课.mp3"))});
        rig.stations.replace({{QStringLiteral("一台"), QStringLiteral("http://127.0.0.1:1/a")}});
        rig.settings.setWeatherCity(QStringLiteral("重庆"));
        rig.health.check();
        QCOMPARE(rig.healthItem(QStringLiteral("bells"))->level, Health::Level::Ok);
    }

    // A day of rows whose bell is missing: the item names the first few and counts the rest,
    // so its text (the log line, every status) does not grow with the timetable.
    void manyRowsThatWillNotRingAreNamedAFewAndCounted()
    {
        QList<TimetableRow> rows;
        for (int i = 0; i < Health::kSilentRowsNamed + 3; ++i)
            rows << TimetableRow{QStringLiteral("09:%1").arg(i, 2, 10, QLatin1Char('0')),
                                 QStringLiteral("下课")};
        Rig rig(rows);
        rig.clock.current = QDateTime(kMonday, QTime(7, 0));
        rig.health.check();
        const QStringList parts = rig.healthItem(QStringLiteral("bells"))->text.split(QStringLiteral("；"));
        QCOMPARE(parts.size(), Health::kSilentRowsNamed + 1);
        QVERIFY2(parts.first().startsWith(QStringLiteral("09:00 下课：")), qPrintable(parts.first()));
        QCOMPARE(parts.last(), QStringLiteral("另有 3 行"));
    }

    void aFiredRowIsRecordedWithTheAmplifierAndTheSound()
    {
        QFETCH(QString, controller);
        QFETCH(QString, bell);
        QFETCH(QString, outcome);
        QFETCH(QString, amplifier);
        QFETCH(QString, noSound);
        QFETCH(QString, problem);
        Rig rig({{QStringLiteral("08:00:10"), bell}});
        if (controller == QLatin1String("silent"))
            rig.controller.answerOn = {};
        if (controller != QLatin1String("absent"))
            QVERIFY(rig.controller.start());
        rig.at(QTime(8, 0, 0));
        rig.health.check();
        // A missing bell is an alarm before its row, not a silence at it.
        QCOMPARE(rig.healthItem(QStringLiteral("bells"))->level == Health::Level::Problem,
                 problem == "bells");

        rig.through(QTime(8, 0, 4), QTime(8, 0, 10));
        const std::optional<BellRecord> record = rig.nextRecord(1);
        QVERIFY(record);
        QCOMPARE(record->due, QDateTime(kMonday, QTime(8, 0, 10)));
        QCOMPARE(record->caller, QStringLiteral("timetable row 1"));
        QCOMPARE(record->what, bell);
        QCOMPARE(BellRecord::outcomeText(record->outcome), outcome);
        QCOMPARE(BellRecord::amplifierText(record->amplifier), amplifier);
        QCOMPARE(record->noSound, noSound);
        QCOMPARE(record->latenessMs.has_value(), outcome == "rang");
        // The null output chosen, as in every test: it counts as an output, not a fallback.
        QCOMPARE(record->output, outcome == "rang" ? QStringLiteral("null") : QString());
        QCOMPARE(record->switchOnSentAt.isValid(), controller != "absent");
        if (problem == "amplifier") {
            QVERIFY(waitFor([&] { return rig.healthItem(problem)->level == Health::Level::Problem; }));
        }

        // The store has it too, and its stop once the broadcast ended.
        rig.clock.current = rig.clock.current.addSecs(30);
        rig.schedule.handleSecond(rig.clock.current);
        QVector<BellRecord> stored;
        bool reading = false;
        QVERIFY(waitFor([&] {
            if (!reading) {
                reading = true;
                rig.records.find(kMonday, kMonday, this, [&](const QVector<BellRecord>& r, bool) {
                    stored = r;
                    reading = false;
                });
            }
            return stored.size() == 1 && stored.first().stoppedAt.isValid();
        }));
        QCOMPARE(stored.first().key, record->key);
        QCOMPARE(stored.first().outcome, record->outcome);
    }

    // The amplifier column says what went out for the broadcast and what the controller
    // answered: for a row caught up late, whether its lead's "B" went out before a stall or
    // its own "B" after a forward step, and for a bell by hand that switches on itself, its own
    // "B" rather than one before it.
    void theAmplifierColumnSaysWhatWasSentAndAnswered_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("amplifier");
        QTest::addColumn<int>("switchOns"); // the "B"s the controller received
        QTest::newRow("a row caught up after a stall past its lead") << "stall"
                                                                     << "late"
                                                                     << "answered" << 1;
        QTest::newRow("a row caught up after a forward step over its lead") << "step"
                                                                            << "late"
                                                                            << "answered" << 1;
        QTest::newRow("a row whose switch-on was switched off by hand") << "off by hand"
                                                                        << "rang"
                                                                        << "not switched" << 1;
        QTest::newRow("a web bell") << "web bell"
                                    << "rang"
                                    << "answered" << 1;
        QTest::newRow("a web bell after an unanswered switch-on") << "web bell after silence"
                                                                  << "rang"
                                                                  << "answered" << 2;
    }
    void theAmplifierColumnSaysWhatWasSentAndAnswered()
    {
        QFETCH(QString, how);
        QFETCH(QString, outcome);
        QFETCH(QString, amplifier);
        QFETCH(int, switchOns);
        Rig rig({{QStringLiteral("08:00:10"), QStringLiteral("上课")}});
        QVERIFY(rig.controller.start());
        int records = 1;
        if (how == "stall" || how == "off by hand") {
            rig.through(QTime(8, 0, 0), QTime(8, 0, 5));
            QVERIFY(waitFor([&] { return rig.amplifier.isOn(); }));
            if (how == "stall") {
                // The event loop stalled 25 s: the wall and the monotonic clock both went on.
                rig.at(QTime(8, 0, 30));
            } else {
                QVERIFY(rig.operations.switchAmplifier(false, Caller::desktop()).isDone());
                QVERIFY(waitFor([&] { return !rig.amplifier.isOn(); }));
                rig.through(QTime(8, 0, 6), QTime(8, 0, 10));
            }
        } else if (how == "step") {
            rig.at(QTime(8, 0, 0));
            rig.clock.stepTo(QDateTime(kMonday, QTime(8, 0, 30)));
            rig.schedule.handleSecond(rig.clock.current);
        } else {
            rig.at(QTime(7, 0, 0));
            if (how == "web bell after silence") {
                rig.controller.answerOn = {};
                QVERIFY(rig.operations.ringBell(QStringLiteral("上课"), Caller::web(QHostAddress::LocalHost))
                            .isDone());
                const std::optional<BellRecord> first = rig.nextRecord(1);
                QVERIFY(first);
                QCOMPARE(first->amplifier, BellRecord::Amplifier::Unanswered);
                QVERIFY(first->switchOnSentAt.isValid());
                rig.controller.answerOn = "B";
                rig.clock.current = rig.clock.current.addSecs(2);
                records = 2;
            }
            QVERIFY(rig.operations.ringBell(QStringLiteral("上课"), Caller::web(QHostAddress::LocalHost))
                        .isDone());
        }
        const std::optional<BellRecord> record = rig.nextRecord(records);
        QVERIFY(record);
        QCOMPARE(BellRecord::outcomeText(record->outcome), outcome);
        QCOMPARE(BellRecord::amplifierText(record->amplifier), amplifier);
        QCOMPARE(record->switchOnSentAt.isValid(), amplifier == "answered");
        QVERIFY(record->answeredAt >= record->switchOnSentAt);
        QCOMPARE(rig.controller.received.count('B'), switchOns);
    }

    // 试听 is on record as what it is, not as a bell rung by hand: in its own words in the
    // record, the store and the CSV export (words the previous version shows as they are, its
    // outcome and amplifier in the words it knows), and counted apart from the bells.
    void aTestListenIsOnRecordAsSuchAndCountedApart()
    {
        Rig rig({{QStringLiteral("08:00:10"), QStringLiteral("上课")}});
        QVERIFY(rig.operations.setNowPlaying(QStringLiteral("上课"), Caller::desktop()).isDone());
        QVERIFY(rig.operations.audition(Caller::desktop()).isDone());
        const std::optional<BellRecord> record = rig.nextRecord(1);
        QVERIFY(record);
        QCOMPARE(record->what, QStringLiteral("试听：上课"));
        QCOMPARE(record->caller, QStringLiteral("desktop"));
        QCOMPARE(record->outcome, BellRecord::Outcome::Rang);
        QCOMPARE(record->amplifier, BellRecord::Amplifier::NotSwitched);
        QVERIFY(record->csvLine().contains(QStringLiteral(",试听：上课,")));

        const BellRecorder::Counts& counts = rig.recorder.counts();
        QCOMPARE(counts.byOutcome, (std::array<qint64, 5>{}));
        QCOMPARE(counts.latenessCount, 0);
        QCOMPARE(counts.auditionsByOutcome[static_cast<std::size_t>(BellRecord::Outcome::Rang)], 1);
        const QByteArray text = metrics::render(rig.operations);
        QVERIFY2(text.contains("qcring_bells_total{outcome=\"rang\"} 0\n"), text.constData());
        QVERIFY2(text.contains("qcring_auditions_total{outcome=\"rang\"} 1\n"), text.constData());

        QVERIFY(waitFor([&] {
            Connection db;
            db.open(rig.programFolder.recordsFile());
            Recordset rs = db.query(QStringLiteral("SELECT what, outcome, amplifier FROM records"));
            return rs.recordCount() == 1 && rs.field(QStringLiteral("what")).toString() == record->what &&
                   rs.field(QStringLiteral("outcome")).toString() == QLatin1String("rang") &&
                   rs.field(QStringLiteral("amplifier")).toString() == QLatin1String("not switched");
        }));
    }

    void rowsThatDoNotRingAreRecordedAsSkippedOrMissed_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("why");
        QTest::newRow("forward step of 2 h") << "step"
                                             << "missed"
                                             << "more than a minute ago";
        QTest::newRow("timetable stopped") << "stopped"
                                           << "skipped"
                                           << "timetable stopped";
        // The reason on record is the general word 放假, not the calendar entry's own note 校庆.
        QTest::newRow("放假") << "holiday"
                              << "skipped"
                              << "放假";
    }
    void rowsThatDoNotRingAreRecordedAsSkippedOrMissed()
    {
        QFETCH(QString, how);
        QFETCH(QString, outcome);
        QFETCH(QString, why);
        Rig rig({{QStringLiteral("08:30:00"), QStringLiteral("上课")},
                 {QStringLiteral("09:00:00"), QStringLiteral("上课")},
                 {QStringLiteral("09:30:00"), QStringLiteral("上课")}});
        if (how == "holiday")
            rig.calendar.replace({{kMonday, Arrangement{}, QStringLiteral("校庆")}});
        if (how == "stopped")
            rig.schedule.setRunning(false);
        rig.at(QTime(8, 0, 0));
        // From 08:00 straight to 10:00: even the last row, 09:30, is then 30 minutes old, well
        // over the one-minute limit, so one call records all three as missed.
        if (how == "step") {
            rig.clock.stepTo(QDateTime(kMonday, QTime(10, 0, 0)));
            rig.schedule.handleSecond(rig.clock.current);
        } else {
            for (const QTime t : {QTime(8, 30, 0), QTime(9, 0, 0), QTime(9, 30, 0)})
                rig.at(t);
        }
        // Read without waiting: rows that do not ring have no sound to wait for, and their records
        // must be out when handleSecond returns.
        QCOMPARE(rig.recorded.count(), 3);
        for (const QList<QVariant>& signal : rig.recorded) {
            const BellRecord record = signal.at(0).value<BellRecord>();
            QCOMPARE(BellRecord::outcomeText(record.outcome), outcome);
            QCOMPARE(record.noSound, why);
        }
        // outcomeFrom turns the text back into the enum, whose value is the index of the counter.
        QCOMPARE(rig.recorder.counts().byOutcome[static_cast<std::size_t>(*BellRecord::outcomeFrom(outcome))],
                 3);
        QCOMPARE(rig.recorder.today().size(), 3);
    }

    // A clock 8 h ahead passed over a row, which went on record as missed; set back, the row
    // rings at its second, and its record replaces the missed one, in today's list and in the
    // store. The clock item of health tells the fault for the rest of that day.
    void aRowMissedByAClockThatWasAheadIsOnRecordOnceItRings()
    {
        Rig rig({{QStringLiteral("08:30:00"), QStringLiteral("上课")}});
        QVERIFY(rig.controller.start());
        rig.at(QTime(8, 0, 0));
        rig.clock.stepTo(QDateTime(kMonday, QTime(16, 0, 0)));
        rig.schedule.handleSecond(rig.clock.current);
        const std::optional<BellRecord> missed = rig.nextRecord(1);
        QVERIFY(missed);
        QCOMPARE(missed->outcome, BellRecord::Outcome::Missed);
        rig.health.check();
        QCOMPARE(rig.healthItem(QStringLiteral("clock"))->level, Health::Level::Ok);

        rig.clock.stepTo(QDateTime(kMonday, QTime(8, 0, 30)));
        rig.schedule.handleSecond(rig.clock.current);
        const Health::Item* clock = rig.healthItem(QStringLiteral("clock"));
        QCOMPARE(clock->level, Health::Level::Problem);
        QVERIFY2(clock->text.startsWith(QStringLiteral("08:00:30 时钟往回调了 8 小时")),
                 qPrintable(clock->text));

        rig.through(QTime(8, 0, 31), QTime(8, 30, 0));
        const std::optional<BellRecord> rang = rig.nextRecord(2);
        QVERIFY(rang);
        QCOMPARE(rang->key, missed->key);
        QCOMPARE(rang->due, missed->due);
        QCOMPARE(rang->outcome, BellRecord::Outcome::Rang);
        QCOMPARE(rig.recorder.today().size(), 1);
        QCOMPARE(rig.recorder.today().first().outcome, BellRecord::Outcome::Rang);
        QVector<BellRecord> stored;
        bool reading = false;
        QVERIFY(waitFor([&] {
            if (!reading) {
                reading = true;
                rig.records.find(kMonday, kMonday, this, [&](const QVector<BellRecord>& r, bool) {
                    stored = r;
                    reading = false;
                });
            }
            return stored.size() == 1 && stored.first().outcome == BellRecord::Outcome::Rang;
        }));

        rig.clock.current = QDateTime(kMonday.addDays(1), QTime(7, 0, 0));
        rig.health.check();
        QCOMPARE(rig.healthItem(QStringLiteral("clock"))->level, Health::Level::Ok);
    }

    // A records file that cannot be written: its folder is a plain file, or its file system
    // is full (a tmpfs of 1 MB filled up, in this test's own mount namespace). Records are
    // dropped with one alarm however many fail; the bells and the amplifier go on; once the
    // cause is gone, records are written again and the alarm ends.
    void aStoreThatCannotBeWrittenDropsRecordsWithOneAlarmAndTheBellsRingOn_data()
    {
        QTest::addColumn<bool>("fullDisk");
        QTest::newRow("folder is a plain file") << false;
        QTest::newRow("file system full") << true;
    }

    void aStoreThatCannotBeWrittenDropsRecordsWithOneAlarmAndTheBellsRingOn()
    {
        QFETCH(bool, fullDisk);
        if (fullDisk && !m_ownMounts)
            QSKIP("this process could not have mounts of its own (needs root or user namespaces)");
        Rig rig({{QStringLiteral("08:00:10"), QStringLiteral("上课")},
                 {QStringLiteral("08:00:30"), QStringLiteral("上课")},
                 {QStringLiteral("08:00:50"), QStringLiteral("上课")}});
        QVERIFY(rig.controller.start());
        TestFolder disk;
        const QString folder = disk.path() + QStringLiteral("/records");
        std::optional<SmallFileSystem> small;
        if (fullDisk) {
            small.emplace(folder, 1024 * 1024);
            QVERIFY2(small->mounted(), qPrintable(small->error()));
        } else {
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        if (fullDisk) {
            RecordStore(folder + QStringLiteral("/records.db")).open(); // made with its table
            QVERIFY(small->fill());
        }
        RecordWriter writer(folder + QStringLiteral("/records.db"));
        QSignalSpy failures(&writer, &RecordWriter::failed);
        QSignalSpy written(&writer, &RecordWriter::written);
        BellRecorder recorder({rig.clock, rig.programFolder, rig.timetable, rig.schedule, rig.player,
                               rig.voice, rig.amplifier, writer});
        Health health({rig.programFolder, rig.settings, rig.timetable, rig.schedule, rig.amplifier,
                       rig.audioCheck, rig.clock, rig.seconds, rig.timeSync, writer, rig.playlist,
                       rig.stations});
        int alarms = 0;
        Health::Level before = Health::Level::Ok;
        connect(&health, &Health::changed, this, [&] {
            const Health::Level now = recordsLevel(health);
            alarms += now == Health::Level::Problem && before != Health::Level::Problem;
            before = now;
        });
        health.start();
        QSignalSpy sounding(&rig.player, &Player::sounding);

        // Two bells on the broken store: both heard, both switched on, neither on record.
        const int failedBefore = static_cast<int>(failures.count());
        QTime from(8, 0, 4);
        for (const int row : {10, 30}) {
            const int heard = static_cast<int>(sounding.count());
            rig.through(from, QTime(8, 0, row));
            from = QTime(8, 0, row + 1);
            QVERIFY(waitFor([&] { return sounding.count() > heard; }));
            QVERIFY(waitFor([&] { return recorder.today().size() == (row == 10 ? 1 : 2); }));
        }
        // Written when fired and when heard: both fail.
        QVERIFY(waitFor([&] { return failures.count() >= failedBefore + 4; }));
        QCOMPARE(written.count(), 0);
        QCOMPARE(rig.controller.received.count('B'), 2);
        QCOMPARE(recordsLevel(health), Health::Level::Problem);
        QCOMPARE(alarms, 1);

        // The cause removed: the next bell is on record, and the alarm ends.
        if (fullDisk) {
            small->empty();
        } else {
            QVERIFY(QFile::remove(folder));
            QVERIFY(QDir().mkpath(folder));
        }
        rig.through(from, QTime(8, 0, 50));
        QVERIFY(waitFor([&] { return recordsLevel(health) == Health::Level::Ok; }));
        RecordStore store(folder + QStringLiteral("/records.db"));
        QVERIFY(waitFor([&] {
            const QVector<BellRecord> stored = store.between(kMonday, kMonday);
            return stored.size() == 1 && stored.first().due.time() == QTime(8, 0, 50) &&
                   stored.first().outcome == BellRecord::Outcome::Rang;
        }));
        QCOMPARE(alarms, 1);
    }

    void theWriterBoundsItsQueue()
    {
        TestFolder folder;
        RecordWriter writer(folder.path() + QStringLiteral("/records.db"));
        QSignalSpy failures(&writer, &RecordWriter::failed);
        BellRecord record;
        record.due = QDateTime(kMonday, QTime(8, 0, 0));
        record.what = QStringLiteral("上课");
        // Posted faster than one thread can write them: beyond the bound, dropped and said.
        for (int i = 0; i < RecordWriter::kMaxQueued * 10; ++i) {
            // A key of its own for each record, so none can pass as an update of another.
            record.key = QString::number(i);
            writer.put(record);
        }
        // No waiting here: the first drop must have been announced by the time the loop ends, with
        // the bound in its text.
        QVERIFY(failures.count() > 0);
        QVERIFY(failures.first().first().toString().contains(QString::number(RecordWriter::kMaxQueued)));
    }

    void theStoreKeepsFourHundredDaysAndReadsRangesBack()
    {
        TestFolder folder;
        RecordStore store(folder.path() + QStringLiteral("/records.db"));
        store.open();
        const QDate today(2026, 12, 14);
        // The limit from both sides: a record exactly kKeepDays old stays, one a day older goes.
        // With the 900-day one that makes two pruned and three kept of five.
        for (const int daysAgo : {0, 1, RecordStore::kKeepDays, RecordStore::kKeepDays + 1, 900}) {
            BellRecord r;
            r.key = QString::number(daysAgo);
            r.due = QDateTime(today.addDays(-daysAgo), QTime(8, 0, 0));
            r.what = QStringLiteral("上课");
            r.latenessMs = 12;
            r.outcome = BellRecord::Outcome::Rang;
            store.put(r);
        }
        QCOMPARE(store.prune(today), 2);
        // The range reaches back 1000 days, so a 900-day-old record left behind would show.
        QCOMPARE(store.between(today.addDays(-1000), today).size(), 3);
        // The same day as both ends gives that whole day, so the ends are inclusive.
        const QVector<BellRecord> yesterday = store.between(today.addDays(-1), today.addDays(-1));
        QCOMPARE(yesterday.size(), 1);
        QCOMPARE(yesterday.first().key, QStringLiteral("1"));
        QCOMPARE(yesterday.first().latenessMs, std::optional<qint64>(12));
        // A stop that was never set comes back as an invalid time, not as some default date.
        QCOMPARE(yesterday.first().stoppedAt, QDateTime());
    }

    // A records.db written before the records named their output: its rows read with no
    // output, and new rows keep theirs.
    void anOlderStoreGetsTheOutputColumn()
    {
        TestFolder folder;
        const QString path = folder.path() + QStringLiteral("/records.db");
        {
            Connection::createDatabase(path);
            Connection old;
            old.open(path);
            old.execute(QStringLiteral(
                "CREATE TABLE records (id INTEGER PRIMARY KEY, key TEXT UNIQUE NOT NULL, due TEXT NOT NULL, "
                "caller TEXT, what TEXT, amplifier TEXT, switch_on_sent TEXT, answered TEXT, sound TEXT, "
                "lateness_ms INTEGER, no_sound TEXT, stopped TEXT, outcome TEXT)"));
            old.execute(QStringLiteral("INSERT INTO records (key, due, what, outcome) VALUES (?, ?, ?, ?)"),
                        {QStringLiteral("old"), QStringLiteral("2026-12-14T08:00:00.000"),
                         QStringLiteral("上课"), QStringLiteral("rang")});
        }
        RecordStore store(path);
        store.open();
        BellRecord r;
        r.key = QStringLiteral("new");
        r.due = QDateTime(kMonday, QTime(9, 0, 0));
        r.output = QStringLiteral("pulse/bells");
        r.outcome = BellRecord::Outcome::Rang;
        store.put(r);
        const QVector<BellRecord> read = RecordStore(path).between(kMonday, kMonday);
        QCOMPARE(read.size(), 2);
        QCOMPARE(read.at(0).key, QStringLiteral("old"));
        QCOMPARE(read.at(0).output, QString());
        QCOMPARE(read.at(0).outcome, BellRecord::Outcome::Rang);
        QCOMPARE(read.at(1).output, QStringLiteral("pulse/bells"));
        QVERIFY2(read.at(1).csvLine().endsWith(QStringLiteral(",rang,pulse/bells")),
                 qPrintable(read.at(1).csvLine()));
    }

    // The expected fields carry the commas around them, so a match covers the whole field and its
    // quoting.
    void csvQuotesTextAndDisarmsFormulas_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "上课"
                               << ",上课,";
        QTest::newRow("comma") << "a,b"
                               << ",\"a,b\",";
        QTest::newRow("quote") << "say \"hi\""
                               << ",\"say \"\"hi\"\"\",";
        // The apostrophe before "=" makes a spreadsheet take the cell as text. The quotes inside
        // are doubled and the field is quoted, as in the case above.
        QTest::newRow("formula") << "=HYPERLINK(\"x\")"
                                 << ",\"'=HYPERLINK(\"\"x\"\")\",";
        QTest::newRow("line break") << "a\nb"
                                    << ",\"a\nb\",";
    }
    void csvQuotesTextAndDisarmsFormulas()
    {
        QFETCH(QString, what);
        QFETCH(QString, field);
        BellRecord r;
        r.due = QDateTime(kMonday, QTime(8, 0, 0));
        r.caller = QStringLiteral("timetable row 1");
        r.what = what;
        QVERIFY2(r.csvLine().contains(field), qPrintable(r.csvLine()));
        // Commas inside the text are taken off first: "a,b" brings one more comma than the header
        // has, and the rest must equal the header's for the columns to line up.
        QCOMPARE(r.csvLine().count(QLatin1Char(',')) - what.count(QLatin1Char(',')),
                 BellRecord::csvHeader().count(QLatin1Char(',')));
    }

    void metricsAnswerOnlyTheTokenFromAllowedPeers_data()
    {
        QTest::addColumn<QString>("storedToken");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<int>("status");
        const QString token = QStringLiteral("0123456789abcdef0123");
        QTest::newRow("right token") << token << "127.0.0.1" << QByteArray("Bearer 0123456789abcdef0123")
                                     << 200;
        QTest::newRow("no token set") << ""
                                      << "127.0.0.1" << QByteArray("Bearer 0123456789abcdef0123") << 403;
        QTest::newRow("no header") << token << "127.0.0.1" << QByteArray() << 401;
        QTest::newRow("wrong token") << token << "127.0.0.1" << QByteArray("Bearer 0123456789abcdef0124")
                                     << 401;
        QTest::newRow("basic instead")
            << token << "127.0.0.1" << QByteArray("Basic 0123456789abcdef0123") << 401;
        QTest::newRow("peer outside 指标允许")
            << token << "192.0.2.7" << QByteArray("Bearer 0123456789abcdef0123") << 403;
        // The monitoring server's own door: 远程允许 (the power-off port's) neither admits nor is needed.
        QTest::newRow("peer in 指标允许, not in 远程允许")
            << token << "198.51.100.9" << QByteArray("Bearer 0123456789abcdef0123") << 200;
        QTest::newRow("peer in 远程允许, not in 指标允许")
            << token << "203.0.113.4" << QByteArray("Bearer 0123456789abcdef0123") << 403;
    }
    void metricsAnswerOnlyTheTokenFromAllowedPeers()
    {
        QFETCH(QString, storedToken);
        QFETCH(QString, peer);
        QFETCH(QByteArray, authorization);
        QFETCH(int, status);
        Rig rig({{QStringLiteral("08:00:10"), QStringLiteral("上课")}},
                {QStringLiteral("远程允许=127.0.0.0/8, 203.0.113.0/24"),
                 QStringLiteral("指标允许=127.0.0.0/8, 198.51.100.9/32")});
        if (!storedToken.isEmpty()) {
            rig.settings.setMetricsTokenDigest(passwords::tokenDigest(storedToken.toLatin1()));
            QVERIFY(settingsWritten(rig.settings));
        }
        WebRequest request;
        request.method = "GET";
        request.path = QStringLiteral("/metrics");
        request.peer = QHostAddress(peer);
        if (!authorization.isEmpty())
            request.headers.insert("authorization", authorization);
        TokenLockout tries;
        RefusalLog refusals;
        const HttpResponse response = metrics::answer(rig.operations, request, tries, refusals);
        QCOMPARE(response.status, status);
        QCOMPARE(response.body.contains("qcring_bells_total"), status == 200);
    }

    // Unless Set.ini names more, only this machine reads /metrics: the peers of 远程允许 do not.
    void metricsByDefaultOnlyFromThisMachine_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<int>("status");
        QTest::newRow("127.0.0.1") << "127.0.0.1" << 200;
        QTest::newRow("127.0.0.2") << "127.0.0.2" << 200;
        QTest::newRow("::1") << "::1" << 200;
        QTest::newRow("::ffff:127.0.0.1") << "::ffff:127.0.0.1" << 200;
        QTest::newRow("in 远程允许") << "192.0.2.7" << 403;
    }
    void metricsByDefaultOnlyFromThisMachine()
    {
        QFETCH(QString, peer);
        QFETCH(int, status);
        Rig rig({{QStringLiteral("08:00:10"), QStringLiteral("上课")}},
                {QStringLiteral("远程允许=192.0.2.0/24")});
        rig.settings.setMetricsTokenDigest(passwords::tokenDigest("0123456789abcdef0123"));
        QVERIFY(settingsWritten(rig.settings));
        WebRequest request;
        request.method = "GET";
        request.path = QStringLiteral("/metrics");
        request.peer = QHostAddress(peer);
        request.headers.insert("authorization", "Bearer 0123456789abcdef0123");
        TokenLockout tries;
        RefusalLog refusals;
        QCOMPARE(metrics::answer(rig.operations, request, tries, refusals).status, status);
    }

    void metricsAreValidPrometheusTextAndCountTheBells()
    {
        Rig rig({{QStringLiteral("08:00:10"), QStringLiteral("上课")}});
        QVERIFY(rig.controller.start());
        rig.at(QTime(8, 0, 0));
        rig.health.check();
        rig.through(QTime(8, 0, 4), QTime(8, 0, 10));
        QVERIFY(rig.nextRecord(1));
        const QByteArray text = metrics::render(rig.operations);
        // The line end belongs to the match: without it a count of 10 would pass for 1.
        QVERIFY2(text.contains("qcring_bells_total{outcome=\"rang\"} 1\n"), text.constData());
        QVERIFY(text.contains("qcring_bell_lateness_seconds_count 1\n"));
        QVERIFY(text.contains("qcring_timetable_running 1\n"));
        QVERIFY(text.contains("qcring_health_ok{item=\"bells\"} 1\n"));
        QVERIFY(text.contains("qcring_amplifier_answers_total "));

        // Looked for only after the checks above have passed, so a machine without the tool still
        // runs those.
        const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
        if (promtool.isEmpty())
            QSKIP("promtool is not installed (scripts/deps.sh installs it)");
        QProcess check;
        check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
        QVERIFY(check.waitForStarted());
        check.write(text);
        // promtool reads its input to the end; with the channel left open it would wait for more
        // until the time limit.
        check.closeWriteChannel();
        QVERIFY(check.waitForFinished(30000));
        QVERIFY2(check.exitCode() == 0,
                 (check.readAllStandardOutput() + check.readAllStandardError()).constData());
    }
};

int main(int argc, char** argv)
{
    // Has to come before QCoreApplication, which may start threads. A failure is not fatal: only
    // the full-disk case is skipped.
    const bool ownMounts = enterOwnMountNamespace();
    QCoreApplication app(argc, argv);
    RecordsTest test(ownMounts);
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_records.moc"
