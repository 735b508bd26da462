#include "Schedule.h"

#include "engine/AmplifierSwitch.h"
#include "engine/Player.h"
#include "engine/Radio.h"
#include "engine/WeatherReport.h"
#include "model/ProgramFolder.h"
#include "model/SchoolCalendar.h"
#include "model/Settings.h"
#include "model/Stations.h"
#include "model/Timetable.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/MediaPlayer.h"
#include "platform/TimeText.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace {
QDateTime wholeSecond(const QDateTime& t)
{
    return t.addMSecs(-t.time().msec());
}

// `t` as UTC or local time, like `like`: the rows of a span are found in the zone of its start.
QDateTime inZoneOf(const QDateTime& like, const QDateTime& t)
{
    return like.timeSpec() == Qt::UTC ? t.toUTC() : t.toLocalTime();
}

QString when(const QDateTime& second)
{
    return second.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A reason for a row passed over, after what made it so when that was a clock fault.
QString because(const QString& cause, const QString& reason)
{
    return cause.isEmpty() ? reason : cause + QStringLiteral(": ") + reason;
}

} // namespace

Schedule::Schedule(const Parts& parts, QObject* parent)
    : QObject(parent), m_parts(parts), m_markFile(parts.folder.file(QStringLiteral("schedule.mark"))),
      m_index(parts.timetable)
{
    // The seconds examined so far were examined under the rows and the day as they were: the
    // mark written now keeps a restart from examining them again under the new ones.
    const auto arrangementChanged = [this] {
        if (m_mark.isValid())
            saveMark();
    };
    connect(&m_parts.timetable, &Timetable::changed, this, arrangementChanged);
    connect(&m_parts.timetable, &Timetable::weekdayChanged, this, arrangementChanged);
    connect(&m_parts.calendar, &SchoolCalendar::changed, this, arrangementChanged);
    // A bell's broadcast ends 4 s after the bell, counted from its first audio frame (a bell
    // loaded ahead sounds within milliseconds of its firing, a cold one may take seconds),
    // once the bell's length is known; until then (or for a bell that never plays) 4 s after
    // it was fired. Only that bell counts: not the music or a file that replaced it.
    connect(&m_parts.player, &Player::lengthKnown, this, [this](const QString& url, double seconds) {
        if (m_bell && url == m_bellFile) {
            m_bell->lengthSeconds = std::lround(seconds);
            stopAfterBell();
        }
    });
    // The player measures how long after its firing the bell was first heard; counted in whole
    // seconds like the length, as a delay under a second is within the tail.
    connect(&m_parts.player, &Player::sounding, this, [this](const QString& url, qint64 msAfterPlay) {
        if (m_bell && url == m_bellFile && !m_bell->sounding) {
            m_bell->sounding = true;
            m_bell->startedAt += msAfterPlay / 1000 * 1000;
            stopAfterBell();
        }
    });
    // Between the seconds, so the tail is not cut by up to a second; a switch-on's own stop
    // waits for the live second (see handleSecond).
    m_stopTimer.setSingleShot(true);
    m_stopTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_stopTimer, &QTimer::timeout, this, [this] { endBroadcastWhenDue(false); });
}

void Schedule::start(const QDateTime& now)
{
    if (const std::optional<QDateTime> stored = m_markFile.load()) {
        const std::optional<RowLedger> rows = m_markFile.loadRows();
        if (now.secsTo(*stored) > kClockFaultSeconds) {
            markAhead(now, *stored, rows);
        } else {
            // As UTC or local time, like the seconds handed, so the rows passed over are found in it.
            m_mark = inZoneOf(now, *stored);
            if (rows)
                m_rows = *rows;
            m_resuming = true;
            qCInfo(lcSchedule).noquote() << "schedule resumes after" << when(*stored);
        }
    }
    const QDateTime second = wholeSecond(now);
    // A row due within the lead, or one the first second catches up, switches it on at once.
    const QDateTime caughtUpFrom =
        m_mark.isValid() ? std::max(m_mark.addSecs(1), second.addSecs(-kCatchUpSeconds)) : second.addSecs(1);
    if (m_running && !notFired(dueBetween(caughtUpFrom, second.addSecs(kSwitchOnLeadSeconds))).isEmpty()) {
        qCInfo(lcSchedule) << "amplifier left as it is at start: a row is due or caught up now";
        return;
    }
    qCInfo(lcSchedule) << "amplifier off at start: its state after a restart is unknown";
    m_parts.amplifier.switchOff();
}

