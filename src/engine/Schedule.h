#pragma once
// The schedule: switches the amplifier on five seconds before a row that rings on the row's
// own date, fires the row at its second (its bell, or the music list, the radio or the
// weather for the three action words) and ends the broadcast when its time is up (the bell's
// length + 4 s, the music length, or 30 s for the weather).
// Which row fires is decided on the wall clock's seconds; how long a broadcast lasts is
// measured on the monotonic clock from the moment it starts, so no clock step, stall or
// catch-up cuts it short or stretches it. Every switch-on has its switch-off: a switch-on
// arms a fallback stop that its row's firing replaces, and a switch-on whose row does not
// fire is followed by "A" at once.
// The latest examined second (the mark) is never examined again after a small step back
// (up to kClockFaultSeconds): nothing rings twice, on either side of midnight. Seconds that
// were never examined (a stall, a forward jump, a restart) are caught up: of the rows in them
// at most 60 s old only the latest rings, late, and every other row is logged as missed by
// name. A bigger step back, or a mark at start further ahead of the clock than that, is a
// clock fault, not a reason to stay silent: the rows from then on ring by the clock as it is,
// except those that fired already (the ledger of what was done with each row, by its second
// and action), the rows of the real time it ran on the wrong clock are caught up or named as
// missed, and the fault is told (clockFault, for health). Mark and ledger are kept in the
// program folder across restarts, written when something happens: a row fired or was named,
// the rows or the day's arrangement changed, a clock fault, the first second of a run, a clean
// stop (stop()); not on a quiet second, so an idle day writes the file about once. Every row
// due in a second examined is in the ledger, so the seconds after the stored mark held no row
// that the file does not list, and a restart that examines them again (after a power cut, a
// kill) catches up or names only the rows of the time it was down. A write that failed is
// tried again each second until one lands. The rows ring by the day of their own date: the
// plan in force on it and its weekday column (rowsInForceOn: override, school calendar, real
// weekday); on a 放假 day none does. The rows of a span are found from an index of each plan
// (RowIndex), so a second costs the same for 50 rows or 5,000. Also the start and stop of the
// timetable (打铃状态). UI thread; nothing here waits.
#include "engine/RowIndex.h"
#include "engine/ScheduleMark.h"
#include "model/PlanInForce.h"
#include "model/Weekday.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>
#include <optional>

class AmplifierSwitch;
class Clock;
class Player;
class ProgramFolder;
class Radio;
class SchoolCalendar;
class Settings;
class Stations;
class Timetable;
class WeatherReport;

class Schedule : public QObject
{
    Q_OBJECT
public:
    struct Parts
    {
        const ProgramFolder& folder;
        Timetable& timetable;
        const SchoolCalendar& calendar;
        Stations& stations;
        Settings& settings;
        Player& player;
        Radio& radio;
        AmplifierSwitch& amplifier;
        WeatherReport& weather;
        const Clock& clock;
    };
    explicit Schedule(const Parts& parts, QObject* parent = nullptr);

    // Start-up: takes the stored mark and ledger (a mark more than kClockFaultSeconds ahead
    // of `now` is a clock fault: the rows from `now` on ring, and those of the last day that
    // the ledger does not list are caught up or named) and switches the amplifier off unless
    // a row is due within the switch-on lead: after a restart its state is unknown, and dark
    // is safe.
    void start(const QDateTime& now);
    // One whole second of the wall clock, handed once by the second clock. A second of a
    // catch-up (`caughtUp`) only ends a broadcast that is due; the live second examines
    // what was passed over.
    void handleSecond(const QDateTime& second, bool caughtUp = false);
    // A clean stop: the latest second examined is written to the mark, so the next start
    // resumes after it.
    void stop();

    bool isRunning() const { return m_running; }
    // Takes 打铃状态 as loaded, without storing it.
    void setRunning(bool running);
    void startTimetable(); // the start command: runs and stores 打铃状态 = 1
    void stopTimetable();  // the stop command: stops and stores 打铃状态 = 0

