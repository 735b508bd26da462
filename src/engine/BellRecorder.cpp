/*
 * Turns what the schedule, the player, the voice and the amplifier switch report into one record
 * per broadcast, kept in today's list, in the counters and in the store. A single open record,
 * m_open, collects two facts that arrive in either order: what became of the sound and what the
 * controller answered. Once the sound is known, and the amplifier too or its wait over, the record
 * is marked written and finished, but it stays open so that a later sound loss or stop can still
 * amend it. Rows skipped or missed go straight to finish() and leave the open record alone.
 */
#include "BellRecorder.h"

#include "engine/AmplifierSwitch.h"
#include "engine/Player.h"
#include "engine/Schedule.h"
#include "model/ProgramFolder.h"
#include "model/RecordWriter.h"
#include "model/Timetable.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/SpeechVoice.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QUuid>
#include <algorithm>

namespace {

QString rowCaller(int row)
{
    // Rows are counted from 0 in the code and from 1 in the record, so row 0 becomes "timetable
    // row 1".
    return QStringLiteral("timetable row %1").arg(row + 1);
}

// A row's record is known by the row's second and action: a later record of the same row at
// the same second (it rang after all, once a clock that was ahead was set back over it)
// replaces the one that had it missed, in the store and in today's list.
QString rowKey(const QDateTime& due, const QString& action)
{
    // A version 5 UUID is computed from this namespace and the text alone, so a row gets the same
    // key again after a restart. With another value here, rows already in the store would no
    // longer match their new records.
    static const QUuid rows = QUuid::fromString(QStringLiteral("{6d1c0e52-4f0b-4a8e-9d43-2f3b8c7e1a90}"));
    return QUuid::createUuidV5(rows, QByteArray::number(due.toMSecsSinceEpoch()) + ' ' + action.toUtf8())
        .toString(QUuid::WithoutBraces);
}

} // namespace

// An unknown plan or a row past its end gives an empty string. The row must not be negative, as
// only the upper end is checked.
QString BellRecorder::actionOf(int row, const QString& plan) const
{
    const QVector<Timetable::Row>* rows = m_parts.timetable.rowsOf(plan);
    return rows && row < rows->size() ? rows->at(row).action : QString();
}

