/*
 * Answers a metrics request in two stages: answer() decides whether the peer may read, then
 * render() walks the running system and writes its state as text. The gates run from peer address
 * to token set, lockout and token, so a peer outside the allowed addresses never costs a try.
 * render() changes nothing it reads; it collects families and samples in one Text and hands over
 * the buffer at the end. refuseLockedOut() stands apart so that a caller can turn a locked-out
 * client away before answer() is reached.
 */
#include "Metrics.h"

#include "Version.h"
#include "engine/BellRecorder.h"
#include "engine/Health.h"
#include "engine/Operations.h"
#include "engine/Schedule.h"
#include "engine/SecondClock.h"
#include "model/PlanInForce.h"
#include "model/ProgramFolder.h"
#include "model/Settings.h"
#include "platform/Clock.h"
#include "platform/PasswordHash.h"
#include "platform/PeerFilter.h"
#include "web/HttpServer.h"
#include "web/RefusalLog.h"
#include "web/TokenLockout.h"

#include <QStorageInfo>
#include <algorithm>

namespace metrics {

namespace {

// Gathers the output line by line. The format wants a family's samples together below its HELP and
// TYPE lines, so family() is called once, directly before the samples of that name.
class Text
{
public:
    void family(const char* name, const char* type, const char* help)
    {
        m_out += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
    }
    void sample(const QByteArray& name, double value)
    {
        // Twelve significant digits keep a Unix time exact to the second and a little beyond:
        // 1788220800.123 becomes 1788220800.12, where the default six digits would give
        // 1.78822e+09.
        m_out += name + ' ' + QByteArray::number(value, 'g', 12) + '\n';
    }
    void sample(const char* name, const char* label, const QByteArray& labelValue, double value)
    {
        // The label value goes in as it is, so text that may hold a quote, backslash or line feed
        // has to pass through escapedLabel() first.
        sample(QByteArray(name) + '{' + label + "=\"" + labelValue + "\"}", value);
    }
    QByteArray take() { return std::move(m_out); }

private:
    QByteArray m_out;
};

// A label value as the text format writes it: backslash, double quote and line feed escaped.
QByteArray escapedLabel(const QString& text)
{
    QByteArray out;
    // Going byte by byte is sound in UTF-8: the bytes of a multi-byte character are all 0x80 or
    // above and cannot be mistaken for one of the three escaped characters.
    for (const char c : text.toUtf8()) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c == '\n' ? QByteArray("\\n") : QByteArray(1, c);
    }
    return out;
}

// Milliseconds become a fraction of a second, and an invalid time becomes 0, which the families
// below use for "none".
double unixSeconds(const QDateTime& t)
{
    return t.isValid() ? t.toMSecsSinceEpoch() / 1000.0 : 0;
}

} // namespace

