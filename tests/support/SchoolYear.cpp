#include "SchoolYear.h"

#include "TestSupport.h"
#include "engine/BellRecorder.h"
#include "engine/Health.h"
#include "engine/SecondClock.h"
#include "model/CalendarStore.h"
#include "model/PlanStore.h"
#include "model/RecordStore.h"
#include "platform/Database.h"
#include "remote/RemoteServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QTimeZone>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace {

// What the system promises a listener, written down apart from the engine's own constants.
constexpr int kLeadSeconds = 5;     // the amplifier goes on this long before a row's second
constexpr int kTailSeconds = 4;     // and off this long after its bell
constexpr int kCatchUpSeconds = 60; // a row passed over still rings, late, when at most this old
constexpr int kGraceSeconds = 1;    // the amplifier may stay on this much past its time
// A broadcast's end may be taken at a wake-up up to half a second before it.
constexpr int kWakeSlackMs = 500;
// A step back of the clock, or a mark at start ahead of it, by more than this is a clock
// fault: the rows from then on ring by the clock, except those that rang already, and the
// rows of the real time the process ran on the wrong clock (at most a day) are examined again.
constexpr int kClockFaultSeconds = 5 * 60;
constexpr int kDaySeconds = 24 * 3600;

using Key = std::pair<QDate, QTime>; // the row's date and second

struct Row
{
    QTime time;
    QString action;
    QString days; // Monday .. Sunday: 是 rings, 否 does not
};

// The bells in the folder, their fixture and how long they sound. 放音乐 and 播电台 have no
// bell: they broadcast for the music length.
struct Bell
{
    const char* name;
    const char* fixture;
    int seconds;
};
constexpr Bell kBells[] = {{"上课", "tone1s.mp3", 1}, {"下课", "tone1s.mp3", 1}, {"熄灯", "tone2s.mp3", 2}};

std::optional<int> bellSeconds(const QString& action)
{
    for (const Bell& bell : kBells)
        if (action == QString::fromUtf8(bell.name))
            return bell.seconds;
    return std::nullopt;
}

// 40 weekday rows from 7:00 every 15 min (10 h), two of them music and radio; Saturday 4; and
// bells around midnight whose days differ on either side of it: 23:59:45 every day, 00:00:00
// Monday to Friday, 00:00:02 Saturday, 00:00:03 Friday, 00:00:05 every day.
QList<Row> timetableRows()
{
    const QString weekdays = QStringLiteral("是是是是是否否");
    const QString saturday = QStringLiteral("否否否否否是否");
    const QString everyDay = QStringLiteral("是是是是是是是");
    QList<Row> rows;
    for (int i = 0; i < 40; ++i) {
        const QString action = i == 10 ? QStringLiteral("放音乐")
                                       : (i == 25 ? QStringLiteral("播电台") : QStringLiteral("上课"));
        rows << Row{QTime(7, 0).addSecs(i * 15 * 60), action, weekdays};
    }
    for (int i = 0; i < 4; ++i)
        rows << Row{QTime(8, 5).addSecs(i * 3600), QStringLiteral("下课"), saturday};
    rows << Row{QTime(23, 59, 45), QStringLiteral("熄灯"), everyDay}
         << Row{QTime(0, 0, 0), QStringLiteral("上课"), weekdays}
         << Row{QTime(0, 0, 2), QStringLiteral("熄灯"), saturday}
         << Row{QTime(0, 0, 3), QStringLiteral("下课"), QStringLiteral("否否否否是否否")}
         << Row{QTime(0, 0, 5), QStringLiteral("熄灯"), everyDay};
    return rows;
}

// The school's plans: 默认 (the timetable above) until 2026-09-30, 冬季作息 from 2026-10-01 to
// 2027-04-30 and 夏季作息 from 2027-05-01 to 2027-09-30, each its afternoon (the weekday rows
// from 14:00) 5 or 10 minutes later, so a row of one plan is at no time of the others.
const QString kDefaultPlan = QStringLiteral("默认");
const QString kWinterPlan = QStringLiteral("冬季作息");
const QString kSummerPlan = QStringLiteral("夏季作息");

QList<Row> afternoonLater(QList<Row> rows, int minutes)
{
    for (Row& row : rows)
        if (row.time >= QTime(14, 0) && row.time < QTime(20, 0))
            row.time = row.time.addSecs(minutes * 60);
    return rows;
}

// The plan the run expects on `date`, from the dates above alone.
QString expectedPlan(const QDate& date)
{
    if (date >= QDate(2026, 10, 1) && date <= QDate(2027, 4, 30))
        return kWinterPlan;
    if (date >= QDate(2027, 5, 1) && date <= QDate(2027, 9, 30))
        return kSummerPlan;
    return kDefaultPlan;
}

QDateTime utc(const QDate& date, const QTime& time)
{
    return QDateTime(date, time, QTimeZone::utc());
}

int percentile(const QList<int>& sorted, int p)
{
    if (sorted.isEmpty())
        return 0;
    const auto rank = static_cast<qsizetype>(std::ceil(p / 100.0 * double(sorted.size())));
    return sorted.at(std::max<qsizetype>(rank, 1) - 1);
}