BellRecorder::BellRecorder(const Parts& parts, QObject* parent) : QObject(parent), m_parts(parts)
{
    m_window.setSingleShot(true);
    connect(&m_window, &QTimer::timeout, this, &BellRecorder::windowEnded);
    // The end of this wait forces the write, so a controller whose verdict stays out cannot hold a
    // record back for good.
    m_amplifierWait.setSingleShot(true);
    connect(&m_amplifierWait, &QTimer::timeout, this, [this] { writeIfComplete(true); });

    Schedule& schedule = m_parts.schedule;
    // The record takes the row's due time, not the present one, so a row fired late shows its full
    // lateness once heard.
    connect(&schedule, &Schedule::rowFired, this, [this](int row, const QDateTime& due, const QString& plan) {
        const QString action = actionOf(row, plan);
        BellRecord record;
        record.key = rowKey(due, action);
        record.due = due;
        record.caller = rowCaller(row);
        record.what = action;
        record.plan = plan;
        // The action decides whose signals count for the record, the voice's or the player's, and
        // how long to wait for them. Only a bell has a file whose presence can be checked
        // beforehand.
        if (action == rowActions::weather())
            open(record, Heard::Speech, {}, true);
        else if (action == rowActions::music() || action == rowActions::radio())
            open(record, Heard::Stream, {}, true);
        else
            open(record, Heard::File, m_parts.folder.bellFile(action), true);
    });
    // A row with nothing to act on fails at once with why, not when its window ends.
    connect(&schedule, &Schedule::rowCannotAct, this,
            [this](int row, const QDateTime& due, const QString& why, const QString& plan) {
                // The key is worked out again from the same due time and action as in rowFired. A
                // report about a row that is no longer the open one thus cannot fail its
                // successor.
                if (!m_open || m_open->soundKnown || m_open->record.key != rowKey(due, actionOf(row, plan)))
                    return;
                m_open->record.noSound = why;
                m_open->record.outcome = BellRecord::Outcome::Failed;
                m_open->soundKnown = true;
                m_window.stop();
                writeIfComplete();
            });
    // Builds one handler for both outcomes. It does not pass through open(), so a broadcast still
    // sounding keeps its record and its timers.
    const auto notRung = [this](BellRecord::Outcome outcome) {
        return [this, outcome](int row, const QDateTime& due, const QString& why, const QString& plan) {
            BellRecord record;
            record.due = due;
            record.caller = rowCaller(row);
            record.what = actionOf(row, plan);
            record.plan = plan;
            record.key = rowKey(due, record.what);
            record.noSound = why;
            record.outcome = outcome;
            finish(record);
        };
    };
    connect(&schedule, &Schedule::rowSkipped, this, notRung(BellRecord::Outcome::Skipped));
    connect(&schedule, &Schedule::rowMissed, this, notRung(BellRecord::Outcome::Missed));
    connect(&schedule, &Schedule::broadcastEnded, this, &BellRecorder::stopped);

    connect(&m_parts.player, &Player::sounding, this,
            [this](const QString& url, qint64, const QString& output) {
                // While a spoken broadcast is open, a file the player happens to sound is not
                // taken for it.
                if (m_open && m_open->heard != Heard::Speech)
                    heard(url, output);
            });
    connect(&m_parts.player, &Player::soundLost, this,
            [this](const QString& url, const QString& output, const QString& why) {
                if (m_open && m_open->heard != Heard::Speech)
                    soundLost(url, output, why);
            });
    connect(&m_parts.voice, &SpeechVoice::heard, this, [this] {
        if (m_open && m_open->heard == Heard::Speech)
            heard({}, m_parts.voice.output());
    });
    connect(&m_parts.voice, &SpeechVoice::soundLost, this, [this](const QString& why) {
        if (m_open && m_open->heard == Heard::Speech)
            soundLost({}, m_parts.voice.output(), why);
    });

    AmplifierSwitch& amplifier = m_parts.amplifier;
    connect(&amplifier, &AmplifierSwitch::sent, this, [this](char command) {
        if (command != 'B') {
            m_switchOn.reset(); // switched off: what plays from now on does not go out through it
            return;
        }
        // Two clocks on purpose: the wall clock time goes into the record, the monotonic one
        // measures the age of the switch-on and is not upset when the clock is set.
        m_switchOn = SwitchOn{m_parts.clock.now(), m_parts.clock.monotonicMs(), std::nullopt, {}};
        // This is the byte open() found still to be sent, so its time belongs to the open record.
        // From here on amplifierVerdict() lets the answer through.
        if (m_awaitingSwitchOn && m_open) {
            m_awaitingSwitchOn = false;
            m_open->record.switchOnSentAt = m_switchOn->sentAt;
        }
    });
    connect(&amplifier, &AmplifierSwitch::switched, this, [this](bool on) {
        ++m_counts.amplifierAnswers;
        // Only the first verdict on a switch-on counts. An "A" in answer to "B" sets none, and the
        // record then ends through the amplifier wait.
        if (on && m_switchOn && !m_switchOn->verdict) {
            m_switchOn->verdict = BellRecord::Amplifier::Answered;
            m_switchOn->answeredAt = m_parts.clock.now();
            amplifierVerdict();
        }
    });
    connect(&amplifier, &AmplifierSwitch::unanswered, this, [this](char command) {
        ++m_counts.amplifierUnanswered;
        if (command != 'B')
            return;
        // An entry without a verdict was made when its byte went out, so it is that byte which got
        // no usable answer.
        if (m_switchOn && !m_switchOn->verdict) {
            m_switchOn->verdict = BellRecord::Amplifier::Unanswered;
        } else {
            // Nothing was sent: the controller's port could not be opened.
            m_switchOn = SwitchOn{{}, m_parts.clock.monotonicMs(), BellRecord::Amplifier::NoController, {}};
            // Cleared before the call below, which would otherwise return at once, since it holds
            // back verdicts while a switch-on is awaited.
            m_awaitingSwitchOn = false;
        }
        amplifierVerdict();
    });
}

void BellRecorder::find(const QDate& from, const QDate& to, QObject* context,
                        const std::function<void(const QVector<BellRecord>&, bool ok)>& done) const
{
    m_parts.writer.find(from, to, context, done);
}

