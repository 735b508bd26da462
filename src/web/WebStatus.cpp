/*
 * Builds the JSON picture of the bell system that the web console shows, and signals when it is
 * due to be sent again. The constructor gathers the signals of the clock and the engine's parts
 * into two, `ticked` and `changed`; a listener such as WebServer answers them by calling status(),
 * which reads the current state through the operations. Helper functions each turn one part into
 * JSON. The timetable's revision is kept between calls and worked out again only after the table
 * was replaced.
 */
#include "WebStatus.h"

#include "engine/AmplifierSwitch.h"
#include "engine/BellRecorder.h"
#include "engine/Emergency.h"
#include "engine/Health.h"
#include "engine/Operations.h"
#include "engine/Player.h"
#include "engine/Schedule.h"
#include "engine/SecondClock.h"
#include "model/PlanInForce.h"
#include "model/Timetable.h"
#include "model/Vocabulary.h"
#include "platform/Clock.h"
#include "web/WebTables.h"

#include <QJsonArray>
#include <cmath>

namespace {

QJsonObject nowSoundingJson(const NowSounding& now)
{
    // Indexed by the numeric value of now.kind, so the words must stand in the enum's order, and a
    // new kind needs its word here or the index runs past the end.
    static const char* const kinds[] = {"none",      "bell",   "music",     "radio",
                                        "recording", "speech", "emergency", "drill"};
    // Position and duration are sent as whole seconds, rounded down: 12.9 goes out as 12.
    return QJsonObject{{QStringLiteral("kind"), QString::fromLatin1(kinds[static_cast<int>(now.kind)])},
                       {QStringLiteral("title"), now.title},
                       {QStringLiteral("position"), std::floor(now.positionSeconds)},
                       {QStringLiteral("duration"), std::floor(now.lengthSeconds)},
                       {QStringLiteral("paused"), now.paused}};
}

QJsonValue calendarJson(const std::optional<CalendarDay>& day)
{
    // A day without a calendar entry is sent as null rather than as an object with empty texts,
    // which keeps it apart from an entry whose note is empty.
    if (!day)
        return QJsonValue::Null;
    return QJsonObject{{QStringLiteral("arrangement"), day->arrangement.text()},
                       {QStringLiteral("note"), day->note}};
}

// The plan in force today and where it comes from (date, range, default), and the next change.
QJsonObject planJson(const PlanInForce& today, const std::optional<PlanChange>& next)
{
    // Picked by the numeric value of today.from, so this order has to follow that enum as well.
    static const char* const from[] = {"date", "range", "default"};
    // `next` is present even when no change lies ahead, and is null then. Both branches are
    // wrapped in QJsonValue because the conditional operator needs one common type.
    return QJsonObject{
        {QStringLiteral("name"), today.plan},
        {QStringLiteral("from"), QString::fromLatin1(from[static_cast<int>(today.from)])},
        {QStringLiteral("next"),
         next ? QJsonValue(QJsonObject{{QStringLiteral("date"), CalendarDay::dateText(next->from)},
                                       {QStringLiteral("name"), next->plan},
                                       {QStringLiteral("text"), next->text()}})
              : QJsonValue(QJsonValue::Null)}};
}

QJsonObject healthJson(const Health& health)
{
    QJsonArray items;
    for (const Health::Item& i : health.items())
        items.append(QJsonObject{{QStringLiteral("key"), i.key},
                                 {QStringLiteral("title"), i.title},
                                 {QStringLiteral("level"), Health::levelText(i.level)},
                                 {QStringLiteral("text"), i.text}});
    // `ok` comes from firstProblem() and not from the levels listed beside it, so Health alone
    // decides what counts as a problem.
    return QJsonObject{{QStringLiteral("ok"), !health.firstProblem()}, {QStringLiteral("items"), items}};
}

QJsonValue emergencyJson(const std::optional<EmergencyState>& state)
{
    // No state gives null, so the `emergency` key stays in the status whether or not one is on.
    if (!state)
        return QJsonValue::Null;
    return QJsonObject{
        {QStringLiteral("mode"), EmergencyState::modeWord(state->mode)},
        {QStringLiteral("title"), EmergencyState::modeTitle(state->mode)},
        {QStringLiteral("sound"), state->sound},
        {QStringLiteral("message"), state->message},
        {QStringLiteral("soundText"), state->soundText()},
        {QStringLiteral("startedBy"), state->startedBy},
        {QStringLiteral("since"), state->since.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))}};
}

} // namespace