// The system keeps its program folder in memory when the machine has one: the schedule syncs
// its mark to disk a few times a row, and a year of syncs to a disk takes minutes.
std::unique_ptr<CoreRig> rigInMemory()
{
    const QByteArray tmp = qgetenv("TMPDIR");
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        qputenv("TMPDIR", "/dev/shm");
    auto rig = std::make_unique<CoreRig>();
    if (tmp.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmp);
    return rig;
}

// A row due at a second, as the run expects it.
struct Due
{
    Key key;
    QDateTime second;
};

// What the engine did in one wake-up of the second clock, as seen from outside.
struct Event
{
    enum What
    {
        On,   // "B" asked for
        Off,  // "A" asked for
        Fire, // a row fired
    } what;
    QTime row;               // Fire: the row's second
    bool bellPlays = false;  // Fire: the bell player plays the row's bell right after
    bool lengthKnown = true; // Off: mpv had reported the length of what the bell player holds
};

// The bell a listener hears now: since when on the monotonic clock, for how long.
struct Sounding
{
    QString file;
    qint64 startMs;
    int seconds;
    bool excused = false; // the operator paused or stopped it, or it ended in real time
    bool judged = false;  // found cut short already
};

class Year
{
public:
    explicit Year(const SchoolYearRun& run);
    SchoolYearCounts run();

private:
    FakeClock& clock() { return m_rig->clock; }

    // The process: a start makes a new schedule, second clock and remote server on the same
    // program folder (its mark stays there), and switches the amplifier as the new schedule
    // decides; a kill ends them and what they played.
    void launch();
    void kill();
    void restart(const QDateTime& killedAt, int downSeconds);
    // The clock faults of a day: the box started with its clock 8 h ahead before the first
    // row and corrected 25 s later; the process started with its mark 2 h ahead at 10:00.
    void bootAhead(const QDate& day);
    void markAheadAtStart(const QDate& day);

    // Time passes to `t` (the monotonic clock with it), or a time sync sets the wall clock
    // to `t`; then the second clock wakes and the run judges what the engine did.
    void passTo(const QDateTime& t);
    void stepTo(const QDateTime& t);
    void wake();
    void letBellLoad();

    // The seconds around a row of the day, and around midnight, each with one fault or none.
    void rowWindow(const QDateTime& row);
    void midnightWindow(const QDate& day);
    // Runs the seconds from `at` to `last` one by one (with remote commands now and then when
    // asked), and `fault` in place of the second `faultAt`; time goes on from where the fault
    // left the clock.
    void runWindow(QDateTime at, const QDateTime& last, const QDateTime& faultAt, bool remoteCommands,
                   const std::function<void(const QDateTime&)>& fault);
    void remoteCommand();
    int between(int low, int high) { return low + static_cast<int>(m_random.bounded(high - low + 1)); }

    // The expectation, from the timetable, the day's arrangement and the clock's seconds.
    bool ringsOn(const Row& row, const QDate& date) const;
    QVector<Due> rowsBetween(const QDateTime& first, const QDateTime& last) const;
    // Of `due`, the rows that have not rung by the expectation.
    QVector<Due> notRung(const QVector<Due>& due) const;
    // `starting`: the first second of a process, which takes the mark of the one before.
    QVector<Due> expectAt(const QDateTime& now, bool starting = false);
    void judge(const QVector<Due>& due);
    void countRecords();
    void allow(qint64 untilMs) { m_allowedUntilMs = std::max(m_allowedUntilMs, untilMs); }
    QString bellFile(const QString& action) const;
    bool bellPlays(const QString& file) const;

    const SchoolYearRun m_run;
    std::unique_ptr<CoreRig> m_rig; // its own schedule stays idle: the run starts its own
    std::unique_ptr<Schedule> m_schedule;
    std::unique_ptr<BellRecorder> m_recorder; // the process's, over m_schedule
    std::unique_ptr<SecondClock> m_seconds;
    std::unique_ptr<Operations> m_operations;
    std::unique_ptr<RemoteServer> m_remote;
    QRandomGenerator m_random{20260901};
    // The rows of each plan; the rows between 6:00 and 20:00 of each, in order.
    QHash<QString, QList<Row>> m_plans;
    QHash<QString, QList<QTime>> m_dayTimes;
    const QList<Row>& rowsOn(const QDate& date) const { return m_plans.find(expectedPlan(date)).value(); }
    Row rowAt(const QDate& date, const QTime& time) const;
    int m_musicSeconds = 0;
    qint64 m_playingSinceMs = 0; // when the bell player last began to play
    bool m_heard = false;        // and whether its first frame was heard since

    QVector<Event> m_events;       // of the current wake-up
    QDateTime m_mark;              // the latest second the engine has examined
    qint64 m_examiningSinceMs = 0; // the process's first second, on the monotonic clock
    QSet<Key> m_rung;              // rows that must have rung (each once)
    std::optional<int> m_override; // the weekday the operator chose (Monday 0), while it lasts
    std::map<Key, int> m_fired;    // how often each row rang
    QSet<Key> m_passedOver;        // rows the rules leave silent
    QSet<Key> m_switchedOnFor;     // rows a "B" ahead was for
    QList<int> m_lateness;
    std::map<Key, qint64> m_firedLateMs; // how late each row fired on the fake clock
    bool m_on = false;                   // the amplifier as last asked
    qint64 m_allowedUntilMs = 0;         // it must be off after a wake-up past this
    bool m_overdue = false;              // it was on after such a wake-up
    std::optional<Sounding> m_bell;      // the bell heard now
    SchoolYearCounts m_counts;
};

