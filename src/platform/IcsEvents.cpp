/*
 * Turns the bytes of a calendar file into events on local dates, plus a list of entries left out,
 * each with a reason. readIcsCalendar() unfolds and decodes the bytes, refuses text that is not a
 * complete iCalendar, parses it with libical and runs one CalendarReader per VCALENDAR. The reader
 * first collects replaced occurrences, then works out each event's span, expands its recurrence
 * and converts the starts to dates. One Budget is shared by the readers, so its limits hold for
 * the file as a whole. Components stay owned by the parsed root, which has to outlive the readers.
 */
#include "IcsEvents.h"

#include <libical/ical.h>

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <memory>

namespace {

// Frees a whole tree: only the parsed root is held this way, and the components found while
// walking it are borrowed from it.
struct ComponentFree
{
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

struct IteratorFree
{
    void operator()(icalrecur_iterator* i) const { icalrecur_iterator_free(i); }
};
using RuleIterator = std::unique_ptr<icalrecur_iterator, IteratorFree>;

// libical keeps the texts it formats in a ring of buffers of this thread: freed when a read
// ends, so an import leaves nothing behind.
struct RingRelease
{
    ~RingRelease() { icalmemory_free_ring(); }
};

const QString kNoTitle = QStringLiteral("（无标题）");

// The bytes with folded lines joined: a fold may split a multi-byte character, so the
// encoding is told from the unfolded bytes.
QByteArray unfolded(const QByteArray& bytes)
{
    QByteArray joined;
    joined.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // lineEnd is the LF of a CRLF pair, or i itself otherwise. In "ab\r\n cd" the CR at 2
        // gives lineEnd 3; a space follows, so i becomes 4 and the loop goes on at "c", leaving
        // "abcd". A line break with no blank after it is copied.
        const qsizetype lineEnd =
            bytes.at(i) == '\r' && i + 1 < bytes.size() && bytes.at(i + 1) == '\n' ? i + 1 : i;
        if (bytes.at(lineEnd) == '\n' && lineEnd + 1 < bytes.size() &&
            (bytes.at(lineEnd + 1) == ' ' || bytes.at(lineEnd + 1) == '\t')) {
            i = lineEnd + 1;
            continue;
        }
        joined += bytes.at(i);
    }
    return joined;
}

// The text of the file: UTF-8 without its byte-order mark, else valid GB18030; none when it is
// neither.
std::optional<QString> decoded(const QByteArray& bytes, QString* encoding)
{
    // Stateless makes a sequence cut off at the end count as an error. UTF-8 is tried first
    // because its multi-byte text can often be read as GB18030 as well, only with the wrong
    // characters.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        *encoding = QStringLiteral("UTF-8");
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        return text;
    }
    QStringDecoder gb18030("GB18030", QStringDecoder::Flag::Stateless);
    if (gb18030.isValid()) {
        text = gb18030.decode(bytes);
        if (!gb18030.hasError()) {
            *encoding = QStringLiteral("GB18030");
            return text;
        }
    }
    return std::nullopt;
}

QDate writtenDate(const icaltimetype& t)
{
    // The fields are taken as written, with no zone conversion. A null time, a year outside 1000
    // to 9999 or a day such as 30 February gives an invalid date, which callers test for.
    if (icaltime_is_null_time(t) || t.year < 1000 || t.year > 9999)
        return {};
    return QDate(t.year, t.month, t.day);
}

bool isMidnight(const icaltimetype& t)
{
    return t.hour == 0 && t.minute == 0 && t.second == 0;
}

QString parameterOf(icalproperty* property, icalparameter_kind kind)
{
    // A null property or any kind other than TZID gives an empty string, which instantOf() takes
    // as no zone named.
    icalparameter* p = property ? icalproperty_get_first_parameter(property, kind) : nullptr;
    return p && kind == ICAL_TZID_PARAMETER ? QString::fromUtf8(icalparameter_get_tzid(p)) : QString();
}

// The first X-LIC-ERROR libical left in `component` or below, if any.
QString firstError(icalcomponent* component)
{
    if (icalproperty* p = icalcomponent_get_first_property(component, ICAL_XLICERROR_PROPERTY))
        return QString::fromUtf8(icalproperty_get_xlicerror(p));
    for (icalcomponent* c = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT)) {
        const QString error = firstError(c);
        if (!error.isEmpty())
            return error;
    }
    return {};
}