void Schedule::markAhead(const QDateTime& now, const QDateTime& stored, const std::optional<RowLedger>& rows)
{
    const qint64 ahead = now.secsTo(stored);
    if (ahead > kLongestGapNamedSeconds)
        qCWarning(lcSchedule).noquote()
            << "schedule mark" << when(stored) << "is more than a day ahead of the clock: a clock fault";
    else
        qCWarning(lcSchedule).noquote()
            << "schedule mark" << when(stored) << "is" << ahead << "s ahead of the clock: a clock fault";
    const QDateTime second = wholeSecond(now);
    qCWarning(lcSchedule).noquote() << "the rows from" << when(second)
                                    << "ring by the clock as it is; none that fired already rings again";
    if (rows) {
        // The last run examined seconds of a wrong clock: the rows of the last day that the
        // ledger should list and does not were passed over, and the first second names them.
        m_rows = *rows;
        m_rows.forgetAfter(second.addSecs(kLongestGapNamedSeconds));
        QDateTime first = second.addSecs(-kLongestGapNamedSeconds);
        if (m_rows.from().isValid())
            first = std::min(std::max(first, inZoneOf(second, m_rows.from())), second);
        m_rows.listFrom(first);
        m_mark = first.addSecs(-1);
        m_rescanCause = QStringLiteral("clock fault, the schedule mark %1 s ahead").arg(ahead);
    } else {
        qCWarning(lcSchedule).noquote() << "the schedule mark lists no rows (an older version wrote it): the "
                                           "rows before"
                                        << when(second) << "cannot be named";
    }
    found({second, ahead, true});
}

void Schedule::clockSetBack(const QDateTime& second)
{
    const qint64 by = second.secsTo(m_mark);
    qCWarning(lcSchedule).noquote() << "clock fault: set back by" << by << "s, from" << when(m_mark) << "to"
                                    << when(second);
    qCWarning(lcSchedule).noquote() << "the rows from" << when(second)
                                    << "ring by the clock as it is; none that fired already rings again";
    // The real seconds it ran on the wrong clock (at most since its first second, at most a
    // day) were not examined at their time: the next examination catches up or names their
    // rows that neither fired nor are on record.
    const qint64 ran = m_examiningSinceMs ? (m_parts.clock.monotonicMs() - *m_examiningSinceMs) / 1000 : 0;
    const QDateTime first = second.addSecs(-std::min<qint64>(ran, kLongestGapNamedSeconds));
    m_rows.forgetAfter(second.addSecs(kLongestGapNamedSeconds));
    if (!m_rows.from().isValid() || first < m_rows.from())
        m_rows.listFrom(first);
    m_mark = first.addSecs(-1);
    m_markDue = true;
    m_rescanCause = QStringLiteral("clock set back by %1 s").arg(by);
    found({second, by, false});
}

void Schedule::found(const ClockFault& fault)
{
    m_clockFault = fault;
    emit clockFaultFound();
}

std::optional<Weekday> Schedule::ringsOn(const QDate& date) const
{
    return m_parts.timetable.weekdayOn(date, m_parts.calendar.on(date));
}

QVector<Schedule::Due> Schedule::dueBetween(const QDateTime& first, const QDateTime& last) const
{
    QVector<Due> due;
    for (QDate date = first.date(); date <= last.date(); date = date.addDays(1)) {
        const RowsInForce inForce = rowsInForceOn(date, m_parts.timetable, m_parts.calendar);
        if (inForce.day.isHoliday())
            continue; // 放假
        for (const RowIndex::Entry& entry : m_index.ringing(inForce.day.plan, *inForce.day.weekday,
                                                            earliestOn(date, first), latestOn(date, last))) {
            // Built from `first`, so the second is in the zone the seconds come in.
            QDateTime second = first;
            second.setDate(date);
            second.setTime(inForce.rows->at(entry.row).time);
            if (second >= first && second <= last)
                due << Due{entry.row, second, inForce.day.plan};
        }
    }
    std::stable_sort(due.begin(), due.end(), [](const Due& a, const Due& b) { return a.second < b.second; });
    return due;
}