Year::Year(const SchoolYearRun& run) : m_run(run), m_rig(rigInMemory())
{
    m_plans = {{kDefaultPlan, timetableRows()},
               {kWinterPlan, afternoonLater(timetableRows(), 5)},
               {kSummerPlan, afternoonLater(timetableRows(), 10)}};
    for (auto plan = m_plans.cbegin(); plan != m_plans.cend(); ++plan) {
        QList<QTime>& times = m_dayTimes[plan.key()];
        for (const Row& r : plan.value())
            if (r.time >= QTime(6, 0) && r.time < QTime(20, 0))
                times << r.time;
        std::sort(times.begin(), times.end());
    }
    QList<TimetableRow> stored;
    for (const Row& r : m_plans.value(kDefaultPlan))
        stored << TimetableRow{r.time.toString(QStringLiteral("H:mm:ss")), r.action, r.days};
    m_rig->folder.writeTimetable(stored);
    // The other plans and their dates as a school stores them, through the stores.
    const QString store = m_rig->programFolder.databaseFile();
    auto revision = [&store](const QString& plan) {
        Connection db;
        db.open(store);
        return PlanStore::revisionIn(db, plan).value_or(QString());
    };
    for (const QString& plan : {kWinterPlan, kSummerPlan}) {
        QList<EditedRow> rows;
        for (const Row& r : m_plans.value(plan)) {
            EditedRow row{r.time.toString(QStringLiteral("HH:mm:ss")), r.action, {}};
            for (int k = 0; k < weekdays::kCount; ++k)
                row.days[static_cast<std::size_t>(weekdays::index(weekdays::mondayFirst(k)))] = r.days.at(k);
            rows << row;
        }
        if (PlanStore::copy(store, kDefaultPlan, revision(kDefaultPlan), plan).kind !=
                TableSave::Kind::Saved ||
            PlanStore::saveOver(store, plan, revision(plan), rows).kind != TableSave::Kind::Saved)
            qFatal("the school year's plans cannot be stored");
    }
    if (CalendarStore::savePlanDatesOver(store, CalendarStore::planDatesRevisionOf({}),
                                         {{QDate(2026, 10, 1), QDate(2027, 4, 30), kWinterPlan, {}},
                                          {QDate(2027, 5, 1), QDate(2027, 9, 30), kSummerPlan, {}}})
            .kind != TableSave::Kind::Saved)
        qFatal("the school year's plan dates cannot be stored");
    m_rig->calendarRefresh.refresh();
    for (const Bell& bell : kBells)
        m_rig->folder.addBell(QString::fromUtf8(bell.name), QString::fromUtf8(bell.fixture));
    (void)m_rig->loader.load();
    m_musicSeconds = m_rig->settings.musicSeconds();

    QObject::connect(&m_rig->bellPlayer, &MediaPlayer::playStateChanged, [this](int state) {
        if (state == MediaPlayer::Playing) {
            m_playingSinceMs = clock().monotonicMs();
            m_heard = false;
        }
    });
    QObject::connect(&m_rig->player, &Player::sounding, [this] { m_heard = true; });
    // Every command ends at once on the missing device, in the order asked.
    QObject::connect(&m_rig->amplifier, &AmplifierSwitch::unanswered, [this](char command) {
        const bool lengthKnown =
            m_bell && m_rig->bellPlayer.url() == m_bell->file && m_rig->bellPlayer.duration() > 0;
        m_events << Event{command == 'B' ? Event::On : Event::Off, {}, false, lengthKnown};
    });
}