void BellRecorder::readToday()
{
    // Taken once, when the reading is asked for: the answer comes later and is filtered by this
    // same date.
    const QDate today = m_parts.clock.now().date();
    QElapsedTimer took;
    took.start();
    m_parts.writer.find(
        today, today, this,
        [this, today, took](const QVector<BellRecord>& stored, bool ok) {
            if (!ok) {
                qCWarning(lcApp) << "records: today's records could not be read from the store";
                emit todayRead(false);
                return;
            }
            // Those made since start are here already, in their latest state (the open one
            // is still to come); the earlier run's go before any of them due at the same moment.
            QSet<QString> known;
            for (const BellRecord& r : std::as_const(m_today))
                known.insert(r.key);
            // The store may already hold the provisional copy that open() put there. Without this
            // it would be listed as a failed broadcast while still under way.
            if (m_open)
                known.insert(m_open->record.key);
            QVector<BellRecord> earlier;
            for (const BellRecord& r : stored)
                if (!known.contains(r.key) && r.due.date() == today)
                    earlier << r;
            QVector<BellRecord> merged;
            merged.reserve(earlier.size() + m_today.size());
            // Both ranges must be in order of due time; keepToday() sees to that for m_today. On
            // equal times std::merge takes from the first range first, which puts the earlier
            // run's records ahead.
            std::merge(earlier.cbegin(), earlier.cend(), m_today.cbegin(), m_today.cend(),
                       std::back_inserter(merged),
                       [](const BellRecord& a, const BellRecord& b) { return a.due < b.due; });
            // The earliest go first: with three records too many, the first three are removed.
            if (merged.size() > kTodayLimit)
                merged.remove(0, merged.size() - kTodayLimit);
            m_today = std::move(merged);
            qCInfo(lcApp) << "records:" << earlier.size() << "of today's records read from the store in"
                          << took.elapsed() << "ms";
            emit todayRead(true);
        },
        kTodayLimit);
}

// For broadcasts that are not a timetable row. Their due time is the moment of the call, so
// lateness measures the delay from asking to sound, and the empty key makes open() give them a
// random one.
void BellRecorder::started(const QString& caller, const QString& what, Heard heard, const QString& file,
                           Kind kind)
{
    BellRecord record;
    record.due = m_parts.clock.now();
    record.caller = caller;
    record.what = kind == Kind::Audition ? QStringLiteral("试听：") + what : what;
    open(record, heard, file, kind == Kind::SwitchingOn, kind == Kind::Audition);
}

void BellRecorder::open(BellRecord record, Heard heard, const QString& file, bool switchesAmplifier,
                        bool audition)
{
    // Only one record can be open. One still unwritten is finished here with what is known so far,
    // as its remaining signals would be credited to the new one.
    if (m_open && !m_open->written) {
        if (!m_open->soundKnown) {
            m_open->record.noSound = QStringLiteral("replaced before it was heard");
            m_open->record.outcome = BellRecord::Outcome::Failed;
        }
        finish(m_open->record, m_open->audition);
    }
    // Both timers still belong to the previous record. Left running, the amplifier wait could end
    // early for the new one and mark it unanswered.
    m_window.stop();
    m_amplifierWait.stop();
    m_awaitingSwitchOn = false;
    // The key must be set before the first put, so that the final record replaces the provisional
    // one.
    if (record.key.isEmpty())
        record.key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_open = Open{record, heard};
    Open& open = *m_open;
    open.audition = audition;

    // The switch-on that belongs to it. A broadcast that switches the amplifier on itself (a
    // row, a bell by hand) has its own "B" about to go out, or else the one still in force (a
    // row's lead, however long a stall made the row late); any other broadcast goes out through
    // one sent in the last seconds.
    const bool inForce =
        m_switchOn &&
        (switchesAmplifier || m_parts.clock.monotonicMs() - m_switchOn->sentAtMs <= kSwitchOnBeforeMs);
    // A switch-on still to be sent goes before one in force. Until its byte is out, m_switchOn
    // describes an older command, whose verdict must not enter this record.
    if (switchesAmplifier && m_parts.amplifier.switchOnToBeSent()) {
        m_awaitingSwitchOn = true;
        open.amplifierKnown = false;
    } else if (inForce) {
        open.record.switchOnSentAt = m_switchOn->sentAt;
        if (m_switchOn->verdict) {
            open.record.amplifier = *m_switchOn->verdict;
            open.record.answeredAt = m_switchOn->answeredAt;
        } else {
            // The byte is out but its answer is not in: amplifierVerdict() fills it in later.
            open.amplifierKnown = false;
        }
    }

    // An empty name means there is no file to check. A missing file settles the sound at once, so
    // no window is started.
    if (!file.isEmpty() && !QFileInfo(file).isFile()) {
        open.record.noSound = QStringLiteral("file missing: ") + QFileInfo(file).fileName();
        open.record.outcome = BellRecord::Outcome::Failed;
        open.soundKnown = true;
        writeIfComplete();
    } else {
        m_window.start(heard == Heard::File ? kFileWindowMs : kStreamWindowMs);
    }
    // On record from the moment it is asked for: should qcring end before the sound and the
    // amplifier are known, the broadcast stays on record as failed, unfinished.
    if (m_open && !m_open->written) {
        // A copy, so the provisional reason does not stay in the open record and turn up beside a
        // sound that was heard after all.
        BellRecord unfinished = m_open->record;
        if (unfinished.noSound.isEmpty())
            unfinished.noSound = QStringLiteral("unfinished: qcring ended before its sound was known");
        m_parts.writer.put(unfinished);
    }
}