QTime Schedule::earliestOn(const QDate& date, const QDateTime& first)
{
    return date == first.date() && !changesOffset(first, date) ? first.time() : QTime(0, 0);
}

QTime Schedule::latestOn(const QDate& date, const QDateTime& last)
{
    return date == last.date() && !changesOffset(last, date) ? last.time() : QTime(23, 59, 59, 999);
}

bool Schedule::changesOffset(const QDateTime& like, const QDate& date)
{
    // A day whose clocks are put forward or back: its times of day do not follow its seconds in
    // order, and all of its rows are looked at.
    if (like.timeSpec() == Qt::UTC)
        return false;
    return QDateTime(date, QTime(0, 0)).offsetFromUtc() != QDateTime(date, QTime(23, 59, 59)).offsetFromUtc();
}

const Timetable::Row* Schedule::rowOf(const Due& due) const
{
    const QVector<Timetable::Row>* rows = m_parts.timetable.rowsOf(due.plan);
    return rows && due.row < rows->size() ? &rows->at(due.row) : nullptr;
}

std::optional<QDateTime> Schedule::nextDue(const QDateTime& after) const
{
    // Day by day in time order, the first row not fired yet: the rows after it are not looked at.
    const QDateTime first = after.addSecs(1);
    const QDateTime last = after.addDays(7);
    for (QDate date = first.date(); date <= last.date(); date = date.addDays(1)) {
        const RowsInForce inForce = rowsInForceOn(date, m_parts.timetable, m_parts.calendar);
        if (inForce.day.isHoliday())
            continue;
        const bool inOrder = !changesOffset(first, date);
        std::optional<QDateTime> earliest;
        for (const RowIndex::Entry& entry : m_index.ringing(inForce.day.plan, *inForce.day.weekday,
                                                            earliestOn(date, first), latestOn(date, last))) {
            const Timetable::Row& row = inForce.rows->at(entry.row);
            QDateTime second = first;
            second.setDate(date);
            second.setTime(row.time);
            if (second < first || second > last || m_rows.fired(second, row.action))
                continue;
            if (!earliest || second < *earliest)
                earliest = second;
            if (inOrder)
                break;
        }
        if (earliest)
            return earliest;
    }
    return std::nullopt;
}

bool Schedule::ringsAnyRowOn(const QDate& date) const
{
    const PlanInForce day = planOn(date);
    return day.weekday && m_index.ringsAny(day.plan, *day.weekday);
}

PlanInForce Schedule::planOn(const QDate& date) const
{
    return planInForce(date, m_parts.timetable, m_parts.calendar);
}

void Schedule::handleSecond(const QDateTime& second, bool caughtUp)
{
    Timetable& timetable = m_parts.timetable;
    timetable.followDay(weekdays::of(second.date()), m_parts.calendar.on(second.date()));
    logArrangement(second.date());
    // A broadcast's stop first: a switch-on in the same second is then the amplifier's last
    // word. A switch-on's own stop waits for the live second, which may still fire its row.
    endBroadcastWhenDue(false);
    if (caughtUp)
        return; // the live second examines it
    if (m_mark.isValid() && second.secsTo(m_mark) > kClockFaultSeconds)
        clockSetBack(second);
    // A second up to the mark was examined before the clock was set back a little.
    if (!m_mark.isValid() || second > m_mark)
        examine(second, m_mark);
    endBroadcastWhenDue(true);
}

QVector<Schedule::Due> Schedule::notFired(const QVector<Due>& due, bool log) const
{
    QVector<Due> left;
    for (const Due& d : due) {
        if (!m_rows.fired(d.second, actionOf(d)))
            left << d;
        else if (log)
            qCInfo(lcSchedule).noquote() << "row" << d.row << when(d.second) << actionOf(d)
                                         << "fired already, before the clock was set back; not again";
    }
    return left;
}

