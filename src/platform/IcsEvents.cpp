#include "IcsEvents.h"

#include <libical/ical.h>

#include <memory>

namespace {

struct ComponentFree
{
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

// libical keeps the texts it formats in a ring of buffers of this thread: freed when a read
// ends, so an import leaves nothing behind.
struct RingRelease
{
    ~RingRelease() { icalmemory_free_ring(); }
};

QDate dateOf(const icaltimetype& t)
{
    if (icaltime_is_null_time(t) || t.year < 1000 || t.year > 9999)
        return {};
    return QDate(t.year, t.month, t.day);
}

// The first X-LIC-ERROR libical left in `component` or below, if any.
QString firstError(icalcomponent* component)
{
    icalproperty* p = icalcomponent_get_first_property(component, ICAL_XLICERROR_PROPERTY);
    if (p)
        return QString::fromUtf8(icalproperty_get_xlicerror(p));
    for (icalcomponent* c = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT)) {
        const QString error = firstError(c);
        if (!error.isEmpty())
            return error;
    }
    return {};
}

std::optional<IcsEvent> eventOf(icalcomponent* vevent, QString* error)
{
    IcsEvent event;
    event.summary = QString::fromUtf8(icalcomponent_get_summary(vevent)).trimmed();
    event.description = QString::fromUtf8(icalcomponent_get_description(vevent)).trimmed();
    const QString name = event.summary.isEmpty() ? QStringLiteral("（无标题）") : event.summary;
    icalproperty* startProperty = icalcomponent_get_first_property(vevent, ICAL_DTSTART_PROPERTY);
    const icaltimetype start = startProperty ? icalproperty_get_dtstart(startProperty) : icaltime_null_time();
    event.first = dateOf(start);
    if (!event.first.isValid()) {
        *error = QStringLiteral("事件“%1”没有有效的开始日期。").arg(name);
        return std::nullopt;
    }
    event.allDay = icaltime_is_date(start);
    // The end as written (or the start plus DURATION): the dates of the event are those of
    // its own time zone, so no conversion is wanted.
    const icalproperty* endProperty = icalcomponent_get_first_property(vevent, ICAL_DTEND_PROPERTY);
    const icalproperty* durationProperty = icalcomponent_get_first_property(vevent, ICAL_DURATION_PROPERTY);
    const bool hasEnd = endProperty || durationProperty;
    icaltimetype end = icaltime_null_time();
    if (endProperty)
        end = icalproperty_get_dtend(endProperty);
    else if (durationProperty)
        end = icaltime_add(start, icalproperty_get_duration(durationProperty));
    QDate last = dateOf(end);
    if (hasEnd && !last.isValid()) {
        *error = QStringLiteral("事件“%1”的结束日期无效。").arg(name);
        return std::nullopt;
    }
    if (!last.isValid())
        last = event.first;
    // An end at midnight (always so for an all-day event) is not a day of the event; older
    // all-day files write DTEND = DTSTART for a one-day event.
    else if (last > event.first && (event.allDay || (end.hour == 0 && end.minute == 0 && end.second == 0)))
        last = last.addDays(-1);
    if (last < event.first) {
        *error = QStringLiteral("事件“%1”在开始之前就结束了。").arg(name);
        return std::nullopt;
    }
    if (event.first.daysTo(last) >= kLongestEventDays) {
        *error = QStringLiteral("事件“%1”长于 %2 天。").arg(name).arg(kLongestEventDays);
        return std::nullopt;
    }
    event.last = last;
    return event;
}

} // namespace

std::optional<QVector<IcsEvent>> readIcsEvents(const QByteArray& text, QString* error)
{
    const RingRelease ring;
    const QString notACalendar = QStringLiteral("这不是 iCalendar (.ics) 日历文件。");
    if (text.size() > kLargestIcsBytes) {
        *error = QStringLiteral("日历文件太大（超过 %1 MB）。").arg(kLargestIcsBytes / 1024 / 1024);
        return std::nullopt;
    }
    icalerror_set_errors_are_fatal(0);
    // libical reads up to the first NUL: the copy ends in one whatever the file holds.
    const std::string terminated(text.constData(), static_cast<std::size_t>(text.size()));
    Component root(icalparser_parse_string(terminated.c_str()));
    if (!root) {
        *error = notACalendar;
        return std::nullopt;
    }
    const QString parseError = firstError(root.get());
    if (!parseError.isEmpty()) {
        *error = QStringLiteral("日历文件有错误：%1").arg(parseError);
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
    QVector<IcsEvent> events;
    for (icalcomponent* calendar : calendars) {
        for (icalcomponent* c = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); c;
             c = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
            std::optional<IcsEvent> event = eventOf(c, error);
            if (!event)
                return std::nullopt;
            events << *event;
        }
    }
    if (events.isEmpty()) {
        *error = QStringLiteral("日历文件中没有事件。");
        return std::nullopt;
    }
    return events;
}