void BellRecorder::heard(const QString& url, const QString& output)
{
    // Only the first sound counts: later tracks of a music list change neither the time nor the
    // lateness. The callers have made sure that a record is open.
    if (m_open->soundKnown)
        return;
    BellRecord& record = m_open->record;
    m_open->heardUrl = url;
    record.output = output;
    record.soundAt = m_parts.clock.now();
    // Due at 08:00:00.000 and heard at 08:00:00.350 gives 350. A lateness of exactly kLateMs still
    // counts as rung on time.
    record.latenessMs = record.due.msecsTo(record.soundAt);
    record.outcome =
        *record.latenessMs > BellRecord::kLateMs ? BellRecord::Outcome::RangLate : BellRecord::Outcome::Rang;
    m_open->soundKnown = true;
    m_window.stop();
    writeIfComplete();
}

void BellRecorder::soundLost(const QString& url, const QString& output, const QString& why)
{
    BellRecord& record = m_open->record;
    if (!m_open->soundKnown) {
        // Its first frame went to no loudspeaker.
        m_open->heardUrl = url;
        record.output = output;
        record.noSound = why;
        record.outcome = BellRecord::Outcome::Failed;
        m_open->soundKnown = true;
        m_window.stop();
        writeIfComplete();
        return;
    }
    // Heard, then cut short. The next track of the music list failing is not this record's.
    if (url != m_open->heardUrl || record.outcome == BellRecord::Outcome::Failed)
        return;
    const BellRecord::Outcome before = record.outcome;
    record.outcome = BellRecord::Outcome::Failed;
    record.noSound = why;
    if (!m_open->written)
        return; // written so once the amplifier's verdict is in
    --m_counts.byOutcome[static_cast<std::size_t>(before)];
    ++m_counts.byOutcome[static_cast<std::size_t>(record.outcome)];
    // Searched from the end, where the latest records are. If the record has left the list, only
    // the store is brought up to date.
    for (auto it = m_today.rbegin(); it != m_today.rend(); ++it)
        if (it->key == record.key) {
            *it = record;
            break;
        }
    ++m_revision;
    m_parts.writer.put(record);
    emit recorded(record);
}

void BellRecorder::windowEnded()
{
    if (!m_open || m_open->soundKnown)
        return;
    // Whole seconds, rounded down: a window of 2500 ms would read as 2 s.
    const int seconds = (m_open->heard == Heard::File ? kFileWindowMs : kStreamWindowMs) / 1000;
    m_open->record.noSound = QStringLiteral("nothing heard within %1 s").arg(seconds);
    m_open->record.outcome = BellRecord::Outcome::Failed;
    m_open->soundKnown = true;
    writeIfComplete();
}

// The callers set the verdict of m_switchOn first, as it is read here unchecked. While a switch-on
// is awaited, a verdict coming in is that of an earlier one.
void BellRecorder::amplifierVerdict()
{
    if (!m_open || m_open->amplifierKnown || m_awaitingSwitchOn)
        return;
    m_open->record.amplifier = *m_switchOn->verdict;
    m_open->record.answeredAt = m_switchOn->answeredAt;
    m_open->amplifierKnown = true;
    writeIfComplete();
}