const QString& Schedule::actionOf(const Due& due) const
{
    static const QString gone;
    const Timetable::Row* row = rowOf(due);
    return row ? row->action : gone;
}

void Schedule::examine(const QDateTime& second, const QDateTime& previous)
{
    if (!m_examiningSinceMs) {
        m_examiningSinceMs = m_parts.clock.monotonicMs();
        m_markDue = true; // where this run began, for a restart after a power cut
    }
    // The ledger lists the rows from the first second examined, or from the seconds before
    // it that this examination names.
    if (!m_rows.from().isValid())
        m_rows.listFrom(previous.isValid()
                            ? std::max(previous.addSecs(1), second.addSecs(-kLongestGapNamedSeconds))
                            : second);
    const QString cause = std::exchange(m_rescanCause, QString());
    const bool resuming = std::exchange(m_resuming, false);
    if (m_held) {
        for (const Due& due : notFired(dueBetween(second, second)))
            skip(due, QStringLiteral("emergency broadcast"));
        keepMark(second);
        return;
    }
    reportSkipped(second);
    if (!m_running) {
        dropUnfiredSwitchOn(second);
        keepMark(second);
        return;
    }
    QVector<Due> late = passedOver(previous, second, cause, resuming);
    const QVector<Due> now = notFired(dueBetween(second, second), true);
    if (!now.isEmpty()) {
        for (const Due& due : late)
            miss(due, because(cause, QStringLiteral("a row rings now")));
        late.clear();
    }
    for (const Due& due : now)
        fire(due, second);
    for (const Due& due : late)
        fire(due, second);
    dropUnfiredSwitchOn(second);
    switchOnAhead(second);
    keepMark(second);
}

void Schedule::miss(const Due& due, const QString& why)
{
    const QString& action = actionOf(due);
    if (m_rows.known(due.second, action))
        return;
    m_rows.add(due.second, action, RowLedger::Entry::Named);
    qCWarning(lcSchedule).noquote() << "missed row" << due.row << when(due.second) << action << "-" << why;
    emit rowMissed(due.row, due.second, why, due.plan);
}

void Schedule::skip(const Due& due, const QString& why)
{
    const QString& action = actionOf(due);
    if (m_rows.known(due.second, action))
        return;
    m_rows.add(due.second, action, RowLedger::Entry::Named);
    qCInfo(lcSchedule).noquote() << "row" << due.row << when(due.second) << action << "skipped:" << why;
    emit rowSkipped(due.row, due.second, why, due.plan);
}

void Schedule::reportSkipped(const QDateTime& second)
{
    // The rows of the date's plan that its real weekday would ring.
    const RowsInForce inForce = rowsInForceOn(second.date(), m_parts.timetable, m_parts.calendar);
    const Weekday realDay = weekdays::of(second.date());
    // Found first, told after: what hears of a skipped row may replace the rows.
    QVector<std::pair<int, QString>> skipped;
    for (const RowIndex::Entry& entry : m_index.at(inForce.day.plan, second.time())) {
        const Timetable::Row& row = inForce.rows->at(entry.row);
        const bool ringsToday = inForce.rings(row);
        if (ringsToday && !m_running)
            skipped.append({entry.row, QStringLiteral("timetable stopped")});
        else if (!ringsToday && row.appliesOn(realDay))
            skipped.append({entry.row, inForce.day.isHoliday() ? QStringLiteral("放假")
                                                               : QStringLiteral("weekday arrangement")});
    }
    for (const auto& [row, why] : skipped)
        if (const Due due{row, second, inForce.day.plan}; rowOf(due))
            skip(due, why);
}

