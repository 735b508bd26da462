// The bell records, the health items and the metrics over the real schedule, players,
// amplifier switch (its controller on a pseudo-terminal) and records file, on a fake clock.
#include "TestSupport.h"
#include "engine/BellRecorder.h"
#include "engine/Health.h"
#include "model/RecordStore.h"
#include "model/RecordWriter.h"
#include "model/SchoolCalendar.h"
#include "platform/PasswordHash.h"
#include "web/HttpServer.h"
#include "web/Metrics.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

const QDate kMonday(2026, 12, 14);

struct Rig : CoreRig
{
    QSignalSpy recorded{&recorder, &BellRecorder::recorded};

    explicit Rig(const QList<TimetableRow>& rows, const QStringList& iniLines = {}) : CoreRig(iniLines)
    {
        folder.writeTimetable(rows);
        folder.addBell(QStringLiteral("上课"), QStringLiteral("tone1s.mp3"));
        (void)loader.load();
    }
    void at(const QTime& time)
    {
        clock.current = QDateTime(kMonday, time);
        schedule.handleSecond(clock.current);
    }
    void through(const QTime& from, const QTime& to)
    {
        for (QTime t = from; t <= to; t = t.addSecs(1))
            at(t);
    }
    // The next record made, within a generous limit.
    std::optional<BellRecord> nextRecord(int count)
    {
        if (!waitFor([&] { return recorded.count() >= count; }, 15000))
            return std::nullopt;
        return recorded.at(count - 1).at(0).value<BellRecord>();
    }
    const Health::Item* healthItem(const QString& key) const
    {
        for (const Health::Item& item : health.items())
            if (item.key == key)
                return &item;
        return nullptr;
    }
};

Health::Level recordsLevel(const Health& health)
{
    for (const Health::Item& item : health.items())
        if (item.key == QLatin1String("records"))
            return item.level;
    return Health::Level::Ok;
}

// Gives this process mounts of its own (as root, or as a user in a user namespace of its
// own), so that a test can mount a small file system and fill it without touching the
// machine's. Must run before any thread starts.
bool enterOwnMountNamespace()
{
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWNS) != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        const auto write = [](const char* path, const QByteArray& text) {
            QFile file(QString::fromLatin1(path));
            return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
        };
        if (!write("/proc/self/setgroups", "deny") ||
            !write("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1") ||
            !write("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1"))
            return false;
    }
    // What is mounted here stays here.
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A tmpfs of `bytes` mounted at `at` (created), unmounted when it goes.
class SmallFileSystem
{
public:
    SmallFileSystem(const QString& at, qint64 bytes) : m_at(at)
    {
        QDir().mkpath(at);
        const QByteArray options = "size=" + QByteArray::number(bytes);
        if (mount("tmpfs", QFile::encodeName(at).constData(), "tmpfs", 0, options.constData()) == 0)
            m_mounted = true;
        else
            m_error = QString::fromLocal8Bit(strerror(errno));
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            umount2(QFile::encodeName(m_at).constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }
    // A filler file takes every free byte; true when the file system is full.
    bool fill()
    {
        QFile filler(fillerPath());
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        const QByteArray block(64 * 1024, '\0');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        while (filler.write("x", 1) == 1 && filler.flush()) {
        }
        return true;
    }
    void empty() { QFile::remove(fillerPath()); }

private:
    QString fillerPath() const { return m_at + QStringLiteral("/filler"); }

    QString m_at;
    bool m_mounted = false;
    QString m_error;
};

} // namespace

class RecordsTest : public QObject
{
    Q_OBJECT
public:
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
        if (how == "step") {
            rig.clock.stepTo(QDateTime(kMonday, QTime(10, 0, 0)));
            rig.schedule.handleSecond(rig.clock.current);
        } else {
            for (const QTime t : {QTime(8, 30, 0), QTime(9, 0, 0), QTime(9, 30, 0)})
                rig.at(t);
        }
        QCOMPARE(rig.recorded.count(), 3);
        for (const QList<QVariant>& signal : rig.recorded) {
            const BellRecord record = signal.at(0).value<BellRecord>();
            QCOMPARE(BellRecord::outcomeText(record.outcome), outcome);
            QCOMPARE(record.noSound, why);
        }
        QCOMPARE(rig.recorder.counts().byOutcome[static_cast<std::size_t>(*BellRecord::outcomeFrom(outcome))],
                 3);
        QCOMPARE(rig.recorder.today().size(), 3);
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
                       rig.audioCheck, rig.clock, rig.seconds, rig.timeSync, writer});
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
            record.key = QString::number(i);
            writer.put(record);
        }
        QVERIFY(failures.count() > 0);
        QVERIFY(failures.first().first().toString().contains(QString::number(RecordWriter::kMaxQueued)));
    }

    void theStoreKeepsFourHundredDaysAndReadsRangesBack()
    {
        TestFolder folder;
        RecordStore store(folder.path() + QStringLiteral("/records.db"));
        store.open();
        const QDate today(2026, 12, 14);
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
        QCOMPARE(store.between(today.addDays(-1000), today).size(), 3);
        const QVector<BellRecord> yesterday = store.between(today.addDays(-1), today.addDays(-1));
        QCOMPARE(yesterday.size(), 1);
        QCOMPARE(yesterday.first().key, QStringLiteral("1"));
        QCOMPARE(yesterday.first().latenessMs, std::optional<qint64>(12));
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
        QTest::newRow("peer outside 远程允许")
            << token << "192.0.2.7" << QByteArray("Bearer 0123456789abcdef0123") << 403;
    }
    void metricsAnswerOnlyTheTokenFromAllowedPeers()
    {
        QFETCH(QString, storedToken);
        QFETCH(QString, peer);
        QFETCH(QByteArray, authorization);
        QFETCH(int, status);
        Rig rig({{QStringLiteral("08:00:10"), QStringLiteral("上课")}},
                {QStringLiteral("远程允许=127.0.0.0/8")});
        if (!storedToken.isEmpty())
            QVERIFY(rig.settings.setMetricsTokenDigest(passwords::tokenDigest(storedToken.toLatin1())));
        WebRequest request;
        request.method = "GET";
        request.path = QStringLiteral("/metrics");
        request.peer = QHostAddress(peer);
        if (!authorization.isEmpty())
            request.headers.insert("authorization", authorization);
        const HttpResponse response = metrics::answer(rig.operations, request);
        QCOMPARE(response.status, status);
        QCOMPARE(response.body.contains("qcring_bells_total"), status == 200);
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
        QVERIFY2(text.contains("qcring_bells_total{outcome=\"rang\"} 1\n"), text.constData());
        QVERIFY(text.contains("qcring_bell_lateness_seconds_count 1\n"));
        QVERIFY(text.contains("qcring_timetable_running 1\n"));
        QVERIFY(text.contains("qcring_health_ok{item=\"bells\"} 1\n"));
        QVERIFY(text.contains("qcring_amplifier_answers_total "));

        const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
        if (promtool.isEmpty())
            QSKIP("promtool is not installed (scripts/deps.sh installs it)");
        QProcess check;
        check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
        QVERIFY(check.waitForStarted());
        check.write(text);
        check.closeWriteChannel();
        QVERIFY(check.waitForFinished(30000));
        QVERIFY2(check.exitCode() == 0,
                 (check.readAllStandardOutput() + check.readAllStandardError()).constData());
    }
};

int main(int argc, char** argv)
{
    const bool ownMounts = enterOwnMountNamespace();
    QCoreApplication app(argc, argv);
    RecordsTest test(ownMounts);
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_records.moc"