// Whatever status() reads that can change between two seconds needs its signal connected here;
// without it the page learns of the change only at the next tick.
WebStatus::WebStatus(const Operations& operations, QObject* parent)
    : QObject(parent), m_operations(operations)
{
    const Operations& o = operations;
    // The one signal that goes to `ticked`: WebServer pushes a status at once for it, while those
    // joined to `changed` are gathered for up to kPushGapMs.
    connect(&o.seconds(), &SecondClock::second, this, &WebStatus::ticked);
    connect(&o.schedule(), &Schedule::runningChanged, this, &WebStatus::changed);
    connect(&o.timetable(), &Timetable::weekdayChanged, this, &WebStatus::changed);
    connect(&o.timetable(), &Timetable::changed, this, &WebStatus::changed);
    connect(&o.calendar(), &SchoolCalendar::changed, this, &WebStatus::changed);
    connect(&o.amplifier(), &AmplifierSwitch::switched, this, &WebStatus::changed);
    connect(&o.player(), &Player::nowPlayingChanged, this, &WebStatus::changed);
    connect(&o.player(), &Player::controlsChanged, this, &WebStatus::changed);
    connect(&o.player(), &Player::volumeChanged, this, &WebStatus::changed);
    connect(&o.player(), &Player::mutedChanged, this, &WebStatus::changed);
    connect(&o.health(), &Health::changed, this, &WebStatus::changed);
    connect(&o.emergency(), &Emergency::changed, this, &WebStatus::changed);
    connect(&o.recorder(), &BellRecorder::recorded, this, &WebStatus::changed);
    connect(&o.recorder(), &BellRecorder::todayRead, this, &WebStatus::changed);
}

QJsonObject WebStatus::status() const
{
    const Operations& o = m_operations;
    // The clock is read once for the whole answer, so the time, the weekday and the rows still to
    // ring belong to the same moment even if midnight passes while it is built.
    const QDateTime now = o.clock().now();
    const Timetable& timetable = o.timetable();
    const RowsInForce today = rowsInForceOn(now.date(), timetable, o.calendar());
    QJsonArray next;
    // On a holiday `next` stays an empty array, and the weekday, which is dereferenced for the
    // lookup, is not touched.
    if (!today.day.isHoliday())
        for (const RowIndex::Entry& entry :
             o.schedule().rowIndex().ringingAfter(today.day.plan, *today.day.weekday, now.time())) {
            // The lookup covers the rest of this day only, so the list grows shorter towards
            // evening and is empty after the last bell; tomorrow's rows do not fill it up.
            if (next.size() >= kNextRows)
                break;
            // entry.row is a position in today.rows, so the schedule's index and the rows in force
            // must describe the same state of the timetable.
            const Timetable::Row& row = today.rows->at(entry.row);
            next.append(QJsonObject{{QStringLiteral("time"), row.time.toString(QStringLiteral("HH:mm:ss"))},
                                    {QStringLiteral("action"), row.action}});
        }
    // `weekday` is the date's own and `override` the one set in its place, or null: a Wednesday
    // run as a Monday sends Wednesday's index in the first and Monday's in the second. The
    // revisions let a client notice that a table has changed without fetching it.
    return QJsonObject{
        {QStringLiteral("time"), now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
        {QStringLiteral("timetableRunning"), o.schedule().isRunning()},
        {QStringLiteral("amplifierOn"), o.amplifier().isOn()},
        {QStringLiteral("weekday"), weekdays::index(weekdays::of(now.date()))},
        {QStringLiteral("override"), timetable.isWeekdayOverridden() && timetable.weekday()
                                         ? QJsonValue(weekdays::index(*timetable.weekday()))
                                         : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("calendar"), calendarJson(timetable.calendarDay())},
        {QStringLiteral("day"), vocabulary::dayText(timetable.weekday(), timetable.calendarDay())},
        {QStringLiteral("plan"), planJson(today.day, nextPlanChange(now.date(), timetable, o.calendar()))},
        {QStringLiteral("nowPlaying"), nowSoundingJson(o.nowSounding())},
        {QStringLiteral("volume"), o.player().volume()},
        {QStringLiteral("muted"), o.player().isMuted()},
        {QStringLiteral("next"), next},
        {QStringLiteral("health"), healthJson(o.health())},
        {QStringLiteral("recordsToday"), o.recorder().today().size()},
        {QStringLiteral("recordsRevision"), o.recorder().revision()},
        {QStringLiteral("emergency"), emergencyJson(o.emergency().state())},
        {QStringLiteral("revisions"),
         QJsonObject{{QStringLiteral("timetable"), timetableRevision()},
                     {QStringLiteral("calendar"), webtables::revisionOf(o.calendar())},
                     {QStringLiteral("stations"), webtables::revisionOf(o.stations())}}},
    };
}

// Spares working out the revision for every status, which is sent at least once a second while a
// live socket is open. It writes members although it is const, so two threads must not call it at
// once. The reference returned is to the kept text, which the next recalculation overwrites; a
// caller that wants to hold on to a revision has to copy it.
const QString& WebStatus::timetableRevision() const
{
    const Timetable& timetable = m_operations.timetable();
    // The flag covers the first call, when m_revisionOf has not yet been taken from the timetable
    // and might match replacements() by chance, which would return a text never worked out.
    if (!m_revisionKnown || m_revisionOf != timetable.replacements()) {
        m_timetableRevision = webtables::revisionOf(timetable);
        m_revisionOf = timetable.replacements();
        m_revisionKnown = true;
    }
    return m_timetableRevision;
}