QVector<Schedule::Due> Schedule::passedOver(const QDateTime& previous, const QDateTime& second,
                                            const QString& cause, bool resuming)
{
    if (!previous.isValid())
        return {};
    QDateTime first = previous.addSecs(1);
    const QDateTime last = second.addSecs(-1);
    if (first > last)
        return {};
    if (first.secsTo(second) > kLongestGapNamedSeconds) {
        const QDateTime named = second.addSecs(-kLongestGapNamedSeconds);
        if (resuming)
            qCInfo(lcSchedule).noquote()
                << "the schedule mark is more than a day old (nothing happened since, or "
                   "qcring was stopped): the rows before"
                << when(named) << "are not named";
        else
            qCWarning(lcSchedule).noquote()
                << "nothing was examined from" << when(first) << "to" << when(named)
                << "(a clock jump, or qcring was not running); its rows are not named";
        first = named;
    }
    const QVector<Due> passed = notFired(dueBetween(first, last));
    if (!cause.isEmpty())
        qCWarning(lcSchedule).noquote() << "seconds" << when(first) << "to" << when(last)
                                        << "were not examined at their real time:" << cause;
    else if (resuming && !passed.isEmpty())
        qCWarning(lcSchedule).noquote() << "seconds" << when(first) << "to" << when(last)
                                        << "are examined again: qcring stopped after the schedule mark";
    // After a start the seconds since the mark held no row that it does not list: quiet.
    else if (!resuming && (!passed.isEmpty() || first.secsTo(second) > 1))
        qCWarning(lcSchedule).noquote() << "seconds" << when(first) << "to" << when(last)
                                        << "were not examined in time (a stall, a clock jump or a restart)";
    // Only the latest rows ring, and only when they are at most a minute old: one bell, late,
    // rather than a burst of old ones.
    const QDateTime latest = passed.isEmpty() ? QDateTime() : passed.last().second;
    QVector<Due> late;
    for (const Due& due : passed) {
        if (due.second == latest && due.second.secsTo(second) <= kCatchUpSeconds) {
            late << due;
            continue;
        }
        miss(due, because(cause, due.second.secsTo(second) > kCatchUpSeconds
                                     ? QStringLiteral("more than a minute ago")
                                     : QStringLiteral("a later row is caught up")));
    }
    return late;
}

void Schedule::switchOnAhead(const QDateTime& second)
{
    const QVector<Due> ahead = notFired(dueBetween(second.addSecs(1), second.addSecs(kSwitchOnLeadSeconds)));
    if (ahead.isEmpty())
        return;
    const Due& latest = ahead.last();
    if (m_pendingSwitchOn.isValid() && m_pendingSwitchOn >= latest.second)
        return; // on already
    qCInfo(lcSchedule) << "amplifier on ahead of row" << latest.row << longTimeText(latest.second.time());
    m_pendingSwitchOn = latest.second;
    m_pendingFired = false;
    m_parts.amplifier.switchOn();
    // Until its row fires, the switch-on has its own end: the row's second and the tail,
    // on the monotonic clock from now, so no step back stretches it.
    m_switchOnEndsAt = m_parts.clock.monotonicMs() + (second.secsTo(latest.second) + kBellTailSeconds) * 1000;
    if (!m_stopAt || m_stopIsFallback)
        stopAt(m_switchOnEndsAt, true);
    // The nearest bell waits loaded, so it sounds the moment its second comes; an action word
    // names no file.
    if (const QString& action = actionOf(ahead.first()); !rowActions::words().contains(action))
        m_parts.player.prepareBell(m_parts.folder.bellFile(action));
}

void Schedule::dropUnfiredSwitchOn(const QDateTime& second)
{
    if (!m_pendingSwitchOn.isValid() || m_pendingSwitchOn > second)
        return;
    const bool fired = m_pendingFired;
    const QDateTime due = m_pendingSwitchOn;
    m_pendingSwitchOn = {};
    m_pendingFired = false;
    if (fired)
        return;
    qCWarning(lcSchedule).noquote() << "the row due at" << when(due) << "did not fire after its switch-on";
    if (m_stopAt && m_stopIsFallback)
        endBroadcast();
}

void Schedule::logArrangement(const QDate& date)
{
    const Timetable& timetable = m_parts.timetable;
    QString text = CalendarDay::dateText(date) + QLatin1Char(' ');
    if (const std::optional<CalendarDay> entry = timetable.calendarDay())
        text += entry->arrangement.text() + QLatin1Char(' ') + entry->note;
    else if (timetable.isWeekdayOverridden())
        text += QStringLiteral("按周") + weekdays::character(*timetable.weekday()) +
                QStringLiteral(" (operator)");
    else
        text += QStringLiteral("周") + weekdays::character(weekdays::of(date));
    if (const QString plan = planOn(date).plan; plan != Timetable::defaultPlan())
        text += QStringLiteral(", plan ") + plan;
    if (text == m_loggedArrangement)
        return;
    m_loggedArrangement = text;
    qCInfo(lcSchedule).noquote() << "day arrangement" << text;
}