QByteArray render(const Operations& o)
{
    Text t;
    t.family("qcring_build_info", "gauge",
             "The running build: its version (VERSION, and the commit between releases).");
    t.sample("qcring_build_info", "version", kVersion, 1);
    const BellRecorder::Counts& counts = o.recorder().counts();
    t.family("qcring_bells_total", "counter",
             "Bells and broadcasts on record since start by outcome: rang, late (heard more than 1 s after "
             "due), failed, skipped, missed (test-listens are counted apart).");
    // The outcome serves twice, as the label's text and as the index into the counts, so the array
    // must have a place for each outcome listed here.
    for (const BellRecord::Outcome outcome :
         {BellRecord::Outcome::Rang, BellRecord::Outcome::RangLate, BellRecord::Outcome::Failed,
          BellRecord::Outcome::Skipped, BellRecord::Outcome::Missed})
        t.sample("qcring_bells_total", "outcome", BellRecord::outcomeText(outcome).toLatin1(),
                 counts.byOutcome[static_cast<std::size_t>(outcome)]);
    t.family("qcring_auditions_total", "counter",
             "Test-listens (the operator listening to what the next row plays) since start by outcome: "
             "rang, late, failed.");
    // Skipped and missed are left out: a test-listen is started by hand and has no due time to
    // miss.
    for (const BellRecord::Outcome outcome :
         {BellRecord::Outcome::Rang, BellRecord::Outcome::RangLate, BellRecord::Outcome::Failed})
        t.sample("qcring_auditions_total", "outcome", BellRecord::outcomeText(outcome).toLatin1(),
                 counts.auditionsByOutcome[static_cast<std::size_t>(outcome)]);

    t.family("qcring_bell_lateness_seconds", "histogram",
             "How long after it was due each bell or broadcast was first heard.");
    // The counts are written as they stand, so latenessAtMost must already be cumulative, as the
    // format requires of "le" buckets: a bell 0.3 s late belongs in each bucket whose bound is 0.3
    // or more.
    for (std::size_t i = 0; i < BellRecorder::kLatenessBounds.size(); ++i)
        t.sample("qcring_bell_lateness_seconds_bucket", "le",
                 QByteArray::number(BellRecorder::kLatenessBounds[i], 'g', 6), counts.latenessAtMost[i]);
    // The +Inf bucket has to equal the _count sample, so both take latenessCount.
    t.sample("qcring_bell_lateness_seconds_bucket", "le", "+Inf", counts.latenessCount);
    t.sample("qcring_bell_lateness_seconds_sum", counts.latenessSumSeconds);
    t.sample("qcring_bell_lateness_seconds_count", counts.latenessCount);

    t.family("qcring_amplifier_answers_total", "counter",
             "Answers of the amplifier controller to a switch command.");
    t.sample("qcring_amplifier_answers_total", counts.amplifierAnswers);
    t.family("qcring_amplifier_unanswered_total", "counter",
             "Switch commands the amplifier controller did not answer (or that could not be sent).");
    t.sample("qcring_amplifier_unanswered_total", counts.amplifierUnanswered);

    t.family("qcring_audio_output_ok", "gauge",
             "Whether the bells' audio output is a real device (1) or fell back to none (0).");
    const QVector<Health::Item>& items = o.health().items();
    // Only the Problem level counts as failed here; an audio item at a level between Ok and
    // Problem still gives 1.
    const bool audioFailed = std::any_of(items.cbegin(), items.cend(), [](const Health::Item& i) {
        return i.key == QLatin1String("audio") && i.level == Health::Level::Problem;
    });
    t.sample("qcring_audio_output_ok", audioFailed ? 0 : 1);

    // Stricter than the audio test above: any level other than Ok makes this false. A key that is
    // not among the items gives true.
    const auto okItem = [&items](const char* key) {
        return std::none_of(items.cbegin(), items.cend(), [key](const Health::Item& i) {
            return i.key == QLatin1String(key) && i.level != Health::Level::Ok;
        });
    };
    t.family("qcring_clock_synchronised", "gauge",
             "Whether the clock is trusted (1): NTP keeps it, or the last time check set it; 0 otherwise.");
    t.sample("qcring_clock_synchronised", okItem("clock") ? 1 : 0);
    t.family("qcring_clock_offset_seconds", "gauge",
             "The clock minus the time page after the last time check (0 once the check set the clock).");
    // No offset known also gives 0, so this figure has to be read beside
    // qcring_clock_synchronised. An offset of -1500 ms is written as -1.5: the clock is behind.
    t.sample("qcring_clock_offset_seconds", double(o.health().clockOffsetMs().value_or(0)) / 1000.0);

    t.family("qcring_free_bytes", "gauge", "Free space in the program folder's file system.");
    // bytesAvailable() counts what this user may still write, which can be less than the free
    // space of the whole file system.
    t.sample("qcring_free_bytes", double(QStorageInfo(o.folder().path()).bytesAvailable()));

    // Read once and used for the day, the plan and the next bell, so that a render across midnight
    // does not mix two days.
    const QDateTime now = o.clock().now();
    t.family("qcring_timetable_running", "gauge", "Whether the timetable runs (1) or is stopped (0).");
    t.sample("qcring_timetable_running", o.schedule().isRunning() ? 1 : 0);
    t.family("qcring_school_day", "gauge", "Whether any row rings today (1) or none (0: a weekend, 放假).");
    t.sample("qcring_school_day", o.schedule().ringsAnyRowOn(now.date()) ? 1 : 0);
    t.family("qcring_plan_in_force", "gauge",
             "The timetable plan (作息方案) the calendar puts in force today, as its label (always 1).");
    t.sample("qcring_plan_in_force", "plan", escapedLabel(o.schedule().planOn(now.date()).plan), 1);
    t.family("qcring_plan_next_change_timestamp_seconds", "gauge",
             "Unix time of the start of the next day whose plan differs from today's, with that plan as "
             "its label (none: no change ahead).");
    // Without a change ahead the sample is left out altogether rather than written as 0, since
    // there would be no plan to name in its label.
    if (const std::optional<PlanChange> change = nextPlanChange(now.date(), o.timetable(), o.calendar()))
        t.sample("qcring_plan_next_change_timestamp_seconds", "plan", escapedLabel(change->plan),
                 unixSeconds(change->from.startOfDay()));
    t.family("qcring_next_bell_timestamp_seconds", "gauge",
             "Unix time of the next row that rings within a week (0: none).");
    // With no bell ahead, the invalid QDateTime turns into 0 in unixSeconds().
    t.sample("qcring_next_bell_timestamp_seconds",
             unixSeconds(o.schedule().nextDue(now).value_or(QDateTime())));
    t.family("qcring_last_second_timestamp_seconds", "gauge",
             "Unix time of the last second the second clock handled.");
    t.sample("qcring_last_second_timestamp_seconds", unixSeconds(o.seconds().lastHanded()));

    t.family("qcring_health_ok", "gauge", "Whether a health item is without a problem (1) or not (0).");
    // A warning still counts as 1 here. The keys go into the label unescaped, so they must stay
    // plain Latin-1 without quotes or backslashes.
    for (const Health::Item& item : items)
        t.sample("qcring_health_ok", "item", item.key.toLatin1(),
                 item.level == Health::Level::Problem ? 0 : 1);
    return t.take();
}