    // While held (an emergency broadcast), no row rings: each due row is skipped, the
    // broadcast that ran has no stop of its own any more and the amplifier is left to the
    // holder.
    void setHeld(bool held);
    bool isHeld() const { return m_held; }

    // A bell rung by hand (the web console): the amplifier on, the bell, and the broadcast's
    // end 4 s after the bell, as for a row.
    void ringNow(const QString& bellFile);

    // When the current broadcast ends, on the monotonic clock; none when none is due.
    std::optional<qint64> broadcastStopMs() const { return m_stopAt; }
    // The latest second examined.
    const QDateTime& mark() const { return m_mark; }
    const ScheduleMark& markFile() const { return m_markFile; }
    // Each plan's rows by weekday and time (the console's next rows, health's bells).
    const RowIndex& rowIndex() const { return m_index; }

    // A step back of the clock, or a mark at start, that showed the clock had been wrong.
    struct ClockFault
    {
        QDateTime found;      // the live second it was found at
        qint64 seconds = 0;   // how far the clock had been ahead
        bool atStart = false; // the stored mark was ahead; else the clock was set back
    };
    // The latest clock fault of this run, if any.
    const std::optional<ClockFault>& clockFault() const { return m_clockFault; }
    // The next row that rings after `after` within a week, by the days' arrangements (not one
    // that fired already, early, on a clock that was ahead).
    std::optional<QDateTime> nextDue(const QDateTime& after) const;
    // The weekday whose rows ring on `date` (override, school calendar, real weekday), or
    // none on a 放假 day.
    std::optional<Weekday> ringsOn(const QDate& date) const;
    // Whether any row rings on `date` (its arrangement is no 放假 and names a row).
    bool ringsAnyRowOn(const QDate& date) const;
    // The plan and weekday column in force on `date`.
    PlanInForce planOn(const QDate& date) const;
    const SchoolCalendar& calendar() const { return m_parts.calendar; }