void Schedule::stopIn(qint64 ms, bool fallback)
{
    stopAt(m_parts.clock.monotonicMs() + ms, fallback);
}

void Schedule::stopAt(qint64 deadline, bool fallback)
{
    m_stopAt = deadline;
    m_stopIsFallback = fallback;
    if (fallback)
        m_stopTimer.stop();
    else
        m_stopTimer.start(
            static_cast<int>(std::clamp<qint64>(deadline - m_parts.clock.monotonicMs(), 0, INT_MAX)));
}

void Schedule::stopAfterBell()
{
    stopAt(m_bell->startedAt + (m_bell->lengthSeconds.value_or(0) + kBellTailSeconds) * 1000, false);
}

void Schedule::endBroadcastWhenDue(bool switchOnsToo)
{
    if (m_stopAt && (switchOnsToo || !m_stopIsFallback) && m_parts.clock.monotonicMs() >= *m_stopAt)
        endBroadcast();
}

void Schedule::endBroadcast()
{
    const bool fallback = m_stopIsFallback;
    m_stopAt.reset();
    m_stopIsFallback = false;
    m_stopTimer.stop();
    m_bell.reset();
    const QDateTime now = wholeSecond(m_parts.clock.now());
    if (fallback) {
        qCInfo(lcSchedule) << "amplifier off: its row did not fire";
        m_pendingSwitchOn = {};
        m_pendingFired = false;
        m_parts.amplifier.switchOff();
        return;
    }
    qCInfo(lcSchedule) << "broadcast stop at" << longTimeText(now.time());
    m_parts.player.stopAll();
    emit broadcastEnded();
    // A row switched on for in the last seconds owns the amplifier now, with its own end.
    // Also when its second has passed: a stall's live second may still catch it up, and its
    // own stop ends it if not.
    if (m_pendingSwitchOn.isValid() && !m_pendingFired) {
        qCInfo(lcSchedule) << "amplifier stays on for the row at" << longTimeText(m_pendingSwitchOn.time());
        stopAt(m_switchOnEndsAt, true);
        return;
    }
    m_parts.amplifier.switchOff();
}