void Year::launch()
{
    const QDateTime now = clock().current;
    const qint64 ms = clock().monotonicMs();
    // The operator's weekday is gone with the process that held it: a row switched on for
    // under it may not ring now.
    if (m_override) {
        m_rig->timetable.cancelWeekdayOverride();
        m_override.reset();
        m_switchedOnFor.removeIf(
            [this](const Key& key) { return !ringsOn(rowAt(key.first, key.second), key.first); });
    }
    CoreRig& r = *m_rig;
    m_schedule = std::make_unique<Schedule>(Schedule::Parts{r.programFolder, r.timetable, r.calendar,
                                                            r.stations, r.settings, r.player, r.radio,
                                                            r.amplifier, r.weather, r.clock});
    QObject::connect(m_schedule.get(), &Schedule::rowFired,
                     [this](int index, const QDateTime& due, const QString& plan) {
                         const Timetable::Row& row = m_rig->timetable.rowsOf(plan)->at(index);
                         if (plan != expectedPlan(due.date()))
                             ++m_counts.firingsOfAnotherPlan;
                         ++m_counts.firingsByPlan[plan];
                         m_events << Event{Event::Fire, row.time, bellPlays(bellFile(row.action))};
                     });
    m_remote.reset();
    m_recorder = std::make_unique<BellRecorder>(BellRecorder::Parts{
        r.clock, r.programFolder, r.timetable, *m_schedule, r.player, r.voice, r.amplifier, r.records});
    m_operations = std::make_unique<Operations>(r.operationParts(*m_schedule, m_recorder.get()));
    m_remote = std::make_unique<RemoteServer>(*m_operations);
    m_seconds = std::make_unique<SecondClock>(clock());
    QObject::connect(m_seconds.get(), &SecondClock::second, [this] { ++m_counts.handledSeconds; });
    QObject::connect(m_seconds.get(), &SecondClock::second, m_schedule.get(), &Schedule::handleSecond);

    // The new process does not know the amplifier's state: it must switch it off unless a row
    // rings at its first second (caught up) or is due within the lead. The time it was down
    // does not count against it.
    m_examiningSinceMs = ms;
    const QVector<Due> due = expectAt(now, true);
    const QVector<Due> ahead = notRung(rowsBetween(now.addSecs(1), now.addSecs(kLeadSeconds)));
    if (m_on)
        allow(ms);
    if (!ahead.isEmpty())
        allow(ms + (now.secsTo(ahead.last().second) + kTailSeconds + kGraceSeconds) * 1000);
    m_schedule->start(now);
    if (due.isEmpty() && ahead.isEmpty() && (m_events.isEmpty() || m_events.last().what != Event::Off))
        ++m_counts.startsWithoutSwitchOff;
    m_seconds->start();
    judge(due);
    letBellLoad();
}

void Year::kill()
{
    m_remote.reset();
    m_seconds.reset();
    m_recorder.reset(); // a record not yet written dies with it
    m_schedule.reset();
    // The sound dies with the process; the amplifier stays as it was.
    m_rig->player.stopAll();
    m_bell.reset();
}

void Year::restart(const QDateTime& killedAt, int downSeconds)
{
    ++m_counts.restarts;
    kill();
    clock().current = killedAt.addSecs(downSeconds);
    launch();
}

void Year::bootAhead(const QDate& day)
{
    ++m_counts.bootsAhead;
    passTo(utc(day, QTime(6, 59, 40)));
    kill();
    clock().current = clock().current.addSecs(between(0, 10));
    clock().stepTo(clock().current.addSecs(8 * 3600));
    launch();
    const QDateTime corrected = clock().current.addSecs(25);
    while (clock().current < corrected)
        passTo(clock().current.addSecs(1));
    stepTo(clock().current.addSecs(-8 * 3600));
}

void Year::markAheadAtStart(const QDate& day)
{
    ++m_counts.marksAhead;
    passTo(utc(day, QTime(9, 58, 50)));
    stepTo(utc(day, QTime(11, 58, 50)));
    const QDateTime killedAt = utc(day, QTime(12, 0, 8));
    while (clock().current < killedAt)
        passTo(clock().current.addSecs(1));
    kill();
    clock().current = clock().current.addSecs(between(0, 10));
    clock().stepTo(clock().current.addSecs(-2 * 3600)); // set right while the process was down
    launch();
}

void Year::passTo(const QDateTime& t)
{
    clock().current = t;
    // mpv plays in real time, the run on the fake clock: what the bell player plays ends, as
    // mpv's end of file would end it, once its length has passed on the fake clock.
    MediaPlayer& player = m_rig->bellPlayer;
    if (player.playState() == MediaPlayer::Playing && player.duration() > 0 &&
        clock().monotonicMs() >= m_playingSinceMs + qint64(player.duration() * 1000))
        player.stop();
    wake();
}

void Year::stepTo(const QDateTime& t)
{
    clock().stepTo(t);
    wake();
}

void Year::wake()
{
    m_seconds->poll();
    judge(expectAt(clock().current));
    letBellLoad();
}

// mpv loads a bell on its own threads and reports its length within milliseconds, long before
// the next real second. The fake clock would run on without it, so the run lets a loading
// bell report before time goes on: the engine learns the length when it would on a real box.
void Year::letBellLoad()
{
    const MediaPlayer& player = m_rig->bellPlayer;
    // A bell is loaded once mpv reports its length; one playing, once its first frame is
    // heard too, so that its record's lateness is the engine's, not mpv's in real time.
    auto loading = [&] {
        if (!QFileInfo(player.url()).isFile())
            return false;
        if (player.playState() == MediaPlayer::Paused)
            return player.duration() <= 0;
        return player.playState() == MediaPlayer::Playing && (player.duration() <= 0 || !m_heard);
    };
    if (!loading())
        return;
    QElapsedTimer waited;
    waited.start();
    waitFor([&] { return !loading(); }, 3000);
    if (player.duration() <= 0)
        ++m_counts.lengthsNotReported;
    ++m_counts.bellLoadsWaited;
    m_counts.bellLoadWaitMs += waited.elapsed();
    // Real time passed: mpv may have played the bell to its end meanwhile, no cut of the engine's.
    if (m_bell && !bellPlays(m_bell->file))
        m_bell->excused = true;
    // What the engine did meanwhile (a stop between the seconds) counts at this second too.
    if (!m_events.isEmpty())
        judge({});
}