void BellRecorder::stopped()
{
    if (!m_open)
        return;
    const QDateTime now = m_parts.clock.now();
    // Already on record: only the stop time is added, under the same key, and the outcome stays as
    // it was.
    if (m_open->written) {
        m_parts.writer.setStopped(m_open->record.key, now);
        for (auto it = m_today.rbegin(); it != m_today.rend(); ++it)
            if (it->key == m_open->record.key) {
                it->stoppedAt = now;
                break;
            }
        m_open.reset();
        return;
    }
    m_open->record.stoppedAt = now;
    if (!m_open->soundKnown) {
        m_open->record.noSound = QStringLiteral("stopped before it was heard");
        m_open->record.outcome = BellRecord::Outcome::Failed;
        m_open->soundKnown = true;
    }
    // Does not wait for the amplifier any longer: the record is closed on the next line, and a
    // verdict after that would find nothing to go into.
    writeIfComplete(true);
    m_open.reset();
}

// Called whenever one of the two facts comes in, in any order. It does nothing until the sound is
// known, and the written flag lets a record through only once.
void BellRecorder::writeIfComplete(bool amplifierWaitOver)
{
    if (!m_open || m_open->written || !m_open->soundKnown)
        return;
    if (!m_open->amplifierKnown) {
        if (!amplifierWaitOver) {
            // Started once and not extended by further calls, so the wait runs from the moment the
            // sound was known.
            if (!m_amplifierWait.isActive())
                m_amplifierWait.start(kAmplifierWaitMs);
            return;
        }
        m_open->record.amplifier = BellRecord::Amplifier::Unanswered;
    }
    m_amplifierWait.stop();
    m_window.stop();
    // Set before finish(), which emits recorded: a slot that leads back here must find the record
    // already written.
    m_open->written = true;
    finish(m_open->record, m_open->audition);
}

// Takes the record by value, so nothing a slot does to the open record while recorded is emitted
// can change the one being reported.
void BellRecorder::finish(BellRecord record, bool audition)
{
    if (record.key.isEmpty())
        record.key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (audition)
        ++m_counts.auditionsByOutcome[static_cast<std::size_t>(record.outcome)];
    else
        ++m_counts.byOutcome[static_cast<std::size_t>(record.outcome)];
    if (record.latenessMs && !audition) {
        const double seconds = *record.latenessMs / 1000.0;
        // The counts are cumulative: each bound a lateness does not exceed is raised. With bounds
        // of 1, 5 and 10 s, a lateness of 3 s would raise those for 5 and 10.
        for (std::size_t i = 0; i < kLatenessBounds.size(); ++i)
            if (seconds <= kLatenessBounds[i])
                ++m_counts.latenessAtMost[i];
        ++m_counts.latenessCount;
        m_counts.latenessSumSeconds += seconds;
    }
    // The list is in order of due time, so a look at its first record tells whether any of an
    // earlier day are left to drop.
    const QDate today = m_parts.clock.now().date();
    if (!m_today.isEmpty() && m_today.first().due.date() != today)
        m_today.erase(std::remove_if(m_today.begin(), m_today.end(),
                                     [today](const BellRecord& r) { return r.due.date() != today; }),
                      m_today.end());
    keepToday(record);
    ++m_revision;
    m_parts.writer.put(record);
    emit recorded(record);
}

void BellRecorder::keepToday(const BellRecord& record)
{
    // A record made again under its key (a row on record as missed that rang after all)
    // replaces the one it stood for.
    const auto same = std::find_if(m_today.begin(), m_today.end(),
                                   [&record](const BellRecord& r) { return r.key == record.key; });
    // Replaced in place, which keeps the order, since a row's key includes its due time.
    if (same != m_today.end()) {
        *same = record;
        return;
    }
    // Goes in behind records due at the same moment: a new one for 08:05 among 08:00, 08:05 and
    // 08:10 lands just before 08:10.
    const auto after =
        std::upper_bound(m_today.begin(), m_today.end(), record.due,
                         [](const QDateTime& due, const BellRecord& r) { return due < r.due; });
    m_today.insert(after, record);
    if (m_today.size() > kTodayLimit)
        m_today.removeFirst();
}