std::optional<HttpResponse> refuseLockedOut(const WebRequest& request, TokenLockout& tries,
                                            RefusalLog& refusals)
{
    // This asks about the lockout without counting a try; tries are counted in answer() when a
    // token is wrong.
    if (!tries.isLockedOut(request.peer))
        return std::nullopt;
    refusals.refused(request.peer, "metrics: too many wrong tokens");
    return HttpResponse::error(429, QStringLiteral("指标令牌错误次数太多，请一分钟后再试。"));
}

HttpResponse answer(const Operations& o, const WebRequest& request, TokenLockout& tries, RefusalLog& refusals)
{
    // The filter is built from the settings for each request, so it follows the settings as they
    // are at that moment.
    if (!PeerFilter(o.settings().metricsAllow(), "指标允许").allows(request.peer))
        return HttpResponse::error(403, QStringLiteral("这个地址不在指标允许之内。"));
    const QString digest = o.settings().metricsTokenDigest();
    // Refused before any comparison, so that no token is ever matched against an empty digest.
    if (digest.isEmpty())
        return HttpResponse::error(403,
                                   QStringLiteral("指标令牌未设置：请运行 qcring --set-metrics-token。"));
    // Checked again here: requests sent back to back were all on their way before the lockout.
    if (std::optional<HttpResponse> locked = refuseLockedOut(request, tries, refusals))
        return *locked;
    const QByteArray authorization = request.header("authorization");
    const QByteArray prefix("Bearer ");
    // A missing header, another scheme and a wrong token are treated alike, and each counts as a
    // failed try. The token is what follows the seven characters of the prefix, without
    // surrounding blanks.
    if (!authorization.startsWith(prefix) ||
        !passwords::tokenMatches(authorization.mid(prefix.size()).trimmed(), digest)) {
        tries.failed(request.peer);
        refusals.refused(request.peer, "metrics: wrong token");
        HttpResponse refusal = HttpResponse::error(401, QStringLiteral("指标令牌不对。"));
        // HTTP requires a 401 to name the scheme it expects.
        refusal.headers << qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Bearer"));
        return refusal;
    }
    HttpResponse response;
    response.contentType = "text/plain; version=0.0.4; charset=utf-8";
    response.body = render(o);
    return response;
}

} // namespace metrics