QString Year::bellFile(const QString& action) const
{
    return m_rig->folder.file(QStringLiteral("铃声/") + action + QStringLiteral(".mp3"));
}

bool Year::bellPlays(const QString& file) const
{
    return m_rig->bellPlayer.url() == file && m_rig->bellPlayer.playState() == MediaPlayer::Playing;
}

Row Year::rowAt(const QDate& date, const QTime& time) const
{
    for (const Row& row : rowsOn(date))
        if (row.time == time)
            return row;
    return {};
}

bool Year::ringsOn(const Row& row, const QDate& date) const
{
    // The operator's choice names the day the rows ring by, whatever the date.
    const int day = m_override ? *m_override : date.dayOfWeek() - 1;
    return row.days.size() == 7 && row.days.at(day) == QChar(u'是'); // none: no row of the date's plan
}

QVector<Due> Year::rowsBetween(const QDateTime& first, const QDateTime& last) const
{
    QVector<Due> due;
    for (QDate date = first.date(); date <= last.date(); date = date.addDays(1))
        for (const Row& row : rowsOn(date)) {
            const QDateTime second = utc(date, row.time);
            if (second >= first && second <= last && ringsOn(row, date))
                due << Due{{date, row.time}, second};
        }
    std::sort(due.begin(), due.end(), [](const Due& a, const Due& b) { return a.second < b.second; });
    return due;
}

QVector<Due> Year::notRung(const QVector<Due>& due) const
{
    QVector<Due> left;
    for (const Due& d : due)
        if (!m_rung.contains(d.key))
            left << d;
    return left;
}

// The rows that must ring at the wake-up at `now`: each second is examined once, the first
// time the clock reaches it. Rows of the seconds passed over since (a stall, a step forward,
// a restart) ring late only when no row is due now, only the latest of them, and only when at
// most a minute old; the others are passed over. A row that rang never rings again.
// A clock fault examines again the real seconds the process ran on a wrong clock (set back:
// since its start, at most a day) or the last day (a mark ahead at start; the system has kept
// what it did with every row since the first morning, more than a day before): their rows
// that did not ring are passed over in the same way, the latest caught up when at most a
// minute old, also when it was passed over before.
QVector<Due> Year::expectAt(const QDateTime& now, bool starting)
{
    QDateTime previous = m_mark;
    if (m_mark.isValid() && now.secsTo(m_mark) > kClockFaultSeconds) {
        const qint64 ran = (clock().monotonicMs() - m_examiningSinceMs) / 1000;
        previous = now.addSecs(-(starting ? kDaySeconds : std::min<qint64>(ran, kDaySeconds)) - 1);
        ++m_counts.clockFaults;
    } else if (m_mark.isValid() && now <= m_mark) {
        return {};
    }
    QVector<Due> passed;
    if (previous.isValid())
        passed = notRung(rowsBetween(previous.addSecs(1), now.addSecs(-1)));
    m_mark = now;
    QVector<Due> due = notRung(rowsBetween(now, now));
    if (due.isEmpty() && !passed.isEmpty() && passed.last().second.secsTo(now) <= kCatchUpSeconds) {
        const QDateTime latest = passed.last().second;
        while (!passed.isEmpty() && passed.last().second == latest)
            due.prepend(passed.takeLast());
    }
    for (const Due& d : passed)
        m_passedOver.insert(d.key);
    for (const Due& d : due) {
        m_rung.insert(d.key);
        if (m_passedOver.contains(d.key))
            ++m_counts.rungAfterPassedOver;
    }
    return due;
}