void Schedule::fire(const Due& due, const QDateTime& now)
{
    // What a fired row runs may reload the timetable: a row that is gone is not fired.
    const Timetable::Row* inForce = rowOf(due);
    if (!inForce)
        return;
    const Timetable::Row row = *inForce;
    const QString& action = row.action;
    m_rows.add(due.second, action, RowLedger::Entry::Fired);
    if (const qint64 late = due.second.secsTo(now); late > 0)
        qCWarning(lcSchedule) << "fire row" << due.row << longTimeText(row.time) << action << "late by"
                              << late << "s";
    else
        qCInfo(lcSchedule) << "fire row" << due.row << longTimeText(row.time) << action;
    if (!(m_pendingSwitchOn.isValid() && m_pendingSwitchOn >= due.second)) {
        qCInfo(lcSchedule) << "amplifier on with its row";
        m_parts.amplifier.switchOn();
        m_pendingSwitchOn = due.second;
    }
    if (m_pendingSwitchOn == due.second)
        m_pendingFired = true;
    // An action word is never tried as a bell file (a 铃声/放音乐.mp3 would be played and
    // reported as a bell).
    if (!rowActions::words().contains(action)) {
        m_bellFile = m_parts.folder.bellFile(action);
        m_parts.player.playFile(m_bellFile);
        emit rowFired(due.row, due.second, due.plan);
        // The broadcast lasts from now, however late its second was handed; a bell loaded
        // ahead knows its length already.
        m_bell = Bell{m_parts.clock.monotonicMs(), std::nullopt};
        if (m_parts.player.bellPlayer().url() == m_bellFile && m_parts.player.bellPlayer().duration() > 0)
            m_bell->lengthSeconds = std::lround(m_parts.player.bellPlayer().duration());
        stopAfterBell();
        return;
    }
    m_bell.reset();
    m_bellFile.clear();
    emit rowFired(due.row, due.second, due.plan);
    if (const std::optional<rowActions::Unmet> unmet =
            rowActions::unmet(action, {m_parts.player.musicList(), m_parts.stations, m_parts.settings})) {
        // Nothing to play (health named it before the row was due): on record with why, the
        // amplifier off after the tail, what sounds now left to its own end.
        const QString why = rowActions::recordWord(*unmet);
        qCWarning(lcSchedule).noquote() << "row" << due.row << action << "cannot act:" << why;
        emit rowCannotAct(due.row, due.second, why, due.plan);
        const qint64 tailEnd = m_parts.clock.monotonicMs() + kBellTailSeconds * 1000;
        if (!m_stopAt || m_stopIsFallback || *m_stopAt < tailEnd)
            stopAt(tailEnd, false);
        return;
    }
    if (action == rowActions::music()) {
        m_parts.player.playMusicList();
        stopIn(qint64(m_parts.settings.musicSeconds()) * 1000, false);
    }
    if (action == rowActions::radio()) {
        m_parts.stations.setNext(m_parts.stations.indexOf(m_parts.settings.timetableStation()));
        m_parts.radio.start();
        stopIn(qint64(m_parts.settings.musicSeconds()) * 1000, false);
    }
    if (action == rowActions::weather()) {
        m_parts.player.stopAll(); // the forecast is heard alone, as after a bell
        m_parts.weather.announce();
        stopIn(kWeatherSeconds * 1000, false);
    }
}

void Schedule::ringNow(const QString& bellFile)
{
    qCInfo(lcSchedule) << "bell by hand" << bellFile;
    m_parts.amplifier.switchOn();
    m_bellFile = bellFile;
    m_parts.player.playFile(bellFile);
    m_bell = Bell{m_parts.clock.monotonicMs(), std::nullopt};
    stopAfterBell();
}

void Schedule::keepMark(const QDateTime& second)
{
    m_mark = second;
    m_rows.forgetBefore(second.addSecs(-RowLedger::kKeptSeconds));
    // A quiet second is not written: a restart examines it again and finds nothing in it. A
    // write that failed is tried again until one lands.
    if (m_markDue || m_rows.changes() != m_savedLedger || !m_markFile.failure().isEmpty())
        saveMark();
}

void Schedule::saveMark()
{
    m_markFile.save(m_mark, m_rows);
    m_savedMark = m_mark;
    m_savedLedger = m_rows.changes();
    m_markDue = false;
}

void Schedule::stop()
{
    if (m_mark.isValid() && (m_mark != m_savedMark || m_rows.changes() != m_savedLedger))
        saveMark();
}

void Schedule::setHeld(bool held)
{
    if (held == m_held)
        return;
    m_held = held;
    if (held)
        dropBroadcast();
    qCInfo(lcSchedule) << (held ? "timetable held" : "timetable no longer held");
}

void Schedule::dropBroadcast()
{
    m_stopAt.reset();
    m_stopIsFallback = false;
    m_stopTimer.stop();
    m_bell.reset();
    m_pendingSwitchOn = {};
    m_pendingFired = false;
}

void Schedule::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    // A switch-on whose row a stopped timetable will not fire ends at once.
    if (!running && m_pendingSwitchOn.isValid() && !m_pendingFired) {
        m_pendingSwitchOn = {};
        if (m_stopAt && m_stopIsFallback)
            endBroadcast();
    }
    emit runningChanged(running);
}

void Schedule::store(bool running)
{
    // The timetable runs or stops either way; Set.ini's writer logs a write that fails and
    // tries again, so the next start knows.
    m_parts.settings.setTimetableRunning(running);
}

void Schedule::startTimetable()
{
    store(true);
    qCInfo(lcSchedule) << "timetable started";
    setRunning(true);
}

void Schedule::stopTimetable()
{
    store(false);
    qCInfo(lcSchedule) << "timetable stopped";
    setRunning(false);
}