    static constexpr int kSwitchOnLeadSeconds = 5;
    static constexpr int kBellTailSeconds = 4;
    static constexpr int kWeatherSeconds = 30;
    static constexpr int kCatchUpSeconds = 60;
    // Rows further back than this are not named one by one after a long gap.
    static constexpr int kLongestGapNamedSeconds = 24 * 3600;
    // A step back of the clock (or a mark at start ahead of it) by more than this is a clock
    // fault: seconds of a time sync's correction or a drift of a few minutes are not.
    static constexpr int kClockFaultSeconds = 5 * 60;

signals:
    void runningChanged(bool running);
    // Row `row` (0-based) of plan `plan` fired for its second `due`.
    void rowFired(int row, const QDateTime& due, const QString& plan);
    // Row `row` of `plan`, just fired, has nothing to act on (rowActions::unmet): `why` is the
    // unmet need's record word. Its broadcast ends after the bell tail, with nothing played.
    void rowCannotAct(int row, const QDateTime& due, const QString& why, const QString& plan);
    // Row `row` of `plan` did not ring at `due`: passed over (`missed`, e.g. by a clock step),
    // or the day or the stopped timetable let it not ring (`skipped`); `why` says which.
    void rowMissed(int row, const QDateTime& due, const QString& why, const QString& plan);
    void rowSkipped(int row, const QDateTime& due, const QString& why, const QString& plan);
    // The broadcast of a row or a bell by hand ended (its stop was due).
    void broadcastEnded();
    // A clock fault was found (see clockFault()).
    void clockFaultFound();

private:
    struct Due
    {
        int row; // of `plan`'s rows
        QDateTime second;
        QString plan;
    };
    // The row `due` names; none when the plans were replaced meanwhile and it is gone.
    const Timetable::Row* rowOf(const Due& due) const;
    // The rows that ring with their second in [first, last], in time order.
    QVector<Due> dueBetween(const QDateTime& first, const QDateTime& last) const;
    // The times of day on `date` between which the rows of a span from `first` (to `last`) lie.
    static QTime earliestOn(const QDate& date, const QDateTime& first);
    static QTime latestOn(const QDate& date, const QDateTime& last);
    // Whether the clocks of `date` (in the zone of `like`) are put forward or back on it.
    static bool changesOffset(const QDateTime& like, const QDate& date);
    // The rows of `due` that have not fired; with `log`, each one left out is logged.
    QVector<Due> notFired(const QVector<Due>& due, bool log = false) const;
    const QString& actionOf(const Due& due) const;
    void examine(const QDateTime& second, const QDateTime& previous);
    // The rows of the seconds after `previous` and before `second` that have not fired: the
    // latest ones at most kCatchUpSeconds old ring late, the others are missed (logged,
    // signalled) unless already on record. `cause` comes before each reason.
    // `resuming`: `previous` is the mark stored by the run before.
    QVector<Due> passedOver(const QDateTime& previous, const QDateTime& second, const QString& cause,
                            bool resuming);
    // Each row is signalled once: nothing after it fired, one missed or skipped before.
    void miss(const Due& due, const QString& why);
    void skip(const Due& due, const QString& why);
    // The clock was set back to `second` by more than kClockFaultSeconds.
    void clockSetBack(const QDateTime& second);
    // The mark `stored` is more than kClockFaultSeconds ahead of `now` at start.
    void markAhead(const QDateTime& now, const QDateTime& stored, const std::optional<RowLedger>& rows);
    void found(const ClockFault& fault);
    // The rows of the real weekday at `second` that do not ring: 放假, another weekday's
    // arrangement, or (every row) the timetable stopped.
    void reportSkipped(const QDateTime& second);
    // Forgets the broadcast and the switch-on in progress without a stop or a switch-off.
    void dropBroadcast();
    void switchOnAhead(const QDateTime& second);
    void dropUnfiredSwitchOn(const QDateTime& second);
    void fire(const Due& due, const QDateTime& now);
    void stopIn(qint64 ms, bool fallback);
    void stopAt(qint64 deadline, bool fallback);
    // The bell's stop: its length (once known) and the tail from when it was fired.
    void stopAfterBell();
    // Ends the broadcast when its stop is due; a switch-on's own stop only with `switchOnsToo`.
    void endBroadcastWhenDue(bool switchOnsToo);
    void endBroadcast();
    // The mark is `second`; the file is written when something happened (see above).
    void keepMark(const QDateTime& second);
    void saveMark();
    void logArrangement(const QDate& date);
    void store(bool running);

    Parts m_parts;
    ScheduleMark m_markFile;
    RowIndex m_index;
    QDateTime m_mark;          // the latest second examined
    QDateTime m_savedMark;     // the latest handed to the file
    quint64 m_savedLedger = 0; // the ledger's changes when it was
    bool m_markDue = false;    // something happened that the file must hold
    bool m_resuming = false;   // the first examination after a start resumes after the stored mark
    bool m_running = true;     // ticks from the start, before the load has read 打铃状态
    bool m_held = false;
    std::optional<qint64> m_stopAt;
    bool m_stopIsFallback = false; // the stop a switch-on armed, no broadcast yet
    QTimer m_stopTimer;            // wakes at a broadcast's stop, between the seconds
    // The bell whose broadcast runs: when it was fired, then when it was first heard, and,
    // once known, its length.
    struct Bell
    {
        qint64 startedAt = 0;
        std::optional<qint64> lengthSeconds;
        bool sounding = false;
    };
    std::optional<Bell> m_bell;
    QString m_bellFile;
    QDateTime m_pendingSwitchOn; // the row second the amplifier was last switched on for
    bool m_pendingFired = false;
    qint64 m_switchOnEndsAt = 0; // its fallback stop, on the monotonic clock
    QString m_loggedArrangement; // the day and arrangement last written to the log
    // What was done with the rows of the last days.
    RowLedger m_rows;
    // When the first second was examined, on the monotonic clock.
    std::optional<qint64> m_examiningSinceMs;
    // Why the rows the next second finds passed over were passed over, when a fault did it.
    QString m_rescanCause;
    std::optional<ClockFault> m_clockFault;
};