// Judges one wake-up's requests and firings against the rows due in it, then what a listener
// hears: the bell playing for its length, the amplifier off once nothing of the schedule is
// left to play.
// mpv plays in real time and the year cannot, so a bell is judged heard whole on the fake
// monotonic clock: the bell player plays it right after its row fires, nothing of the
// engine's stops it before its length has passed, and the amplifier's "A" comes no earlier
// than its length and the tail after it began. The engine takes the length from mpv's report,
// which the run lets arrive before time goes on.
void Year::judge(const QVector<Due>& due)
{
    const QDateTime now = clock().current;
    const qint64 ms = clock().monotonicMs();
    m_counts.expectedFirings += static_cast<int>(due.size());
    QSet<QTime> rung;
    for (qsizetype i = 0; i < m_events.size(); ++i) {
        const Event& event = m_events.at(i);
        if (event.what == Event::On) {
            ++m_counts.switchOns;
            if (!m_on)
                m_allowedUntilMs = ms;
            else if (m_overdue)
                ++m_counts.switchOnsWithoutSwitchOff; // still on from before: its "A" never came
            m_on = true;
            m_overdue = false;
            if (i + 1 < m_events.size() && m_events.at(i + 1).what == Event::Fire)
                continue; // on with its row
            // On ahead of a row: until the latest row of the lead, its bell and the tail.
            const QVector<Due> ahead = notRung(rowsBetween(now.addSecs(1), now.addSecs(kLeadSeconds)));
            if (ahead.isEmpty()) {
                ++m_counts.switchOnsWithoutBell;
                continue;
            }
            m_switchedOnFor.insert(ahead.last().key);
            allow(ms + (now.secsTo(ahead.last().second) + kTailSeconds + kGraceSeconds) * 1000);
        } else if (event.what == Event::Off) {
            // The bell and its tail sound whole, measured from the bell's start. The engine
            // learns the length from mpv's report only: where mpv never gave it (counted
            // apart), the bell itself must still sound whole.
            if (m_bell && !m_bell->judged) {
                const qint64 whole = event.lengthKnown
                                         ? (m_bell->seconds + kTailSeconds) * 1000 - kWakeSlackMs
                                         : m_bell->seconds * 1000;
                if (ms < m_bell->startMs + whole)
                    ++m_counts.bellsCutShort;
            }
            m_bell.reset();
            if (m_on && m_overdue)
                ++m_counts.idleTooLong;
            m_on = false;
            m_overdue = false;
        } else {
            ++m_counts.firings;
            if (!m_on)
                ++m_counts.bellsWithoutSwitchOn;
            const auto expected = std::find_if(due.cbegin(), due.cend(),
                                               [&](const Due& d) { return d.key.second == event.row; });
            const Key key =
                expected != due.cend()
                    ? expected->key
                    : Key{event.row <= now.time() ? now.date() : now.date().addDays(-1), event.row};
            if (++m_fired[key] == 2)
                ++m_counts.doubled;
            if (expected == due.cend()) {
                ++m_counts.unexpected;
            } else {
                rung.insert(event.row);
                if (const qint64 late = expected->second.secsTo(now); late > 0)
                    m_lateness << static_cast<int>(late);
                m_firedLateMs[key] = expected->second.msecsTo(now);
            }
            const QString action = rowAt(key.first, event.row).action;
            if (const std::optional<int> seconds = bellSeconds(action)) {
                m_bell = Sounding{bellFile(action), ms, *seconds};
                if (!event.bellPlays) {
                    ++m_counts.bellsCutShort; // not played at all
                    m_bell->judged = true;
                }
                allow(ms + (*seconds + kTailSeconds + kGraceSeconds) * 1000);
            } else {
                m_bell.reset(); // the music or the radio, for the music length
                allow(ms + qint64(m_musicSeconds + kGraceSeconds) * 1000);
            }
        }
    }
    m_events.clear();
    for (const Due& d : due)
        if (!rung.contains(d.key.second))
            ++m_counts.missed;

    // The engine's own requests to the player are synchronous: a bell not playing now, before
    // its length has passed, was stopped by the engine (unless the operator did it).
    if (m_bell && !m_bell->judged && !m_bell->excused && ms < m_bell->startMs + m_bell->seconds * 1000 &&
        !bellPlays(m_bell->file)) {
        ++m_counts.bellsCutShort;
        m_bell->judged = true;
    }
    if (m_on && ms >= m_allowedUntilMs)
        m_overdue = true;
}

void Year::remoteCommand()
{
    static const char* const commands[] = {"19", "18", "41", "42", "4"};
    const char* command = commands[m_random.bounded(5)];
    ++m_counts.remoteCommands;
    // Pausing, resuming or stopping playback is the operator's: a bell it cuts is not the engine's.
    if (m_bell && qstrcmp(command, "18") != 0 && qstrcmp(command, "19") != 0)
        m_bell->excused = true;
    m_remote->handleMessage(QByteArray(command), [](const QByteArray&) { return true; });
}

void Year::rowWindow(const QDateTime& row)
{
    enum Fault
    {
        StepBack,     // 30 s back from 3 s after the row
        StepForward,  // 30 s forward from 7 s before it
        Stall,        // 3 s from 2 s before it
        JumpInLead,   // from 3 s before it (after the switch-on) to 1-50 s after it
        JumpPastLead, // from 3 s before it to 61-240 s after it
        LongStall,    // 5-60 s from 8 s before it to 2 s after it
        Restart,      // killed 8 s before it to 6 s after it, down 0-10 s
    };
    const QDateTime last = row.addSecs(6);
    QDateTime at = std::max(row.addSecs(-8), clock().current.addSecs(1));
    if (at > last)
        return;                                                // passed by a jump
    const auto fault = static_cast<int>(m_random.bounded(14)); // half the windows have none
    int moment = 99;                                           // none
    int size = 0;
    switch (fault) {
    case StepBack:
        moment = 3;
        size = -30;
        break;
    case StepForward:
        moment = -7;
        size = 30;
        break;
    case Stall:
        moment = -2;
        size = 3;
        break;
    case JumpInLead:
        moment = -3;
        size = between(4, 53);
        break;
    case JumpPastLead:
        moment = -3;
        size = between(64, 243);
        break;
    case LongStall:
        moment = between(-8, 2);
        size = between(5, 60);
        break;
    case Restart:
        moment = between(-8, 6);
        size = between(0, 10);
        break;
    }
    runWindow(at, last, row.addSecs(moment), true, [&](const QDateTime& now) {
        switch (fault) {
        case StepBack:
            ++m_counts.stepsBack;
            stepTo(now.addSecs(size));
            break;
        case StepForward:
            ++m_counts.stepsForward;
            stepTo(now.addSecs(size));
            break;
        case JumpInLead:
            ++m_counts.jumpsInLead;
            stepTo(now.addSecs(size));
            break;
        case JumpPastLead:
            ++m_counts.jumpsPastLead;
            stepTo(now.addSecs(size));
            break;
        case Stall:
            ++m_counts.stalls;
            passTo(now.addSecs(size));
            break;
        case LongStall:
            ++m_counts.longStalls;
            passTo(now.addSecs(size));
            break;
        case Restart:
            restart(now, size);
            break;
        }
    });
}