// Whether an Outlook-style property marks the event as all-day.
bool markedAllDay(icalcomponent* vevent)
{
    for (icalproperty* p = icalcomponent_get_first_property(vevent, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(vevent, ICAL_X_PROPERTY)) {
        const QByteArray name = QByteArray(icalproperty_get_x_name(p)).toUpper();
        if ((name == "X-MICROSOFT-CDO-ALLDAYEVENT" || name == "X-MICROSOFT-MSNCALENDAR-ALLDAYEVENT") &&
            QByteArray(icalproperty_get_x(p)).trimmed().toUpper() == "TRUE")
            return true;
    }
    return false;
}

// Reads the events of one VCALENDAR onto local dates.
// What a whole file may cost, whatever it holds: rule steps and event days.
struct Budget
{
    int steps = kMostStepsPerFile;
    qint64 days = kMostDaysPerFile;
};

// read() is the single entry. The zone, the budget and the output are held by reference and must
// outlive the reader; events and left-out entries are appended, so several readers can fill one
// IcsCalendar.
class CalendarReader
{
public:
    CalendarReader(icalcomponent* calendar, const QTimeZone& localZone, const QDate& from, const QDate& to,
                   Budget& budget, IcsCalendar& out)
        : m_calendar(calendar), m_zone(localZone), m_from(from), m_to(to), m_budget(budget), m_out(out)
    {}

    void read()
    {
        // Has to run first: a replacing event may stand after the recurring one in the file, and
        // occurrences() needs the whole table.
        collectReplacedOccurrences();
        for (icalcomponent* c = icalcomponent_get_first_component(m_calendar, ICAL_ANY_COMPONENT); c;
             c = icalcomponent_get_next_component(m_calendar, ICAL_ANY_COMPONENT)) {
            switch (icalcomponent_isa(c)) {
            case ICAL_VEVENT_COMPONENT:
                readEvent(c);
                break;
            case ICAL_VTODO_COMPONENT:
                leaveOut(c, {}, {}, QStringLiteral("待办事项（VTODO），不是日程"));
                break;
            case ICAL_VJOURNAL_COMPONENT:
                leaveOut(c, {}, {}, QStringLiteral("日志（VJOURNAL），不是日程"));
                break;
            default:
                break;
            }
        }
    }

private:
    // A written date-time and the zone it is written in.
    struct Written
    {
        icaltimetype time;
        QString tzid;
    };

    // An event's dates as written: its start, its length, and whether it is whole days.
    struct Span
    {
        Written start;
        bool wholeDays = false;
        int days = 1;       // whole days: how many
        qint64 seconds = 0; // timed: how long
    };

    void leaveOut(icalcomponent* c, const QDate& first, const QDate& last, const QString& reason)
    {
        const QString summary = QString::fromUtf8(icalcomponent_get_summary(c)).trimmed();
        m_out.leftOut << IcsLeftOut{summary.isEmpty() ? kNoTitle : summary, first, last, reason};
    }

    // The zone a TZID names: the file's VTIMEZONE first (converted by libical), then the
    // system zone database by IANA or Windows name.
    std::optional<QDateTime> instantOf(const Written& w) const
    {
        const icaltimetype& t = w.time;
        const QDate date = writtenDate(t);
        const QTime time(t.hour, t.minute, t.second);
        if (!date.isValid() || !time.isValid())
            return std::nullopt;
        if (icaltime_is_utc(t))
            return QDateTime(date, time, QTimeZone::utc());
        if (!w.tzid.isEmpty()) {
            const QByteArray id = w.tzid.toUtf8();
            // The file's own definition wins over a system zone of the same name. Clearing the
            // copy's zone leaves a plain clock time, which libical reads in `zone`: 09:00 in a
            // zone eight hours ahead of UTC becomes 01:00 UTC.
            if (icaltimezone* zone = icalcomponent_get_timezone(m_calendar, id.constData())) {
                icaltimetype floating = t;
                floating.zone = nullptr;
                return QDateTime::fromSecsSinceEpoch(icaltime_as_timet_with_zone(floating, zone),
                                                     QTimeZone::utc());
            }
            if (const std::optional<QTimeZone> zone = systemZone(w.tzid))
                return QDateTime(date, time, *zone);
        }
        return QDateTime(date, time, m_zone); // floating: the box's own local time
    }

    // Adds the event while the file's days last; false (left out) when they are spent.
    bool take(icalcomponent* vevent, const IcsEvent& event)
    {
        // Both ends count, so 3 May to 5 May costs 3 days. A refused event spends nothing, and a
        // shorter one later may still fit.
        const qint64 days = event.first.daysTo(event.last) + 1;
        if (days > m_budget.days) {
            leaveOut(vevent, event.first, event.last,
                     QStringLiteral("超出一个日历文件 %1 天的上限").arg(kMostDaysPerFile));
            return false;
        }
        m_budget.days -= days;
        m_out.events << event;
        return true;
    }

    // The system zone database's zone for a TZID: as written, as a Windows zone name
    // ("China Standard Time"), or the last "Area/City" of a prefixed id; looked up once.
    std::optional<QTimeZone> systemZone(const QString& tzid) const
    {
        // A miss is stored as an empty optional, so an unknown id is searched for only once per
        // reader.
        if (const auto known = m_zones.constFind(tzid); known != m_zones.cend())
            return *known;
        const QByteArray id = tzid.toUtf8();
        const QList<QByteArray> parts = id.split('/');
        std::optional<QTimeZone> zone;
        // The first available candidate wins. "/example/Asia/Shanghai" splits into four parts, and
        // the last two give "Asia/Shanghai"; an id with fewer than three parts has no such
        // candidate.
        for (const QByteArray& name :
             {id, QTimeZone::windowsIdToDefaultIanaId(id),
              parts.size() > 2 ? parts.at(parts.size() - 2) + '/' + parts.last() : QByteArray()}) {
            if (!name.isEmpty() && QTimeZone::isTimeZoneIdAvailable(name)) {
                zone = QTimeZone(name);
                break;
            }
        }
        m_zones.insert(tzid, zone);
        return zone;
    }

    // The local dates of one occurrence that starts at `start`.
    std::optional<std::pair<QDate, QDate>> datesOf(const Span& span, const icaltimetype& start) const
    {
        // Whole days stay on the written dates and are not moved between zones: 3 days from 1 May
        // are 1 to 3 May.
        if (span.wholeDays) {
            const QDate first = writtenDate(start);
            if (!first.isValid())
                return std::nullopt;
            return std::pair{first, first.addDays(span.days - 1)};
        }
        const std::optional<QDateTime> begin = instantOf({start, span.start.tzid});
        if (!begin)
            return std::nullopt;
        // The length is added as elapsed seconds and each end converted on its own. 22:00 plus
        // 7200 seconds ends at 00:00 the next day, so the last day steps back to the starting one;
        // an event of no length at midnight keeps its day.
        const QDateTime localStart = begin->toTimeZone(m_zone);
        const QDateTime localEnd = begin->addSecs(span.seconds).toTimeZone(m_zone);
        QDate last = localEnd.date();
        // An end at local midnight is not a day of the event.
        if (span.seconds > 0 && localEnd.time() == QTime(0, 0) && last > localStart.date())
            last = last.addDays(-1);
        return std::pair{localStart.date(), last};
    }

    // The start date is settled first, so that later refusals can name the dates found. A refusal
    // reports the event and ends the method; spanOf(), occurrences() and take() report their own,
    // so a failure from them just returns.
    void readEvent(icalcomponent* vevent)
    {
        icalproperty* startProperty = icalcomponent_get_first_property(vevent, ICAL_DTSTART_PROPERTY);
        const QString error = firstError(vevent);
        if (!startProperty || !writtenDate(icalproperty_get_dtstart(startProperty)).isValid()) {
            leaveOut(vevent, {}, {},
                     error.isEmpty() ? QStringLiteral("没有有效的开始日期")
                                     : QStringLiteral("没有有效的开始日期（%1）").arg(error));
            return;
        }
        const std::optional<Span> span = spanOf(vevent, startProperty);
        if (!span)
            return;
        const std::optional<std::pair<QDate, QDate>> firstDates = datesOf(*span, span->start.time);
        if (!firstDates) {
            leaveOut(vevent, {}, {}, QStringLiteral("开始时间无效"));
            return;
        }
        if (icalcomponent_get_status(vevent) == ICAL_STATUS_CANCELLED) {
            leaveOut(vevent, firstDates->first, firstDates->second,
                     QStringLiteral("已取消（STATUS:CANCELLED）"));
            return;
        }
        // libical keeps going past a bad line and leaves an error property behind, so an event can
        // look usable and still have lost data.
        if (!error.isEmpty()) {
            leaveOut(vevent, firstDates->first, firstDates->second,
                     QStringLiteral("格式错误：%1").arg(error));
            return;
        }
        // daysTo() is one less than the number of days, so with a limit of 10 an event of 10 days
        // gives 9 and passes, and one of 11 gives 10 and is refused.
        if (firstDates->first.daysTo(firstDates->second) >= kLongestEventDays) {
            leaveOut(vevent, firstDates->first, firstDates->second,
                     QStringLiteral("长于 %1 天").arg(kLongestEventDays));
            return;
        }
        const bool recurring = icalcomponent_get_first_property(vevent, ICAL_RRULE_PROPERTY) ||
                               icalcomponent_get_first_property(vevent, ICAL_RDATE_PROPERTY);
        IcsEvent event;
        event.summary = QString::fromUtf8(icalcomponent_get_summary(vevent)).trimmed();
        event.description = QString::fromUtf8(icalcomponent_get_description(vevent)).trimmed();
        event.allDay = span->wholeDays;
        // A single event is taken whatever its date; the window from m_from to m_to applies to
        // recurring events only.
        if (!recurring) {
            event.first = firstDates->first;
            event.last = firstDates->second;
            take(vevent, event);
            return;
        }
        bool cut = false;
        const std::optional<QVector<icaltimetype>> starts = occurrences(vevent, *span, &cut);
        if (!starts)
            return;
        int inWindow = 0;
        for (const icaltimetype& start : *starts) {
            const std::optional<std::pair<QDate, QDate>> dates = datesOf(*span, start);
            // Overlap is enough: an occurrence that starts before the window but ends on m_from or
            // later is kept, with its full dates.
            if (!dates || dates->second < m_from || dates->first > m_to)
                continue;
            event.first = dates->first;
            event.last = dates->second;
            if (!take(vevent, event))
                return;
            ++inWindow;
        }
        // `cut` matters only if nothing landed in the window, since then the limit, not the dates,
        // may be the cause.
        if (inWindow == 0 && cut)
            leaveOut(vevent, firstDates->first, firstDates->second,
                     QStringLiteral("重复规则展开 %1 步仍未到 %2")
                         .arg(kMostIterations)
                         .arg(m_from.toString(Qt::ISODate)));
        else if (inWindow == 0)
            leaveOut(vevent, firstDates->first, firstDates->second,
                     QStringLiteral("重复的日期都不在 %1 至 %2 之间")
                         .arg(m_from.toString(Qt::ISODate), m_to.toString(Qt::ISODate)));
    }

    // The event's start and length; none (and left out) when its end is unusable.
    std::optional<Span> spanOf(icalcomponent* vevent, icalproperty* startProperty)
    {
        Span span;
        span.start = {icalproperty_get_dtstart(startProperty),
                      parameterOf(startProperty, ICAL_TZID_PARAMETER)};
        const icaltimetype& start = span.start.time;
        icalproperty* endProperty = icalcomponent_get_first_property(vevent, ICAL_DTEND_PROPERTY);
        icalproperty* durationProperty = icalcomponent_get_first_property(vevent, ICAL_DURATION_PROPERTY);
        std::optional<Written> end;
        // DTEND has precedence over DURATION. An end computed from a duration is in the start's
        // own clock time, so it takes the start's TZID.
        if (endProperty)
            end = Written{icalproperty_get_dtend(endProperty), parameterOf(endProperty, ICAL_TZID_PARAMETER)};
        else if (durationProperty)
            end = Written{icaltime_add(start, icalproperty_get_duration(durationProperty)), span.start.tzid};
        const QDate first = writtenDate(start);
        if (end && !writtenDate(end->time).isValid()) {
            leaveOut(vevent, first, first, QStringLiteral("结束日期无效"));
            return std::nullopt;
        }
        // Whole days: a DATE value, or Outlook's all-day mark on midnight-to-midnight times.
        span.wholeDays = icaltime_is_date(start) ||
                         (markedAllDay(vevent) && isMidnight(start) && (!end || isMidnight(end->time)));
        if (span.wholeDays) {
            // DTEND is exclusive; an older file's DTEND equal to DTSTART (or none) is one day.
            const qint64 days = end ? first.daysTo(writtenDate(end->time)) : 1;
            if (days < 0) {
                leaveOut(vevent, first, writtenDate(end->time), QStringLiteral("在开始之前就结束了"));
                return std::nullopt;
            }
            // DTSTART 1 May with DTEND 4 May gives 3 days; equal dates give 0, raised to 1. The
            // upper clamp is one day over the limit, so readEvent() still refuses the event while
            // the number stays small enough for an int.
            span.days = static_cast<int>(std::clamp<qint64>(days, 1, kLongestEventDays + 1));
            return span;
        }
        if (end) {
            // Both ends become instants first, as they may name different zones: 09:00 in a zone
            // eight hours ahead of UTC to 03:00 UTC is 7200 seconds.
            const std::optional<QDateTime> begin = instantOf(span.start);
            const std::optional<QDateTime> finish = instantOf(*end);
            if (!begin || !finish) {
                leaveOut(vevent, first, first, QStringLiteral("时间无效"));
                return std::nullopt;
            }
            span.seconds = begin->secsTo(*finish);
            if (span.seconds < 0) {
                leaveOut(vevent, first, writtenDate(end->time), QStringLiteral("在开始之前就结束了"));
                return std::nullopt;
            }
            span.seconds = std::min<qint64>(span.seconds, qint64(kLongestEventDays + 1) * 86400);
        }
        return span;
    }

    // The starts of a recurring event as written, DTSTART first; none (and left out) for a
    // rule that cannot be expanded. *cut when a rule ran out of steps or places before its end.
    std::optional<QVector<icaltimetype>> occurrences(icalcomponent* vevent, const Span& span, bool* cut)
    {
        const icaltimetype dtstart = span.start.time;
        // DTSTART counts as an occurrence even when the rule does not produce it; when it does,
        // `seen` below removes the repeat.
        QVector<icaltimetype> starts{dtstart};
        // The rule's own steps, from the window's start where the rule allows skipping ahead.
        const icaltimetype lastStart = icaltime_from_day_of_year(1, m_to.year() + 1);
        // Counts over all RRULEs of this event, while m_budget.steps counts over the whole file.
        int steps = 0;
        for (icalproperty* p = icalcomponent_get_first_property(vevent, ICAL_RRULE_PROPERTY); p;
             p = icalcomponent_get_next_property(vevent, ICAL_RRULE_PROPERTY)) {
            const icalrecurrencetype rule = icalproperty_get_rrule(p);
            if (rule.freq == ICAL_SECONDLY_RECURRENCE || rule.freq == ICAL_MINUTELY_RECURRENCE ||
                rule.freq == ICAL_HOURLY_RECURRENCE) {
                leaveOut(vevent, writtenDate(dtstart), writtenDate(dtstart),
                         QStringLiteral("重复过于频繁（每小时或更密）"));
                return std::nullopt;
            }
            if (rule.freq == ICAL_NO_RECURRENCE) {
                leaveOut(vevent, writtenDate(dtstart), writtenDate(dtstart), QStringLiteral("重复规则无效"));
                return std::nullopt;
            }
            RuleIterator it(icalrecur_iterator_new(rule, dtstart));
            if (!it) {
                icalerror_clear_errno();
                leaveOut(vevent, writtenDate(dtstart), writtenDate(dtstart), QStringLiteral("重复规则无效"));
                return std::nullopt;
            }
            // An event may last kLongestEventDays at most. If that were 10 and the window began on
            // 20 May, skipTo would be 9 May: 10 days from 8 May end on 17 May, short of the
            // window.
            const QDate skipTo = m_from.addDays(-kLongestEventDays - 1);
            // A rule with COUNT has to be stepped from DTSTART, because each occurrence uses up
            // part of the count. The copy keeps DTSTART's time of day and moves only the date.
            if (rule.count == 0 && writtenDate(dtstart) < skipTo) {
                icaltimetype from = dtstart;
                from.year = skipTo.year();
                from.month = skipTo.month();
                from.day = skipTo.day();
                icalrecur_iterator_set_start(it.get(), from);
            }
            // Starts before skipTo cannot reach the window: they cost a step, not a place.
            for (;;) {
                // Three limits: steps for this event, places in `starts`, and steps left for the
                // file. Reaching one ends this rule and keeps the starts found so far.
                if (steps == kMostIterations || starts.size() == kMostOccurrences || m_budget.steps == 0) {
                    *cut = true;
                    break;
                }
                ++steps;
                --m_budget.steps;
                const icaltimetype next = icalrecur_iterator_next(it.get());
                // A null time is how the iterator says that the rule has ended.
                if (icaltime_is_null_time(next) || icaltime_compare_date_only(next, lastStart) >= 0)
                    break;
                if (writtenDate(next) >= skipTo)
                    starts << next;
            }
        }
        icalerror_clear_errno();
        for (icalproperty* p = icalcomponent_get_first_property(vevent, ICAL_RDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(vevent, ICAL_RDATE_PROPERTY)) {
            // An RDATE holds a time or a period; of a period only the start is used, and the
            // event's own length applies.
            const icaldatetimeperiodtype value = icalproperty_get_rdate(p);
            starts << (icaltime_is_null_time(value.time) ? value.period.start : value.time);
        }
        // EXDATE and the occurrences that RECURRENCE-ID events replace are left out.
        QVector<Written> excluded = m_replaced.value(QString::fromUtf8(icalcomponent_get_uid(vevent)));
        for (icalproperty* p = icalcomponent_get_first_property(vevent, ICAL_EXDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(vevent, ICAL_EXDATE_PROPERTY))
            excluded << Written{icalproperty_get_exdate(p), parameterOf(p, ICAL_TZID_PARAMETER)};
        QVector<icaltimetype> kept;
        QSet<QString> seen;
        for (const icaltimetype& start : std::as_const(starts)) {
            // The written form is the key, so DTSTART and an equal first step of the rule, both
            // "20250501T090000", are kept once.
            const QString key = QString::fromUtf8(icaltime_as_ical_string(start));
            if (seen.contains(key) || isExcluded(start, span, excluded))
                continue;
            seen.insert(key);
            kept << start;
        }
        return kept;
    }

    bool isExcluded(const icaltimetype& start, const Span& span, const QVector<Written>& excluded) const
    {
        // When the exclusion is a date or the event is whole days, the calendar date decides, so a
        // date-only EXDATE removes a timed occurrence of that day. Otherwise instants are
        // compared, and an EXDATE of 01:00 UTC matches a start at 09:00 in a zone eight hours
        // ahead.
        for (const Written& w : excluded) {
            if (icaltime_is_date(w.time) || span.wholeDays) {
                if (writtenDate(w.time) == writtenDate(start))
                    return true;
            } else if (instantOf(w) == instantOf({start, span.start.tzid})) {
                return true;
            }
        }
        return false;
    }

    // The occurrences that an event with a RECURRENCE-ID replaces, by UID.
    void collectReplacedOccurrences()
    {
        // The replacing event itself is not dropped here; read() takes it up like any other
        // VEVENT.
        for (icalcomponent* c = icalcomponent_get_first_component(m_calendar, ICAL_VEVENT_COMPONENT); c;
             c = icalcomponent_get_next_component(m_calendar, ICAL_VEVENT_COMPONENT)) {
            icalproperty* p = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY);
            if (!p)
                continue;
            m_replaced[QString::fromUtf8(icalcomponent_get_uid(c))]
                << Written{icalproperty_get_recurrenceid(p), parameterOf(p, ICAL_TZID_PARAMETER)};
        }
    }

    icalcomponent* m_calendar;
    const QTimeZone& m_zone;
    const QDate m_from;
    const QDate m_to;
    Budget& m_budget;
    IcsCalendar& m_out;
    QHash<QString, QVector<Written>> m_replaced;
    // Mutable because systemZone() fills it from const methods.
    mutable QHash<QString, std::optional<QTimeZone>> m_zones;
};

// Whether the (unfolded) text ends its calendar: the last line is END:VCALENDAR.
bool isComplete(const QString& text)
{
    return text.trimmed().endsWith(QStringLiteral("END:VCALENDAR"), Qt::CaseInsensitive);
}

bool isVCalendar1(const QString& text)
{
    // Multiline lets ^ and $ match at each line, and the trailing \s* takes in the CR before the
    // LF. A vCalendar 1.0 file also opens with BEGIN:VCALENDAR, so the version line is what tells
    // them apart.
    static const QRegularExpression version(QStringLiteral("^VERSION:\\s*1\\.0\\s*$"),
                                            QRegularExpression::MultilineOption |
                                                QRegularExpression::CaseInsensitiveOption);
    return version.match(text).hasMatch();
}

} // namespace

std::optional<IcsCalendar> readIcsCalendar(const QByteArray& bytes, const QTimeZone& localZone,
                                           const QDate& from, const QDate& to, QString* error)
{
    // Declared first, so it is destroyed last, after the parsed tree.
    const RingRelease ring;
    const QString notACalendar = QStringLiteral("这不是 iCalendar (.ics) 日历文件。");
    if (bytes.size() > kLargestIcsBytes) {
        *error = QStringLiteral("日历文件太大（超过 %1 MB）。").arg(kLargestIcsBytes / 1024 / 1024);
        return std::nullopt;
    }
    IcsCalendar calendar;
    const std::optional<QString> text = decoded(unfolded(bytes), &calendar.encoding);
    if (!text) {
        *error = QStringLiteral("日历文件的编码既不是 UTF-8 也不是 GB18030，请另存为 UTF-8 后再导入。");
        return std::nullopt;
    }
    if (!text->trimmed().startsWith(QStringLiteral("BEGIN:VCALENDAR"), Qt::CaseInsensitive)) {
        *error = notACalendar;
        return std::nullopt;
    }
    if (isVCalendar1(*text)) {
        *error = QStringLiteral(
            "这是 vCalendar 1.0 文件，不是 iCalendar 2.0；请从日历程序导出 iCalendar (.ics) 格式。");
        return std::nullopt;
    }
    if (!isComplete(*text)) {
        *error = QStringLiteral("日历文件不完整（没有以 END:VCALENDAR 结束），可能下载或复制时被截断。");
        return std::nullopt;
    }
    // Otherwise libical may abort the program on malformed input; with 0 it reports the error and
    // carries on. The setting is global to the library.
    icalerror_set_errors_are_fatal(0);
    // libical reads up to the first NUL: the UTF-8 copy ends in one whatever the file holds.
    const QByteArray utf8 = text->toUtf8();
    Component root(icalparser_parse_string(utf8.constData()));
    icalerror_clear_errno();
    if (!root) {
        *error = notACalendar;
        return std::nullopt;
    }
    // One calendar is the root itself; several come under an XROOT.
    QVector<icalcomponent*> calendars;
    if (icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT)
        calendars << root.get();
    else if (icalcomponent_isa(root.get()) == ICAL_XROOT_COMPONENT)
        for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT); c;
             c = icalcomponent_get_next_component(root.get(), ICAL_VCALENDAR_COMPONENT))
            calendars << c;
    if (calendars.isEmpty()) {
        *error = notACalendar;
        return std::nullopt;
    }
    Budget budget;
    for (icalcomponent* c : calendars)
        CalendarReader(c, localZone, from, to, budget, calendar).read();
    icalerror_clear_errno();
    // A file whose entries were all left out still counts as read, so that the reasons reach the
    // caller.
    if (calendar.events.isEmpty() && calendar.leftOut.isEmpty()) {
        *error = QStringLiteral("日历文件中没有事件。");
        return std::nullopt;
    }
    return calendar;
}