void Year::runWindow(QDateTime at, const QDateTime& last, const QDateTime& faultAt, bool remoteCommands,
                     const std::function<void(const QDateTime&)>& fault)
{
    bool done = false;
    while (at <= last) {
        if (!done && at == faultAt) {
            done = true;
            fault(at);
            at = clock().current.addSecs(1);
            continue;
        }
        passTo(at);
        if (remoteCommands && m_random.bounded(4) == 0)
            remoteCommand();
        at = at.addSecs(1);
    }
}

void Year::midnightWindow(const QDate& day)
{
    enum Fault
    {
        StepBack,    // 20-60 s back from 1-25 s after midnight
        Stall,       // 5-60 s from 20 s to 1 s before it
        Restart,     // killed 10 s before it to 6 s after it, down 0-10 s
        StepForward, // 5-40 s forward from 8 s to 1 s before it
    };
    const QDateTime midnight = utc(day.addDays(1), QTime(0, 0));
    const QDateTime last = midnight.addSecs(30);
    QDateTime at = std::max(midnight.addSecs(-30), clock().current.addSecs(1));
    const auto fault = static_cast<int>(m_random.bounded(6)); // a third of the nights have none
    int moment = 99;                                          // none
    int size = 0;
    switch (fault) {
    case StepBack:
        moment = between(1, 25);
        size = -between(20, 60);
        break;
    case Stall:
        moment = between(-20, -1);
        size = between(5, 60);
        break;
    case Restart:
        moment = between(-10, 6);
        size = between(0, 10);
        break;
    case StepForward:
        moment = between(-8, -1);
        size = between(5, 40);
        break;
    }
    runWindow(at, last, midnight.addSecs(moment), false, [&](const QDateTime& now) {
        switch (fault) {
        case StepBack:
            ++m_counts.stepsBackMidnight;
            stepTo(now.addSecs(size));
            break;
        case StepForward:
            ++m_counts.stepsForward;
            stepTo(now.addSecs(size));
            break;
        case Stall:
            ++m_counts.longStalls;
            passTo(now.addSecs(size));
            break;
        case Restart:
            restart(now, size);
            break;
        }
    });
}

SchoolYearCounts Year::run()
{
    const QTime jumpFrom(12, 7, 30), jumpTo(14, 7, 30);
    QElapsedTimer elapsed;
    elapsed.start();
    for (int n = 0; n < m_run.days; ++n) {
        const QDate day = m_run.firstDay.addDays(n);
        const QDateTime morning = utc(day, QTime(6, 0));
        if (n == 0) {
            clock().current = morning;
            launch();
        } else if (clock().current < morning) {
            passTo(morning);
        }
        // Now and then a make-up day or a changed day: the operator overrides the weekday
        // in the morning and cancels it in the evening.
        if (n % 17 == 5) {
            const int weekday = static_cast<int>(m_random.bounded(6)); // Monday .. Saturday
            m_rig->timetable.overrideWeekday(static_cast<Weekday>(weekday + 1));
            m_override = weekday;
            ++m_counts.overrides;
        }
        // Some days the clock jumps 2 hours forward at noon (a resume, a large correction);
        // some the box boots with its clock 8 h ahead, corrected before the first row is due;
        // some the process starts at 10:00 with its mark 2 h ahead.
        const bool jumps = n % 23 == 7;
        bool jumped = false;
        if (n % 19 == 3)
            bootAhead(day);
        const bool marksAhead = n % 19 == 13;
        bool marked = false;
        for (const QTime& t : m_dayTimes.value(expectedPlan(day))) {
            if (jumps && !jumped && t > jumpFrom) {
                passTo(utc(day, jumpFrom));
                stepTo(utc(day, jumpTo));
                jumped = true;
                ++m_counts.jumps;
            }
            if (marksAhead && !marked && t >= QTime(10, 0)) {
                markAheadAtStart(day);
                marked = true;
            }
            rowWindow(utc(day, t));
        }
        passTo(utc(day, QTime(20, 0)));
        if (m_override) {
            m_rig->timetable.cancelWeekdayOverride();
            m_override.reset();
        }
        midnightWindow(day);
    }
    // Time for every broadcast to end: then the amplifier is off.
    passTo(clock().current.addSecs(3600));
    if (m_on)
        ++m_counts.switchOnsWithoutSwitchOff;
    m_counts.elapsedMs = elapsed.elapsed();

    for (const Key& key : std::as_const(m_switchedOnFor))
        if (m_fired.find(key) == m_fired.end() && !m_passedOver.contains(key))
            ++m_counts.switchOnsWithoutBell;
    // Of the rows passed over, those that never rang: some rang after all, once a clock that
    // had been ahead was set back over them.
    m_counts.passedOver =
        static_cast<int>(std::count_if(m_passedOver.cbegin(), m_passedOver.cend(),
                                       [this](const Key& key) { return !m_rung.contains(key); }));
    countRecords();
    std::sort(m_lateness.begin(), m_lateness.end());
    m_counts.lateFirings = static_cast<int>(m_lateness.size());
    m_counts.lateP50 = percentile(m_lateness, 50);
    m_counts.lateP99 = percentile(m_lateness, 99);
    m_counts.lateMax = m_lateness.isEmpty() ? 0 : m_lateness.last();
    return m_counts;
}

} // namespace

// Reads the timetable rows' records once the last one is complete and the writer has had two
// seconds without a write.
void Year::countRecords()
{
    // The last record waits at most its sound's window (3 s) for what it waits on.
    QEventLoop settle;
    QTimer::singleShot(4000, &settle, &QEventLoop::quit);
    settle.exec();
    QSignalSpy written(&m_rig->records, &RecordWriter::written);
    while (written.wait(2000)) {
    }
    RecordStore store(m_rig->programFolder.recordsFile());
    for (const BellRecord& record : store.between(m_run.firstDay, m_run.firstDay.addDays(m_run.days + 1))) {
        if (!record.caller.startsWith(QLatin1String("timetable row")))
            continue;
        if (record.plan != expectedPlan(record.due.date()))
            ++m_counts.recordsNamingAnotherPlan;
        switch (record.outcome) {
        case BellRecord::Outcome::Rang:
        case BellRecord::Outcome::RangLate:
        case BellRecord::Outcome::Failed:
            ++m_counts.firingRecords;
            if (bellSeconds(record.what)) {
                ++m_counts.bellRecords;
                const auto fired = m_firedLateMs.find(Key{record.due.date(), record.due.time()});
                if (fired != m_firedLateMs.end() && record.latenessMs == fired->second)
                    ++m_counts.bellRecordsLateAsFired;
            }
            break;
        case BellRecord::Outcome::Missed:
            ++m_counts.missedRecords;
            break;
        case BellRecord::Outcome::Skipped:
            break;
        }
    }
}

SchoolYearCounts runSchoolYear(const SchoolYearRun& run)
{
    // The year runs in UTC: a local time would read the zone files on every step of the
    // fake clock, and the schedule works in whatever zone its seconds come in.
    QLoggingCategory::setFilterRules(QStringLiteral("qcring.*=false"));
    return Year(run).run();
}

QVector<SchoolDayRow> runSchoolDay(const QString& programFolder, const QDate& day,
                                   const std::function<void(CoreRig&)>& change)
{
    QLoggingCategory::setFilterRules(QStringLiteral("qcring.*=false"));
    std::unique_ptr<CoreRig> rig = rigInMemory();
    const QString database = rig->folder.file(QStringLiteral("sys.mdb"));
    QFile::remove(database);
    QFile::copy(programFolder + QStringLiteral("/sys.mdb"), database);
    const QDir bells(programFolder + QStringLiteral("/铃声"));
    for (const QString& bell : bells.entryList({QStringLiteral("*.mp3")}, QDir::Files))
        QFile::copy(bells.filePath(bell), rig->folder.file(QStringLiteral("铃声/") + bell));
    if (change)
        change(*rig);
    (void)rig->loader.load();

    QVector<BellRecord> records;
    QObject::connect(&rig->recorder, &BellRecorder::recorded,
                     [&records](const BellRecord& record) { records << record; });
    const auto pass = [&rig](const QDateTime& from, const QDateTime& to) {
        for (QDateTime t = from; t <= to; t = t.addSecs(1)) {
            rig->clock.current = t;
            rig->schedule.handleSecond(t);
        }
    };
    const Weekday weekday = weekdays::of(day);
    QVector<SchoolDayRow> rows;
    for (const Timetable::Row& row : rig->timetable.rows()) {
        if (!row.appliesOn(weekday))
            continue;
        const QDateTime due(day, row.time, QTimeZone::utc());
        // Health as it stands a moment before the row's switch-on.
        rig->clock.current = due.addSecs(-kLeadSeconds - 2);
        rig->health.check();
        QStringList named;
        for (const Health::Item& item : rig->health.notOk())
            named << item.text;
        SchoolDayRow seen{row.time, row.action, named.join(QStringLiteral("；")), std::nullopt};
        pass(rig->clock.current, due);
        // The fake clock waits at the row's second for its record: a bell's first frame comes
        // in real time, a failure within its window.
        const auto ofRow = [&] {
            for (const BellRecord& record : records)
                if (record.due == due && record.caller.startsWith(QLatin1String("timetable row")))
                    return std::optional(record);
            return std::optional<BellRecord>();
        };
        waitFor([&] { return ofRow().has_value(); }, 30000);
        seen.record = ofRow();
        rows << seen;
        // The broadcast ends: the longest bell and its tail.
        pass(due.addSecs(1), due.addSecs(15));
    }
    return rows;
}
